/*
 * Carries database calls to one of two engines and keeps the table of shared connections.
 * Connection, Statement and Transaction hold a Link or a Query and pass their calls on to it, so
 * callers use the same types for both engines. A shared name belongs either to a server link in
 * serverLinks() or to a Qt SQLite connection; opening it on one side drops it from the other, and
 * lookups try the server side first. Transaction asks its connection whether one is already open
 * and then nests as a savepoint. Where the SQL dialects part, the text is chosen here by engine.
 */
#include "store/store.h"

#include "store/sqlerror.h"
#include "store/storeengine.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <utility>

namespace Store {

namespace detail {

TroubleHandler& troubleHandler();
extern std::atomic<qint64> g_statements;
QString pgServerOptions(const ServerSettings& s);

// Both values go in with one arg() call, which substitutes in a single pass. With two chained
// calls a context holding %2, say SQL with LIKE '%2', would have the cause put into it.
DataError failure(const QString& context, const QString& cause)
{
    return DataError(QStringLiteral("%1: %2").arg(context, cause));
}

} // namespace detail

using detail::failure;

namespace {

// The program's shared server connections by name; shared SQLite
// connections are Qt's (the license search's item model reads through them).
QHash<QString, std::shared_ptr<detail::Link>>& serverLinks()
{
    static QHash<QString, std::shared_ptr<detail::Link>> links;
    return links;
}

QString notOpen()
{
    return QStringLiteral("the database is not open");
}

// Numbers savepoints across the whole process, so nested transactions get different names.
std::atomic<int> g_savepoints{0};
// Counts the living LongWork objects. A count rather than a flag, so with two alive the end of one
// keeps the long budget. It is process-wide and so applies to whichever connection asks for
// currentBudget().
std::atomic<int> g_longWork{0};

// A server that gives no answer for this long counts as away: long enough
// for a busy server on a slow line, short enough that the window answers
// within a second whatever the server does.
constexpr Budget kNetBudget{900, 2000};
// Moving whole logs (a merge, an export, reading the log at start) waits longer.
constexpr Budget kLongBudget{20000, 600000};

} // namespace

Budget currentBudget()
{
    return g_longWork > 0 ? kLongBudget : kNetBudget;
}

LongWork::LongWork()
{
    ++g_longWork;
}

LongWork::~LongWork()
{
    --g_longWork;
}

qint64 serverStatements()
{
    return detail::g_statements;
}

void setTroubleHandler(TroubleHandler handler)
{
    detail::troubleHandler() = std::move(handler);
}

QString ServerInfo::text() const
{
    return QStringLiteral("database %1 on the server with system identifier %2").arg(database, systemId);
}

// The copy is needed because replace() changes the string in place. The name a"b comes out as
// "a""b".
QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// PostgreSQL takes a quoted name letter for letter, so it is lowered before quoting: Stations
// becomes "stations" there and "Stations" on SQLite.
QString tableRef(const Connection& db, const QString& table)
{
    return quoted(db.engine() == Engine::Postgres ? table.toLower() : table);
}

// --- Connection ------------------------------------------------------------

Connection::Connection(const QString& file, Access access, const QString& context)
    : m_link(detail::openSqlite(file, access, context))
{
}

Connection::Connection(std::shared_ptr<detail::Link> link) : m_link(std::move(link)) {}

// Server links are looked up before Qt's connections. For SQLite the result borrows Qt's handle,
// so Qt's connection has to stay open as long as the result is used.
Connection Connection::shared(const QString& name, const QString& context)
{
    if (const auto link = serverLinks().value(name))
        return Connection(link);
    const QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    const QVariant h = db.driver()->handle();
    // The cast below relies on this check: the variant must hold a sqlite3*, and constData() then
    // points to that pointer, hence the extra dereference.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw failure(context, QStringLiteral("the database is not an SQLite database"));
    sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
    if (!handle)
        throw failure(context, notOpen());
    return Connection(detail::borrowSqlite(handle, db.databaseName()));
}

Connection Connection::untrusted(const QString& file, Access access, const QString& context, const QStringList& tables)
{
    // The order matters: the connection is hardened before checkPlainTables() looks at it. If the
    // check throws, db goes out of scope and the file is closed.
    Connection db(detail::openUntrustedSqlite(file, access, context));
    checkPlainTables(db, tables, context);
    return db;
}

Connection::~Connection() = default;
Connection::Connection(Connection&& other) noexcept = default;

const QString& Connection::fileName() const
{
    return m_link->description();
}

Engine Connection::engine() const
{
    return m_link->engine();
}

void Connection::exec(const QString& sql, const QString& context) const
{
    m_link->exec(sql, context);
}

bool Connection::tryExec(const QString& sql) const
{
    return m_link->tryExec(sql);
}

void Connection::execWithNext(const QString& sql, const QVariantList& binds, const QString& context) const
{
    m_link->execWithNext(sql, binds, context);
}

qint64 Connection::lastInsertId() const
{
    return m_link->lastInsertId();
}

qint64 Connection::changes() const
{
    return m_link->changes();
}

bool Connection::isReadOnly() const
{
    return m_link->isReadOnly();
}

bool Connection::inTransaction() const
{
    return m_link->inTransaction();
}

QString Connection::cause() const
{
    return m_link->cause();
}

DataError Connection::error(const QString& context) const
{
    return failure(context, cause());
}

ServerInfo Connection::serverInfo() const
{
    return m_link->serverInfo();
}

// --- Statement -------------------------------------------------------------

Statement::Statement(const Connection& db, const QString& sql, const QString& context, Use use)
    : m_query(db.m_link->prepare(sql, context, use))
{
}

Statement::~Statement() = default;

void Statement::bind(int pos, const QVariant& value)
{
    m_query->bind(pos, value);
}

void Statement::bind(int pos, qint64 value)
{
    m_query->bind(pos, value);
}

void Statement::bindNull(int pos)
{
    m_query->bindNull(pos);
}

void Statement::bindText(int pos, std::string_view utf8)
{
    m_query->bindText(pos, utf8);
}

void Statement::bindTexts(int first, const std::string_view* utf8, std::size_t count)
{
    m_query->bindTexts(first, utf8, count);
}

bool Statement::next()
{
    return m_query->next();
}

void Statement::runWithNext()
{
    m_query->runWithNext();
}

void Statement::exec()
{
    m_query->exec();
}

bool Statement::tryExec(QString& cause)
{
    return m_query->tryExec(cause);
}

void Statement::reset()
{
    m_query->reset();
}

int Statement::columnCount() const
{
    return m_query->columnCount();
}

Statement::Type Statement::type(int column) const
{
    return m_query->type(column);
}

qint64 Statement::int64(int column) const
{
    return m_query->int64(column);
}

double Statement::real(int column) const
{
    return m_query->real(column);
}

std::string_view Statement::utf8(int column) const
{
    return m_query->utf8(column);
}

QString Statement::text(int column) const
{
    return m_query->text(column);
}

// Chooses the reader by type(), so a number arrives as a number: a stored 7 becomes a qint64,
// which bind() puts back as an integer. Blobs go through text().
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
    return text(column);
}

