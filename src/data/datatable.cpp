/*
 * Holds the rows of one database table as a Qt item model with a current row, and writes changes
 * back by rowid. Opening reads the fields, then the rows, at once or on another thread; a lazy
 * table holds just the row it stands on. append and edit fill m_buffer, setValue changes it, and
 * post stores it and puts the row in its ordered place. Moving, searching and refreshing first
 * post or cancel what is pending. A linked table reads its rows again when the master's link
 * values change.
 */
#include "data/datatable.h"

#include "base/textutil.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QSet>

#include <algorithm>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Thrown by abortPost() and caught by post().
struct PostAborted
{
};

// Marks the rows as being added, moved or removed for as long as it lives.
struct RowsChanging
{
    // moveTo does nothing while this is above zero: a view that reports a new selected row in the
    // middle of a reset or a move cannot shift the current row. Being a count, it survives guards
    // that overlap.
    int& depth;
    explicit RowsChanging(int& d) : depth(d) { ++depth; }
    ~RowsChanging() { --depth; }
};

} // namespace

DataTable::DataTable(QString connectionName, QString tableName, QObject* parent)
    : QAbstractTableModel(parent), m_connection(std::move(connectionName)), m_table(std::move(tableName))
{
}

DataTable::~DataTable() = default;

void DataTable::setOrder(const QString& field, Qt::SortOrder order)
{
    m_orderField = field;
    m_order = order;
}

void DataTable::setMasterLink(DataTable* master, const QStringList& masterFields, const QStringList& detailFields)
{
    Q_ASSERT(masterFields.size() == detailFields.size());
    m_master = master;
    m_masterFields = masterFields;
    m_detailFields = detailFields;
    connect(master, &DataTable::currentChanged, this, [this] { masterMoved(); });
    // A master being opened reports its current row while it still counts as closed, so its values
    // are null then; the state change that follows is what brings the detail rows. masterMoved
    // drops a signal that adds nothing.
    connect(master, &DataTable::stateChanged, this, [this] { masterMoved(); });
}

Store::Connection DataTable::connection(const QString& context) const
{
    return Store::Connection::shared(m_connection, context);
}

void DataTable::requireOpen() const
{
    settle();
    if (m_state == State::Inactive)
        throw DataError(QStringLiteral("Table %1: cannot perform this operation on a closed dataset").arg(m_table));
}

void DataTable::requireEditing(const char* what) const
{
    requireOpen();
    if (m_state != State::Insert && m_state != State::Edit)
        throw DataError(QStringLiteral("Table %1: cannot %2, the dataset is not in edit or insert mode")
                            .arg(m_table, QString::fromLatin1(what)));
}

void DataTable::readFields()
{
    const QString context = QStringLiteral("Cannot read table %1").arg(m_table);
    const Store::Connection db = connection(context);
    m_fields.clear();
    for (const Store::ColumnInfo& c : Store::columns(db, m_table, context))
        m_fields.append(FieldCodec::fieldDef(c.name, c.declaredType, c.notNull));
    if (m_fields.isEmpty())
        throw DataError(QStringLiteral("Table %1 not found in %2").arg(m_table, db.fileName()));
    m_orderIndex = m_orderField.isEmpty() ? -1 : fieldIndex(m_orderField);
}

int DataTable::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataTable::setCaption(const QString& fieldName, const QString& caption)
{
    m_captions.insert(fieldName.toLower(), caption);
}

QString DataTable::caption(const QString& fieldName) const
{
    return m_captions.value(fieldName.toLower(), fieldName);
}

QString DataTable::requiredMessage(const QString& fieldName) const
{
    const auto known = m_captions.constFind(fieldName.toLower());
    if (known == m_captions.cend())
        return QStringLiteral("Field '%1' must have a value").arg(fieldName);
    return QStringLiteral("%1 must have a value.").arg(*known);
}

const FieldDef& DataTable::field(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Table %1: field '%2' not found").arg(m_table, name));
    return m_fields.at(i);
}

QString DataTable::selectColumns() const
{
    // The columns by name: on a server the key is a column of its own, and
    // "*" would give it twice.
    QStringList names;
    names.reserve(m_fields.size());
    for (const FieldDef& f : m_fields)
        names << Store::quoted(f.name);
    // rowid comes first: readRows takes the id from result column 0 and the fields from column 1
    // on, in the order of m_fields.
    return QStringLiteral("rowid, ") + names.join(QLatin1Char(','));
}

QString DataTable::selectSql(const QString& where, const QString& tail) const
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectColumns(), Store::quoted(m_table));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + tail;
}

QList<DataTable::Row> DataTable::readRows(Store::Statement& st, const QVariantList& binds,
                                          const QList<FieldDef>& fields)
{
    int i = 1;
    for (const QVariant& b : binds)
        st.bind(i++, b);
    QList<Row> rows;
    std::string scratch;
    while (st.next())
        rows.append(Row{st.int64(0), PackedRow::fromStatement(st, 1, fields, scratch)});
    return rows;
}

QList<DataTable::Row> DataTable::fetch(const QString& where, const QVariantList& binds, const QString& tail) const
{
    const QString context = QStringLiteral("Cannot read table %1").arg(m_table);
    Store::Statement st(connection(context), selectSql(where, tail), context);
    return readRows(st, binds, m_fields);
}

QVariantList DataTable::masterValues() const
{
    QVariantList values;
    for (const QString& f : m_masterFields)
        values.append(m_master && m_master->isOpen() ? m_master->value(f) : QVariant());
    return values;
}

// Builds the link condition and appends its values to binds in the order of the question marks. A
// caller that puts conditions of its own in front has to put their values in front too, as
// refreshRows does. Without a master it returns no condition and adds no value.
QString DataTable::linkWhere(QVariantList& binds) const
{
    if (!m_master)
        return {};
    QStringList parts;
    for (int i = 0; i < m_detailFields.size(); ++i) {
        parts << Store::quoted(field(m_detailFields.at(i)).name) + QStringLiteral(" = ?");
        binds << FieldCodec::toStorage(m_linkValues.value(i), field(m_detailFields.at(i)));
    }
    return parts.join(QStringLiteral(" AND "));
}

