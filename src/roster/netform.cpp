#include "roster/netform.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QVBoxLayout>

NetForm::NetForm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    DataSource* src = dataModule->netsrc;
    // The columns' own sizes, as the table would cut a longer text silently.
    nettxt = WindowKit::boundEdit("nettxt", src, QStringLiteral("name"), 100, this);
    contxt = WindowKit::boundEdit("contxt", src, QStringLiteral("controller"), 60, this);
    purtxt = WindowKit::boundEdit("purtxt", src, QStringLiteral("purp"), 1000, this);
    scedtxt = WindowKit::boundEdit("scedtxt", src, QStringLiteral("Sced"), 255, this);
    scrtxt = new DbMemo(this);
    scrtxt->setObjectName(QStringLiteral("scrtxt"));
    scrtxt->setMinimumSize(767, 299);
    // Tab moves on to the buttons, as in every other box: a script read on the
    // air has no use for tab characters, and one typed while leaving the box
    // would be stored.
    scrtxt->setTabChangesFocus(true);
    scrtxt->bind(src, QStringLiteral("script"));
}

QVBoxLayout* NetForm::stackBoxes()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 10, 19, 10);
    WindowKit::stackCaptioned(layout,
                              {{nettxt, QStringLiteral("Net Name")},
                               {contxt, QStringLiteral("Net Control")},
                               {purtxt, QStringLiteral("Net Purpose")},
                               {scedtxt, QStringLiteral("Schedule")},
                               {scrtxt, QStringLiteral("Script")}},
                              this);
    return layout;
}

void NetForm::closebtnClick()
{
    m_dm->nets->cancel();
    QDialog::reject();
}

void NetForm::reject()
{
    closebtnClick();
}
