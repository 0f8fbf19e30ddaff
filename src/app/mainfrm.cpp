#include "app/mainfrm.h"

#include "app/aboutfrm.h"
#include "app/cfgfrm.h"
#include "app/version.h"
#include "base/textutil.h"
#include "data/config.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "fcc/fccfrm.h"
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
#include "widgets/dbcontrols.h"
#include "widgets/digitalclock.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringListModel>
#include <QTabWidget>
#include <QVBoxLayout>

Tmainfrm* mainfrm = nullptr;
QString CurrentSessionId;

namespace {

constexpr int kClientWidth = 1470;
constexpr int kClientHeight = 865;

QLabel* label(const QString& caption, QWidget* parent, int x, int y, int w = -1)
{
    auto* l = new QLabel(caption, parent);
    l->adjustSize();
    l->move(x, y);
    if (w > 0)
        l->resize(w, l->height());
    return l;
}

void setHelp(QWidget* w, int context)
{
    w->setProperty("helpContext", context);
}

DbEdit* boundEdit(const char* name, QLabel* caption, DataSource* source, const QString& field, QWidget* parent,
                  const QRect& geometry)
{
    DbEdit* e = WindowKit::boundEdit(name, source, field, WindowKit::NoLimit, parent);
    e->setGeometry(geometry);
    caption->setBuddy(e);
    QString accessible = caption->text();
    accessible.remove(QLatin1Char('&'));
    e->setAccessibleName(accessible.trimmed());
    setHelp(e, 10);
    return e;
}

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
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

Tmainfrm::Tmainfrm(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    mainfrm = this;
    setObjectName(QStringLiteral("mainfrm"));
    setWindowTitle(QStringLiteral("Sked Log"));
    setHelp(this, 10);

    // FormCreate
    if (!args.isEmpty() && UpperText(args.first()) == QStringLiteral("NEW"))
        ResetFiles();
    m_dm = new Tdm(this);
    dm = m_dm;

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setToolTip(QStringLiteral("Click to select"));
    pages->setAccessibleName(QStringLiteral("Pages"));
    setHelp(pages, 10);
    pages->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(pages);

    buildCheckinTab();
    buildPeopleTab();
    buildMenus();

    m_dm->setMainForm(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2 + 12));
    }
}

Tmainfrm::~Tmainfrm()
{
    if (m_dm)
        m_dm->setMainForm(nullptr);
    if (mainfrm == this)
        mainfrm = nullptr;
}

void Tmainfrm::ResetFiles()
{
    // Each file is tried, so one that cannot go does not keep the others;
    // the reset is reported done only when all three are gone.
    QStringList kept;
    for (const char* name : {"net.db", "net.cfg", "fcc.db"}) {
        QFile file(DataFolder + QLatin1String(name));
        if (file.exists() && !file.remove())
            kept << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    }
    if (kept.isEmpty())
        Notices::info(nullptr, QStringLiteral("All files have been reset."));
    else
        Notices::error(QStringLiteral("The files were not all reset. These could not be deleted and are kept as they "
                                      "were:\n%1")
                           .arg(kept.join(QLatin1Char('\n'))));
}

