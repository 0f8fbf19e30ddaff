/*
 * Runs SQL on two engines behind one set of types: SQLite through its C interface and a PostgreSQL
 * server through Qt SQL. A named connection is opened first by openShared or openSharedServer;
 * Connection::shared then borrows it, and Statement and Transaction work on that Connection. Where
 * m_pg is set a method takes the server path, otherwise it uses the raw sqlite3 handle. Row count,
 * last cause and transaction depth of a server connection sit in a PgLink that its users share. A
 * failed statement throws a DataError made of the caller's context and the engine's cause, except
 * in the try variants.
 */
#include "data/store.h"

#include "data/sqlerror.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <atomic>
#include <utility>

namespace Store {

// What the server path keeps per shared connection: Qt's connection name,
// the outcome of the last statement and how deep the open transactions go.
struct PgLink
{
    QString name;
    QString description;
    // Rows touched by the last statement that succeeded; 0 after one that returns rows.
    qint64 changes = 0;
    // 0 outside a transaction, 1 after BEGIN, 2 inside a first savepoint. Transaction chooses
    // between BEGIN and SAVEPOINT by it, so it must change in step with the server.
    int depth = 0;
    // Set on failure and not cleared by a later success, so it has a meaning only right after a
    // failed call.
    QString lastCause;
};

namespace {

// Links by connection name. openSharedServer adds them; closeShared, removeShared and sharedOn
// take them out. The shared_ptr keeps a link alive for a Connection, Statement or Transaction that
// still holds it after that.
QHash<QString, std::shared_ptr<PgLink>>& pgLinks()
{
    static QHash<QString, std::shared_ptr<PgLink>> links;
    return links;
}

// A server's error in the operator's words; the SQLSTATE picks the common ones.
QString pgCause(const QSqlError& error)
{
    // Class 08 is matched by its prefix, so 08006 counts as a lost connection. Class 57 is listed
    // code by code, because it also holds codes such as 57014, a cancelled query, where the
    // connection lives on.
    const QString state = error.nativeErrorCode();
    if (state == u"23505")
        return QStringLiteral("a row with the same key is stored already");
    if (state == u"40P01")
        return QStringLiteral("another operator's change got in the way; try again");
    if (state.startsWith(u"08") || state == u"57P01" || state == u"57P02" || state == u"57P03")
        return QStringLiteral("the connection to the server was lost");
    if (state == u"42501")
        return QStringLiteral("the server's user has no right to do this");
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        return QStringLiteral("the server gave no reason");
    return text;
}

QSqlDatabase pgDatabase(const PgLink& link)
{
    // The false keeps Qt from opening a closed connection on its own; the statement then fails and
    // its cause is reported.
    return QSqlDatabase::database(link.name, false);
}

// Runs a statement that has no values to bind and records the outcome in the link. The cause
// pointer may be null, since the same text stays readable in lastCause.
bool pgExec(PgLink& link, const QString& sql, QString* cause)
{
    QSqlQuery q(pgDatabase(link));
    if (q.exec(sql)) {
        link.changes = q.isSelect() ? 0 : q.numRowsAffected();
        return true;
    }
    link.lastCause = pgCause(q.lastError());
    if (cause)
        *cause = link.lastCause;
    return false;
}

// A lock held by another program for a moment is waited for this long.
constexpr int kBusyTimeoutMs = 5000;

// One counter for the whole process, so nested transactions get distinct names: sk1, sk2 and so
// on. It is atomic because connections may be used from different threads.
std::atomic<int> g_savepoints{0};

DataError failure(const QString& context, const QString& cause)
{
    return DataError(QStringLiteral("%1: %2").arg(context, cause));
}

QString notOpen()
{
    return QStringLiteral("the database is not open");
}

} // namespace

QString quoted(const QString& name)
{
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
    // early.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString tableRef(const Connection& db, const QString& table)
{
    // PostgreSQL folds unquoted names to lower case but takes quoted ones literally. Lowering
    // first lets a quoted "Members" find the table that was created as members.
    return quoted(db.engine() == Engine::Postgres ? table.toLower() : table);
}

// --- Connection ------------------------------------------------------------

Connection::Connection(const QString& file, Access access, const QString& context) : m_owned(true), m_file(file)
{
    // An empty name would give a private temporary database, not the file.
    if (file.isEmpty())
        throw failure(context, SqliteCause(SQLITE_CANTOPEN, {}));
    // SQLite takes file names in UTF-8 on every platform (never the local
    // 8-bit encoding, which on Windows is the ANSI code page).
    const QByteArray name = file.toUtf8();
    // Without SQLITE_OPEN_CREATE a missing file is an error. NOMUTEX drops SQLite's own locking of
    // the connection, so two threads must not use it at the same time.
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // So the cause is read first and the close follows; the destructor does not run when a
        // constructor throws.
        const QString why = m_db ? SqliteCause(m_db) : SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw failure(context, why);
    }
    // Results now carry the detailed code, such as SQLITE_CONSTRAINT_UNIQUE in place of the plain
    // SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

// Borrows a handle: with m_owned false the destructor leaves it open for its real owner, which
// must outlive this object.
Connection::Connection(sqlite3* handle, QString file) : m_db(handle), m_owned(false), m_file(std::move(file)) {}

Connection::Connection(std::shared_ptr<PgLink> link, QString file)
    : m_owned(false), m_file(std::move(file)), m_pg(std::move(link))
{
}

// Wraps the open Qt connection of this name without taking it over, so the result must not be used
// after that connection is closed or removed.
Connection Connection::shared(const QString& name, const QString& context)
{
    const QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    if (db.driverName() == u"QPSQL") {
        // The link exists only for a connection that openSharedServer made and nobody has closed
        // since; without it there is nowhere to keep depth and cause.
        const auto link = pgLinks().value(name);
        if (!link)
            throw failure(context, notOpen());
        return Connection(link, link->description);
    }
    const QVariant h = db.driver()->handle();
    // The handle's type is checked by name before the cast below, as another driver may return a
    // pointer of a different kind.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw failure(context, QStringLiteral("the database is not an SQLite database"));
    sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
    if (!handle)
        throw failure(context, notOpen());
    return Connection(handle, db.databaseName());
}

Connection Connection::untrusted(const QString& file, Access access, const QString& context, const QStringList& tables)
{
    // Opening does not read the schema yet, so the settings below are in force before the first
    // statement does. If a later step throws, the destructor of db closes the file.
    Connection db(file, access, context);
    // A trigger that never ends, a view over an endless query, a function
    // the schema calls: none of them runs on this connection.
    const bool safe = sqlite3_db_config(db.m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
                      sqlite3_db_config(db.m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
                      sqlite3_db_config(db.m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) == SQLITE_OK &&
                      sqlite3_db_config(db.m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) == SQLITE_OK;
    // The chain stops at the first refused setting. An SQLite library that does not know one of
    // these options returns an error, and the file is then refused rather than read with fewer
    // limits.
    if (!safe)
        throw failure(context, QStringLiteral("SQLite cannot open it safely"));
    // With room for no attached databases, an ATTACH statement fails, so SQL on this connection
    // cannot reach a second file.
    sqlite3_limit(db.m_db, SQLITE_LIMIT_ATTACHED, 0);
    // A damaged page is refused before it is used.
    db.exec(QStringLiteral("PRAGMA cell_size_check = ON"), context);
    checkPlainTables(db, tables, context);
    return db;
}

// sqlite3_close_v2 may be called while statements are still unfinalized; SQLite then frees the
// connection after the last of them is gone.
Connection::~Connection()
{
    if (m_owned)
        sqlite3_close_v2(m_db);
}

// The source gives up both handle and ownership, so exactly one destructor closes the database.
Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_owned(std::exchange(other.m_owned, false)),
      m_file(std::move(other.m_file)), m_pg(std::move(other.m_pg))
{
}

void Connection::exec(const QString& sql, const QString& context) const
{
    if (m_pg) {
        // No cause is collected here: pgExec has stored it in the link, where error() finds it.
        if (!pgExec(*m_pg, sql, nullptr))
            throw error(context);
        return;
    }
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message copy is only freed; error() takes the cause from the handle, which still
        // describes this failure.
        sqlite3_free(err);
        throw error(context);
    }
}

// Reports failure by its result instead of throwing. cause() gives the reason as long as no other
// statement has run on the connection in between.
bool Connection::tryExec(const QString& sql) const
{
    if (m_pg)
        return pgExec(*m_pg, sql, nullptr);
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 Connection::lastInsertId() const
{
    if (m_pg) {
        // The key of an identity column comes from its sequence.
        QSqlQuery q(pgDatabase(*m_pg));
        // lastval() is the latest sequence value drawn in this session, so call this right after
        // the insert. The server raises an error when none was drawn yet, and the result is then
        // 0.
        return q.exec(QStringLiteral("SELECT lastval()")) && q.next() ? q.value(0).toLongLong() : 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

// The engines differ after a SELECT: the server path gives 0, while SQLite keeps the count of the
// last INSERT, UPDATE or DELETE. Read it directly after the write.
qint64 Connection::changes() const
{
    if (m_pg)
        return m_pg->changes;
    return sqlite3_changes(m_db);
}

bool Connection::isReadOnly() const
{
    if (m_pg)
        return false;
    return sqlite3_db_readonly(m_db, "main") == 1;
}

// On the server this sees transactions begun through Transaction, not a BEGIN sent as plain text,
// because the depth is counted here. SQLite is asked itself and knows of both.
bool Connection::inTransaction() const
{
    if (m_pg)
        return m_pg->depth > 0;
    return sqlite3_get_autocommit(m_db) == 0;
}

QString Connection::cause() const
{
    if (m_pg)
        return m_pg->lastCause;
    return SqliteCause(m_db);
}

DataError Connection::error(const QString& context) const
{
    return failure(context, cause());
}

// --- Statement -------------------------------------------------------------

Statement::Statement(const Connection& db, const QString& sql, const QString& context, Use use)
    : m_db(db.m_db), m_context(context)
{
    if (db.m_pg) {
        // Sharing the link keeps it alive for this statement, even when the registry drops it.
        m_pg = db.m_pg;
        m_sql = sql;
        if (sql.trimmed().isEmpty())
            throw failure(m_context, QStringLiteral("the statement is empty"));
        m_q = std::make_unique<QSqlQuery>(pgDatabase(*m_pg));
        // Rows can be visited once and in order, which is all next() needs; Qt then need not cache
        // them for moving back.
        m_q->setForwardOnly(true);
        // Values are bound, never spliced: a statement with markers is
        // prepared on the server. One without runs as it stands (the server
        // prepares only queries, not the statements that build a schema).
        if (sql.contains(QLatin1Char('?'))) {
            if (!m_q->prepare(sql)) {
                m_pg->lastCause = pgCause(m_q->lastError());
                throw failure(m_context, m_pg->lastCause);
            }
            m_prepared = true;
        }
        return;
    }
    const QByteArray text = sql.toUtf8();
    // The flag tells SQLite that the statement will be kept and reused for long, so its memory is
    // taken from the general heap and not from the small lookaside pool.
    const unsigned flags = use == Use::Many ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), flags, &m_st, nullptr) != SQLITE_OK)
        throw failure(m_context, SqliteCause(m_db));
    if (!m_st) // only blanks or comments: nothing SQLite could run
        throw failure(m_context, QStringLiteral("the statement is empty"));
}

Statement::~Statement()
{
    if (m_st)
        sqlite3_finalize(m_st);
}

void Statement::pgBind(int pos, const QVariant& value)
{
    if (!m_prepared)
        throw failure(m_context, QStringLiteral("the statement has no value %1 to bind").arg(pos));
    // New values after a run begin a new run: the reset clears m_ran, so the following next()
    // executes again instead of reading on in the old result.
    if (m_ran)
        reset();
    // Positions count from 1 as in SQLite, but Qt counts from 0: position 1 goes to placeholder 0.
    m_q->bindValue(pos - 1, value);
}

// Executes the statement and records its outcome in the link, as pgExec does for plain text. m_ran
// is set only on success, so after a failure next() would try again.
bool Statement::pgRun(QString* cause)
{
    m_row.clear();
    const bool ok = m_prepared ? m_q->exec() : m_q->exec(m_sql);
    if (!ok) {
        m_pg->lastCause = pgCause(m_q->lastError());
        if (cause)
            *cause = m_pg->lastCause;
        return false;
    }
    m_pg->changes = m_q->isSelect() ? 0 : m_q->numRowsAffected();
    m_ran = true;
    return true;
}

const QVariant& Statement::pgValue(int column) const
{
    // A static null stands in for a column out of range or read before a row was fetched, so a
    // reference can be returned in either case.
    static const QVariant none;
    return column >= 0 && column < m_row.size() ? m_row.at(column) : none;
}

void Statement::checkBind(int rc)
{
    if (rc != SQLITE_OK)
        throw failure(m_context, SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc))));
}

