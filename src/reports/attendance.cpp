#include "reports/attendance.h"

#include "data/fieldcodec.h"
#include "print/pagelayout.h"
#include "print/printengine.h"
#include "reports/sessionexport.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Attendance {

namespace {

// Session dates are MM/DD/YYYY texts; this turns them into YYYYMMDD, which
// sorts and compares as the dates do.
const QString kDayKey = QStringLiteral("substr(date, 7, 4) || substr(date, 1, 2) || substr(date, 4, 2)");

// One pass over the check-ins, grouped by call sign. The latest check-in's
// member flag and name ride along behind its seq, which has a fixed width
// and sorts as the moments do, so max() picks them without a second look-up.
// Sessions attended are told apart by their ids alone: two sessions share an
// id only when they started in the same millisecond of the year in different
// years, and leaving the date out of the count saves a third of the time.
// The check-in index on (callsign, seq, session, date, member, name) lets
// this read the index alone, in call-sign order. %2 is the call sign the rows
// are grouped by: as stored, or folded to upper case when some check-ins
// hold it in lower case (merged from older files), which costs a sort.
const QString kStations =
    QStringLiteral("SELECT NULL, %2, count(*), count(DISTINCT c.session), min(c.seq), "
                   "max(c.seq || char(9) || coalesce(c.member, '') || char(9) || coalesce(c.name, '')) FROM %1 "
                   "GROUP BY %2");
// The same on the server, which spells the tab chr(9), keeps the member flag
// as a number, compares the joined texts by code point as SQLite does and
// types the empty first column to match the count it is stacked under.
const QString kStationsServer =
    QStringLiteral("SELECT NULL::bigint, %2, count(*), count(DISTINCT c.session), min(c.seq), "
                   "max((c.seq || chr(9) || coalesce(c.member::text, '') || chr(9) || coalesce(c.name, '')) "
                   "COLLATE \"C\") FROM %1 GROUP BY %2");

// The sessions held in the period, of the net when one is chosen.
QString heldSql(Period period, bool oneNet, QVariantList& binds, const QDate& today, bool server, bool& all)
{
    QStringList where;
    if (period != Period::All) {
        where << kDayKey + QStringLiteral(" BETWEEN ? AND ?");
        binds << PeriodStart(period, today).toString(QStringLiteral("yyyyMMdd"))
              << today.toString(QStringLiteral("yyyyMMdd"));
    }
    if (oneNet)
        where << (server ? QStringLiteral("lower(netname) = lower(?)") : QStringLiteral("netname = ? COLLATE NOCASE"));
    QString held = QStringLiteral("SELECT DISTINCT session, date FROM sessions");
    if (!where.isEmpty())
        held += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    all = where.isEmpty();
    return held;
}

QString sql(Period period, bool oneNet, bool foldCase, QVariantList& binds, const QDate& today, bool server)
{
    bool all = false;
    const QString held = heldSql(period, oneNet, binds, today, server, all);
    // Every check-in belongs to a session (they are written and deleted
    // together), so for all sessions of all nets the check-ins are read
    // alone. Otherwise the few sessions held lead, and their check-ins are
    // found through the (session, date) index.
    // (CROSS JOIN keeps SQLite to that order; the server plans its own.)
    const QString source =
        all      ? QStringLiteral("checkin c")
        : server ? QStringLiteral("held h JOIN checkin c ON c.session = h.session AND c.date = h.date")
                 : QStringLiteral("held h CROSS JOIN checkin c ON c.session = h.session AND c.date = h.date");
    // The first row counts the sessions held, so a period without any
    // check-in still tells how many sessions it had.
    return QStringLiteral("WITH held AS (%1) SELECT count(*), NULL, NULL, NULL, NULL, NULL FROM held "
                          "UNION ALL SELECT * FROM (%2) AS stations")
        .arg(held, (server ? kStationsServer : kStations)
                       .arg(source, foldCase ? QStringLiteral("upper(c.callsign)") : QStringLiteral("c.callsign")));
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

namespace {

const QString kContext = QStringLiteral("The attendance could not be counted");

QString fromUtf8(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

bool hasLowerCase(std::string_view utf8)
{
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// One run of the count. Without foldCase it gives up (nullopt) at the first
// call sign stored with a lower-case letter, so that the common case keeps
// reading the index in order and only a log holding such call signs pays for
// grouping by the upper-cased call sign.
std::optional<Result> count(const Store::Connection& db, Period period, const QString& net, const QDate& today,
                            bool foldCase)
{
    QVariantList binds;
    const QString sqlText = sql(period, !net.isEmpty(), foldCase, binds, today, db.engine() == Store::Engine::Postgres);
    if (!net.isEmpty())
        binds << net;

    Store::Statement st(db, sqlText, kContext);
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds.at(i));

    Result result;
    while (st.next()) {
        if (st.isNull(1)) {
            result.sessions = int(st.int64(0));
            continue;
        }
        const std::string_view call = st.utf8(1);
        if (!foldCase && hasLowerCase(call))
            return std::nullopt;
        Row row;
        row.callsign = fromUtf8(call);
        row.checkins = int(st.int64(2));
        row.sessions = int(st.int64(3));
        row.first = FieldCodec::stampDate(st.utf8(4));
        // seq, tab, member flag, tab, name
        const std::string_view latest = st.utf8(5);
        const std::size_t tab1 = latest.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : latest.find('\t', tab1 + 1);
        if (tab2 != std::string_view::npos) {
            row.last = FieldCodec::stampDate(latest.substr(0, tab1));
            row.member = FieldCodec::storedBoolText(fromUtf8(latest.substr(tab1 + 1, tab2 - tab1 - 1)));
            row.name = fromUtf8(latest.substr(tab2 + 1));
        }
        result.rows << row;
    }
    return result;
}

// One station's check-ins as they stream past, latest first. The texts are
// copied into buffers kept from station to station, so the stream
// allocates next to nothing.
class Station
{
public:
    void start(std::string_view call)
    {
        m_call.assign(call);
        m_checkins = 0;
        m_sessions.clear();
    }

    const std::string& call() const { return m_call; }

    // The latest check-in: the greatest seq, and of check-ins in the same
    // moment the one whose member flag and name come last as the text seq,
    // tab, member flag, tab, name sorts (the server counts it that way). Only
    // the first check-in of a station and the ones in its moment need their
    // flag and name read.
    bool mayBeLatest(std::string_view seq) const { return m_checkins == 0 || seq == m_latest; }
    void latest(std::string_view seq, std::string_view member, std::string_view name)
    {
        if (m_checkins > 0 && joined(member, name) <= joined(m_member, m_name))
            return;
        m_latest.assign(seq);
        m_member.assign(member);
        m_name.assign(name);
    }

    void add(std::string_view seq, std::string_view session)
    {
        // A station's check-ins of one session mostly come one after
        // another: each run is noted once.
        if (m_checkins++ == 0 || session != m_sessions.back())
            m_sessions.emplace_back(session);
        m_first.assign(seq); // the earliest comes last
    }

    Row row()
    {
        std::sort(m_sessions.begin(), m_sessions.end());
        Row r;
        r.callsign = fromUtf8(m_call);
        r.checkins = m_checkins;
        r.sessions = int(std::unique(m_sessions.begin(), m_sessions.end()) - m_sessions.begin());
        r.first = FieldCodec::stampDate(m_first);
        r.last = FieldCodec::stampDate(m_latest);
        r.member = FieldCodec::storedBoolText(fromUtf8(m_member));
        r.name = fromUtf8(m_name);
        return r;
    }

private:
    static std::string joined(std::string_view member, std::string_view name)
    {
        std::string t;
        t.reserve(member.size() + 1 + name.size());
        return t.append(member).append(1, '\t').append(name);
    }

    std::string m_call;
    int m_checkins = 0;
    std::vector<std::string> m_sessions;
    std::string m_first;
    std::string m_latest;
    std::string m_member;
    std::string m_name;
};

// A column as text, as SQL would turn it into text: the member flag is
// stored as a number, which the library would otherwise turn into text in a
// buffer of its own for every check-in.
std::string_view asText(const Store::Statement& st, int column, std::array<char, 24>& buffer)
{
    if (st.type(column) != Store::Statement::Type::Integer)
        return st.utf8(column);
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), st.int64(column)).ptr;
    return std::string_view(buffer.data(), std::size_t(end - buffer.data()));
}

// The count on a file: the check-ins are read by call sign, latest first (for
// all sessions straight from the check-in index by call sign, which holds
// every column read, backwards), and counted here, which costs half of what
// grouping them in SQL does: no text is put together per check-in, no table
// of sessions is made per station, and only the latest check-in's flag and
// name are read.
std::optional<Result> countRead(const Store::Connection& db, Period period, const QString& net, const QDate& today,
                                bool foldCase)
{
    QVariantList binds;
    bool all = false;
    const QString held = heldSql(period, !net.isEmpty(), binds, today, false, all);
    if (!net.isEmpty())
        binds << net;
    const auto bound = [&](Store::Statement& st) {
        for (int i = 0; i < binds.size(); ++i)
            st.bind(i + 1, binds.at(i));
    };

    Result result;
    {
        Store::Statement st(db, QStringLiteral("WITH held AS (%1) SELECT count(*) FROM held").arg(held), kContext);
        bound(st);
        if (st.next())
            result.sessions = int(st.int64(0));
    }
    const QString call = foldCase ? QStringLiteral("upper(c.callsign)") : QStringLiteral("c.callsign");
    // (CROSS JOIN keeps SQLite to the order: the few sessions held first.)
    const QString source = all ? QStringLiteral("checkin c")
                               : QStringLiteral("held h CROSS JOIN checkin c ON c.session = h.session AND c.date = "
                                                "h.date");
    Store::Statement st(db,
                        QStringLiteral("WITH held AS (%1) SELECT %2, c.seq, c.session, c.member, c.name FROM %3 "
                                       "ORDER BY %2 DESC, c.seq DESC")
                            .arg(held, call, source),
                        kContext);
    bound(st);
    Station station;
    bool any = false;
    std::array<char, 24> number{};
    while (st.next()) {
        const std::string_view c = st.utf8(0);
        if (!any || c != station.call()) {
            if (!foldCase && hasLowerCase(c))
                return std::nullopt;
            if (any)
                result.rows << station.row();
            station.start(c);
            any = true;
        }
        const std::string_view seq = st.utf8(1);
        if (station.mayBeLatest(seq))
            station.latest(seq, asText(st, 3, number), st.utf8(4));
        station.add(seq, st.utf8(2));
    }
    if (any)
        result.rows << station.row();
    std::reverse(result.rows.begin(), result.rows.end());
    return result;
}

} // namespace

QStringList NetNames(const QString& connectionName)
{
    const QString context = QStringLiteral("The nets could not be read");
    const Store::Connection db = Store::Connection::shared(connectionName, context);
    // The server has no NOCASE collation and orders a union by its output
    // columns only.
    Store::Statement q(db,
                       db.engine() == Store::Engine::Postgres
                           ? QStringLiteral("SELECT n, k FROM (SELECT DISTINCT netname AS n, 0 AS k FROM sessions "
                                            "WHERE netname <> '' UNION SELECT name, 1 FROM nets WHERE name <> '') "
                                            "AS u ORDER BY lower(n) COLLATE \"C\", k")
                           : QStringLiteral("SELECT DISTINCT netname, 0 FROM sessions WHERE netname <> '' UNION "
                                            "SELECT name, 1 FROM nets WHERE name <> '' ORDER BY 1 COLLATE NOCASE, 2"),
                       context);
    QStringList names;
    while (q.next()) {
        const QString name = q.text(0);
        if (names.isEmpty() || names.constLast().compare(name, Qt::CaseInsensitive) != 0)
            names << name;
    }
    return names;
}

Result Query(const QString& connectionName, Period period, const QString& net, const QDate& today)
{
    // Read as UTF-8 straight from the statement: tens of thousands of
    // stations cost less that way than as a variant per value.
    const Store::Connection db = Store::Connection::shared(connectionName, kContext);
    // A station is one station whatever the letter case of its call sign.
    const auto counter = db.engine() == Store::Engine::Sqlite ? countRead : count;
    std::optional<Result> counted = counter(db, period, net, today, false);
    if (!counted)
        counted = counter(db, period, net, today, true);
    Result result = std::move(*counted);
    // Grouping hands the rows over in call-sign order already; SQL does not
    // promise it.
    const auto byCall = [](const Row& a, const Row& b) { return a.callsign < b.callsign; };
    if (!std::is_sorted(result.rows.cbegin(), result.rows.cend(), byCall))
        std::sort(result.rows.begin(), result.rows.end(), byCall);
    return result;
}

double Share(int attended, int held)
{
    return held > 0 ? double(attended) / double(held) : 0.0;
}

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
    return {QStringLiteral("Callsign"),      QStringLiteral("Name"),     QStringLiteral("Member"),
            QStringLiteral("Check-ins"),     QStringLiteral("Sessions"), QStringLiteral("First Check-in"),
            QStringLiteral("Last Check-in"), QStringLiteral("Share")};
}