void Tmainfrm::buildCheckinTab()
{
    chktab = new QWidget;
    chktab->setObjectName(QStringLiteral("chktab"));
    pages->addTab(chktab, QStringLiteral("Check Ins"));
    auto* outer = new QVBoxLayout(chktab);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(chktab);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAttribute(Qt::WA_StyledBackground, true);
    Panel1->setProperty("helpKeyword", QStringLiteral("checkins"));
    setHelp(Panel1, 10);
    outer->addWidget(Panel1);
    QWidget* p = Panel1;
    DataSource* sessrc = m_dm->sessrc;

    // Top row: date, time, net name, find button, clock.
    datetxt = boundEdit("datetxt", label(QStringLiteral("Date"), p, 12, 16), sessrc, QStringLiteral("date"), p,
                        {70, 10, 130, 32});
    timetxt = boundEdit("timetxt", label(QStringLiteral("Time"), p, 218, 16), sessrc, QStringLiteral("stime"), p,
                        {272, 10, 90, 32});
    netnametxt = boundEdit("netnametxt", label(QStringLiteral("Net Name"), p, 380, 16), sessrc,
                           QStringLiteral("netname"), p, {480, 10, 520, 32});
    connect(netnametxt, &QLineEdit::textChanged, this, &Tmainfrm::netnametxtChange);
    findbtn = WindowKit::button(QString(), "findbtn", "search", {1010, 10, 40, 32}, p);
    findbtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    findbtn->setToolTip(QStringLiteral("Find Net Type"));
    findbtn->setAccessibleName(QStringLiteral("Find Net Type"));
    connect(findbtn, &QPushButton::clicked, this, &Tmainfrm::findbtnClick);

    clock = new TDigitalClock(p);
    clock->setObjectName(QStringLiteral("clock"));
    clock->setGeometry(1271, 9, 153, 29);
    clock->setFontname(QStringLiteral("Arial"));
    clock->setFontcolor(QColor(0, 255, 0));
    clock->setFontstyle(TDigitalClock::Bold);
    clock->setFontsize(18);
    clock->setClkFaceColor(Qt::black);
    clock->setSeconds(true);
    clock->setMilitary(false);

    // Second row: net control and the session buttons.
    controltxt = boundEdit("controltxt", label(QStringLiteral("Net Control"), p, 12, 62), sessrc,
                           QStringLiteral("control"), p, {130, 56, 330, 32});
    newbtn = WindowKit::button(QStringLiteral("New Session"), "newbtn", "save", {480, 54, 170, 36}, p);
    newbtn->setToolTip(
        QStringLiteral("Starts a new Net session. Allows you to select checkins from the known callsigns box."));
    savebtn = WindowKit::button(QStringLiteral("Save Changes"), "savebtn", "add", {665, 54, 170, 36}, p);
    savebtn->setToolTip(QStringLiteral("active ony if you have made changes. Use this button if you change the "
                                       "controller, net type, etc to save your changes."));
    savebtn->setEnabled(false);
    endbtn = WindowKit::button(QStringLiteral("End Session"), "endbtn", "close", {850, 54, 170, 36}, p);
    endbtn->setToolTip(QStringLiteral(
        "This ends the net session and disables single click checkins. It ensures that all entries are saved."));
    endbtn->setEnabled(false);
    connect(newbtn, &QPushButton::clicked, this, &Tmainfrm::newbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Tmainfrm::savebtnClick);
    connect(endbtn, &QPushButton::clicked, this, &Tmainfrm::endbtnClick);

    // Third row: counter and session id.
    auto* Label9 = label(QStringLiteral("# Checkins :"), p, 12, 104);
    chknum = label(QStringLiteral("0"), p, 130, 104, 80);
    chknum->setObjectName(QStringLiteral("chknum"));
    // A value label: a screen reader reads its text as its name.
    chknum->setAccessibleDescription(QStringLiteral("# Checkins"));
    Label9->setBuddy(chknum);
    auto* SID = label(QStringLiteral("Session ID :"), p, 240, 104);
    sesslbl = new DbText(p);
    sesslbl->setObjectName(QStringLiteral("sesslbl"));
    sesslbl->setGeometry(360, 104, 200, 24);
    sesslbl->bind(sessrc, QStringLiteral("session"));
    sesslbl->setAccessibleDescription(QStringLiteral("Session ID"));
    SID->setBuddy(sesslbl);
    chklbl = new QLabel(p);
    chklbl->setObjectName(QStringLiteral("chklbl"));
    chklbl->setGeometry(0, 0, 1, 1);

    // The check-in grid.
    GroupBox1 = new QGroupBox(QStringLiteral("Check Ins"), p);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 136, 1075, 636);
    auto* gl = new QVBoxLayout(GroupBox1);
    gl->setContentsMargins(6, 6, 6, 6);
    chkgrid = new DbGrid(GroupBox1);
    chkgrid->setObjectName(QStringLiteral("chkgrid"));
    chkgrid->setToolTip(QStringLiteral("click to select"));
    chkgrid->setAccessibleName(QStringLiteral("Check Ins"));
    chkgrid->setProperty("helpKeyword", QStringLiteral("checkins"));
    setHelp(chkgrid, 10);
    chkgrid->bind(m_dm->chksrc, {{QStringLiteral("callsign"), QStringLiteral("Callsign"), 120, true, true},
                                 {QStringLiteral("name"), QStringLiteral("Name"), 300, true, true},
                                 {QStringLiteral("location"), QStringLiteral("Location"), 300, true, true},
                                 {QStringLiteral("date"), QStringLiteral("date"), 0, false, false},
                                 {QStringLiteral("session"), QStringLiteral("session"), 0, false, false},
                                 {QStringLiteral("chkonly"), QStringLiteral("Chk Only"), 100, true, true},
                                 {QStringLiteral("traffic"), QStringLiteral("Traffic"), 100, true, true},
                                 {QStringLiteral("member"), QStringLiteral("Member"), 100, true, true},
                                 {QStringLiteral("seq"), QStringLiteral("seq"), 0, false, false}});
    chkgrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chkgrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { WindowKit::popupMenu(chkmnu, chkgrid->viewport()->mapToGlobal(pos)); });
    connect(chkgrid, &DbGrid::enterPressed, this, &Tmainfrm::chkgridKeyPress);
    // The Delete key asks first, as the pop-up menu's entry does.
    connect(chkgrid, &DbGrid::deletePressed, this, &Tmainfrm::delchkmnuClick);
    gl->addWidget(chkgrid);

    // Right column: quick search and its instructions.
    auto* Label1 = label(QStringLiteral("Known Call Signs"), p, 1100, 140);
    srcbox = new QComboBox(p);
    srcbox->setObjectName(QStringLiteral("srcbox"));
    srcbox->setEditable(true);
    srcbox->setInsertPolicy(QComboBox::NoInsert);
    srcbox->setMaxVisibleItems(21);
    srcbox->setGeometry(1100, 168, 355, 34);
    srcbox->setToolTip(QStringLiteral("Quick Search"));
    srcbox->lineEdit()->setPlaceholderText(QStringLiteral("Quick Search"));
    srcbox->lineEdit()->setAccessibleName(QStringLiteral("Known Call Signs"));
    srcbox->setAccessibleName(QStringLiteral("Known Call Signs"));
    setHelp(srcbox, 41);
    m_searchModel = new QStringListModel(this);
    srcbox->setModel(m_searchModel);
    srcbox->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    srcbox->completer()->setCompletionMode(QCompleter::InlineCompletion);
    srcbox->completer()->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    Label1->setBuddy(srcbox);
    srcbox->installEventFilter(this);
    srcbox->lineEdit()->installEventFilter(this);
    srcbox->view()->installEventFilter(this);

    Label5 = new QLabel(QStringLiteral("Type a callsign or part of a callsign to match, or click the down arrow beside "
                                       "the Quick Search box above to see the list. Press the ENTER key to add that "
                                       "checkin to the list on the left. Press F1 for help."),
                        p);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setProperty("guidance", true);
    Label5->setWordWrap(true);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setGeometry(1100, 220, 355, 190);

    // Bottom row.
    prnbox = new QComboBox(p);
    prnbox->setObjectName(QStringLiteral("prnbox"));
    prnbox->setGeometry(12, 786, 380, 34);
    prnbox->setAccessibleName(QStringLiteral("Printer"));
    // A drop-down list is read by its choice ("PDF file"); what it chooses is
    // said after it, as its description.
    prnbox->setAccessibleDescription(QStringLiteral("Printer"));
    setHelp(prnbox, 10);
    connect(prnbox, &QComboBox::currentTextChanged, this, [](const QString& name) { ChoosePrinter(name); });
    printbtn = WindowKit::button(QStringLiteral("Print Session"), "printbtn", "print", {410, 784, 170, 38}, p);
    connect(printbtn, &QPushButton::clicked, this, [this] { PrintSessionCheckins(m_dm, this); });
    fccbtn = WindowKit::button(QStringLiteral("FCC Search"), "fccbtn", "fcc", {600, 784, 170, 38}, p);
    connect(fccbtn, &QPushButton::clicked, this, &Tmainfrm::fccbtnClick);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", {1285, 784, 170, 38}, p);
    connect(closebtn, &QPushButton::clicked, this, &QWidget::close);
}