void Statement::bind(int pos, const QVariant& v)
{
    if (m_pg) {
        // Booleans are stored as 1 and 0 on both engines.
        pgBind(pos, v.typeId() == QMetaType::Bool && !v.isNull() ? QVariant(v.toBool() ? 1 : 0) : v);
        return;
    }
    // Tested before the type, because a null variant can still carry one: a null of type Int would
    // otherwise be stored as 0.
    if (v.isNull()) {
        checkBind(sqlite3_bind_null(m_st, pos));
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        checkBind(sqlite3_bind_int64(m_st, pos, v.toLongLong()));
        break;
    case QMetaType::Double:
        checkBind(sqlite3_bind_double(m_st, pos, v.toDouble()));
        break;
    default: {
        const QByteArray text = v.toString().toUtf8();
        // SQLite must copy here, as the array ends with this block; bindText avoids that copy by
        // relying on the caller's memory.
        checkBind(sqlite3_bind_text(m_st, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT));
    }
    }
}

void Statement::bind(int pos, qint64 value)
{
    if (m_pg)
        return pgBind(pos, QVariant(value));
    checkBind(sqlite3_bind_int64(m_st, pos, value));
}

void Statement::bindNull(int pos)
{
    if (m_pg)
        return pgBind(pos, QVariant(QMetaType(QMetaType::QString)));
    checkBind(sqlite3_bind_null(m_st, pos));
}

