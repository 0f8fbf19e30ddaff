/*
 * Shows check-in counts per station in a sortable grid and lets the operator narrow them by period
 * and net, print them or save them as CSV. A change in either box leads to Refresh, which runs the
 * query for the current choices, hands the result to the model and rewrites the summary label.
 * Printing and export run no query of their own: they take the model's rows in the order shown.
 * The date used for the count is kept in m_today, so headings and file names agree with the
 * figures on screen.
 */
#include "reports/attendfrm.h"

#include "base/sysclock.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "print/printerchoice.h"
#include "reports/exportcommands.h"
#include "reports/sessionexport.h"
#include "store/dataerror.h"
#include "store/sqlerror.h"
#include "widgets/announce.h"
#include "widgets/gridview.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

Tattendfrm* attendfrm = nullptr;

namespace {

const QString kNoCheckins = QStringLiteral("No check-ins in this period.");

// The singular is used for exactly 1, so 0 gives "0 sessions" and 1 gives "1 session".
QString plural(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

} // namespace

// Builds the widgets without touching the database; the first count waits for the show event. The
// boxes get their first items before their signals are connected, because adding an item to an
// empty box changes its index and would otherwise start a query here.
Tattendfrm::Tattendfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("attendfrm"));
    setWindowTitle(QStringLiteral("Attendance"));
    setProperty("helpContext", HelpContext::Printing);
    resize(1180, 760);

    periodbox = new QComboBox(this);
    periodbox->setObjectName(QStringLiteral("periodbox"));
    // Each item carries its enum value as data, which period() casts back, so the order of the
    // list does not matter.
    for (Attendance::Period p : Attendance::Periods())
        periodbox->addItem(Attendance::PeriodCaption(p), int(p));
    netbox = new QComboBox(this);
    netbox->setObjectName(QStringLiteral("netbox"));
    netbox->setMinimumWidth(360);
    netbox->addItem(QStringLiteral("All nets"));

    m_model = new AttendanceModel(this);
    attgrid = new GridView(this);
    attgrid->setObjectName(QStringLiteral("attgrid"));
    // The model sorts itself: tens of thousands of stations sort faster by
    // their own fields than through a proxy's values.
    attgrid->setModel(m_model);
    attgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    attgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    attgrid->setWordWrap(false);
    attgrid->setSortingEnabled(true);
    // Enabling sorting already sorts by whatever the header indicator holds, so the starting order
    // is set explicitly after it.
    attgrid->sortByColumn(AttendanceModel::Callsign, Qt::AscendingOrder);
    attgrid->verticalHeader()->hide();
    attgrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only the first entry spells out std::pair; the others take their type from it.
    for (auto [column, width] : {std::pair{AttendanceModel::Callsign, 130},
                                 {AttendanceModel::Name, 260},
                                 {AttendanceModel::Member, 90},
                                 {AttendanceModel::Checkins, 110},
                                 {AttendanceModel::Sessions, 100},
                                 {AttendanceModel::First, 150},
                                 {AttendanceModel::Last, 150},
                                 {AttendanceModel::Share, 80}})
        attgrid->setColumnWidth(column, width);

    countlbl = new QLabel(this);
    countlbl->setObjectName(QStringLiteral("countlbl"));
    countlbl->setAccessibleDescription(QStringLiteral("Attendance summary"));

    using WindowKit::button;
    using WindowKit::captionFor;
    printbtn = button(QStringLiteral("Print"), "printbtn", "print", this);
    expbtn = button(QStringLiteral("Export CSV"), "expbtn", "export", this);
    closebtn = button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* choices = new QHBoxLayout;
    choices->addWidget(WindowKit::choiceCaption(periodbox, QStringLiteral("Period"), this));
    choices->addWidget(periodbox);
    choices->addSpacing(20);
    choices->addWidget(WindowKit::choiceCaption(netbox, QStringLiteral("Net"), this));
    choices->addWidget(netbox);
    choices->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(countlbl, 1);
    buttons->addWidget(printbtn);
    buttons->addWidget(expbtn);
    buttons->addWidget(closebtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(choices);
    layout->addWidget(captionFor(attgrid, QStringLiteral("Stations"), this));
    layout->addWidget(attgrid, 1);
    layout->addLayout(buttons);

    // This signal also fires when code changes the index, which is why fillNets has to block it.
    connect(periodbox, &QComboBox::currentIndexChanged, this, &Tattendfrm::Refresh);
    connect(netbox, &QComboBox::currentIndexChanged, this, &Tattendfrm::Refresh);
    // After the choice itself, the operator hears what it counted.
    for (QComboBox* box : {periodbox, netbox})
        connect(box, &QComboBox::activated, this, [this, box] {
            // The activated signal comes after currentIndexChanged, so Refresh has already updated
            // the label that is read out. It also fires when the same item is picked again, which
            // repeats the summary without a new query.
            if (box->hasFocus())
                Announce::say(this, countlbl->text());
        });
    connect(printbtn, &QPushButton::clicked, this, &Tattendfrm::printbtnClick);
    connect(expbtn, &QPushButton::clicked, this, &Tattendfrm::expbtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tattendfrm::closebtnClick);
    showSummary();
}

void Tattendfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

// The nets come first, since refilling them can change the chosen net. fillNets keeps the box
// silent, so the count has to be started here, and it runs once.
void Tattendfrm::FormShow()
{
    fillNets();
    Refresh();
}

Attendance::Period Tattendfrm::period() const
{
    return Attendance::Period(periodbox->currentData().toInt());
}

// Index 0 is "All nets" and -1 means no selection; both give the empty string that Query takes as
// every net.
QString Tattendfrm::netName() const
{
    return netbox->currentIndex() > 0 ? netbox->currentText() : QString();
}

void Tattendfrm::fillNets()
{
    const QStringList names = Attendance::NetNames(m_dm->sess->connectionName());
    // Read before clear(), which would lose the choice.
    const QString chosen = netName();
    // Without this, clearing, refilling and reselecting could each start a query on a half-filled
    // list. It lasts until the method returns.
    const QSignalBlocker quiet(netbox);
    netbox->clear();
    netbox->addItem(QStringLiteral("All nets"));
    netbox->addItems(names);
    // MatchFixedString ignores letter case, so a net now spelled differently in case is found
    // again. A net that is gone gives -1, which the next line turns into 0, "All nets".
    const int again = chosen.isEmpty() ? 0 : netbox->findText(chosen, Qt::MatchFixedString);
    netbox->setCurrentIndex(std::max(0, again));
}

void Tattendfrm::Refresh()
{
    // Stored rather than read again later, so a report printed after midnight still names the days
    // that were counted.
    m_today = SysClock::now().date();
    m_model->setResult(Attendance::Query(m_dm->sess->connectionName(), period(), netName(), m_today));
    showSummary();
}

// Twelve rows from one session read "12 stations, 1 session". The test is on rows, so sessions
// held without a check-in still show the no-check-ins text.
void Tattendfrm::showSummary()
{
    const Attendance::Result& r = m_model->result();
    const QString text = r.rows.isEmpty() ? kNoCheckins
                                          : plural(int(r.rows.size()), "station", "stations") + QStringLiteral(", ") +
                                                plural(r.sessions, "session", "sessions");
    WindowKit::showValue(countlbl, text);
}

QList<Attendance::Row> Tattendfrm::shownRows() const
{
    return m_model->result().rows;
}

// Uses the m_today of the last count: if that is June 30, a 30-day period reads "(06/01/... to
// 06/30/...)", both ends included. The All period has no valid start date and gets no range.
QString Tattendfrm::describe() const
{
    QString text = QStringLiteral("Attendance: ") + Attendance::PeriodCaption(period());
    const QDate from = Attendance::PeriodStart(period(), m_today);
    if (from.isValid())
        text += QStringLiteral(" (%1 to %2)").arg(Attendance::DateText(from), Attendance::DateText(m_today));
    text += QStringLiteral(", ") + (netName().isEmpty() ? QStringLiteral("all nets") : netName());
    return text + QStringLiteral(", ") + plural(m_model->result().sessions, "session", "sessions");
}

void Tattendfrm::printbtnClick()
{
    if (m_model->result().rows.isEmpty()) {
        Notices::info(this, kNoCheckins);
        return;
    }
    const QList<Attendance::Row> rows = shownRows();
    const int held = m_model->result().sessions;
    const QString title = ConfigRecord.text(ConfigRecordData::OrgName);
    const QString subtitle = describe();
    // The lambda holds references to the locals above, so it must not be called after this method
    // returns.
    PrintReport(this, [&](TPrintObject& engine) { Attendance::Print(engine, rows, held, title, subtitle); });
}

void Tattendfrm::expbtnClick()
{
    if (m_model->result().rows.isEmpty()) {
        Notices::info(this, kNoCheckins);
        return;
    }
    QString name = QStringLiteral("Attendance ") + Attendance::PeriodCaption(period());
    if (!netName().isEmpty())
        name += QLatin1Char(' ') + netName();
    // Year first and without slashes, so the date fits a file name and files sort by day.
    name += QLatin1Char(' ') + m_today.toString(QStringLiteral("yyyy-MM-dd"));
    // The net name is free text, so the whole name goes through SafeFileName before the extension
    // is added.
    const QString proposed =
        SessionExport::ProposedPath(ExportPath, SessionExport::SafeFileName(name) + QStringLiteral(".csv"));
    // An empty path means no file was chosen, and nothing is written or announced.
    const QString path = AskSaveFile(this, QStringLiteral("Export CSV"), proposed, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    SessionExport::WriteFile(path, Attendance::Csv(shownRows(), m_model->result().sessions));
    Announce::say(this, QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
}

void Tattendfrm::closebtnClick()
{
    close();
}