QString DataTable::rowsTail() const
{
    if (m_orderIndex < 0)
        return {};
    const FieldDef& f = m_fields.at(m_orderIndex);
    const bool ascending = m_order == Qt::AscendingOrder;
    const bool text = f.kind == FieldKind::Text || f.kind == FieldKind::Memo || f.kind == FieldKind::DateTime;
    // The rowid breaks ties in the same direction as the field: of two equal keys with rowids 4
    // and 9, ascending order gives 4 first and descending 9. rowLess repeats this rule in memory,
    // so a change here needs the same change there.
    return QStringLiteral(" ORDER BY %1, rowid %2")
        .arg(Store::orderTerm(connection(QStringLiteral("Cannot read table %1").arg(m_table)), f.name, ascending, text),
             ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
}

// Reads all rows again and picks the current one: the row with keepRowId if it is still there,
// else the one at fallbackRow, clamped. With 5 rows and a fallback of 7, row 4 becomes current. An
// id of 0 means no row is to be kept. A lazy table ends up empty here and needs first() to fetch a
// row.
void DataTable::loadRows(qint64 keepRowId, int fallbackRow)
{
    QList<Row> rows;
    if (!m_lazy) {
        QVariantList binds;
        const QString where = linkWhere(binds);
        rows = fetch(where, binds, rowsTail());
        appendKept(rows);
    }
    {
        RowsChanging changing(m_rowsChanging);
        beginResetModel();
        m_rows = std::move(rows);
        m_insertRow = -1;
        endResetModel();
    }
    int row = -1;
    if (keepRowId != 0) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).rowid == keepRowId) {
                row = i;
                break;
            }
    }
    if (row < 0 && !m_rows.isEmpty())
        row = std::clamp(fallbackRow, 0, int(m_rows.size()) - 1);
    m_current = -2; // force the notification
    setCurrent(row, true);
    if (m_lazy)
        m_eof = m_bof = true;
}

void DataTable::appendKept(QList<Row>& rows) const
{
    if (!m_keptRows)
        return;
    qint64 id = 0;
    for (const QVariantMap& kept : m_keptRows()) {
        QVariantList values;
        for (const FieldDef& f : m_fields)
            values << FieldCodec::normalise(kept.value(f.name), f);
        // Never a stored row's id: an edit or a delete cannot reach the table.
        rows << Row{--id, PackedRow::fromValues(values, m_fields)};
    }
}