void Tmainfrm::buildPeopleTab()
{
    peeptab = new QWidget;
    peeptab->setObjectName(QStringLiteral("peeptab"));
    pages->addTab(peeptab, QStringLiteral("People"));
    auto* outer = new QVBoxLayout(peeptab);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(peeptab);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(Panel2);

    membergrid = new DbGrid(Panel2);
    membergrid->setObjectName(QStringLiteral("membergrid"));
    membergrid->setGeometry(10, 10, 1445, 760);
    membergrid->setToolTip(QStringLiteral("Right mouse nutton shows menu."));
    membergrid->setAccessibleName(QStringLiteral("People"));
    membergrid->setProperty("helpKeyword", QStringLiteral("users"));
    setHelp(membergrid, 11);
    // The roster grid is bound when the People tab is first shown: a large
    // roster would otherwise slow every start for a tab seldom opened.
    m_memberColumns = {{QStringLiteral("callsign"), QStringLiteral("Callsign"), 120, true, false},
                       {QStringLiteral("Name"), QStringLiteral("Name"), 300, true, false},
                       {QStringLiteral("location"), QStringLiteral("Location"), 300, true, false},
                       {QStringLiteral("current"), QStringLiteral("Current"), 100, true, true},
                       {QStringLiteral("phone"), QStringLiteral("Phone"), 175, true, false},
                       {QStringLiteral("handle"), QStringLiteral("Handle"), 200, true, false},
                       {QStringLiteral("arrl"), QStringLiteral("ARRL"), 100, true, true},
                       {QStringLiteral("mod"), QStringLiteral("mod"), 0, false, false}};
    membergrid->setColumnsMovable(false);
    membergrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(membergrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { WindowKit::popupMenu(peepsmnu, membergrid->viewport()->mapToGlobal(pos)); });
    connect(membergrid, &DbGrid::enterPressed, this, &Tmainfrm::membergridKeyPress);
    connect(membergrid, &DbGrid::deletePressed, this, &Tmainfrm::delpeepsClick);

    backbtn = WindowKit::button(QStringLiteral("Back"), "backbtn", "search", {1285, 784, 170, 38}, Panel2);
    connect(backbtn, &QPushButton::clicked, this, &Tmainfrm::backbtnClick);
    connect(pages, &QTabWidget::currentChanged, this, &Tmainfrm::pagesChange);
}