// --- Transaction -----------------------------------------------------------

Transaction::Transaction(const Connection& db, const QString& context, Lock lock)
    : m_link(db.m_link), m_context(context)
{
    // Asked of the connection, not tracked by these objects, so on SQLite a transaction begun with
    // plain BEGIN text counts too. The first savepoint is named sk1.
    if (db.inTransaction())
        m_savepoint = QStringLiteral("sk%1").arg(++g_savepoints);
    // If this throws, the object was never made and its destructor does not run, so nothing is
    // rolled back that was not begun.
    m_link->begin(lock, m_savepoint, m_context);
    m_open = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit(const QString& context)
{
    if (!m_open)
        return;
    // Left open when this fails, so the destructor rolls it back.
    m_link->commit(m_savepoint, context.isEmpty() ? m_context : context);
    m_open = false;
}

void Transaction::rollback() noexcept
{
    if (!m_open)
        return;
    // Cleared first, so a second call, such as the destructor's after an explicit rollback, does
    // nothing.
    m_open = false;
    m_link->rollback(m_savepoint);
}

// --- Shared connections ----------------------------------------------------

namespace {

// The shared SQLite connection of this name, made afresh when the name was
// on a server before.
QSqlDatabase sqliteShared(const QString& name)
{
    serverLinks().remove(name);
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

} // namespace

QString serverOptions(const ServerSettings& s)
{
    return detail::pgServerOptions(s);
}

void openSharedServer(const QString& name, const ServerSettings& s, int timeoutMs)
{
    // Made first, so a server that cannot be used leaves the name as it was.
    std::shared_ptr<detail::Link> link = detail::connectPg(name, s, timeoutMs);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    // An earlier link under this name is replaced; Connection objects made from it hold it by
    // shared_ptr and keep it until they go.
    serverLinks().insert(name, std::move(link));
}

Engine sharedEngine(const QString& name)
{
    return serverLinks().contains(name) ? Engine::Postgres : Engine::Sqlite;
}

// PostgreSQL by default sorts NULL highest and text by the database's collation; the added words
// override both. An ascending text column name gives "name" COLLATE "C" ASC NULLS FIRST there and
// "name" ASC on SQLite.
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

// Both texts take four values in the same order: session, date, call sign, name. A missing name
// matches an empty one.
QString sameStationInSession(const Connection& db)
{
    if (db.engine() == Engine::Postgres)
        return QStringLiteral("session = ? AND date = ? AND upper(coalesce(callsign, '')) = upper(coalesce(?, '')) AND "
                              "upper(coalesce(name, '')) = upper(coalesce(?, ''))");
    return QStringLiteral("session = ? AND date = ? AND callsign = ? COLLATE NOCASE AND coalesce(name, '') = "
                          "coalesce(?, '') COLLATE NOCASE");
}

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
    info.bind(1, table.toLower());
    while (info.next()) {
        QString type;
        // A domain's name wins, then a length, then the plain type: boolflag gives BOOLFLAG, a
        // length of 20 gives VARCHAR(20), double precision gives DOUBLE PRECISION.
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
    // This drops a server link of the same name before the file is tried, so after a failure below
    // the name is a closed SQLite connection, not the server again.
    QSqlDatabase db = sqliteShared(name);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(file);
    // Never create a database file: a missing one is an error, not an empty database.
    if (!QFileInfo::exists(file))
        throw DataError(QStringLiteral("Cannot open database %1: the file does not exist").arg(file));
    if (!db.open())
        throw DataError(QStringLiteral("Cannot open database %1: %2").arg(file, SqlCause(db.lastError())));
}

void closeShared(const QString& name)
{
    // Connection objects still holding the link keep it alive; it goes with the last of them.
    serverLinks().remove(name);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

void removeShared(const QString& name)
{
    serverLinks().remove(name);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

bool isSharedOpen(const QString& name)
{
    if (serverLinks().contains(name))
        return true;
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

QSqlQuery modelQuery(const QString& name, const QString& sql, const QVariantList& binds, const QString& context)
{
    // Looks at Qt's connections alone, so a name that now points at a server is reported as not
    // open.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw failure(context, SqlCause(q.lastError()));
    // Values fill the ? marks in order, so binds has to follow the SQL text.
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw failure(context, SqlCause(q.lastError()));
    return q;
}

} // namespace Store