// Replaces the kept rows without reading the database: the stored rows are copied as they are, the
// kept ones asked for again and put behind them, and the last row becomes current. Nothing happens
// while a change is pending.
void DataTable::showKeptRows()
{
    settle();
    if (m_state != State::Browse || m_lazy)
        return;
    QList<Row> rows;
    for (const Row& r : std::as_const(m_rows))
        if (r.rowid >= 0)
            rows << r;
    appendKept(rows);
    {
        RowsChanging changing(m_rowsChanging);
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    m_current = -2; // force the notification
    setCurrent(int(m_rows.size()) - 1, true);
}

void DataTable::refuseKept(const char* what) const
{
    if (isKept(m_current))
        throw DataError(QStringLiteral("This check-in is kept on this computer until the club server can be reached; "
                                       "it can be %1 once it is on the server.")
                            .arg(QLatin1String(what)));
}

void DataTable::open()
{
    if (isOpen())
        return;
    prepareOpen();
    readNow();
}

// The fields come first because the link condition and the order are built from them. The master's
// values are noted here so that masterMoved can tell a real change from a mere signal.
void DataTable::prepareOpen()
{
    readFields();
    m_linkValues = masterValues();
    m_modified = false;
    m_buffer.clear();
}

void DataTable::readNow()
{
    loadRows(0, 0);
    setState(State::Browse);
    if (m_lazy)
        first();
}

// A reading under way on another thread. A future from std::async waits for its thread when it is
// destroyed, so dropping this object blocks until the reading has ended.
struct DataTable::PendingRows
{
    std::future<QList<Row>> rows;
    // What is read, to be read again on the table's own connection when the
    // thread could not read it.
    QString where;
    QVariantList binds;
    QString tail;
};

// Opens the table at once and leaves the rows to another thread: the state is Browse while the
// table still looks empty, and takePendingRows puts the rows in when they are needed. When
// startBackgroundRead declines, the rows are read here as open() does.
void DataTable::openInBackground()
{
    if (isOpen())
        return;
    prepareOpen();
    if (!startBackgroundRead()) {
        readNow();
        return;
    }
    // Nothing follows the table yet, so the rows can take their place
    // unannounced when they come: whatever asks for them first waits.
    {
        RowsChanging changing(m_rowsChanging);
        beginResetModel();
        m_rows.clear();
        m_insertRow = -1;
        endResetModel();
    }
    m_current = -1;
    m_bof = m_eof = true;
    Q_EMIT recordChanged(QString());
    setState(State::Browse);
}

namespace {

constexpr int kMaxReadParts = 4;
// Fewer rows than this are read in one go: parting them costs more than it saves.
constexpr qint64 kRowsWorthParting = 4000;
// SQLite's own default page cache, shared out among the parts.
constexpr int kReadCacheKiB = 2000;

std::function<void(int, bool)>& partReadHook()
{
    static std::function<void(int, bool)> hook;
    return hook;
}

// Changes with every commit another connection makes to the file.
qint64 dataVersion(const Store::Connection& db, const QString& context)
{
    // The number has a meaning only against an earlier one from the same connection, so
    // readInParts asks the same one before and after.
    Store::Statement st(db, QStringLiteral("PRAGMA data_version"), context);
    return st.next() ? st.int64(0) : -1;
}

} // namespace

// The hook is told each part's number, with false before that part is read and true after it. It
// runs on the reading threads and is fetched there without a lock, so it has to be set while no
// reading is under way.
void DataTable::setPartReadHookForTests(std::function<void(int part, bool read)> hook)
{
    partReadHook() = std::move(hook);
}

// All that a reading needs, by value: the thread gets its own copy and never touches the table
// object, whose fields or order may change meanwhile.
struct DataTable::PartedRead
{
    QString file;
    QString context;
    QList<FieldDef> fields;
    QString where; // the link to the master, if any
    QVariantList binds;
    QString tail; // the table's order
    QString sql;  // all rows in one go
    QString columns;
    int parts = 1;
    QString table;    // quoted
    QString key;      // the order field, quoted
    QString keysTail; // the n-th row in ascending order
    bool ascending = true;
};

// Reads the rows in key ranges on several threads and joins them into the order one reading would
// give. Equal keys fall into one range, so their order by rowid holds. Few rows, a border key of
// NULL or a file changed meanwhile lead back to one plain reading.
QList<DataTable::Row> DataTable::readInParts(const PartedRead& r)
{
    // Each reading keeps a small page cache of its own: the parts together
    // hold no more of the file than one reading would.
    const auto connect = [&r] {
        Store::Connection db(r.file, Store::Access::ReadOnly, r.context);
        // A negative cache_size is in KiB: four parts get 500 each.
        if (r.parts > 1)
            db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kReadCacheKiB / r.parts), r.context);
        return db;
    };
    const Store::Connection own = connect();
    const auto whole = [&] {
        Store::Statement st(own, r.sql, r.context);
        return readRows(st, r.binds, r.fields);
    };
    if (r.parts < 2)
        return whole();
    // Each part sees the file as it is when its reading begins: when anything
    // is stored meanwhile the parts may not agree (a row whose key changed
    // read twice or not at all), and the rows are read again in one go.
    const qint64 version = dataVersion(own, r.context);
    const QString linked = r.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + r.where;
    qint64 count = 0;
    {
        Store::Statement st(own, QStringLiteral("SELECT count(*) FROM %1%2").arg(r.table, linked), r.context);
        int i = 1;
        for (const QVariant& b : r.binds)
            st.bind(i++, b);
        if (st.next())
            count = st.int64(0);
    }
    if (count < kRowsWorthParting)
        return whole();
    // Where the parts meet: the key of every (count / parts)-th row, in
    // SQL's own order, so that each part holds the keys SQL orders between.
    QStringList bounds;
    for (int p = 1; p < r.parts; ++p) {
        Store::Statement st(own, QStringLiteral("SELECT %1 FROM %2%3%4").arg(r.key, r.table, linked, r.keysTail),
                            r.context);
        int i = 1;
        for (const QVariant& b : r.binds)
            st.bind(i++, b);
        // With 10000 rows and 4 parts the borders are the keys of rows 2500, 5000 and 7500,
        // counted from 0. Where many rows share a key two borders may be equal; the range between
        // them is then empty and the next one takes those rows.
        st.bind(i, count * p / r.parts);
        if (!st.next() || st.isNull(0))
            return whole(); // a key of no value cannot part the rows
        bounds << st.text(0);
    }
    // The first range takes the NULL keys, which neither comparison would match; the last has no
    // upper border. The link condition stands in front, so its values are bound first, then the
    // lower border, then the upper.
    const auto partWhere = [&](int p) {
        QStringList terms;
        if (!r.where.isEmpty())
            terms << QStringLiteral("(%1)").arg(r.where);
        if (p == 0)
            terms << QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(r.key);
        else if (p == r.parts - 1)
            terms << QStringLiteral("%1 >= ?").arg(r.key);
        else
            terms << QStringLiteral("%1 >= ? AND %1 < ?").arg(r.key);
        return terms.join(QStringLiteral(" AND "));
    };
    const auto readPart = [&r, &partWhere, &bounds](const Store::Connection& db, int p) {
        QVariantList binds = r.binds;
        if (p > 0)
            binds << bounds.at(p - 1);
        if (p < r.parts - 1)
            binds << bounds.at(p);
        const std::function<void(int, bool)>& hook = partReadHook();
        if (hook)
            hook(p, false);
        QList<Row> rows;
        {
            Store::Statement st(
                db, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4").arg(r.columns, r.table, partWhere(p), r.tail),
                r.context);
            rows = readRows(st, binds, r.fields);
        }
        if (hook)
            hook(p, true);
        return rows;
    };
    // If a reading below throws, the destructors of these futures wait for their threads. They are
    // declared after the lambdas and borders, so they go first and no thread is left using a local
    // that is gone.
    std::vector<std::future<QList<Row>>> others;
    for (int p = 1; p < r.parts; ++p)
        others.push_back(std::async(std::launch::async, [&connect, &readPart, p] { return readPart(connect(), p); }));
    std::vector<QList<Row>> parts;
    parts.push_back(readPart(own, 0));
    for (auto& f : others)
        parts.push_back(f.get());
    if (dataVersion(own, r.context) != version)
        return whole();
    // Ranges are numbered by ascending key, while each was read in the table's own order; for a
    // descending table turning the list of ranges round is enough: 2, 1, 0.
    if (!r.ascending)
        std::reverse(parts.begin(), parts.end());
    QList<Row> rows;
    qsizetype total = 0;
    for (const QList<Row>& part : parts)
        total += part.size();
    rows.reserve(total);
    for (QList<Row>& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    return rows;
}

bool DataTable::startBackgroundRead()
{
    // A view, a grid or a master link following the table would have to
    // hear of rows arriving; kept rows come from elsewhere.
    if (m_lazy || m_keptRows || isSignalConnected(QMetaMethod::fromSignal(&QAbstractItemModel::modelReset)) ||
        isSignalConnected(QMetaMethod::fromSignal(&DataTable::currentChanged)))
        return false;
    const QString context = QStringLiteral("Cannot read table %1").arg(m_table);
    const Store::Connection db = connection(context);
    // Another connection sees what is stored, not what a transaction of
    // this one has not committed yet.
    const QString file = db.fileName();
    if (db.engine() != Store::Engine::Sqlite || db.inTransaction() || !QFileInfo(file).isFile())
        return false;
    auto pending = std::make_unique<PendingRows>();
    pending->where = linkWhere(pending->binds);
    pending->tail = rowsTail();
    PartedRead read;
    read.file = file;
    read.context = context;
    read.fields = m_fields;
    read.where = pending->where;
    read.binds = pending->binds;
    read.tail = pending->tail;
    read.sql = selectSql(pending->where, pending->tail);
    read.columns = selectColumns();
    // A text key can part the rows where SQL itself orders them; a large
    // table is then read in parts at once, on processors to spare.
    const unsigned processors = std::thread::hardware_concurrency();
    if (m_orderIndex >= 0 &&
        (m_fields.at(m_orderIndex).kind == FieldKind::Text || m_fields.at(m_orderIndex).kind == FieldKind::Memo)) {
        // One processor is left for the rest of the program: 8 give 4 parts, 4 give 3.
        // hardware_concurrency may return 0; the cast before the subtraction makes that -1, which
        // is raised to 2.
        read.parts = std::clamp(int(processors) - 1, 2, kMaxReadParts);
        read.key = Store::quoted(m_fields.at(m_orderIndex).name);
        read.ascending = m_order == Qt::AscendingOrder;
        read.table = Store::quoted(m_table);
        read.keysTail = QStringLiteral(" ORDER BY %1 ASC, rowid ASC LIMIT 1 OFFSET ?").arg(read.key);
    }
    try {
        pending->rows = std::async(std::launch::async, [read] { return readInParts(read); });
    } catch (const std::system_error&) {
        return false; // no thread to be had: read here
    }
    m_pending = std::move(pending);
    return true;
}

