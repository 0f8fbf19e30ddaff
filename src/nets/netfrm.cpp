/*
 * Shows the net definitions in a grid and starts adding, editing and deleting them. The grid and
 * the edit window work on the same nets table, so its current row is what links them: no net is
 * passed from one to the other. Deleting acts on that row at once, after a question, while adding
 * and editing are left to their own windows.
 */
#include "nets/netfrm.h"

#include "data/datamodule.h"
#include "nets/addnetfrm.h"
#include "nets/ednetfrm.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>

Tnetfrm* netfrm = nullptr;

Tnetfrm::Tnetfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("netfrm"));
    setWindowTitle(QStringLiteral("Net Maintenance"));
    setProperty("helpContext", HelpContext::Nets);
    resize(1357, 696);

    DBGrid1 = new DbGrid(this);
    WindowKit::pickList(DBGrid1, QStringLiteral("Net definitions"));
    DBGrid1->bind(dataModule->netsrc, {
                                          {QStringLiteral("name"), QStringLiteral("Name"), 400},
                                          {QStringLiteral("Sced"), QStringLiteral("Scedule"), 400},
                                          {QStringLiteral("purp"), QStringLiteral("Purpose"), 400},
                                          {QStringLiteral("script"), QStringLiteral("script"), 0, false},
                                          {QStringLiteral("controller"), QStringLiteral("Controller"), 150},
                                      });
    DBGrid1->setColumnsMovable(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    addbtn = WindowKit::button(QStringLiteral("Add a Net Meeting"), "addbtn", "add", this);
    editbtn = WindowKit::button(QStringLiteral("Edit a Net"), "editbtn", "save", this);
    delbtn = WindowKit::button(QStringLiteral("Delete a Net"), "delbtn", "delete", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    WindowKit::contentOverButtons(this, DBGrid1, WindowKit::buttonRow({addbtn, editbtn, delbtn}, {closebtn}));

    connect(addbtn, &QPushButton::clicked, this, &Tnetfrm::addbtnClick);
    connect(editbtn, &QPushButton::clicked, this, &Tnetfrm::editbtnClick);
    connect(delbtn, &QPushButton::clicked, this, &Tnetfrm::delbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tnetfrm::closebtnClick);
}

void Tnetfrm::showEvent(QShowEvent* event)
{
    WindowKit::centreOnShow(this, event);
    QDialog::showEvent(event);
}

void Tnetfrm::addbtnClick()
{
    WindowKit::showBeside(addnetfrm, this);
}

void Tnetfrm::editbtnClick()
{
    // The edit window opens whichever row is current in the nets table when it is shown, which is
    // why no name or key is handed over.
    WindowKit::showBeside(ednetfrm, this);
}

void Tnetfrm::delbtnClick()
{
    DataTable* nets = m_dm->nets;
    // Nothing to confirm on an empty list.
    if (nets->recNo() < 0)
        return;
    // Read before the delete: afterwards the table no longer stands on this row, and the
    // announcement below still needs its name.
    const QString name = nets->asString(QStringLiteral("name"));
    if (!warnfrm->ask(QStringLiteral("Delete ") + name + QStringLiteral("?")))
        return;
    // A row still being added is not stored yet: deleting it means dropping it.
    if (nets->state() == DataTable::State::Insert)
        m_dm->nets->cancel();
    else
        nets->deleteRecord();
    Announce::say(this, QStringLiteral("Net %1 deleted").arg(name));
}

void Tnetfrm::closebtnClick()
{
    // Drops a row that is still being added or edited. A window derived from NetForm that has this
    // row open sees the table go back to Browse and closes itself, so it cannot go on to edit
    // another net.
    m_dm->nets->cancel();
    close();
}
