/*
 * Builds the net history dialog, with a grid of sessions above a grid of check-ins, and carries
 * out the commands of the session menu. Both grids are bound to sources of the shared data module,
 * so the handlers take no row argument and work on the tables' current position. Menu actions
 * reach their handlers through the event loop. Deleting is done here, while editing goes to
 * another window and printing and exporting leave as signals.
 */
#include "sessions/histfrm.h"

#include "data/datamodule.h"
#include "data/transaction.h"
#include "sessions/edsesfrm.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// The constructor does not set this, so it stays null until the code that creates the window
// assigns it.
Thistfrm* histfrm = nullptr;

namespace {

// Adding content to the box's layout makes the box its Qt parent, so a grid created with the
// dialog as parent ends up owned by its frame.
QGroupBox* framed(const QString& title, const char* name, QWidget* content, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(6, 6, 6, 6);
    l->addWidget(content);
    return box;
}

} // namespace

Thistfrm::Thistfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("histfrm"));
    setWindowTitle(QStringLiteral("Net History"));
    setProperty("helpContext", HelpContext::History);
    resize(1210, 806);

    DBGrid1 = new DbGrid(this);
    WindowKit::pickList(DBGrid1, QStringLiteral("Net Sessions"));
    DBGrid1->bind(dataModule->sessrc, {{QStringLiteral("session"), QStringLiteral("Session"), 0, false},
                                       // Wide enough for MM/DD/YYYY in the window's type.
                                       {QStringLiteral("date"), QStringLiteral("date"), 125},
                                       {QStringLiteral("netname"), QStringLiteral("Net Name"), 400},
                                       {QStringLiteral("control"), QStringLiteral("Control"), 400},
                                       {QStringLiteral("stime"), QStringLiteral("Start Time"), 100},
                                       {QStringLiteral("etime"), QStringLiteral("End Time"), 100}});
    DBGrid1->setColumnsMovable(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Without this policy Qt would not emit customContextMenuRequested, and the session menu would
    // never open.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    DBGrid2 = new DbGrid(this);
    WindowKit::pickList(DBGrid2, QStringLiteral("Checkins"));
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->bind(dataModule->chksrc,
                  {{QStringLiteral("date"), QStringLiteral("Date"), 0, false},
                   {QStringLiteral("callsign"), QStringLiteral("Callsign"), 150},
                   {QStringLiteral("name"), QStringLiteral("Name"), 300},
                   {QStringLiteral("location"), QStringLiteral("Location"), 300},
                   {QStringLiteral("session"), QStringLiteral("Session"), 0, false},
                   {QStringLiteral("chkonly"), QStringLiteral("Chk Only"), 100},
                   {QStringLiteral("traffic"), QStringLiteral("Traffic"), 100},
                   {QStringLiteral("member"), QStringLiteral("Member"), 100, true, false, true},
                   {QStringLiteral("operator"), QStringLiteral("Operator"), 120, true, false, false, true},
                   {QStringLiteral("seq"), QStringLiteral("seq"), 0, false}});

    GroupBox1 = framed(QStringLiteral("Net Sessions"), "GroupBox1", DBGrid1, this);
    // The two frames need 249 + 497 = 746 pixels and the outer margins 20, which leaves 40 of the
    // initial 806 for spacing and the button row.
    GroupBox1->setFixedHeight(249);
    GroupBox2 = framed(QStringLiteral("Checkins"), "GroupBox2", DBGrid2, this);
    GroupBox2->setMinimumHeight(497);

    sesmnu = new QMenu(QStringLiteral("Sessions menu"), this);
    sesmnu->setObjectName(QStringLiteral("sesmnu"));
    edmnu = sesmnu->addAction(QStringLiteral("Edit Session"));
    edmnu->setObjectName(QStringLiteral("edmnu"));
    delmnu = sesmnu->addAction(QStringLiteral("Delete Session"));
    delmnu->setObjectName(QStringLiteral("delmnu"));
    sesmnu->addSeparator();
    MenuItem1 = sesmnu->addAction(QStringLiteral("Print"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    sesexpmnu = sesmnu->addAction(QStringLiteral("Export Session..."));
    sesexpmnu->setObjectName(QStringLiteral("sesexpmnu"));

    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(GroupBox1);
    // The stretch gives added window height to the check-ins, as the sessions frame is fixed.
    layout->addWidget(GroupBox2, 1);
    layout->addLayout(WindowKit::buttonRow({}, {closebtn}));

    // For a scroll area the position is in viewport coordinates, so mapping it from the grid
    // itself would shift the menu by the header and frame.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { WindowKit::popupMenu(sesmnu, DBGrid1->viewport()->mapToGlobal(pos)); });
    // Queued, as the main window's menu commands are: a modal window opened
    // here must not hold the "press" of assistive software until it closes.
    connect(edmnu, &QAction::triggered, this, &Thistfrm::edmnuClick, Qt::QueuedConnection);
    connect(delmnu, &QAction::triggered, this, &Thistfrm::delmnuClick, Qt::QueuedConnection);
    connect(MenuItem1, &QAction::triggered, this, &Thistfrm::MenuItem1Click, Qt::QueuedConnection);
    connect(sesexpmnu, &QAction::triggered, this, &Thistfrm::sesexpmnuClick, Qt::QueuedConnection);
    connect(closebtn, &QPushButton::clicked, this, &Thistfrm::closebtnClick);
}

void Thistfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The list goes back to its first session only when this returns true; otherwise the current
    // row is kept.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Thistfrm::FormShow()
{
    m_dm->sess->first();
}

void Thistfrm::edmnuClick()
{
    WindowKit::showBeside(edsesfrm, this);
}

void Thistfrm::delmnuClick()
{
    DataTable* sess = m_dm->sess;
    DataTable* checkins = m_dm->checkins;
    // Tested before the question, so an empty list ends the command without a prompt.
    if (sess->isEmpty())
        return;
    if (!warnfrm->ask(QStringLiteral("You are about to delete this item and any items linked to it, inculing any "
                                     "history records. Be certain that this is what you intend to do as it is NOT "
                                     "reversible. Continue?")))
        return;
    // All or nothing: a session must never be left without the check-ins it
    // had, nor check-ins without their session.
    RunInTransaction({sess, checkins}, [sess, checkins] {
        // Deletes whatever rows checkins holds, so it relies on that table being limited to the
        // selected session. With three check-ins the loop runs three times; with none it goes
        // straight to the session.
        checkins->first();
        while (!checkins->isEmpty())
            checkins->deleteRecord();
        // The session goes last because checkins follows the current session: removing it earlier
        // would change which rows the loop sees.
        sess->deleteRecord();
    });
}

void Thistfrm::MenuItem1Click()
{
    // The session grid moves the shared sessions table, so the check-ins
    // printed are those of the selected session.
    Q_EMIT printRequested();
}

void Thistfrm::sesexpmnuClick()
{
    Q_EMIT exportRequested();
}

void Thistfrm::closebtnClick()
{
    // The constructor sets no delete-on-close attribute, so closing only hides the window and a
    // later show passes through showEvent again.
    close();
}