void Tmainfrm::buildMenus()
{
    // Menu commands run from the event loop, queued, once the menu has closed
    // and whoever chose the item has had its answer: a command that opens a
    // modal window would otherwise hold a screen reader's "press" of the item
    // until that window closes.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainmnu"));
    QMenu* mainMenu = bar->addMenu(QStringLiteral("&Main"));
    histmnu = item(mainMenu, QStringLiteral("histmnu"), QStringLiteral("&History"));
    connect(histmnu, &QAction::triggered, this, [] { showBeside(histfrm); }, Qt::QueuedConnection);
    sesexpmnu = item(mainMenu, QStringLiteral("sesexpmnu"), QStringLiteral("&Export Session..."));
    connect(sesexpmnu, &QAction::triggered, this, [this] { ExportSession(m_dm, this); }, Qt::QueuedConnection);
    attendmnu = item(mainMenu, QStringLiteral("attendmnu"), QStringLiteral("&Attendance"));
    connect(attendmnu, &QAction::triggered, this, [] { showBeside(attendfrm); }, Qt::QueuedConnection);
    mainMenu->addSeparator();
    prnmnu = item(mainMenu, QStringLiteral("prnmnu"), QStringLiteral("&Printer Setup"));
    connect(prnmnu, &QAction::triggered, this, [this] { PrinterSetup(this); }, Qt::QueuedConnection);
    mainMenu->addSeparator();
    mnuquit = item(mainMenu, QStringLiteral("mnuquit"), QStringLiteral("&Quit"));
    connect(mnuquit, &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);

    QMenu* config = bar->addMenu(QStringLiteral("&Config"));
    cfgmnu = item(config, QStringLiteral("cfgmnu"), QStringLiteral("&Organization"));
    connect(cfgmnu, &QAction::triggered, this, [] { showBeside(cfgfrm); }, Qt::QueuedConnection);
    maintmnu = item(config, QStringLiteral("maintmnu"), QStringLiteral("&Net Maint"));
    connect(maintmnu, &QAction::triggered, this, [] { showBeside(netfrm); }, Qt::QueuedConnection);
    cleanmnu = item(config, QStringLiteral("cleanmnu"), QStringLiteral("&Cleanup Database"));
    connect(cleanmnu, &QAction::triggered, this, &Tmainfrm::cleanmnuClick, Qt::QueuedConnection);
    expmnu = item(config, QStringLiteral("expmnu"), QStringLiteral("&Export Database"));
    connect(expmnu, &QAction::triggered, this, [] {
        if (exportfrm)
            exportfrm->exec();
    }, Qt::QueuedConnection);
    QMenu* imp = config->addMenu(QStringLiteral("&Import Database"));
    imp->menuAction()->setObjectName(QStringLiteral("impmnu"));
    impskedmnu = item(imp, QStringLiteral("impskedmnu"), QStringLiteral("&Skedlog DB"));
    connect(impskedmnu, &QAction::triggered, this, [] { showBeside(impdb); }, Qt::QueuedConnection);
    impfccmnu = item(imp, QStringLiteral("impfccmnu"), QStringLiteral("&FCC DB"));
    connect(impfccmnu, &QAction::triggered, this, [] { showBeside(fccfrm); }, Qt::QueuedConnection);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    helpmnu = item(help, QStringLiteral("helpmnu"), QStringLiteral("&Help"));
    connect(helpmnu, &QAction::triggered, this, [] { ShowHelp(0); }, Qt::QueuedConnection);
    aboutmnu = item(help, QStringLiteral("aboutmnu"), QStringLiteral("&About"));
    connect(aboutmnu, &QAction::triggered, this, [] { showBeside(aboutfrm); }, Qt::QueuedConnection);

    // F10 opens the menu bar at its first menu, as on other desktops; a bare
    // Alt only highlights it.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [bar] {
        const QList<QAction*> menus = bar->actions();
        if (menus.isEmpty())
            return;
        bar->setActiveAction(menus.first());
        if (QMenu* first = menus.first()->menu(); first && !first->actions().isEmpty())
            first->setActiveAction(first->actions().first());
    });

    // Pop-up menus are named, so a screen reader says which menu opened.
    chkmnu = new QMenu(QStringLiteral("Check Ins menu"), this);
    chkmnu->setObjectName(QStringLiteral("chkmnu"));
    item(chkmnu, QStringLiteral("quickaddmnu"), QStringLiteral("Quick Add"), false);
    chkmnu->addSeparator();
    newsesmnu = item(chkmnu, QStringLiteral("newsesmnu"), QStringLiteral("&New Session"));
    connect(newsesmnu, &QAction::triggered, this, &Tmainfrm::newbtnClick, Qt::QueuedConnection);
    showscriptmnu = item(chkmnu, QStringLiteral("showscriptmnu"), QStringLiteral("Show &Script"));
    connect(showscriptmnu, &QAction::triggered, this, [] { showBeside(scriptfrm); }, Qt::QueuedConnection);
    endsesmnu = item(chkmnu, QStringLiteral("endsesmnu"), QStringLiteral("&End Session"));
    connect(endsesmnu, &QAction::triggered, this, &Tmainfrm::endbtnClick, Qt::QueuedConnection);
    chkmnu->addSeparator();
    newchkmnu = item(chkmnu, QStringLiteral("newchkmnu"), QStringLiteral("&Add New Entries"));
    connect(newchkmnu, &QAction::triggered, this, &Tmainfrm::newchkmnuClick, Qt::QueuedConnection);
    delchkmnu = item(chkmnu, QStringLiteral("delchkmnu"), QStringLiteral("&Delete Selected Entry"));
    connect(delchkmnu, &QAction::triggered, this, &Tmainfrm::delchkmnuClick, Qt::QueuedConnection);
    chkmnu->addSeparator();
    fcclookupmnu = item(chkmnu, QStringLiteral("fcclookupmnu"), QStringLiteral("FCC &Lookup"));
    connect(fcclookupmnu, &QAction::triggered, this, &Tmainfrm::fcclookupClick, Qt::QueuedConnection);
    chkhistmnu = item(chkmnu, QStringLiteral("chkhistmnu"), QStringLiteral("&History"));
    connect(chkhistmnu, &QAction::triggered, this, [] { showBeside(histfrm); }, Qt::QueuedConnection);
    sessmnu = item(chkmnu, QStringLiteral("sessmnu"), QStringLiteral("Net &Maint."));
    connect(sessmnu, &QAction::triggered, this, [] {
        if (netfrm)
            netfrm->exec();
    }, Qt::QueuedConnection);
    chkmnu->addSeparator();
    quitmnu = item(chkmnu, QStringLiteral("quitmnu"), QStringLiteral("&Quit"));
    connect(quitmnu, &QAction::triggered, this, &QWidget::close, Qt::QueuedConnection);

    peepsmnu = new QMenu(QStringLiteral("People menu"), this);
    peepsmnu->setObjectName(QStringLiteral("peepsmnu"));
    addpeeps = item(peepsmnu, QStringLiteral("addpeeps"), QStringLiteral("&Add People"));
    connect(addpeeps, &QAction::triggered, this, [] {
        if (addpeepfrm)
            addpeepfrm->exec();
    }, Qt::QueuedConnection);
    edpeeps = item(peepsmnu, QStringLiteral("edpeeps"), QStringLiteral("&Edit entry"));
    connect(edpeeps, &QAction::triggered, this, [] { showBeside(edpeepfrm); }, Qt::QueuedConnection);
    delpeeps = item(peepsmnu, QStringLiteral("delpeeps"), QStringLiteral("&Delete Entries"));
    connect(delpeeps, &QAction::triggered, this, &Tmainfrm::delpeepsClick, Qt::QueuedConnection);
    peepsmnu->addSeparator();
    srcpeeps = item(peepsmnu, QStringLiteral("srcpeeps"), QStringLiteral("FCC &Search"));
    connect(srcpeeps, &QAction::triggered, this, &Tmainfrm::srcpeepsClick, Qt::QueuedConnection);
    peepsmnu->addSeparator();
    printpeeps = item(peepsmnu, QStringLiteral("printpeeps"), QStringLiteral("&Print Member List"));
    connect(printpeeps, &QAction::triggered, this, [this] { PrintMemberList(m_dm, this); }, Qt::QueuedConnection);
}

