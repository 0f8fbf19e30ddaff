/*
 * Lets the operator pick a net from a grid and hands the choice to the caller. FormShow resets
 * DialogResult, then Select or Enter on a row copies the current net into both m_choice and the
 * two global strings, and Close leaves them alone. The caller therefore looks at the result first
 * and at the names second.
 */
#include "nets/netselfrm.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QPushButton>
#include <QShowEvent>

QString SelectedNetName;
QString SelectedController;
Tnetselfrm* netselfrm = nullptr;

Tnetselfrm::Tnetselfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("netselfrm"));
    setWindowTitle(QStringLiteral("Net Selector"));
    setProperty("helpContext", HelpContext::Nets);
    resize(970, 713);

    DBGrid1 = new DbGrid(this);
    WindowKit::pickList(DBGrid1, QStringLiteral("Nets"));
    DBGrid1->bind(dataModule->netsrc, {
                                          {QStringLiteral("name"), QStringLiteral("Name"), 550},
                                          {QStringLiteral("Sced"), QStringLiteral("Schedule"), 400},
                                          {QStringLiteral("purp"), QStringLiteral("Purpose"), 0, false},
                                          {QStringLiteral("script"), QStringLiteral("Script"), 0, false},
                                          {QStringLiteral("controller"), QStringLiteral("Controller"), 0, false},
                                      });

    selbtn = WindowKit::button(QStringLiteral("Select"), "selbtn", "add", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    WindowKit::contentOverButtons(this, DBGrid1, WindowKit::buttonRow({selbtn}, {closebtn}));

    connect(selbtn, &QPushButton::clicked, this, &Tnetselfrm::selbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tnetselfrm::closebtnClick);
    // Enter on a row picks it, so the choice needs no mouse.
    connect(DBGrid1, &DbGrid::enterPressed, this, &Tnetselfrm::selbtnClick);
}

void Tnetselfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tnetselfrm::FormShow()
{
    // Reset at show time because the title-bar box runs neither click handler: without this,
    // DialogResult would still hold the 1 or 2 of an earlier use.
    DialogResult = -1;
    DBGrid1->setFocus();
}

void Tnetselfrm::selbtnClick()
{
    DataTable* nets = m_dm->nets;
    // With no net defined the session starts without a net name; the
    // operator can type one into the header.
    m_choice = NetChoice{nets->asString(QStringLiteral("name")), nets->asString(QStringLiteral("controller"))};
    SelectedNetName = m_choice.name;
    SelectedController = m_choice.controller;
    // Set before accept(), which sends accepted() and finished() before it returns, so a slot on
    // those signals already sees 1.
    DialogResult = 1;
    accept();
}

void Tnetselfrm::closebtnClick()
{
    // The names of the last Select stay in place here, so 2 is what tells the caller not to use
    // them.
    DialogResult = 2;
    reject();
}