void Statement::bindText(int pos, std::string_view utf8)
{
    if (m_pg)
        return pgBind(pos, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    // SQLITE_STATIC means no copy: the caller's bytes must stay in place and unchanged until the
    // position is bound anew or the statement is finished with. An empty view may hold a null
    // pointer, which SQLite would bind as NULL, so "" is passed to keep it an empty text.
    checkBind(sqlite3_bind_text(m_st, pos, utf8.empty() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC));
}

// Binds a run of neighbouring positions: first 3 with count 2 fills positions 3 and 4. The texts
// must outlive the run, as with bindText.
void Statement::bindTexts(int first, const std::string_view* utf8, std::size_t count)
{
    if (m_pg) {
        for (std::size_t i = 0; i < count; ++i)
            bindText(first + int(i), utf8[i]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view v = utf8[i];
        checkBind(sqlite3_bind_text(m_st, first + int(i), v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC));
    }
}

// Moves to the next row and tells whether there is one. On the server the first call also executes
// the statement; later calls just fetch, until reset() or a new bind allows another run.
bool Statement::next()
{
    if (m_pg) {
        QString cause;
        if (!m_ran && !pgRun(&cause))
            throw failure(m_context, cause);
        m_row.clear();
        // A statement that returns no rows has done its work in pgRun, so it ends here with false,
        // like SQLITE_DONE below.
        if (!m_q->isSelect() || !m_q->next())
            return false;
        // The row is copied out of the query, and the column readers work on that copy through
        // pgValue.
        const int n = m_q->record().count();
        m_row.reserve(n);
        for (int c = 0; c < n; ++c)
            m_row.append(m_q->value(c));
        return true;
    }
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw failure(m_context, SqliteCause(m_db));
}

void Statement::exec()
{
    QString cause;
    if (!tryExec(cause))
        throw failure(m_context, cause);
}

// Runs the statement once and resets it whatever the outcome, so it can be bound and run again. A
// row coming back counts as success and is dropped.
bool Statement::tryExec(QString& cause)
{
    if (m_pg) {
        const bool ok = pgRun(&cause);
        reset();
        return ok;
    }
    const int rc = sqlite3_step(m_st);
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The cause before the reset, which starts the statement afresh.
    if (!ok)
        cause = SqliteCause(m_db);
    sqlite3_reset(m_st);
    return ok;
}

// Readies the statement for another run. Values bound before stay bound, so a loop need only bind
// those that change.
void Statement::reset()
{
    if (m_pg) {
        m_ran = false;
        m_row.clear();
        m_q->finish();
        return;
    }
    // A failed step was reported by the step itself.
    sqlite3_reset(m_st);
}

int Statement::columnCount() const
{
    if (m_pg)
        return m_q->record().count();
    return sqlite3_column_count(m_st);
}

// Sorts the value of the current row into five kinds. On the server, types not named here, dates
// for example, count as Text and are read through their string form.
Statement::Type Statement::type(int column) const
{
    if (m_pg) {
        const QVariant& v = pgValue(column);
        if (v.isNull())
            return Type::Null;
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return Type::Integer;
        case QMetaType::Double:
            return Type::Real;
        case QMetaType::QByteArray:
            return Type::Blob;
        default:
            return Type::Text;
        }
    }
    // Ask for the type before reading the column in another form; after such a conversion SQLite
    // leaves this answer undefined.
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return Type::Null;
    case SQLITE_INTEGER:
        return Type::Integer;
    case SQLITE_FLOAT:
        return Type::Real;
    case SQLITE_BLOB:
        return Type::Blob;
    default:
        return Type::Text;
    }
}