QString Text(const Row& row, int held, int column)
{
    switch (column) {
    case 0:
        return row.callsign;
    case 1:
        return row.name;
    case 2:
        return SessionExport::YesNo(row.member);
    case 3:
        return QString::number(row.checkins);
    case 4:
        return QString::number(row.sessions);
    case 5:
        return DateText(row.first);
    case 6:
        return DateText(row.last);
    case 7:
        return ShareText(row.sessions, held);
    default:
        return {};
    }
}

QStringList Texts(const Row& row, int held)
{
    QStringList texts;
    for (int c = 0; c < 8; ++c)
        texts << Text(row, held, c);
    return texts;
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
    static constexpr std::array<float, 8> kX{0.0f, 1.1f, 3.15f, 3.85f, 4.7f, 5.5f, 6.35f, 7.2f};
    static const QStringList kHeadings{
        QStringLiteral("Callsign"), QStringLiteral("Name"),  QStringLiteral("Member"), QStringLiteral("Check-ins"),
        QStringLiteral("Sessions"), QStringLiteral("First"), QStringLiteral("Last"),   QStringLiteral("Share")};
    const QString font = QStringLiteral("Arial");
    const auto line = [&engine](const QStringList& texts) {
        for (int c = 0; c < int(kX.size()); ++c) {
            const float x = kX[size_t(c)];
            const float room = c + 1 < int(kX.size()) ? kX[size_t(c) + 1] - x - 0.1f : PageLayout::WidthFrom(engine, x);
            engine.PrintText(x, c == 0 ? TPrintObject::NextLineY : TPrintObject::SameLineY,
                             PageLayout::Fit(engine, texts.at(c), room));
        }
    };
    const auto headings = [&] {
        engine.SetReportFont(font, 10, fsBold);
        line(kHeadings);
        engine.SetReportFont(font, 10, 0);
    };

    engine.BeginReport();
    try {
        engine.SetReportFont(font, 10, 0);
        PageLayout::UseFullPage(engine);
        engine.SetReportFont(font, 12, fsBold);
        engine.PrintTextCentered(TPrintObject::NextLineY, title);
        engine.SetReportFont(font, 10, 0);
        engine.PrintTextCentered(TPrintObject::NextLineY, subtitle);
        engine.AdvanceLine();
        headings();
        for (const Row& row : rows) {
            if (!PageLayout::Fits(engine)) {
                engine.FinishPage();
                headings();
            }
            line(Texts(row, held));
        }
        engine.EndReport();
    } catch (...) {
        engine.AbortReport();
        throw;
    }
}

} // namespace Attendance

