#include "data/store.h"

#include "data/sqlerror.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <atomic>
#include <utility>

namespace Store {

namespace {

// A lock held by another program for a moment is waited for this long.
constexpr int kBusyTimeoutMs = 5000;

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
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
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
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = m_db ? SqliteCause(m_db) : SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw failure(context, why);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

Connection::Connection(sqlite3* handle, QString file) : m_db(handle), m_owned(false), m_file(std::move(file)) {}

Connection Connection::shared(const QString& name, const QString& context)
{
    const QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw failure(context, QStringLiteral("the database is not an SQLite database"));
    sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
    if (!handle)
        throw failure(context, notOpen());
    return Connection(handle, db.databaseName());
}

Connection::~Connection()
{
    if (m_owned)
        sqlite3_close_v2(m_db);
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_owned(std::exchange(other.m_owned, false)),
      m_file(std::move(other.m_file))
{
}

void Connection::exec(const QString& sql, const QString& context) const
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        throw error(context);
    }
}

bool Connection::tryExec(const QString& sql) const
{
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Connection::changes() const
{
    return sqlite3_changes(m_db);
}

bool Connection::isReadOnly() const
{
    return sqlite3_db_readonly(m_db, "main") == 1;
}

bool Connection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

QString Connection::cause() const
{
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
    const QByteArray text = sql.toUtf8();
    const unsigned flags = use == Use::Many ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), flags, &m_st, nullptr) != SQLITE_OK)
        throw failure(m_context, SqliteCause(m_db));
    if (!m_st) // only blanks or comments: nothing SQLite could run
        throw failure(m_context, QStringLiteral("the statement is empty"));
}

Statement::~Statement()
{
    sqlite3_finalize(m_st);
}

void Statement::checkBind(int rc)
{
    if (rc != SQLITE_OK)
        throw failure(m_context, SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc))));
}

void Statement::bind(int pos, const QVariant& v)
{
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
        checkBind(sqlite3_bind_text(m_st, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT));
    }
    }
}

void Statement::bind(int pos, qint64 value)
{
    checkBind(sqlite3_bind_int64(m_st, pos, value));
}

void Statement::bindNull(int pos)
{
    checkBind(sqlite3_bind_null(m_st, pos));
}

void Statement::bindText(int pos, std::string_view utf8)
{
    checkBind(sqlite3_bind_text(m_st, pos, utf8.empty() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC));
}

void Statement::bindTexts(int first, const std::string_view* utf8, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view v = utf8[i];
        checkBind(sqlite3_bind_text(m_st, first + int(i), v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC));
    }
}

bool Statement::next()
{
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

bool Statement::tryExec(QString& cause)
{
    const int rc = sqlite3_step(m_st);
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The cause before the reset, which starts the statement afresh.
    if (!ok)
        cause = SqliteCause(m_db);
    sqlite3_reset(m_st);
    return ok;
}

void Statement::reset()
{
    // A failed step was reported by the step itself.
    sqlite3_reset(m_st);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_st);
}

Statement::Type Statement::type(int column) const
{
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

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_st, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_st, column);
}

std::string_view Statement::utf8(int column) const
{
    // Text first, then its length, as SQLite asks.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    if (!bytes)
        return {};
    return std::string_view(bytes, std::size_t(sqlite3_column_bytes(m_st, column)));
}

QString Statement::text(int column) const
{
    const std::string_view bytes = utf8(column);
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
    return text(column);
}

// --- Transaction -----------------------------------------------------------

Transaction::Transaction(const Connection& db, const QString& context, Lock lock) : m_db(db.m_db), m_context(context)
{
    if (db.inTransaction()) {
        m_savepoint = QStringLiteral("sk%1").arg(++g_savepoints);
        run(QStringLiteral("SAVEPOINT ") + m_savepoint, m_context);
    } else {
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

Transaction::~Transaction()
{
    rollback();
}

void Transaction::run(const QString& sql, const QString& context) const
{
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
    m_open = false;
}

void Transaction::rollback() noexcept
{
    if (!m_open)
        return;
    m_open = false;
    if (m_savepoint.isEmpty()) {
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

void openShared(const QString& name, const QString& file)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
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
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

void removeShared(const QString& name)
{
    QSqlDatabase::removeDatabase(name);
}

bool isSharedOpen(const QString& name)
{
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

QSqlQuery modelQuery(const QString& name, const QString& sql, const QVariantList& binds, const QString& context)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen())
        throw failure(context, notOpen());
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw failure(context, SqlCause(q.lastError()));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw failure(context, SqlCause(q.lastError()));
    return q;
}

} // namespace Store
