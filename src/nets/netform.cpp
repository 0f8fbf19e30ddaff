#include "nets/netform.h"

#include "data/datamodule.h"
#include "data/radioservice.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QScopeGuard>
#include <QVBoxLayout>

NetForm::NetForm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    DataSource* src = dataModule->netsrc;
    // The columns' own sizes, as the table would cut a longer text silently.
    nettxt = WindowKit::boundEdit("nettxt", src, QStringLiteral("name"), 100, this);
    contxt = WindowKit::boundEdit("contxt", src, QStringLiteral("controller"), 60, this);
    purtxt = WindowKit::boundEdit("purtxt", src, QStringLiteral("purp"), 1000, this);
    scedtxt = WindowKit::boundEdit("scedtxt", src, QStringLiteral("Sced"), 255, this);
    svcbox = new DbChoice({RadioServices::name(RadioService::Gmrs), RadioServices::name(RadioService::Amateur)}, this);
    svcbox->setObjectName(QStringLiteral("svcbox"));
    svcbox->setFixedWidth(200);
    svcbox->bind(src, QStringLiteral("service"));
    scrtxt = new DbMemo(this);
    scrtxt->setObjectName(QStringLiteral("scrtxt"));
    scrtxt->setMinimumSize(767, 299);
    // Tab moves on to the buttons, as in every other box: a script read on the
    // air has no use for tab characters, and one typed while leaving the box
    // would be stored.
    scrtxt->setTabChangesFocus(true);
    scrtxt->bind(src, QStringLiteral("script"));

    connect(dataModule->nets, &DataTable::stateChanged, this, &NetForm::tableStateChanged);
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
                               {svcbox, QStringLiteral("Service")},
                               {scrtxt, QStringLiteral("Script")}},
                              this);
    return layout;
}

void NetForm::rowStarted()
{
    m_rowOpen = true;
    // A club log on a server not brought up to date has no place for the
    // service yet: its nets are GMRS nets until the owner's next start.
    svcbox->setAccessibleDescription(svcbox->isEnabled()
                                         ? QString()
                                         : QStringLiteral("The club log has no service for its nets yet; the "
                                                          "database's owner adds it by starting Skedlog once."));
}

void NetForm::postRow()
{
    m_ending = true;
    const auto guard = qScopeGuard([this] { m_ending = false; });
    m_dm->nets->post();
    m_rowOpen = false;
}

void NetForm::tableStateChanged()
{
    // Another window ended the row this one was filling in (Net Maintenance's
    // Close cancels it): the boxes would now edit whatever net is current and
    // Save would overwrite it, so the window goes with its row.
    if (!m_rowOpen || m_ending || m_dm->nets->state() != DataTable::State::Browse)
        return;
    m_rowOpen = false;
    if (isVisible())
        QDialog::reject();
}

void NetForm::closebtnClick()
{
    m_ending = true;
    const auto guard = qScopeGuard([this] { m_ending = false; });
    m_rowOpen = false;
    m_dm->nets->cancel();
    QDialog::reject();
}

void NetForm::reject()
{
    closebtnClick();
}
