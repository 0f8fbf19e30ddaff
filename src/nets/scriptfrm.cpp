#include "nets/scriptfrm.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QPushButton>
#include <QShowEvent>

Tscriptfrm* scriptfrm = nullptr;

Tscriptfrm::Tscriptfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("scriptfrm"));
    setWindowTitle(QStringLiteral("Net Script viewer"));
    setProperty("helpContext", HelpContext::Nets);
    resize(1288, 879);

    DBMemo1 = new DbMemo(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setAccessibleName(QStringLiteral("Net script"));
    // Large type for reading on the air; the style sheet's font size would win over setFont.
    DBMemo1->setStyleSheet(QStringLiteral("font-size: 24px;"));
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DBMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBMemo1->bind(dataModule->netsrc, QStringLiteral("script"));
    // Tab reaches Close instead of writing a tab into the script being read.
    DBMemo1->setTabChangesFocus(true);

    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    WindowKit::contentOverButtons(this, DBMemo1, WindowKit::buttonRow({}, {closebtn}));

    connect(closebtn, &QPushButton::clicked, this, &Tscriptfrm::closebtnClick);
}

void Tscriptfrm::showEvent(QShowEvent* event)
{
    WindowKit::centreOnShow(this, event);
    QDialog::showEvent(event);
}

void Tscriptfrm::closebtnClick()
{
    close();
}