// Waits for the thread if it is still reading, then leaves the table as an ordinary opening would:
// on the first row, or on -1 and at both ends when there are none.
void DataTable::takePendingRows()
{
    // Taken out of the member first, so nothing called from here finds a reading still pending and
    // waits for it again.
    const std::unique_ptr<PendingRows> pending = std::move(m_pending);
    QList<Row> rows;
    try {
        rows = pending->rows.get();
    } catch (...) {
        // What its own connection could not read is read on the table's,
        // which says why when it cannot either.
        rows = fetch(pending->where, pending->binds, pending->tail);
    }
    m_rows = std::move(rows);
    m_insertRow = -1;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = m_eof = m_rows.isEmpty();
}

// Closing does not post: a change still pending is dropped with the buffer. A caller that wants it
// stored has to post first.
void DataTable::close()
{
    settle();
    if (!isOpen())
        return;
    beginResetModel();
    m_rows.clear();
    m_buffer.clear();
    m_insertRow = -1;
    m_current = -1;
    m_eof = m_bof = true;
    m_modified = false;
    endResetModel();
    setState(State::Inactive);
    Q_EMIT currentChanged(-1);
    Q_EMIT recordChanged(QString());
}

void DataTable::setState(State state)
{
    m_refused = false;
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Makes row current after fitting it to the rows there are; -1 remains for an empty table alone.
// Both end marks are reset here, so first, last, next and prior set theirs after calling it. force
// sends the signals even when the number is the same, for when another row now stands at it.
void DataTable::setCurrent(int row, bool force)
{
    if (row >= m_rows.size())
        row = int(m_rows.size()) - 1;
    if (row < 0 && !m_rows.isEmpty())
        row = 0;
    const bool moved = row != m_current;
    m_current = row;
    m_bof = m_eof = m_rows.isEmpty();
    if (moved || force) {
        Q_EMIT currentChanged(m_current);
        Q_EMIT recordChanged(QString());
    }
}

void DataTable::masterMoved()
{
    settle();
    if (!isOpen())
        return;
    const QVariantList values = masterValues();
    // A signal that leaves the link values as they were costs no reading and disturbs no change
    // pending here.
    if (values == m_linkValues)
        return;
    // The rows follow the master even when a pending change here cannot be
    // stored: that change is dropped (and its error passed on), never left
    // to be posted later with the link values of a row no longer current.
    const auto follow = [this, &values] {
        m_linkValues = values;
        loadRows(0, 0);
    };
    try {
        checkBrowseMode();
    } catch (...) {
        // The pending change has to go before the rows are replaced: loadRows touches neither the
        // state nor the buffer.
        cancel();
        follow();
        throw;
    }
    follow();
}

// The row being inserted is not counted: with 12 rows and one begun, m_rows has 13 and the answer
// is 12. Kept rows are counted. A lazy table does not hold its rows, so it asks the database each
// time.
int DataTable::recordCount() const
{
    settle();
    if (!isOpen())
        return 0;
    if (m_lazy) {
        const QString context = QStringLiteral("Cannot count table %1").arg(m_table);
        Store::Statement count(connection(context),
                               QStringLiteral("SELECT count(*) FROM %1").arg(Store::quoted(m_table)), context);
        return count.next() ? int(count.int64(0)) : 0;
    }
    return int(m_rows.size()) - (m_insertRow >= 0 ? 1 : 0);
}

bool DataTable::isEmpty() const
{
    settle();
    if (!isOpen())
        return true;
    if (m_lazy)
        return m_rows.isEmpty() && m_state == State::Browse;
    return recordCount() == 0;
}

void DataTable::lazyFetch(const QString& where, const QVariantList& binds, const QString& tail)
{
    QList<Row> rows = fetch(where, binds, tail + QStringLiteral(" LIMIT 1"));
    if (!rows.isEmpty())
        showFound(std::move(rows));
}

void DataTable::showFound(QList<Row>&& rows)
{
    {
        RowsChanging changing(m_rowsChanging);
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    m_current = -2;
    setCurrent(0, true);
}

void DataTable::first()
{
    requireOpen();
    checkBrowseMode();
    if (m_lazy) {
        lazyFetch({}, {}, QStringLiteral(" ORDER BY rowid"));
        m_bof = true;
        m_eof = m_rows.isEmpty();
        return;
    }
    setCurrent(0);
    m_bof = true;
}

// m_eof is set by the step that finds no further row, not on reaching the last one. With 3 rows,
// the third call from the first row sets it and stays on row 2, so a loop that runs until the end
// sees each row once.
void DataTable::next()
{
    requireOpen();
    checkBrowseMode();
    if (m_lazy) {
        const qint64 id = currentRowId();
        const int before = m_current;
        if (before >= 0) {
            QList<Row> rows = fetch(QStringLiteral("rowid > ?"), {id}, QStringLiteral(" ORDER BY rowid LIMIT 1"));
            if (!rows.isEmpty()) {
                showFound(std::move(rows));
                m_bof = false;
                return;
            }
        }
        m_eof = true;
        return;
    }
    if (m_current + 1 < m_rows.size()) {
        setCurrent(m_current + 1);
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void DataTable::prior()
{
    requireOpen();
    checkBrowseMode();
    if (m_lazy) {
        if (m_current >= 0) {
            QList<Row> rows =
                fetch(QStringLiteral("rowid < ?"), {currentRowId()}, QStringLiteral(" ORDER BY rowid DESC LIMIT 1"));
            if (!rows.isEmpty()) {
                showFound(std::move(rows));
                m_eof = false;
                return;
            }
        }
        m_bof = true;
        return;
    }
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void DataTable::last()
{
    requireOpen();
    checkBrowseMode();
    if (m_lazy) {
        lazyFetch({}, {}, QStringLiteral(" ORDER BY rowid DESC"));
        m_eof = true;
        return;
    }
    setCurrent(int(m_rows.size()) - 1);
    m_eof = true;
}

void DataTable::moveTo(int row)
{
    requireOpen();
    // The row already current is left alone, so clicking into the row being edited does not post
    // it.
    if (row == m_current || m_rowsChanging > 0)
        return;
    checkBrowseMode();
    setCurrent(row);
}

// Looks for the first row in which all the named fields match, and makes it current; without a
// match the current row stays. A loaded table is searched in memory, a lazy one with a query.
bool DataTable::locate(const QStringList& fieldNames, const QVariantList& values, bool ignoreCase)
{
    requireOpen();
    checkBrowseMode();
    QList<int> idx;
    for (const QString& f : fieldNames) {
        const int i = fieldIndex(f);
        if (i < 0)
            throw DataError(QStringLiteral("Table %1: field '%2' not found").arg(m_table, f));
        idx.append(i);
    }
    if (m_lazy) {
        QStringList parts;
        QVariantList binds;
        for (int k = 0; k < idx.size(); ++k) {
            const FieldDef& def = m_fields.at(idx.at(k));
            parts << Store::quoted(def.name) + QStringLiteral(" = ?") +
                         (ignoreCase ? QStringLiteral(" COLLATE NOCASE") : QString());
            // Other kinds in their stored form (booleans 1/0, stamps as
            // stored text), as a loaded table compares them.
            const bool text = def.kind == FieldKind::Text || def.kind == FieldKind::Memo;
            binds << (text ? QVariant(values.value(k).toString())
                           : FieldCodec::toStorage(FieldCodec::normalise(values.value(k), def), def));
        }
        QList<Row> rows = fetch(parts.join(QStringLiteral(" AND ")), binds, QStringLiteral(" LIMIT 1"));
        if (rows.isEmpty())
            return false;
        showFound(std::move(rows));
        return true;
    }
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // What is looked for, once: a quick check-in looks through the whole
    // session for the station, and a licensee's through the whole roster.
    QStringList wanted;
    QList<bool> ascii;
    for (int k = 0; k < idx.size(); ++k) {
        const FieldDef& def = m_fields.at(idx.at(k));
        wanted << FieldCodec::displayText(FieldCodec::normalise(values.value(k), def), def.kind);
        const QString& w = wanted.last();
        ascii << std::all_of(w.cbegin(), w.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        if (r == m_insertRow)
            continue;
        const PackedRow& row = m_rows.at(r).values;
        bool match = true;
        for (int k = 0; k < idx.size() && match; ++k) {
            const int c = idx.at(k);
            const FieldDef& def = m_fields.at(c);
            // Text is compared where it lies, without a copy.
            if ((def.kind == FieldKind::Text || def.kind == FieldKind::Memo) && row.tag(c) == PackedRow::Tag::Text)
                match = row.textEquals(c, wanted.at(k), ascii.at(k), cs);
            else
                match = FieldCodec::displayText(row.value(c), def.kind).compare(wanted.at(k), cs) == 0;
        }
        if (match) {
            setCurrent(r);
            return true;
        }
    }
    return false;
}

bool DataTable::locateRowId(qint64 rowid)
{
    requireOpen();
    checkBrowseMode();
    if (m_lazy) {
        QList<Row> rows = fetch(QStringLiteral("rowid = ?"), {rowid}, {});
        if (rows.isEmpty())
            return false;
        showFound(std::move(rows));
        return true;
    }
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).rowid == rowid && r != m_insertRow) {
            setCurrent(r);
            return true;
        }
    return false;
}

// Begins a new row behind the others, whatever the order; post moves it to its place. The database
// hears nothing before that. The buffer is complete before the state becomes Insert, because
// value() reads from it from then on.
void DataTable::append()
{
    requireOpen();
    checkBrowseMode();
    m_buffer.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        m_buffer.append(QVariant());
    // A row inserted into a linked table belongs to the master's current row.
    for (int i = 0; i < m_detailFields.size(); ++i)
        m_buffer[fieldIndex(m_detailFields.at(i))] = m_linkValues.value(i);
    m_beforeInsert = m_current;
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    // A place for the row only: while it is being inserted its values are
    // the edit buffer's.
    m_rows.append(Row{});
    m_insertRow = row;
    endInsertRows();
    m_modified = false;
    m_current = row;
    m_bof = m_eof = false;
    setState(State::Insert);
    Q_EMIT currentChanged(m_current);
    Q_EMIT recordChanged(QString());
}

// Copies the whole current row into the buffer and leaves the row itself untouched: writePending
// compares the two to find the changed columns, and cancelling needs nothing more than to forget
// the buffer.
void DataTable::edit()
{
    requireOpen();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_current < 0)
        throw DataError(QStringLiteral("Table %1: cannot edit, there is no current row").arg(m_table));
    refuseKept("corrected");
    m_buffer = m_rows.at(m_current).values.values();
    m_modified = false;
    setState(State::Edit);
    if (afterEdit)
        afterEdit(*this);
}

// Drops the buffer and returns to Browse. An inserted row is taken out again and the row current
// before it is chosen; an edited row needs only a redraw, as its stored values were never changed.
// The buffer is emptied last, since value() reads it until the state is Browse.
void DataTable::discardPending()
{
    RowsChanging changing(m_rowsChanging);
    if (m_state == State::Insert && m_insertRow >= 0) {
        beginRemoveRows({}, m_insertRow, m_insertRow);
        m_rows.removeAt(m_insertRow);
        m_insertRow = -1;
        endRemoveRows();
        m_current = -2;
        setState(State::Browse);
        setCurrent(m_beforeInsert, true);
    } else {
        setState(State::Browse);
        if (m_current >= 0)
            Q_EMIT dataChanged(index(m_current, 0), index(m_current, columnCount() - 1));
        Q_EMIT recordChanged(QString());
    }
    m_buffer.clear();
    m_modified = false;
}

void DataTable::cancel()
{
    settle();
    if (m_state == State::Insert || m_state == State::Edit)
        discardPending();
}

// Called before anything that leaves the current row. An insert or edit in which no value was set
// is cancelled, so an append followed by a move stores nothing. The link values filled in by
// append do not count as a change.
void DataTable::checkBrowseMode()
{
    settle();
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    // A change the database refused was shown to the operator when it was
    // refused; moving on drops it instead of failing again.
    if (m_modified && !m_refused)
        post();
    else
        cancel();
}

bool DataTable::rowLess(const Row& a, const Row& b) const
{
    if (m_orderIndex >= 0) {
        // Same order as SQLite: NULL first, numbers before text, text by code.
        const int c = PackedRow::compare(a.values, b.values, m_orderIndex);
        if (c != 0)
            return m_order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    return m_order == Qt::AscendingOrder || m_orderIndex < 0 ? a.rowid < b.rowid : a.rowid > b.rowid;
}

// Counts the rows that belong before this one, leaving out the row at skip, so the result is its
// place once it has been lifted out.
int DataTable::sortedPosition(const Row& row, int skip) const
{
    int pos = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i == skip)
            continue;
        if (rowLess(m_rows.at(i), row))
            ++pos;
    }
    return pos;
}

// Stores the pending change in three steps: beforePost may alter the buffer or call abortPost,
// writePending writes and leaves edit mode, afterPost runs on the stored row. An abort discards
// the change and returns without an error or afterPost. Any other failure in the first two steps
// is passed on.
void DataTable::post()
{
    requireOpen();
    if (m_state != State::Insert && m_state != State::Edit)
        return;
    // A handler that moves or searches in this table would come back here through checkBrowseMode;
    // the flag stops that. It is held until afterPost has returned, so a post made from there is
    // ignored as well.
    if (m_inPost)
        return;
    m_inPost = true;
    m_postedRowId = 0;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inPost};

    try {
        if (beforePost) {
            try {
                beforePost(*this);
            } catch (const PostAborted&) {
                discardPending();
                return;
            }
        }
        writePending();
    } catch (...) {
        // The change stays pending so the operator can mend or cancel it,
        // but it is marked: an implicit post never replays it.
        m_refused = true;
        throw;
    }
    if (afterPost)
        afterPost(*this);
}

// Checks, writes, then updates the rows in memory, in that order: until the statement has
// succeeded nothing in the table has changed, so an error leaves the buffer and the state as they
// were.
void DataTable::writePending()
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).required && FieldCodec::isBlankText(m_buffer.at(i)))
            throw DataError(requiredMessage(m_fields.at(i).name));

    const bool inserting = m_state == State::Insert;
    // An update writes only the columns changed here, so a row held in
    // memory never overwrites what another writer stored in the others.
    QList<int> columns;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (inserting)
            columns << i;
        else {
            const QVariant before = FieldCodec::toStorage(m_rows.at(m_current).values.value(i), m_fields.at(i));
            const QVariant after = FieldCodec::toStorage(m_buffer.at(i), m_fields.at(i));
            // A null and an empty text can compare as equal, so the nulls are looked at as well;
            // otherwise a change from one to the other would go unwritten.
            if (before != after || before.isNull() != after.isNull())
                columns << i;
        }
    }

    qint64 rowid = inserting ? 0 : m_rows.at(m_current).rowid;
    if (inserting || !columns.isEmpty()) {
        const QString context = QStringLiteral("Cannot save to table %1").arg(m_table);
        const Store::Connection db = connection(context);
        QStringList names;
        for (int i : std::as_const(columns))
            names << Store::quoted(m_fields.at(i).name);
        QString sql;
        if (inserting) {
            QStringList marks;
            for (qsizetype i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            // A row the table's rules turn away (the same id sent again) is
            // skipped, not an error: no id comes back then.
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING RETURNING rowid")
                      .arg(Store::quoted(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        } else {
            QStringList sets;
            for (const QString& n : std::as_const(names))
                sets << n + QStringLiteral(" = ?");
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                      .arg(Store::quoted(m_table), sets.join(QLatin1Char(',')));
        }
        Store::Statement st(db, sql, context);
        int pos = 1;
        // The values follow the order of the column names above; for an update the rowid comes
        // last, so with two changed columns it is parameter 3.
        for (int i : std::as_const(columns))
            st.bind(pos++, FieldCodec::toStorage(m_buffer.at(i), m_fields.at(i)));
        if (inserting) {
            if (!st.next())
                throw DuplicateEntry();
            rowid = st.int64(0);
        } else {
            st.bind(pos, rowid);
            st.exec();
            // Another operator removed the row since it was read: an
            // update touching nothing must not pass for a stored change.
            if (db.changes() == 0)
                throw DataError(QStringLiteral("This row was deleted by another operator; your change to it was not "
                                               "stored."));
        }
    }

    m_postedRowId = rowid;
    Row row{rowid, PackedRow::fromValues(m_buffer, m_fields)};
    const int from = inserting ? m_insertRow : m_current;

    // Put the row where the table's order wants it.
    const int to = m_lazy ? from : sortedPosition(row, from);
    if (to != from) {
        RowsChanging changing(m_rowsChanging);
        // QList counts the target with the row taken out, Qt's model interface with it still
        // there. In A, C, D, when A becomes CC one row goes before it, so to is 1 and the model is
        // told 2.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_rows.move(from, to);
        endMoveRows();
    }
    m_rows[to] = row;
    m_insertRow = -1;
    m_buffer.clear();
    m_modified = false;
    m_current = to;
    // Browsing before the views hear of the change: they read the row, not
    // the edit buffer that is gone.
    setState(State::Browse);
    Q_EMIT dataChanged(index(to, 0), index(to, columnCount() - 1));
    Q_EMIT currentChanged(m_current);
    Q_EMIT recordChanged(QString());
}

void DataTable::postOrCancel()
{
    try {
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

// A row still being inserted is only cancelled, as it was never stored, and afterDelete does not
// run for it. Otherwise the row leaves the database first and the list afterwards, so a refused
// delete keeps it shown. A row another writer has already removed is taken out of the list all the
// same.
void DataTable::deleteRecord()
{
    requireOpen();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_current < 0)
        throw DataError(QStringLiteral("Table %1: cannot delete, the table is empty").arg(m_table));
    refuseKept("deleted");
    const QString context = QStringLiteral("Cannot delete from table %1").arg(m_table);
    Store::Statement st(connection(context),
                        QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(Store::quoted(m_table)), context);
    st.bind(1, m_rows.at(m_current).rowid);
    st.exec();
    const int row = m_current;
    {
        RowsChanging changing(m_rowsChanging);
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    m_current = -2;
    // The same number now means the row that followed. After deleting row 4, the last of 5,
    // setCurrent brings it down to 3, the new last row.
    setCurrent(row, true);
    if (m_lazy && m_rows.isEmpty())
        first();
    if (afterDelete)
        afterDelete(*this);
}

// Reads the rows again and stays on the same one by its id, or on its old position when it is
// gone. The id is asked for after checkBrowseMode, since posting or cancelling may change the
// current row.
void DataTable::refresh()
{
    requireOpen();
    checkBrowseMode();
    const qint64 id = currentRowId();
    const int row = m_current;
    if (m_lazy) {
        // The current row as stored now; when another writer removed it, the
        // one after it or else the last, never a row that is gone.
        QList<Row> rows = fetch(QStringLiteral("rowid >= ?"), {id}, QStringLiteral(" ORDER BY rowid LIMIT 1"));
        if (rows.isEmpty())
            rows = fetch({}, {}, QStringLiteral(" ORDER BY rowid DESC LIMIT 1"));
        showFound(std::move(rows));
        return;
    }
    loadRows(id, row);
}

int DataTable::storedPosition(const Row& row) const
{
    // The stored rows are in the table's order (as read, and each placed
    // since), the kept rows always after them: the place is found by halving,
    // so a check-in costs the same in a session of thousands.
    auto stored = m_rows.cend();
    while (stored != m_rows.cbegin() && std::prev(stored)->rowid < 0)
        --stored;
    // For ids 5, 8, 9, -1, -2 in a table without an order field, a row 7 goes to place 1 and a row
    // 10 to place 3, before the kept ones.
    const auto at = std::partition_point(m_rows.cbegin(), stored, [&](const Row& r) { return rowLess(r, row); });
    return int(at - m_rows.cbegin());
}

// Builds a row from named values. A field missing from the map goes through normalise as an empty
// variant, and names the table does not have are ignored.
DataTable::Row DataTable::rowFrom(qint64 rowid, const QVariantMap& values) const
{
    QVariantList row;
    for (const FieldDef& f : m_fields) {
        QVariant v;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (it.key().compare(f.name, Qt::CaseInsensitive) == 0) {
                v = it.value();
                break;
            }
        row << FieldCodec::normalise(v, f);
    }
    // Packed in the form the table keeps a stored value (stamps as stored text).
    return Row{rowid, PackedRow::fromValues(row, m_fields)};
}

// Tells whether a row belongs under the master's current row. The link value is normalised first,
// as it comes from a field of another table, and both sides are then compared as display text.
bool DataTable::linkedToMaster(const Row& row) const
{
    if (!m_master)
        return true;
    for (int i = 0; i < m_detailFields.size(); ++i) {
        const int f = fieldIndex(m_detailFields.at(i));
        if (FieldCodec::displayText(row.values.value(f), m_fields.at(f).kind) !=
            FieldCodec::displayText(FieldCodec::normalise(m_linkValues.value(i), m_fields.at(f)), m_fields.at(f).kind))
            return false;
    }
    return true;
}

// Inserts a row or replaces the one with the same id. The old copy is removed first because its
// sort key may have changed. m_current is adjusted without a signal, as the callers decide whether
// to announce it.
void DataTable::placeRow(Row&& row)
{
    RowsChanging changing(m_rowsChanging);
    const qint64 current = currentRowId();
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).rowid == row.rowid) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
            break;
        }
    const int at = storedPosition(row);
    beginInsertRows({}, at, at);
    m_rows.insert(at, std::move(row));
    endInsertRows();
    // The current row stays the same row, wherever it now is.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).rowid == current) {
            m_current = i;
            break;
        }
}

