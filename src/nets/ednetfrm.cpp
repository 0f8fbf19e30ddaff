/*
 * Edits the current net in a dialog. Showing the window runs FormShow, which puts the shared nets
 * table into edit, or into append when it has no row, and reports the open row to NetForm. From
 * there Save posts the row and Close, inherited from NetForm, cancels it, so one row stays open
 * between showing and either button.
 */
#include "nets/ednetfrm.h"

#include "data/datamodule.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Tednetfrm* ednetfrm = nullptr;

Tednetfrm::Tednetfrm(Tdm* dataModule, QWidget* parent) : NetForm(dataModule, parent)
{
    setObjectName(QStringLiteral("ednetfrm"));
    setWindowTitle(QStringLiteral("Edite Net Meeting"));
    setProperty("helpContext", HelpContext::Nets);
    resize(813, 787);

    scrtxt->setLineWrapMode(QPlainTextEdit::NoWrap);
    scrtxt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrtxt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    stackBoxes()->addLayout(WindowKit::buttonRow({savebtn}, {closebtn}));

    connect(savebtn, &QPushButton::clicked, this, &Tednetfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tednetfrm::closebtnClick);
}

void Tednetfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tednetfrm::FormShow()
{
    DataTable* nets = m_dm->nets;
    // With no net defined yet there is nothing to edit: start a new one instead.
    if (nets->recNo() < 0)
        nets->append();
    else
        nets->edit();
    // Comes after the row is open: from here a return of the table to Browse that this window did
    // not cause closes the window.
    rowStarted();
    nettxt->setFocus();
    savebtn->setEnabled(true);
}

void Tednetfrm::savebtnClick()
{
    // Done before the post, while the row is still in edit, so the controller is stored with the
    // other fields.
    WindowKit::storeProperCase(m_dm->netsrc, QStringLiteral("controller"), contxt->text());
    // A missing required value throws here and keeps the window open in edit.
    postRow();
    savebtn->setEnabled(false);
    QDialog::accept();
    Announce::say(this, QStringLiteral("Net %1 saved").arg(m_dm->nets->asString(QStringLiteral("name"))));
}