// NULL reads as 0 on both engines, so ask type() first where the difference matters.
qint64 Statement::int64(int column) const
{
    if (m_pg)
        return pgValue(column).toLongLong();
    return sqlite3_column_int64(m_st, column);
}

double Statement::real(int column) const
{
    if (m_pg)
        return pgValue(column).toDouble();
    return sqlite3_column_double(m_st, column);
}

std::string_view Statement::utf8(int column) const
{
    if (m_pg) {
        const QVariant& v = pgValue(column);
        // This also catches a column out of range, for which pgValue gives a null, before the
        // column is used as an index below.
        if (v.isNull())
            return {};
        if (m_utf8.size() < std::size_t(m_row.size()))
            m_utf8.resize(std::size_t(m_row.size()));
        // The view returned points into this buffer, one per column, so views of different columns
        // can be held together. Reading the same column again replaces the bytes.
        QByteArray& bytes = m_utf8[std::size_t(column)];
        bytes = v.toString().toUtf8();
        return std::string_view(bytes.constData(), std::size_t(bytes.size()));
    }
    // Text first, then its length, as SQLite asks.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    // NULL gives a view without data, while an empty text gives one with a pointer and length 0.
    // On SQLite the bytes last until the next step, reset or conversion of the column.
    if (!bytes)
        return {};
    return std::string_view(bytes, std::size_t(sqlite3_column_bytes(m_st, column)));
}