// Takes in a row that was stored elsewhere, without a query. It is ignored while a change is
// pending, in a lazy table, or when it belongs to another master row.
void DataTable::addStoredRow(qint64 rowid, const QVariantMap& values, bool makeCurrent)
{
    settle();
    if (m_state != State::Browse || m_lazy || rowid <= 0)
        return;
    Row row = rowFrom(rowid, values);
    if (!linkedToMaster(row))
        return;
    placeRow(std::move(row));
    m_bof = m_eof = m_rows.isEmpty();
    if (makeCurrent) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).rowid == rowid) {
                m_current = -2; // force the notification
                setCurrent(i, true);
                return;
            }
    }
}

// Reads the given rows again in one query and brings the list into line: a row found is placed
// anew, a row not found is removed. Asked for 4 and 7 with only 4 coming back, 4 is placed by its
// new key and 7 goes. If 7 was current at position 3, whatever now stands at 3 becomes current.
void DataTable::refreshRows(const QList<qint64>& rowids)
{
    settle();
    if (m_state != State::Browse || m_lazy || rowids.isEmpty())
        return;
    QStringList marks;
    QVariantList binds;
    for (qint64 id : rowids) {
        marks << QStringLiteral("?");
        binds << id;
    }
    QString where = QStringLiteral("rowid IN (%1)").arg(marks.join(QLatin1Char(',')));
    QVariantList linkBinds;
    // With the link in the condition, a row that now belongs to another master row is not found
    // and so leaves the list.
    const QString link = linkWhere(linkBinds);
    if (!link.isEmpty()) {
        where += QStringLiteral(" AND ") + link;
        binds += linkBinds;
    }
    QList<Row> found = fetch(where, binds, {});
    const qint64 current = currentRowId();
    const int currentRow = m_current;
    QSet<qint64> stored;
    for (Row& r : found) {
        stored.insert(r.rowid);
        placeRow(std::move(r));
    }
    {
        RowsChanging changing(m_rowsChanging);
        // From the end, so a removal does not shift the rows still to be looked at.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            const qint64 id = m_rows.at(i).rowid;
            if (id > 0 && rowids.contains(id) && !stored.contains(id)) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
    }
    int row = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).rowid == current) {
            row = i;
            break;
        }
    if (row < 0 && !m_rows.isEmpty())
        row = std::clamp(currentRow, 0, int(m_rows.size()) - 1);
    m_current = -2; // the rows changed: tell whoever follows them
    setCurrent(row, true);
}