bool Tmainfrm::FormShow()
{
    m_showing = true;
    setWindowTitle(QStringLiteral("Skedlog v" SKEDLOG_VERSION));
    LoadConfig();
    if (SetupNeeded && cfgfrm)
        cfgfrm->exec();
    if (DialogResult != 1) {
        warnfrm->ask(QStringLiteral("Without a configuaration file Skedlog cannot continue."));
        return false;
    }
    // Fill the quick-search list; no entry is selected.
    m_dm->members->first();
    setQuickSearchEntries(m_dm->quickSearchEntries());
    newbtn->setEnabled(true);
    endbtn->setEnabled(false);
    savebtn->setEnabled(false);
    SessionOpen = false;
    m_dm->members->first();
    m_dm->sess->first();
    FillPrinterBox(prnbox);
    pages->setCurrentWidget(chktab);
    m_dm->checkins->first();
    setCheckinCount(m_dm->checkins->recordCount());
    // Said before the net starts, not at its first check-in.
    if (m_dm->netDbReadOnly())
        Notices::error(QStringLiteral("%1 is write-protected: sessions, check-ins and roster changes cannot be "
                                      "stored. Make the file writable and start Skedlog again.")
                           .arg(QDir::toNativeSeparators(Tdm::netDbPath())));
    focusQuickSearch();
    return true;
}