QString Statement::text(int column) const
{
    if (m_pg) {
        const QVariant& v = pgValue(column);
        return v.isNull() ? QString() : v.toString();
    }
    const std::string_view bytes = utf8(column);
    // A view without data becomes a null QString and an empty text an empty one, so the two stay
    // distinct.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QVariant Statement::value(int column) const
{
    switch (type(column)) {
    case Type::Null:
        return {};
    case Type::Integer:
        return QVariant(int64(column));
    case Type::Real:
        return real(column);
    case Type::Text:
    case Type::Blob:
        break;
    }
    // Blobs take this way too and are returned as text decoded from UTF-8.
    return text(column);
}

// --- Transaction -----------------------------------------------------------

Transaction::Transaction(const Connection& db, const QString& context, Lock lock)
    : m_db(db.m_db), m_pg(db.m_pg), m_context(context)
{
    if (m_pg) {
        // The server has no write lock to take up front: rows are locked as
        // they are written, and the rules that need more take their own.
        if (m_pg->depth > 0) {
            // Inside an open transaction a savepoint takes the place of BEGIN, so the inner part
            // can be undone alone. With depth 1 the first such name is sk1 and the depth becomes
            // 2.
            m_savepoint = QStringLiteral("sk%1").arg(++g_savepoints);
            run(QStringLiteral("SAVEPOINT ") + m_savepoint, m_context);
        } else {
            run(QStringLiteral("BEGIN"), m_context);
        }
        // Raised only after the server accepted the statement: run() throws on failure, and the
        // count must then stay as it was.
        ++m_pg->depth;
        m_open = true;
        return;
    }
    if (db.inTransaction()) {
        // The lock argument has no effect here, since the enclosing transaction has already
        // settled how it locks.
        m_savepoint = QStringLiteral("sk%1").arg(++g_savepoints);
        run(QStringLiteral("SAVEPOINT ") + m_savepoint, m_context);
    } else {
        // Deferred takes locks when the first read or write needs them. Immediate claims the right
        // to write at once, so a competing writer is met here and not halfway through the work.
        // Exclusive also shuts out readers, except in WAL mode.
        switch (lock) {
        case Lock::Deferred:
            run(QStringLiteral("BEGIN"), m_context);
            break;
        case Lock::Immediate:
            run(QStringLiteral("BEGIN IMMEDIATE"), m_context);
            break;
        case Lock::Exclusive:
            run(QStringLiteral("BEGIN EXCLUSIVE"), m_context);
            break;
        }
    }
    m_open = true;
}

// Leaving the scope without a successful commit() undoes the work, also when an exception passes
// through. After a commit this does nothing.
Transaction::~Transaction()
{
    rollback();
}

void Transaction::run(const QString& sql, const QString& context) const
{
    if (m_pg) {
        QString cause;
        if (!pgExec(*m_pg, sql, &cause))
            throw failure(context, cause);
        return;
    }
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        throw failure(context, SqliteCause(m_db));
    }
}