// Holds are counted: after two calls with true it takes two with false until readsReleased goes
// out. A release without a hold leaves the count at 0 and sends the signal as well.
void DataTable::holdReads(bool held)
{
    m_readsHeld = std::max(0, m_readsHeld + (held ? 1 : -1));
    if (!held && m_readsHeld == 0)
        Q_EMIT readsReleased();
}

qint64 DataTable::currentRowId() const
{
    settle();
    if (m_current < 0 || m_current >= m_rows.size())
        return 0;
    return m_rows.at(m_current).rowid;
}

// Gives the buffer's value while a change is pending, else the stored one, so handlers such as
// beforePost see what is about to be written. An unknown field throws; a table without a current
// row gives an invalid variant.
QVariant DataTable::value(const QString& fieldName) const
{
    settle();
    const int i = fieldIndex(fieldName);
    if (i < 0)
        throw DataError(QStringLiteral("Table %1: field '%2' not found").arg(m_table, fieldName));
    const FieldKind kind = m_fields.at(i).kind;
    if (m_state == State::Insert || m_state == State::Edit)
        return FieldCodec::present(m_buffer.at(i), kind);
    if (m_current < 0)
        return {};
    return FieldCodec::present(m_rows.at(m_current).values.value(i), kind);
}

QString DataTable::asString(const QString& fieldName) const
{
    return FieldCodec::displayText(value(fieldName), field(fieldName).kind);
}