void Tmainfrm::FormActivate()
{
    // The quick-search box of a page not shown is left alone: its selection
    // would reach a screen reader as if it had the focus.
    if (pages->currentWidget() == chktab) {
        srcbox->setFocus();
        srcbox->lineEdit()->selectAll();
    }
    returnToOpenSession();
    followSessionNet();
}

void Tmainfrm::followSessionNet()
{
    // The nets table follows the session's net, so the script window shows
    // it; but never while another window is entering or editing a net, whose
    // half-filled row moving away would post.
    DataTable* nets = m_dm->nets;
    if (!nets->isOpen() || !m_dm->sess->isOpen() || nets->state() != DataTable::State::Browse)
        return;
    // The session keeps the net's name proper-cased, so it is matched ignoring
    // case; but nets whose names differ only in case must not be mixed up:
    // the net picked in the selector stays, else the exact spelling wins.
    const QString name = m_dm->sess->asString(QStringLiteral("netname"));
    if (nets->recNo() >= 0 && nets->asString(QStringLiteral("name")).compare(name, Qt::CaseInsensitive) == 0)
        return;
    if (!nets->locate(QStringLiteral("name"), name, false))
        nets->locate(QStringLiteral("name"), name);
}

void Tmainfrm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_showing)
        FormActivate();
}