void Transaction::commit(const QString& context)
{
    if (!m_open)
        return;
    // Left open when this fails, so the destructor rolls it back.
    run(m_savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + m_savepoint,
        context.isEmpty() ? m_context : context);
    // Reached only when the statement succeeded. For an outer transaction with one nested inside,
    // the depth goes 1, 2, then 1 after the inner commit and 0 after the outer.
    m_open = false;
    if (m_pg)
        --m_pg->depth;
}

void Transaction::rollback() noexcept
{
    if (!m_open)
        return;
    // Cleared first, so a second call or the destructor does not roll back again. Results below
    // are ignored, because a noexcept function running in a destructor has nobody to tell.
    m_open = false;
    if (m_pg) {
        --m_pg->depth;
        if (m_savepoint.isEmpty()) {
            pgExec(*m_pg, QStringLiteral("ROLLBACK"), nullptr);
        } else {
            // ROLLBACK TO undoes the changes but leaves the savepoint standing; the RELEASE after
            // it removes the savepoint. The enclosing transaction stays open.
            pgExec(*m_pg, QStringLiteral("ROLLBACK TO ") + m_savepoint, nullptr);
            pgExec(*m_pg, QStringLiteral("RELEASE ") + m_savepoint, nullptr);
        }
        return;
    }
    if (m_savepoint.isEmpty()) {
        // After some errors, a full disk for example, SQLite has rolled back by itself. It is then
        // in autocommit mode again and a ROLLBACK would only fail.
        if (sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    const QByteArray back = (QStringLiteral("ROLLBACK TO ") + m_savepoint).toUtf8();
    const QByteArray release = (QStringLiteral("RELEASE ") + m_savepoint).toUtf8();
    sqlite3_exec(m_db, back.constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, release.constData(), nullptr, nullptr, nullptr);
}

// --- Shared connections ----------------------------------------------------

namespace {

// The shared connection of this name on the given driver, made afresh when
// it was on the other engine before.
QSqlDatabase sharedOn(const QString& name, const QString& driver)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // The connection is handed back as it is, perhaps still open, so both callers close it
        // before they change its settings.
        if (db.driverName() == driver)
            return db;
        db.close();
        // Qt wants no copy of the connection left when it is removed, so this variable is emptied
        // first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // A link from an earlier server connection must not outlive it under the same name.
    pgLinks().remove(name);
    return QSqlDatabase::addDatabase(driver, name);
}

// Decides by the text alone: the name localhost or a literal loopback address. Another host name
// is not looked up and counts as remote, even if it leads back to this computer.
bool isLoopback(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A value in libpq's connection string: in single quotes, with quotes and
// backslashes escaped, so a path can hold blanks.
QString conninfoValue(const QString& value)
{
    QString v = value;
    // Backslashes go first; otherwise those added before the quotes would be doubled as well. The
    // value a'b\c becomes 'a\'b\\c'.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// Sorts a failed connection by phrases in its message, and the order matters. libpq can begin a
// login or database error with "connection to server", so that phrase is tested late: "connection
// to server failed: database x does not exist" must give NoDatabase, not Unreachable.
ServerError serverError(const ServerSettings& s, const QString& text)
{
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    const auto has = [&text](const char* what) { return text.contains(QLatin1String(what), Qt::CaseInsensitive); };
    if (has("no password supplied"))
        return ServerError(
            ServerProblem::PasswordNeeded,
            QStringLiteral("The server %1 wants a password for user %2, and none was given.").arg(where, s.user));
    if (has("password authentication failed") || has("authentication failed") || has("pg_hba.conf") ||
        (has("role") && has("does not exist")))
        return ServerError(ServerProblem::LoginRefused,
                           QStringLiteral("The server %1 refused the login of user %2: the user name or the "
                                          "password is wrong, or the user may not use database %3.")
                               .arg(where, s.user, s.database));
    if (has("database") && has("does not exist"))
        return ServerError(ServerProblem::NoDatabase,
                           QStringLiteral("The server %1 has no database %2.").arg(where, s.database));
    if (has("ssl") || has("certificate") || has("tls"))
        return ServerError(
            ServerProblem::Tls,
            QStringLiteral("The connection to the server %1 could not be made secure: %2").arg(where, text));
    if (has("connection refused") || has("could not connect") || has("could not translate host name") ||
        has("timeout") || has("no route to host") || has("network is unreachable") || has("connection to server"))
        return ServerError(ServerProblem::Unreachable,
                           QStringLiteral("The server %1 cannot be reached. Check the host name and the port, and "
                                          "that the server is running and lets this computer in.")
                               .arg(where));
    // Text that matches no phrase is passed on in full, so the operator still sees the reason.
    return ServerError(ServerProblem::Other, QStringLiteral("The server %1 cannot be used: %2").arg(where, text));
}

} // namespace

QString serverOptions(const ServerSettings& s)
{
    QStringList options;
    if (s.tlsMode == u"off") {
        // Unencrypted only where nothing leaves this computer.
        if (!isLoopback(s.host))
            throw ServerError(ServerProblem::Tls,
                              QStringLiteral("A connection without TLS is allowed only to a server on this computer; "
                                             "choose \"require\" or \"verify-full\" for %1.")
                                  .arg(s.host));
        options << QStringLiteral("sslmode=disable");
    } else if (s.tlsMode == u"require" || s.tlsMode == u"verify-full") {
        options << QStringLiteral("sslmode=") + s.tlsMode;
        if (!s.caFile.isEmpty()) {
            // Qt splits its option list at semicolons.
            if (s.caFile.contains(QLatin1Char(';')))
                throw ServerError(
                    ServerProblem::Tls,
                    QStringLiteral("The CA file name %1 holds a semicolon; move or rename the file.").arg(s.caFile));
            if (!QFileInfo(s.caFile).isFile())
                throw ServerError(ServerProblem::Tls, QStringLiteral("The CA file %1 does not exist.").arg(s.caFile));
            // A CA file gives libpq the root certificates to check the server's certificate
            // against; without one libpq looks in its own default place.
            options << QStringLiteral("sslrootcert=") + conninfoValue(s.caFile);
        }
    } else {
        throw ServerError(ServerProblem::Tls, QStringLiteral("Unknown TLS mode \"%1\": choose \"require\" or "
                                                             "\"verify-full\".")
                                                  .arg(s.tlsMode));
    }
    options << QStringLiteral("connect_timeout=5") << QStringLiteral("application_name=Skedlog");
    // For "require" without a CA file the list begins "sslmode=require;connect_timeout=5". The
    // timeout is in seconds.
    return options.join(QLatin1Char(';'));
}

void openSharedServer(const QString& name, const ServerSettings& s)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw ServerError(ServerProblem::Other, QStringLiteral("Qt's PostgreSQL driver is not installed (Debian "
                                                               "package libqt6sql6-psql)."));
    if (s.host.isEmpty() || s.database.isEmpty() || s.user.isEmpty())
        throw ServerError(ServerProblem::Other,
                          QStringLiteral("The club server needs a host, a database and a user name."));
    // Built before the connection is touched, so settings refused here leave one that is already
    // open as it was.
    const QString options = serverOptions(s);
    QSqlDatabase db = sharedOn(name, QStringLiteral("QPSQL"));
    if (db.isOpen())
        db.close();
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.database);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setConnectOptions(options);
    const bool ok = db.open();
    // The password stays with the caller only; Qt need not hold on to it
    // once the connection is made.
    db.setPassword(QString());
    if (!ok) {
        // The error is copied before the close, and its text then chooses the ServerError.
        const QSqlError e = db.lastError();
        QString text = e.databaseText().trimmed();
        if (text.isEmpty())
            text = e.driverText().trimmed();
        db.close();
        throw serverError(s, text);
    }
    // Registered only after a successful open, since shared() refuses a server connection without
    // a link. Each opening gets a new link, so depth and cause start afresh.
    auto link = std::make_shared<PgLink>();
    link->name = name;
    link->description = QStringLiteral("database %1 on server %2:%3").arg(s.database, s.host).arg(s.port);
    pgLinks().insert(name, link);
}

// A name not known to Qt counts as SQLite. The contains() test comes first so that no unknown
// connection is asked for its driver.
Engine sharedEngine(const QString& name)
{
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).driverName() == u"QPSQL"
               ? Engine::Postgres
               : Engine::Sqlite;
}

