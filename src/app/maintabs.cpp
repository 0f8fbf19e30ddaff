// The two pages of the main window: the check-in tab with the session header,
// the check-in grid and the quick-search box, and the roster tab.
#include "app/mainfrm.h"

#include "app/checkinentry.h"
#include "data/datamodule.h"
#include "print/printerchoice.h"
#include "reports/printcommands.h"
#include "widgets/dbcontrols.h"
#include "widgets/digitalclock.h"
#include "widgets/windowkit.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Places a caption at a fixed point of its parent. Without w the label is as wide as its text; a w
// above 0 sets the width and keeps the height, for a label whose text will change later.
QLabel* label(const QString& caption, QWidget* parent, int x, int y, int w = -1)
{
    auto* l = new QLabel(caption, parent);
    // Must come before the resize below, which reads height(): until then a new widget has only a
    // default size that has nothing to do with its text.
    l->adjustSize();
    l->move(x, y);
    if (w > 0)
        l->resize(w, l->height());
    return l;
}

// Kept as a dynamic property, so a widget of any class can carry a help number. The check-in page
// uses 10, the roster grid 11.
void setHelp(QWidget* w, int context)
{
    w->setProperty("helpContext", context);
}

// Makes an edit box tied to one field of the source and links it to its caption. The caption is
// created in the call itself, so it exists by the time the box needs it.
DbEdit* boundEdit(const char* name, QLabel* caption, DataSource* source, const QString& field, QWidget* parent,
                  const QRect& geometry)
{
    DbEdit* e = WindowKit::boundEdit(name, source, field, WindowKit::NoLimit, parent);
    e->setGeometry(geometry);
    // With a buddy set, a shortcut letter in the caption moves the focus to the box.
    caption->setBuddy(e);
    // The accessible name is taken from the caption, less the & that marks a shortcut letter:
    // "&Date" would be read as "Date". The two therefore cannot drift apart.
    QString accessible = caption->text();
    accessible.remove(QLatin1Char('&'));
    e->setAccessibleName(accessible.trimmed());
    setHelp(e, 10);
    return e;
}

} // namespace