void Tmainfrm::closeEvent(QCloseEvent* event)
{
    if (SessionOpen) {
        try {
            endbtnClick();
        } catch (const DataError& e) {
            // The session could not get its end time (a locked or read-only
            // database): the operator decides whether to leave it open.
            if (!warnfrm->ask(QStringLiteral("The end time of the session could not be stored: %1\n\nClose anyway?")
                                  .arg(e.message()))) {
                event->ignore();
                return;
            }
        }
    }
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    Q_EMIT formClosed();
}

bool Tmainfrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == srcbox->view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter on the entry highlighted in the open list checks it in
            // with that one stroke.
            const QModelIndex highlighted = srcbox->view()->currentIndex();
            srcbox->hidePopup();
            if (highlighted.isValid()) {
                srcbox->setCurrentIndex(highlighted.row());
                QuickAddCheckin();
            }
            return true;
        }
    }
    if ((watched == srcbox || watched == srcbox->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QuickAddCheckin();
            return true;
        }
    }
    if (watched == srcbox->lineEdit() && event->type() == QEvent::MouseButtonRelease)
        srcboxClick();
    return QMainWindow::eventFilter(watched, event);
}

void Tmainfrm::setCheckinCount(int count)
{
    WindowKit::showValue(chknum, QString::number(count));
}

QString Tmainfrm::CheckinCountText(int count)
{
    return count == 1 ? QStringLiteral("1 check-in") : QStringLiteral("%1 check-ins").arg(count);
}

void Tmainfrm::setNewSessionEnabled(bool on)
{
    newbtn->setEnabled(on);
}

void Tmainfrm::setEndSessionEnabled(bool on)
{
    endbtn->setEnabled(on);
}

void Tmainfrm::setSaveChangesEnabled(bool on)
{
    savebtn->setEnabled(on);
}

QString Tmainfrm::controlText() const
{
    return controltxt->text();
}

QString Tmainfrm::netNameText() const
{
    return netnametxt->text();
}

void Tmainfrm::setQuickSearchEntries(const QStringList& entries)
{
    // The box keeps its entries sorted; the roster mostly arrives in order.
    const auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    QStringList sorted = entries;
    if (!std::is_sorted(sorted.cbegin(), sorted.cend(), less))
        std::sort(sorted.begin(), sorted.end(), less);
    // One model reset fills the list, however long the roster; the text the
    // operator sees stays, and no entry is chosen behind their back.
    const QString text = srcbox->currentText();
    m_searchModel->setStringList(sorted);
    srcbox->setCurrentIndex(-1);
    srcbox->setEditText(text);
}

int Tmainfrm::quickSearchIndex() const
{
    const QString text = srcbox->currentText();
    if (text.isEmpty())
        return -1;
    return srcbox->findText(text, Qt::MatchFixedString);
}

void Tmainfrm::focusQuickSearch()
{
    if (pages->currentWidget() != chktab)
        return;
    srcbox->setFocus();
    srcbox->lineEdit()->selectAll();
}

void Tmainfrm::srcboxClick()
{
    focusQuickSearch();
}

void Tmainfrm::cleanmnuClick()
{
    m_dm->compress.setText(QStringLiteral("vacuum;"));
    m_dm->compress.execute();
}

void Tmainfrm::delpeepsClick()
{
    DataTable* members = m_dm->members;
    if (members->isEmpty())
        return;
    if (warnfrm->ask(QStringLiteral("Delete ") + members->asString(QStringLiteral("callsign")) + QLatin1Char('?')))
        members->deleteRecord();
}

void Tmainfrm::backbtnClick()
{
    pages->setCurrentWidget(chktab);
}

void Tmainfrm::pagesChange(int)
{
    if (pages->currentWidget() == peeptab && !membergrid->dataSource())
        membergrid->bind(m_dm->memsrc, m_memberColumns);
    if (pages->currentWidget() == chktab) {
        srcbox->setFocus();
        srcbox->lineEdit()->selectAll();
    }
}

void Tmainfrm::membergridKeyPress()
{
    if (m_dm->members->state() == DataTable::State::Edit)
        m_dm->members->post();
}
