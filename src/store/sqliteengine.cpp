// The SQLite engine beneath the storage layer: the library called directly.
#include "store/sqlerror.h"
#include "store/storeengine.h"

#include <QByteArray>
#include <QList>
#include <QVariantList>

#include <sqlite3.h>

#include <atomic>
#include <utility>

namespace Store::detail {

namespace {

// A lock held by another program for a moment is waited for this long.
constexpr int kBusyTimeoutMs = 5000;

// One prepared statement in one of two states. Live, next() steps SQLite and the column readers
// ask the sqlite3_stmt; buffered, after runWithNext(), they work on rows already copied into
// m_rows. m_buffered decides which, so a new column reader has to handle both.
class SqliteQuery final : public Query
{
public:
    SqliteQuery(sqlite3* db, const QString& sql, const QString& context, Statement::Use use)
        : m_db(db), m_context(context)
    {
        const QByteArray text = sql.toUtf8();
        const unsigned flags = use == Statement::Use::Many ? SQLITE_PREPARE_PERSISTENT : 0;
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), flags, &m_st, nullptr) != SQLITE_OK)
            throw failure(m_context, SqliteCause(m_db));
        if (!m_st) // only blanks or comments: nothing SQLite could run
            throw failure(m_context, QStringLiteral("the statement is empty"));
    }
    ~SqliteQuery() override { sqlite3_finalize(m_st); }

    // Picks the SQLite storage class from the variant's type, so a qint64 or double read through
    // value() goes back in as an integer or a real. An invalid variant becomes NULL, true becomes
    // 1.
    void bind(int pos, const QVariant& v) override
    {
        if (v.isNull()) {
            check(sqlite3_bind_null(m_st, pos));
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            check(sqlite3_bind_int64(m_st, pos, v.toLongLong()));
            break;
        case QMetaType::Double:
            check(sqlite3_bind_double(m_st, pos, v.toDouble()));
            break;
        default: {
            const QByteArray text = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, because text is gone at the end of
            // this block.
            check(sqlite3_bind_text(m_st, pos, text.constData(), int(text.size()), SQLITE_TRANSIENT));
        }
        }
    }
    void bind(int pos, qint64 value) override { check(sqlite3_bind_int64(m_st, pos, value)); }
    void bindNull(int pos) override { check(sqlite3_bind_null(m_st, pos)); }
    void bindText(int pos, std::string_view utf8) override
    {
        // A default string_view has a null data pointer, and SQLite binds a null pointer as NULL;
        // the literal "" keeps empty text an empty string.
        check(sqlite3_bind_text(m_st, pos, utf8.empty() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC));
    }
    void bindTexts(int first, const std::string_view* utf8, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view v = utf8[i];
            check(sqlite3_bind_text(m_st, first + int(i), v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC));
        }
    }

    void runWithNext() override
    {
        // SQLite runs it to its end now (a statement still running would
        // keep the transaction from committing); its rows wait for next().
        m_rows.clear();
        while (step()) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(m_st); ++c) {
                switch (sqlite3_column_type(m_st, c)) {
                case SQLITE_NULL:
                    row << QVariant();
                    break;
                case SQLITE_INTEGER:
                    row << QVariant(qint64(sqlite3_column_int64(m_st, c)));
                    break;
                case SQLITE_FLOAT:
                    row << sqlite3_column_double(m_st, c);
                    break;
                default:
                    // Blobs land here too and are kept as text, which is why type() has no blob
                    // answer for buffered rows.
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, c)),
                                                      sqlite3_column_bytes(m_st, c)));
                }
            }
            m_rows << row;
        }
        sqlite3_reset(m_st);
        m_buffered = true;
        // One before the first row: with two rows, next() moves m_row to 0 and 1 and answers true,
        // then to 2 and answers false.
        m_row = -1;
    }
    bool next() override
    {
        if (m_buffered)
            return ++m_row < m_rows.size();
        return step();
    }
    // Shared by next() and runWithNext(). The cause is read straight after the failing step, since
    // it comes from the connection and a later call there could replace it.
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw failure(m_context, SqliteCause(m_db));
    }
    void exec() override
    {
        QString cause;
        if (!tryExec(cause))
            throw failure(m_context, cause);
    }
    bool tryExec(QString& cause) override
    {
        const int rc = sqlite3_step(m_st);
        // A row counts as success too: a statement that returns rows is stopped at its first one,
        // and the reset gives up the rest.
        const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
        // The cause before the reset, which starts the statement afresh.
        if (!ok)
            cause = SqliteCause(m_db);
        // Done after a failure as well, so the statement can be bound and run again. The code
        // sqlite3_reset returns repeats the step's error and is ignored.
        sqlite3_reset(m_st);
        return ok;
    }
    // A failed step was reported by the step itself.
    void reset() override
    {
        m_buffered = false;
        m_rows.clear();
        sqlite3_reset(m_st);
    }

    int columnCount() const override { return sqlite3_column_count(m_st); }
    ValueType type(int column) const override
    {
        if (m_buffered) {
            // Before the first next(), past the last row or at a column out of range, cell() gives
            // an invalid variant, so the answer is Null.
            const QVariant& v = cell(column);
            if (v.isNull())
                return ValueType::Null;
            if (v.typeId() == QMetaType::LongLong)
                return ValueType::Integer;
            if (v.typeId() == QMetaType::Double)
                return ValueType::Real;
            return ValueType::Text;
        }
        switch (sqlite3_column_type(m_st, column)) {
        case SQLITE_NULL:
            return ValueType::Null;
        case SQLITE_INTEGER:
            return ValueType::Integer;
        case SQLITE_FLOAT:
            return ValueType::Real;
        case SQLITE_BLOB:
            return ValueType::Blob;
        default:
            return ValueType::Text;
        }
    }
    qint64 int64(int column) const override
    {
        return m_buffered ? cell(column).toLongLong() : sqlite3_column_int64(m_st, column);
    }
    double real(int column) const override
    {
        return m_buffered ? cell(column).toDouble() : sqlite3_column_double(m_st, column);
    }
    std::string_view utf8(int column) const override
    {
        if (m_buffered) {
            m_utf8 = cell(column).toString().toUtf8();
            return std::string_view(m_utf8.constData(), std::size_t(m_utf8.size()));
        }
        // Text first, then its length, as SQLite asks.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
        if (!bytes)
            return {};
        return std::string_view(bytes, std::size_t(sqlite3_column_bytes(m_st, column)));
    }
    QString text(int column) const override
    {
        if (m_buffered)
            return cell(column).toString();
        const std::string_view bytes = utf8(column);
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }

private:
    // Used for the bind calls, whose result code says enough: a position the statement does not
    // have gives SQLITE_RANGE. The text is looked up from that code, not from the connection's
    // last error.
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw failure(m_context, SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc))));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    QString m_context;
    // The rows of a statement run by runWithNext, read from here.
    const QVariant& cell(int column) const
    {
        static const QVariant none;
        return m_row >= 0 && m_row < m_rows.size() && column >= 0 && column < m_rows.at(m_row).size()
                   ? m_rows.at(m_row).at(column)
                   : none;
    }
    bool m_buffered = false;
    QList<QVariantList> m_rows;
    int m_row = -1;
    mutable QByteArray m_utf8;
};

// One SQLite handle, from which SqliteQuery objects are prepared. Transaction state, last rowid
// and change count stay in SQLite; the methods ask for them instead of keeping copies.
class SqliteLink final : public Link
{
public:
    SqliteLink(sqlite3* db, bool owned, QString file) : m_db(db), m_owned(owned), m_file(std::move(file)) {}
    ~SqliteLink() override
    {
        // sqlite3_close_v2 postpones the real close while statements are unfinalized, so a query
        // destroyed after its link can still finalize its own. A borrowed handle is left to its
        // owner.
        if (m_owned)
            sqlite3_close_v2(m_db);
    }

    Engine engine() const override { return Engine::Sqlite; }
    const QString& description() const override { return m_file; }