bool DataTable::asBool(const QString& fieldName) const
{
    return value(fieldName).toBool();
}

QDateTime DataTable::asDateTime(const QString& fieldName) const
{
    return value(fieldName).toDateTime();
}

QString DataTable::rowString(int row, const QString& fieldName) const
{
    // An unknown field has index -1 and gives an empty text here, where value() would throw.
    return rowString(row, fieldIndex(fieldName));
}

QString DataTable::rowString(int row, int column) const
{
    settle();
    if (column < 0 || column >= m_fields.size() || row < 0 || row >= m_rows.size())
        return {};
    const bool pending = row == m_current && (m_state == State::Insert || m_state == State::Edit);
    const QVariant v = pending ? m_buffer.at(column) : m_rows.at(row).values.value(column);
    return FieldCodec::displayText(v, m_fields.at(column).kind);
}

// Reads the stored row even while it is being edited, unlike rowString. The view owns no text, so
// it has to be used up before the rows change.
std::string_view DataTable::rowUtf8(int row, int column) const
{
    settle();
    if (column < 0 || column >= m_fields.size() || row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row).values.utf8(column);
}

// Changes the buffer, not the row. A value equal to the one there ends the call early, without
// signals: a fieldChanged handler may set fields itself, and this ends the chain once the values
// settle. fieldChanged comes last, when the new value can already be read.
void DataTable::setValue(const QString& fieldName, const QVariant& newValue)
{
    requireEditing("modify a field");
    const int i = fieldIndex(fieldName);
    if (i < 0)
        throw DataError(QStringLiteral("Table %1: field '%2' not found").arg(m_table, fieldName));
    const QVariant v = FieldCodec::normalise(newValue, m_fields.at(i));
    if (m_buffer.at(i) == v && m_buffer.at(i).isNull() == v.isNull())
        return;
    m_buffer[i] = v;
    m_modified = true;
    Q_EMIT dataChanged(index(m_current, i), index(m_current, i));
    Q_EMIT recordChanged(m_fields.at(i).name);
    if (fieldChanged)
        fieldChanged(*this, m_fields.at(i).name);
}

