// The menus of the main window and the commands they share with its buttons
// and grids.
#include "app/mainfrm.h"

#include "app/aboutfrm.h"
#include "app/addchkfrm.h"
#include "app/cfgfrm.h"
#include "app/checkinentry.h"
#include "app/dbsetfrm.h"
#include "data/datamodule.h"
#include "fcc/fccfrm.h"
#include "fcc/licenselookup.h"
#include "nets/netfrm.h"
#include "nets/scriptfrm.h"
#include "print/printerchoice.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"
#include "reports/printcommands.h"
#include "roster/addpeepfrm.h"
#include "roster/edpeepfrm.h"
#include "sessions/histfrm.h"
#include "transfer/exportfrm.h"
#include "transfer/impdb.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>

namespace {

// Adds one entry to a menu and hands it back for the caller to connect; the menu owns the action.
// The object name is set here, so an entry can be found by it whatever its caption says, and an &
// in the caption marks the key that picks it.
QAction* item(QMenu* menu, const QString& name, const QString& caption, bool enabled = true)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setEnabled(enabled);
    return a;
}

// Shows a window without waiting, in front of the main window.
void showBeside(QWidget* window)
{
    // The window pointers are read when a command runs, and one that is null makes the command do
    // nothing.
    if (!window)
        return;
    // show() alone leaves a window that is already open where it is, perhaps behind this one.
    // raise() brings it to the top and activateWindow() asks for the keyboard.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// Called once by the constructor, after both tabs are built. The grids' right-click handlers read
// chkmnu and peepsmnu only when they run, so the pop-up menus may be made here, later than the
// grids.
void Tmainfrm::buildMenus()
{
    // Menu commands run from the event loop, queued, once the menu has closed
    // and whoever chose the item has had its answer: a command that opens a
    // modal window would otherwise hold a screen reader's "press" of the item
    // until that window closes.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainmnu"));
    QMenu* mainMenu = bar->addMenu(QStringLiteral("&Main"));
    QAction* histmnu = item(mainMenu, QStringLiteral("histmnu"), QStringLiteral("&History"));
    // The lambda captures nothing and looks up histfrm at the moment of the choice, so that window
    // may be created after this menu. Passing this as context drops the connection, and a call
    // still waiting in the queue, when the main window is destroyed.
    connect(
        histmnu, &QAction::triggered, this, [] { showBeside(histfrm); }, Qt::QueuedConnection);
    QAction* sesexpmnu = item(mainMenu, QStringLiteral("sesexpmnu"), QStringLiteral("&Export Session..."));
    connect(
        sesexpmnu, &QAction::triggered, this, [this] { ExportSession(m_dm, this); }, Qt::QueuedConnection);
    QAction* attendmnu = item(mainMenu, QStringLiteral("attendmnu"), QStringLiteral("&Attendance"));
    connect(
        attendmnu, &QAction::triggered, this, [] { showBeside(attendfrm); }, Qt::QueuedConnection);
    mainMenu->addSeparator();
    QAction* prnmnu = item(mainMenu, QStringLiteral("prnmnu"), QStringLiteral("&Printer Setup"));
    connect(
        prnmnu, &QAction::triggered, this, [this] { PrinterSetup(this); }, Qt::QueuedConnection);
    mainMenu->addSeparator();
    QAction* mnuquit = item(mainMenu, QStringLiteral("mnuquit"), QStringLiteral("&Quit"));
    // Quit goes through close() and so through closeEvent, which ends an open session, or asks
    // about one held on the club server, and may still refuse to close.
    connect(mnuquit, &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);

    QMenu* config = bar->addMenu(QStringLiteral("&Config"));
    QAction* cfgmnu = item(config, QStringLiteral("cfgmnu"), QStringLiteral("&Organization"));
    connect(
        cfgmnu, &QAction::triggered, this, [] { showBeside(cfgfrm); }, Qt::QueuedConnection);
    QAction* dbsetmnu = item(config, QStringLiteral("dbsetmnu"), QStringLiteral("&Logging Database"));
    // Opened with exec(), not showBeside: the call returns only when the dialog is closed.
    connect(
        dbsetmnu, &QAction::triggered, this,
        [] {
            if (dbsetfrm)
                dbsetfrm->exec();
        },
        Qt::QueuedConnection);
    QAction* maintmnu = item(config, QStringLiteral("maintmnu"), QStringLiteral("&Net Maint"));
    connect(
        maintmnu, &QAction::triggered, this, [] { showBeside(netfrm); }, Qt::QueuedConnection);
    QAction* cleanmnu = item(config, QStringLiteral("cleanmnu"), QStringLiteral("&Cleanup Database"));
    connect(cleanmnu, &QAction::triggered, this, &Tmainfrm::cleanmnuClick, Qt::QueuedConnection);
    QAction* expmnu = item(config, QStringLiteral("expmnu"), QStringLiteral("&Export Database"));
    connect(
        expmnu, &QAction::triggered, this,
        [] {
            if (exportfrm)
                exportfrm->exec();
        },
        Qt::QueuedConnection);
    QMenu* imp = config->addMenu(QStringLiteral("&Import Database"));
    // In the Config menu a submenu is represented by its own action, so the name is put on that
    // action, in line with the entries made by item().
    imp->menuAction()->setObjectName(QStringLiteral("impmnu"));
    QAction* impskedmnu = item(imp, QStringLiteral("impskedmnu"), QStringLiteral("&Skedlog DB"));
    connect(
        impskedmnu, &QAction::triggered, this, [] { showBeside(impdb); }, Qt::QueuedConnection);
    QAction* impfccmnu = item(imp, QStringLiteral("impfccmnu"), QStringLiteral("&FCC DB"));
    connect(
        impfccmnu, &QAction::triggered, this, [] { showBeside(fccfrm); }, Qt::QueuedConnection);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* helpmnu = item(help, QStringLiteral("helpmnu"), QStringLiteral("&Help"));
    connect(
        helpmnu, &QAction::triggered, this, [] { ShowHelp(0); }, Qt::QueuedConnection);
    QAction* aboutmnu = item(help, QStringLiteral("aboutmnu"), QStringLiteral("&About"));
    connect(
        aboutmnu, &QAction::triggered, this, [] { showBeside(aboutfrm); }, Qt::QueuedConnection);

    // F10 opens the menu bar at its first menu, as on other desktops; a bare
    // Alt only highlights it.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // The shortcut and the menu bar both belong to this window, so the captured bar lives as long
    // as the shortcut can fire.
    connect(menuKey, &QShortcut::activated, this, [bar] {
        const QList<QAction*> menus = bar->actions();
        if (menus.isEmpty())
            return;
        bar->setActiveAction(menus.first());
        // Opening a menu from code selects none of its entries. The first one is made active here,
        // so F10 lands on History in the Main menu and the arrow keys go on from there.
        if (QMenu* first = menus.first()->menu(); first && !first->actions().isEmpty())
            first->setActiveAction(first->actions().first());
    });

    // Pop-up menus are named, so a screen reader says which menu opened.
    chkmnu = new QMenu(QStringLiteral("Check Ins menu"), this);
    chkmnu->setObjectName(QStringLiteral("chkmnu"));
    item(chkmnu, QStringLiteral("quickaddmnu"), QStringLiteral("Quick Add"), false);
    chkmnu->addSeparator();
    QAction* newsesmnu = item(chkmnu, QStringLiteral("newsesmnu"), QStringLiteral("&New Session"));
    // Runs the same slot as the New Session button, so a change in newbtnClick reaches both. The
    // same holds for End Session below and endbtnClick.
    connect(newsesmnu, &QAction::triggered, this, &Tmainfrm::newbtnClick, Qt::QueuedConnection);
    QAction* showscriptmnu = item(chkmnu, QStringLiteral("showscriptmnu"), QStringLiteral("Show &Script"));
    connect(
        showscriptmnu, &QAction::triggered, this, [] { showBeside(scriptfrm); }, Qt::QueuedConnection);
    QAction* endsesmnu = item(chkmnu, QStringLiteral("endsesmnu"), QStringLiteral("&End Session"));
    connect(endsesmnu, &QAction::triggered, this, &Tmainfrm::endbtnClick, Qt::QueuedConnection);
    chkmnu->addSeparator();
    QAction* newchkmnu = item(chkmnu, QStringLiteral("newchkmnu"), QStringLiteral("&Add New Entries"));
    connect(newchkmnu, &QAction::triggered, this, &Tmainfrm::newchkmnuClick, Qt::QueuedConnection);
    QAction* delchkmnu = item(chkmnu, QStringLiteral("delchkmnu"), QStringLiteral("&Delete Selected Entry"));
    // The Delete key in the check-in grid is connected to this slot too.
    connect(delchkmnu, &QAction::triggered, this, &Tmainfrm::delchkmnuClick, Qt::QueuedConnection);
    chkmnu->addSeparator();
    QAction* fcclookupmnu = item(chkmnu, QStringLiteral("fcclookupmnu"), QStringLiteral("FCC &Lookup"));
    // Not quite the same as the FCC Search button: this command starts a search even when the
    // selected cell is empty, the button does not.
    connect(fcclookupmnu, &QAction::triggered, this, &Tmainfrm::fcclookupClick, Qt::QueuedConnection);
    QAction* chkhistmnu = item(chkmnu, QStringLiteral("chkhistmnu"), QStringLiteral("&History"));
    connect(
        chkhistmnu, &QAction::triggered, this, [] { showBeside(histfrm); }, Qt::QueuedConnection);
    QAction* sessmnu = item(chkmnu, QStringLiteral("sessmnu"), QStringLiteral("Net &Maint."));
    // The same netfrm that Config opens beside the main window is run here with exec(), so this
    // command waits until it is closed.
    connect(
        sessmnu, &QAction::triggered, this,
        [] {
            if (netfrm)
                netfrm->exec();
        },
        Qt::QueuedConnection);
    chkmnu->addSeparator();
    QAction* quitmnu = item(chkmnu, QStringLiteral("quitmnu"), QStringLiteral("&Quit"));
    connect(quitmnu, &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);

    // Opened by a right click in the roster grid; see the handler in buildPeopleTab.
    peepsmnu = new QMenu(QStringLiteral("People menu"), this);
    peepsmnu->setObjectName(QStringLiteral("peepsmnu"));
    QAction* addpeeps = item(peepsmnu, QStringLiteral("addpeeps"), QStringLiteral("&Add People"));
    connect(
        addpeeps, &QAction::triggered, this,
        [] {
            if (addpeepfrm)
                addpeepfrm->exec();
        },
        Qt::QueuedConnection);
    QAction* edpeeps = item(peepsmnu, QStringLiteral("edpeeps"), QStringLiteral("&Edit entry"));
    connect(
        edpeeps, &QAction::triggered, this, [] { showBeside(edpeepfrm); }, Qt::QueuedConnection);
    QAction* delpeeps = item(peepsmnu, QStringLiteral("delpeeps"), QStringLiteral("&Delete Entries"));
    connect(delpeeps, &QAction::triggered, this, &Tmainfrm::delpeepsClick, Qt::QueuedConnection);
    peepsmnu->addSeparator();
    QAction* srcpeeps = item(peepsmnu, QStringLiteral("srcpeeps"), QStringLiteral("FCC &Search"));
    connect(srcpeeps, &QAction::triggered, this, &Tmainfrm::srcpeepsClick, Qt::QueuedConnection);
    peepsmnu->addSeparator();
    QAction* printpeeps = item(peepsmnu, QStringLiteral("printpeeps"), QStringLiteral("&Print Member List"));
    connect(
        printpeeps, &QAction::triggered, this, [this] { PrintMemberList(m_dm, this); }, Qt::QueuedConnection);
}

// Deleted rows leave unused space in a database; vacuum makes that space available again and
// changes no stored data.
void Tmainfrm::cleanmnuClick()
{
    m_dm->compress.setText(QStringLiteral("vacuum;"));
    m_dm->compress.execute();
}

// Deletes the current row of the members table, after asking. Both the People menu and the Delete
// key of the roster grid end here.
void Tmainfrm::delpeepsClick()
{
    DataTable* members = m_dm->members;
    // An empty roster has no current row, so there is no call sign to ask about.
    if (members->isEmpty())
        return;
    // Read before the row goes: afterwards the table no longer stands on this member, yet the
    // announcement below still needs the call sign.
    const QString call = members->asString(QStringLiteral("callsign"));
    if (!warnfrm->ask(QStringLiteral("Delete ") + call + QLatin1Char('?')))
        return;
    members->deleteRecord();
    // Spoken only after deleteRecord has returned, so an exception thrown there leaves no false
    // message behind.
    Announce::say(this, call + QStringLiteral(" deleted from the roster"));
}

// Only switches the page. The change of page emits currentChanged, and pagesChange then puts the
// focus in the quick-search box.
void Tmainfrm::backbtnClick()
{
    pages->setCurrentWidget(chktab);
}

// The index is ignored and the page widgets are compared instead, so the order of the tabs can
// change without touching this code.
void Tmainfrm::pagesChange(int)
{
    // Binds the roster grid on the first visit to the People tab; on later visits the grid has its
    // data source and is left as it is. The columns were prepared in buildPeopleTab.
    if (pages->currentWidget() == peeptab && !membergrid->dataSource())
        membergrid->bind(m_dm->memsrc, m_memberColumns);
    if (pages->currentWidget() == chktab) {
        // The old text is selected as well, so the next call sign typed replaces it.
        srcbox->setFocus();
        srcbox->lineEdit()->selectAll();
    }
}

// Enter stores the row being edited. The state is checked first because post() has a changed row
// to store only during an edit.
void Tmainfrm::membergridKeyPress()
{
    if (m_dm->members->state() == DataTable::State::Edit)
        m_dm->members->post();
}

void Tmainfrm::newchkmnuClick()
{
    if (addchkfrm)
        addchkfrm->exec();
    // Reached once the dialog is closed, so the operator can go on typing call signs;
    // focusQuickSearch does nothing if another page is in front.
    focusQuickSearch();
}

// With false, an empty cell only brings up the lookup window and leaves the text in its call field
// alone.
void Tmainfrm::fccbtnClick()
{
    lookupText(chkgrid->selectedCellText(), false);
}

// With true, an empty cell empties the call field and the search is started all the same.
void Tmainfrm::fcclookupClick()
{
    lookupText(chkgrid->selectedCellText(), true);
}

void Tmainfrm::srcpeepsClick()
{
    lookupText(membergrid->selectedCellText(), true);
}

// Shared by the button and the two menu commands. The lookup window is brought forward first,
// whatever the text. A filled cell is then always searched; an empty one stops at the test below
// for the button and goes on for the menus.
void Tmainfrm::lookupText(const QString& text, bool evenWhenEmpty)
{
    if (!myhttp)
        return;
    myhttp->show();
    myhttp->raise();
    myhttp->activateWindow();
    if (text.isEmpty() && !evenWhenEmpty)
        return;
    // FindLicense takes no argument, so the text has to be in the call field before it is called.
    myhttp->calltxt->setText(text);
    myhttp->FindLicense();
}