// Makes the server sort as SQLite does by default: text by its bytes, not by the rules of a
// language, and NULL before other values. An ascending text column gives "name" COLLATE "C" ASC
// NULLS FIRST there, and just "name" ASC on SQLite.
QString orderTerm(const Connection& db, const QString& column, bool ascending, bool text)
{
    QString term = quoted(column);
    if (db.engine() == Engine::Postgres && text)
        term += QStringLiteral(" COLLATE \"C\"");
    term += ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    if (db.engine() == Engine::Postgres)
        term += ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
    return term;
}

// Lists name, type and NOT NULL of the columns in table order. A table that does not exist gives
// an empty list on both engines, not an error.
QList<ColumnInfo> columns(const Connection& db, const QString& table, const QString& context)
{
    QList<ColumnInfo> out;
    if (db.engine() == Engine::Sqlite) {
        Statement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)), context);
        while (info.next())
            out.append({info.text(1), info.text(2), info.int64(3) != 0});
        return out;
    }
    // The key column is the engine's business, as SQLite's rowid is.
    Statement info(db,
                   QStringLiteral("SELECT column_name, data_type, character_maximum_length, domain_name, is_nullable "
                                  "FROM information_schema.columns WHERE table_schema = current_schema() AND "
                                  "table_name = ? AND column_name <> 'rowid' ORDER BY ordinal_position"),
                   context);
    // Bound as a value, the name needs no quotes but must be in lower case, just as tableRef
    // writes it.
    info.bind(1, table.toLower());
    while (info.next()) {
        QString type;
        // The most telling name wins: a domain's own name first, then the length, so a text column
        // limited to 40 becomes VARCHAR(40), and last the plain data type.
        if (!info.isNull(3))
            type = info.text(3).toUpper();
        else if (!info.isNull(2))
            type = QStringLiteral("VARCHAR(%1)").arg(info.int64(2));
        else
            type = info.text(1).toUpper();
        out.append({info.text(0), type, info.text(4) == u"NO"});
    }
    return out;
}