// Needs pages, m_dm and m_session, so the constructor calls it after creating them. Controls stand
// at fixed pixel positions, which works because pages has a fixed size; a change to that size
// means going through the numbers here.
void Tmainfrm::buildCheckinTab()
{
    // Created without a parent: addTab hands it to the tab widget, which owns it from then on.
    chktab = new QWidget;
    chktab->setObjectName(QStringLiteral("chktab"));
    pages->addTab(chktab, QStringLiteral("Check Ins"));
    auto* outer = new QVBoxLayout(chktab);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(chktab);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Lets a plain QWidget paint the background a style sheet gives it.
    Panel1->setAttribute(Qt::WA_StyledBackground, true);
    Panel1->setProperty("helpKeyword", QStringLiteral("checkins"));
    setHelp(Panel1, 10);
    outer->addWidget(Panel1);
    // The controls of this page are placed on Panel1, so their coordinates count from its top left
    // corner.
    QWidget* p = Panel1;
    // One source feeds the four header boxes and the session ID, so they all show the same session
    // record.
    DataSource* sessrc = m_dm->sessrc;

    // Top row: date, time, net name, find button, clock.
    datetxt = boundEdit("datetxt", label(QStringLiteral("Date"), p, 12, 16), sessrc, QStringLiteral("date"), p,
                        {70, 10, 130, 32});
    timetxt = boundEdit("timetxt", label(QStringLiteral("Time"), p, 218, 16), sessrc, QStringLiteral("stime"), p,
                        {272, 10, 90, 32});
    netnametxt = boundEdit("netnametxt", label(QStringLiteral("Net Name"), p, 380, 16), sessrc,
                           QStringLiteral("netname"), p, {480, 10, 520, 32});
    // textChanged also fires when code sets the text, so netnametxtChange runs when another
    // session record is shown, not only when the operator types.
    connect(netnametxt, &QLineEdit::textChanged, this, &Tmainfrm::netnametxtChange);
    // The button has an icon but no caption, so the tool tip and the accessible name below are its
    // only words.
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
    // Off until there is something to save: the data module's sessionHeaderEdited signal enables
    // it, through a connection made in the constructor.
    savebtn->setEnabled(false);
    endbtn = WindowKit::button(QStringLiteral("End Session"), "endbtn", "close", {850, 54, 170, 36}, p);
    endbtn->setToolTip(QStringLiteral(
        "This ends the net session and disables single click checkins. It ensures that all entries are saved."));
    // Only a starting value. FormShow sets this button and New Session to opposite states,
    // according to whether a session is open.
    endbtn->setEnabled(false);
    connect(newbtn, &QPushButton::clicked, this, &Tmainfrm::newbtnClick);
    connect(savebtn, &QPushButton::clicked, this, &Tmainfrm::savebtnClick);
    connect(endbtn, &QPushButton::clicked, this, &Tmainfrm::endbtnClick);

    // Third row: counter and session id.
    auto* Label9 = label(QStringLiteral("# Checkins :"), p, 12, 104);
    // The width of 80 is given because the label starts as "0": sized to that text, it would cut
    // off a later count such as 125. setCheckinCount writes the number.
    chknum = label(QStringLiteral("0"), p, 130, 104, 80);
    chknum->setObjectName(QStringLiteral("chknum"));
    // A value label: a screen reader reads its text as its name.
    chknum->setAccessibleDescription(QStringLiteral("# Checkins"));
    Label9->setBuddy(chknum);
    auto* SID = label(QStringLiteral("Session ID :"), p, 240, 104);
    sesslbl = new DbText(p);
    sesslbl->setObjectName(QStringLiteral("sesslbl"));
    sesslbl->setGeometry(360, 104, 200, 24);
    // Bound to the session source, so the ID changes with the record and no code here has to set
    // it.
    sesslbl->bind(sessrc, QStringLiteral("session"));
    sesslbl->setAccessibleDescription(QStringLiteral("Session ID"));
    SID->setBuddy(sesslbl);
    chklbl = new QLabel(p);
    chklbl->setObjectName(QStringLiteral("chklbl"));
    chklbl->setGeometry(0, 0, 1, 1);

    // The check-in grid.
    GroupBox1 = new QGroupBox(QStringLiteral("Check Ins"), p);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Leaves room for its neighbours: the box ends at 8 + 1075 = 1083, before the right column at
    // 1100, and at 136 + 636 = 772, above the bottom row at 784.
    GroupBox1->setGeometry(8, 136, 1075, 636);
    auto* gl = new QVBoxLayout(GroupBox1);
    gl->setContentsMargins(6, 6, 6, 6);
    chkgrid = new DbGrid(GroupBox1);
    chkgrid->setObjectName(QStringLiteral("chkgrid"));
    chkgrid->setToolTip(QStringLiteral("click to select"));
    chkgrid->setAccessibleName(QStringLiteral("Check Ins"));
    chkgrid->setProperty("helpKeyword", QStringLiteral("checkins"));
    setHelp(chkgrid, 10);
    // Each column names its field, caption and width, followed by its flags. The fields date,
    // session and seq are listed with width 0 and false flags, unlike the columns meant for the
    // operator. This grid is bound at once, while the roster grid waits for its first showing.
    chkgrid->bind(m_dm->chksrc, {{QStringLiteral("callsign"), QStringLiteral("Callsign"), 120, true, true},
                                 {QStringLiteral("name"), QStringLiteral("Name"), 300, true, true},
                                 {QStringLiteral("location"), QStringLiteral("Location"), 300, true, true},
                                 {QStringLiteral("date"), QStringLiteral("date"), 0, false, false},
                                 {QStringLiteral("session"), QStringLiteral("session"), 0, false, false},
                                 {QStringLiteral("chkonly"), QStringLiteral("Chk Only"), 100, true, true},
                                 {QStringLiteral("traffic"), QStringLiteral("Traffic"), 100, true, true},
                                 {QStringLiteral("member"), QStringLiteral("Member"), 100, true, true},
                                 // Who logged it: on a shared club log each copy stamps its operator.
                                 {QStringLiteral("operator"), QStringLiteral("Operator"), 120, true, true, false, true},
                                 {QStringLiteral("seq"), QStringLiteral("seq"), 0, false, false}});
    // Without this policy the signal connected below would not be emitted.
    chkgrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in coordinates of the viewport, so it is the viewport that maps it to
    // the screen; mapping from the grid itself would shift the menu by the size of the headers.
    // chkmnu is still unset at this point and is read only on a right click, after buildMenus has
    // run.
    connect(chkgrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { WindowKit::popupMenu(chkmnu, chkgrid->viewport()->mapToGlobal(pos)); });
    connect(chkgrid, &DbGrid::enterPressed, this, &Tmainfrm::chkgridKeyPress);
    // The Delete key asks first, as the pop-up menu's entry does.
    connect(chkgrid, &DbGrid::deletePressed, this, &Tmainfrm::delchkmnuClick);
    gl->addWidget(chkgrid);

    // Right column: quick search and its instructions.
    auto* Label1 = label(QStringLiteral("Known Call Signs"), p, 1100, 140);
    // Takes the session, which must exist by now. Its list is filled later, by FormShow and
    // whenever the data module reports new quick-search entries.
    srcbox = new CheckinEntry(m_session, p);
    srcbox->setGeometry(1100, 168, 355, 34);
    connect(srcbox, &CheckinEntry::focusWanted, this, &Tmainfrm::srcboxClick);
    Label1->setBuddy(srcbox);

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
    // Connected while the box is still empty. The signal reports changes made by code as well as
    // by the operator, so a printer selected while FormShow fills the box can reach ChoosePrinter
    // too.
    connect(prnbox, &QComboBox::currentTextChanged, this, [](const QString& name) { ChoosePrinter(name); });
    printbtn = WindowKit::button(QStringLiteral("Print Session"), "printbtn", "print", {410, 784, 170, 38}, p);
    // Called directly, not queued as the menu commands are, so the click handler returns when
    // printing does.
    connect(printbtn, &QPushButton::clicked, this, [this] { PrintSessionCheckins(m_dm, this); });
    fccbtn = WindowKit::button(QStringLiteral("FCC Search"), "fccbtn", "fcc", {600, 784, 170, 38}, p);
    connect(fccbtn, &QPushButton::clicked, this, &Tmainfrm::fccbtnClick);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", {1285, 784, 170, 38}, p);
    // Takes the same way out as Quit in the menus: closeEvent deals with an open session first.
    connect(closebtn, &QPushButton::clicked, this, &QWidget::close);
}