// For use inside beforePost, where post() catches it; from anywhere else the exception passes
// through to the caller.
void DataTable::abortPost()
{
    throw PostAborted{};
}

// Counts the row being inserted, which recordCount leaves out, because the views have to show it.
// A valid parent is a cell, and cells have no children.
int DataTable::rowCount(const QModelIndex& parent) const
{
    settle();
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DataTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant DataTable::data(const QModelIndex& index, int role) const
{
    settle();
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_fields.size())
        return {};
    if (role == KeptRole)
        return isKept(index.row());
    const FieldDef& def = m_fields.at(index.column());
    const bool pending = index.row() == m_current && (m_state == State::Insert || m_state == State::Edit);
    const QVariant v = pending ? m_buffer.at(index.column()) : m_rows.at(index.row()).values.value(index.column());
    if (def.kind == FieldKind::Boolean) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return v.toBool();
        return {};
    }
    if (role == Qt::DisplayRole)
        return FieldCodec::displayText(v, def.kind);
    if (role == Qt::EditRole)
        return v.isNull() ? QVariant(QString()) : FieldCodec::present(v, def.kind);
    return {};
}

// Writes a cell edited in a view. moveTo first settles a change pending in another row, which may
// throw; in the row already current it does nothing, so further cells join the same edit. The
// value is only in the buffer afterwards, until something posts it.
bool DataTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    settle();
    if (!index.isValid() || index.row() >= m_rows.size() || !isOpen())
        return false;
    const FieldDef& def = m_fields.at(index.column());
    QVariant v = value;
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    moveTo(index.row());
    if (m_state == State::Browse)
        edit();
    setValue(def.name, v);
    return true;
}

Qt::ItemFlags DataTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A kept row can be selected but not changed, matching the refusal in edit().
    if (isKept(index.row()))
        return f;
    if (m_fields.value(index.column()).kind == FieldKind::Boolean)
        f |= Qt::ItemIsUserCheckable;
    else
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DataTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_fields.value(section).name;
    return section + 1;
}