void AttendanceModel::setResult(Attendance::Result result)
{
    beginResetModel();
    m_counted = std::move(result.rows);
    m_result = std::move(result);
    sortRows();
    endResetModel();
}

bool AttendanceModel::before(const Attendance::Row& a, const Attendance::Row& b) const
{
    const auto text = [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; };
    switch (m_sortColumn) {
    case Callsign:
        return text(a.callsign, b.callsign);
    case Name:
        return text(a.name, b.name);
    case Member:
        return a.member < b.member;
    case Checkins:
        return a.checkins < b.checkins;
    case Sessions:
        return a.sessions < b.sessions;
    case First:
        return a.first < b.first;
    case Last:
        return a.last < b.last;
    case Share:
        return Attendance::Share(a.sessions, m_result.sessions) < Attendance::Share(b.sessions, m_result.sessions);
    default:
        return false;
    }
}

void AttendanceModel::sortRows()
{
    const bool up = m_sortOrder == Qt::AscendingOrder;
    const auto inOrder = [&](const Attendance::Row& a, const Attendance::Row& b) {
        return up ? before(a, b) : before(b, a);
    };
    m_order.clear();
    if (m_sortColumn < 0 || m_sortColumn >= ColumnCount ||
        std::is_sorted(m_counted.cbegin(), m_counted.cend(), inOrder)) {
        m_result.rows = m_counted; // shared, not copied
        return;
    }
    m_order.resize(m_counted.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](qsizetype a, qsizetype b) { return inOrder(m_counted.at(a), m_counted.at(b)); });
    QList<Attendance::Row> rows;
    rows.reserve(m_counted.size());
    for (qsizetype i : std::as_const(m_order))
        rows << m_counted.at(i);
    m_result.rows = std::move(rows);
}

void AttendanceModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QList<qsizetype> was = m_order;
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
    // Selections and the current cell follow their rows.
    QList<qsizetype> shownAt(m_counted.size());
    for (qsizetype i = 0; i < shownAt.size(); ++i)
        shownAt[m_order.isEmpty() ? i : m_order.at(i)] = i;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        const qsizetype counted = was.isEmpty() ? i.row() : was.value(i.row(), i.row());
        to << index(int(shownAt.value(counted, i.row())), i.column());
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
        return Attendance::Text(row, m_result.sessions, index.column());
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