// Called after buildCheckinTab, which makes People the second tab. Only the empty grid is set up
// here; its rows come with the binding in pagesChange.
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
    // The right edge, 10 + 1445 = 1455, lines up with that of the Back button, 1285 + 170. The
    // lower edge at 770 stays clear of the button's top at 784.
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
    // As on the check-in page, the position is relative to the viewport, and peepsmnu is first
    // read on a right click, once buildMenus has made it.
    connect(membergrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { WindowKit::popupMenu(peepsmnu, membergrid->viewport()->mapToGlobal(pos)); });
    connect(membergrid, &DbGrid::enterPressed, this, &Tmainfrm::membergridKeyPress);
    // The key takes the same path as Delete Entries in the menu, so it asks before it deletes.
    connect(membergrid, &DbGrid::deletePressed, this, &Tmainfrm::delpeepsClick);

    backbtn = WindowKit::button(QStringLiteral("Back"), "backbtn", "search", {1285, 784, 170, 38}, Panel2);
    connect(backbtn, &QPushButton::clicked, this, &Tmainfrm::backbtnClick);
    // Connected last on purpose: adding the first tab to an empty tab widget already emits
    // currentChanged, and pagesChange would then use peeptab, membergrid and srcbox before they
    // were created.
    connect(pages, &QTabWidget::currentChanged, this, &Tmainfrm::pagesChange);
}
