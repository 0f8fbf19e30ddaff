/*
 * Counts how often each call sign checked in over a period, for one net or all, and delivers the
 * result as table model, CSV or printed list. Query has the database do the grouping in a single
 * statement and unpacks its rows into a Result. Texts then turns a row into the strings that
 * screen, CSV and print share, so the three agree. The number of sessions held travels beside the
 * rows, as each share is worked out from it.
 */
#include "print/attendance.h"

#include "data/dataerror.h"
#include "data/datatable.h"
#include "data/sqlerror.h"
#include "print/pagelayout.h"
#include "print/printengine.h"
#include "print/sessionexport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <cmath>

namespace Attendance {

namespace {

// Session dates are MM/DD/YYYY texts; this turns them into YYYYMMDD, which
// sorts and compares as the dates do.
const QString kDayKey = QStringLiteral("substr(date, 7, 4) || substr(date, 1, 2) || substr(date, 4, 2)");

// One pass over the check-ins, grouped by call sign. The latest check-in's
// member flag and name ride along behind its seq, which has a fixed width
// and sorts as the moments do, so max() picks them without a second look-up.
// The check-in index on (callsign, seq, session, date, member, name) lets
// this read the index alone, in call-sign order.
const QString kStations = QStringLiteral(
    "SELECT c.callsign AS callsign, count(*) AS checkins, "
    "count(DISTINCT c.session || char(9) || c.date) AS attended, min(c.seq) AS first, "
    "max(c.seq || char(9) || coalesce(c.member, '') || char(9) || coalesce(c.name, '')) AS latest FROM %1 "
    "GROUP BY c.callsign");

// Any text other than 1 or true in any case, the empty one included, counts as false.
bool storedBool(const QString& s)
{
    return s == QLatin1String("1") || s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QDate dateOf(const QVariant& stamp)
{
    return DataTable::present(stamp, FieldKind::DateTime).toDateTime().date();
}

// Appends the period's two dates to binds but not the net name: its placeholder comes last in the
// text, and the caller must add the value after this returns.
QString sql(Period period, bool oneNet, QVariantList& binds, const QDate& today)
{
    QStringList where;
    if (period != Period::All) {
        where << kDayKey + QStringLiteral(" BETWEEN ? AND ?");
        // BETWEEN includes both ends. For the last 30 days on March 30, 2024 the bounds are
        // 20240301 and 20240330.
        binds << PeriodStart(period, today).toString(QStringLiteral("yyyyMMdd"))
              << today.toString(QStringLiteral("yyyyMMdd"));
    }
    if (oneNet)
        where << QStringLiteral("netname = ? COLLATE NOCASE");
    QString held = QStringLiteral("SELECT DISTINCT session, date FROM sessions");
    if (!where.isEmpty())
        held += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Every check-in belongs to a session (they are written and deleted
    // together), so for all sessions of all nets the check-ins are read
    // alone. Otherwise the few sessions held lead, and their check-ins are
    // found through the (session, date) index.
    const QString source = where.isEmpty()
                               ? QStringLiteral("checkin c")
                               : QStringLiteral("held h CROSS JOIN checkin c ON c.session = h.session AND c.date = h.date");
    // The left join on a condition that is always true keeps the count of sessions even when
    // nobody checked in: the result is then one row with n and nulls in the other columns.
    return QStringLiteral("WITH held AS (%1), att AS (%2) "
                          "SELECT t.n, a.callsign, a.checkins, a.attended, a.first, a.latest "
                          "FROM (SELECT count(*) AS n FROM held) t LEFT JOIN att a ON 1 ORDER BY a.callsign")
        .arg(held, kStations.arg(source));
}

} // namespace

QString PeriodCaption(Period period)
{
    switch (period) {
    case Period::Last30Days:
        return QStringLiteral("Last 30 days");
    case Period::Last90Days:
        return QStringLiteral("Last 90 days");
    case Period::LastYear:
        return QStringLiteral("Last year");
    case Period::All:
        break;
    }
    return QStringLiteral("All");
}

QList<Period> Periods()
{
    return {Period::Last30Days, Period::Last90Days, Period::LastYear, Period::All};
}

// Today counts as a day of the period, hence 29 and 89 days back for 30 and 90. A year back from
// March 30, 2024 starts on March 31, 2023, so the same calendar day is not counted twice. All has
// no start and gives an invalid date, which sql() does not ask for.
QDate PeriodStart(Period period, const QDate& today)
{
    switch (period) {
    case Period::Last30Days:
        return today.addDays(-29);
    case Period::Last90Days:
        return today.addDays(-89);
    case Period::LastYear:
        return today.addYears(-1).addDays(1);
    case Period::All:
        break;
    }
    return {};
}

Result Query(const QString& connectionName, Period period, const QString& net, const QDate& today)
{
    QVariantList binds;
    const QString text = sql(period, !net.isEmpty(), binds, today);
    // Must follow the dates added by sql(), since the values are bound by position.
    if (!net.isEmpty())
        binds << net;

    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.setForwardOnly(true);
    // Reads the query's error when called, so each throw below reports the step that has just
    // failed.
    const auto fail = [&q] {
        return DataError(QStringLiteral("The attendance could not be counted: %1").arg(SqlCause(q.lastError())));
    };
    if (!q.prepare(text))
        throw fail();
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        throw fail();

    Result result;
    while (q.next()) {
        // Every row carries the same total; it is taken before the null check so that a period
        // without check-ins still reports its sessions.
        result.sessions = q.value(0).toInt();
        if (q.value(1).isNull())
            continue; // the one row of a period without check-ins
        Row row;
        row.callsign = q.value(1).toString();
        row.checkins = q.value(2).toInt();
        row.sessions = q.value(3).toInt();
        row.first = dateOf(q.value(4));
        // seq, tab, member flag, tab, name
        const QString latest = q.value(5).toString();
        const qsizetype tab1 = latest.indexOf(QLatin1Char('\t'));
        // The first two tabs are the separators, so a tab inside the name stays part of it. With a
        // seq of 8 characters, flag 1 and name Ann, tab1 is 8 and tab2 is 10; the flag is then one
        // character from 9, and the name starts at 11.
        const qsizetype tab2 = tab1 < 0 ? -1 : latest.indexOf(QLatin1Char('\t'), tab1 + 1);
        if (tab2 >= 0) {
            row.last = dateOf(latest.left(tab1));
            row.member = storedBool(latest.mid(tab1 + 1, tab2 - tab1 - 1));
            row.name = latest.mid(tab2 + 1);
        }
        result.rows << row;
    }
    // next() returns false at the end of the rows and also on an error. Without this test a list
    // cut short would pass for a complete one.
    if (q.lastError().isValid())
        throw fail();
    return result;
}

// With no session held the share is 0 instead of a division by zero.
double Share(int attended, int held)
{
    return held > 0 ? double(attended) / double(held) : 0.0;
}

// Halves round up: 1 of 8 sessions is 12.5 and shows as 13%.
QString ShareText(int attended, int held)
{
    return QString::number(std::lround(Share(attended, held) * 100.0)) + QLatin1Char('%');
}

QString DateText(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QStringList Headings()
{
    return {QStringLiteral("Callsign"),       QStringLiteral("Name"),          QStringLiteral("Member"),
            QStringLiteral("Check-ins"),      QStringLiteral("Sessions"),      QStringLiteral("First Check-in"),
            QStringLiteral("Last Check-in"), QStringLiteral("Share")};
}

// The order has to match Headings(), the columns in Print and the model's column numbers, because
// all of them pair texts by position.
QStringList Texts(const Row& row, int held)
{
    return {row.callsign,
            row.name,
            SessionExport::YesNo(row.member),
            QString::number(row.checkins),
            QString::number(row.sessions),
            DateText(row.first),
            DateText(row.last),
            ShareText(row.sessions, held)};
}

QByteArray Csv(const QList<Row>& rows, int held)
{
    QList<QStringList> lines;
    lines.reserve(rows.size() + 1);
    lines << Headings();
    for (const Row& row : rows)
        lines << Texts(row, held);
    return SessionExport::CsvLines(lines);
}

void Print(TPrintObject& engine, const QList<Row>& rows, int held, const QString& title, const QString& subtitle)
{
    // Inches from the left of the printable area; the name is cut to its column.
    static constexpr std::array<float, 8> kX{0.0f, 1.1f, 3.3f, 3.9f, 4.65f, 5.35f, 6.2f, 7.0f};
    static const QStringList kHeadings{QStringLiteral("Callsign"),  QStringLiteral("Name"),
                                       QStringLiteral("Member"),    QStringLiteral("Check-ins"),
                                       QStringLiteral("Sessions"),  QStringLiteral("First"),
                                       QStringLiteral("Last"),      QStringLiteral("Share")};
    const QString font = QStringLiteral("Arial");
    const auto line = [&engine](const QStringList& texts) {
        for (int c = 0; c < int(kX.size()); ++c) {
            const float x = kX[size_t(c)];
            // A column may use the space up to the next one less a gap of 0.1 inch, so the name
            // gets 3.3 - 1.1 - 0.1 = 2.1 inches. The last column runs to the right margin.
            const float room = c + 1 < int(kX.size()) ? kX[size_t(c) + 1] - x - 0.1f : PageLayout::WidthFrom(engine, x);
            // The first column moves down a line and the others stay on it, so the columns must be
            // written from left to right.
            engine.PrintText(x, c == 0 ? TPrintObject::NextLineY : TPrintObject::SameLineY,
                             PageLayout::Fit(engine, texts.at(c), room));
        }
    };
    const auto headings = [&] {
        engine.SetReportFont(font, 10, fsBold);
        line(kHeadings);
        engine.SetReportFont(font, 10, 0);
    };

    // Stands outside the try block: if the job cannot be started, there is none to abort.
    engine.BeginReport();
    try {
        engine.SetReportFont(font, 10, 0);
        // Measures in the current font, so the body font is set first and the 12 point title font
        // later.
        PageLayout::UseFullPage(engine);
        engine.SetReportFont(font, 12, fsBold);
        engine.PrintTextCentered(TPrintObject::NextLineY, title);
        engine.SetReportFont(font, 10, 0);
        engine.PrintTextCentered(TPrintObject::NextLineY, subtitle);
        engine.AdvanceLine();
        headings();
        for (const Row& row : rows) {
            // PrintText would break the page by itself, but without headings. Testing here first
            // lets the new page start with them.
            if (!PageLayout::Fits(engine)) {
                engine.FinishPage();
                headings();
            }
            line(Texts(row, held));
        }
        engine.EndReport();
    } catch (...) {
        // Does nothing when EndReport had already marked the job as closed before failing.
        engine.AbortReport();
        throw;
    }
}

} // namespace Attendance

void AttendanceModel::setResult(Attendance::Result result)
{
    beginResetModel();
    m_result = std::move(result);
    endResetModel();
}

int AttendanceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_result.rows.size());
}

int AttendanceModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttendanceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_result.rows.size())
        return {};
    const Attendance::Row& row = m_result.rows.at(index.row());
    // Sorting gets the plain values, since as texts 10 would come before 9 and dates would sort by
    // month.
    if (role == SortRole) {
        switch (index.column()) {
        case Callsign:
            return row.callsign;
        case Name:
            return row.name;
        case Member:
            return row.member;
        case Checkins:
            return row.checkins;
        case Sessions:
            return row.sessions;
        case First:
            return row.first;
        case Last:
            return row.last;
        case Share:
            return Attendance::Share(row.sessions, m_result.sessions);
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return Attendance::Texts(row, m_result.sessions).value(index.column());
    if (role == Qt::TextAlignmentRole && index.column() >= Checkins && index.column() != First &&
        index.column() != Last)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant AttendanceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Attendance::Headings().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