    // Runs the statements in the text in order and stops at the first failure; those before it
    // keep their effect unless a transaction around them is rolled back.
    void exec(const QString& sql, const QString& context) override
    {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            sqlite3_free(err);
            throw failure(context, SqliteCause(m_db));
        }
    }
    bool tryExec(const QString& sql) override
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // A file has no round trip to save, so the statement runs at once and its failure is thrown
    // here, not by the next statement.
    void execWithNext(const QString& sql, const QVariantList& binds, const QString& context) override
    {
        SqliteQuery q(m_db, sql, context, Statement::Use::Once);
        int pos = 1;
        for (const QVariant& b : binds)
            q.bind(pos++, b);
        QString cause;
        if (!q.tryExec(cause))
            throw failure(context, cause);
    }

    qint64 lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    qint64 changes() const override { return sqlite3_changes(m_db); }
    bool isReadOnly() const override { return sqlite3_db_readonly(m_db, "main") == 1; }
    bool inTransaction() const override { return sqlite3_get_autocommit(m_db) == 0; }
    QString cause() const override { return SqliteCause(m_db); }

    std::unique_ptr<Query> prepare(const QString& sql, const QString& context, Statement::Use use) override
    {
        return std::make_unique<SqliteQuery>(m_db, sql, context, use);
    }

    // A savepoint ignores lock, because lock modes belong to BEGIN and the enclosing transaction
    // is already open. Its name goes into the SQL unquoted, so it has to be a plain identifier
    // such as sk1.
    void begin(Transaction::Lock lock, const QString& savepoint, const QString& context) override
    {
        if (!savepoint.isEmpty()) {
            exec(QStringLiteral("SAVEPOINT ") + savepoint, context);
            return;
        }
        switch (lock) {
        case Transaction::Lock::Deferred:
            exec(QStringLiteral("BEGIN"), context);
            break;
        case Transaction::Lock::Immediate:
            exec(QStringLiteral("BEGIN IMMEDIATE"), context);
            break;
        case Transaction::Lock::Exclusive:
            exec(QStringLiteral("BEGIN EXCLUSIVE"), context);
            break;
        }
    }
    void commit(const QString& savepoint, const QString& context) override
    {
        // RELEASE folds a savepoint's changes into the enclosing transaction; they reach the file
        // for good at the outermost COMMIT.
        exec(savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint, context);
    }
    void rollback(const QString& savepoint) noexcept override
    {
        if (savepoint.isEmpty()) {
            // After an automatic rollback autocommit is on again, and a ROLLBACK would just fail.
            if (sqlite3_get_autocommit(m_db) == 0)
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return;
        }
        const QByteArray back = (QStringLiteral("ROLLBACK TO ") + savepoint).toUtf8();
        const QByteArray release = (QStringLiteral("RELEASE ") + savepoint).toUtf8();
        // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the RELEASE
        // after it takes it off. Swapped, the release would keep the changes.
        sqlite3_exec(m_db, back.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, release.constData(), nullptr, nullptr, nullptr);
    }

    // A trigger that never ends, a view over an endless query, a function
    // the schema calls: none of them runs on this connection.
    void harden(const QString& context)
    {
        // The chain stops at the first option refused, such as one this SQLite library does not
        // know, and the connection is given up rather than used half set.
        const bool safe = sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
                          sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
                          sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) == SQLITE_OK &&
                          sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) == SQLITE_OK;
        if (!safe)
            throw failure(context, QStringLiteral("SQLite cannot open it safely"));
        sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
        // A damaged page is refused before it is used.
        exec(QStringLiteral("PRAGMA cell_size_check = ON"), context);
    }

private:
    sqlite3* m_db;
    bool m_owned;
    QString m_file;
};

} // namespace

std::shared_ptr<Link> openSqlite(const QString& file, Access access, const QString& context)
{
    // An empty name would give a private temporary database, not the file.
    if (file.isEmpty())
        throw failure(context, SqliteCause(SQLITE_CANTOPEN, {}));
    // SQLite takes file names in UTF-8 on every platform (never the local
    // 8-bit encoding, which on Windows is the ANSI code page).
    const QByteArray name = file.toUtf8();
    // Without SQLITE_OPEN_CREATE a missing file is an error. SQLITE_OPEN_NOMUTEX leaves out the
    // connection's own lock, so one thread at a time may use it.
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle holding the reason; it is null when SQLite
        // could not allocate one. The reason has to be read before the close below.
        const QString why = db ? SqliteCause(db) : SqliteCause(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(db);
        throw failure(context, why);
    }
    // Extended codes tell cases apart, for example 2067 for a broken UNIQUE constraint rather than
    // plain 19 for a constraint of whatever kind.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return std::make_shared<SqliteLink>(db, true, file);
}

std::shared_ptr<Link> openUntrustedSqlite(const QString& file, Access access, const QString& context)
{
    // The downcast holds because openSqlite() makes a SqliteLink. Hardening comes before the link
    // is handed out, so no caller's SQL runs ahead of it; if it throws, the file is closed again.
    auto link = std::static_pointer_cast<SqliteLink>(openSqlite(file, access, context));
    link->harden(context);
    return link;
}

std::shared_ptr<Link> borrowSqlite(sqlite3* handle, const QString& file)
{
    // The false leaves closing to the handle's owner, who has to keep it open while the link is in
    // use. The busy timeout is left as the owner set it.
    return std::make_shared<SqliteLink>(handle, false, file);
}

} // namespace Store::detail