QStringList tables(const Connection& db, const QString& context)
{
    QStringList out;
    Statement q(db,
                db.engine() == Engine::Sqlite
                    ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")
                    // Every table and view there, also those this user may not read.
                    : QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                                     "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN "
                                     "('r', 'p', 'v', 'm', 'f') ORDER BY 1"),
                context);
    while (q.next())
        out << q.text(0);
    return out;
}

void openShared(const QString& name, const QString& file)
{
    QSqlDatabase db = sharedOn(name, QStringLiteral("QSQLITE"));
    // Closed before the checks below, so a failure leaves this name closed rather than still on
    // the former database.
    if (db.isOpen())
        db.close();
    db.setDatabaseName(file);
    // Never create a database file: a missing one is an error, not an empty database.
    if (!QFileInfo::exists(file))
        throw DataError(QStringLiteral("Cannot open database %1: the file does not exist").arg(file));
    if (!db.open())
        throw DataError(QStringLiteral("Cannot open database %1: %2").arg(file, SqlCause(db.lastError())));
}

// The name stays registered with Qt, so it can be opened again. Dropping the link makes the next
// server opening start with clean counts.
void closeShared(const QString& name)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
    pgLinks().remove(name);
}

// Queries and copies of the connection must be gone by now; Qt warns about those left over, and
// they stop working.
void removeShared(const QString& name)
{
    pgLinks().remove(name);
    QSqlDatabase::removeDatabase(name);
}

bool isSharedOpen(const QString& name)
{
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

// Runs a query for a Qt model and returns it executed, placed before its first row. The connection
// must stay open while the result is read.
QSqlQuery modelQuery(const QString& name, const QString& sql, const QVariantList& binds, const QString& context)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    const bool server = db.driverName() == u"QPSQL";
    const auto cause = [server](const QSqlError& e) { return server ? pgCause(e) : SqlCause(e); };
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw failure(context, cause(q.lastError()));
    // Values fill the placeholders by position, so their order in the list must be that of the
    // markers in the SQL.
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw failure(context, cause(q.lastError()));
    return q;
}

} // namespace Store
