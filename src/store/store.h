#pragma once

#include "store/dataerror.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class QSqlQuery;

// The one way into the databases. Everything that reads or writes a
// database goes through these types; the SQLite library itself is called only
// in the storage layer (sqliteengine.cpp), in the cause of its errors
// (sqlerror.cpp) and in its process-wide settings (sqlitelib.cpp).
//
// Two engines lie beneath, each in a class of its own: SQLite files (the
// license data, and the logging data by default) and a PostgreSQL server that
// a club's computers share for the logging data, spoken to through libpq
// (pgengine.cpp). The SQLite path calls the library directly, as fast as it
// ever was. On a server every statement is bounded in time, so the window
// never waits long on the network: a server that does not answer in time
// counts as away (ServerUnavailable). SQL that differs between the engines is
// written here, not by the callers.
//
// Every failure is a DataError worded "context: cause", the context saying
// what was being done and the cause coming from the engine.
namespace Store {

namespace detail {
class Link;
class Query;
} // namespace detail

// A table or column name as SQL text: in double quotes, inner quotes doubled.
// Values never go into SQL text; they are bound.
QString quoted(const QString& name);

class Connection;
// A table's name as SQL text on this connection's engine: the server keeps
// the names of the logging tables in lower case, SQLite ignores letter case.
QString tableRef(const Connection& db, const QString& table);

enum class Access { ReadOnly, ReadWrite };
enum class Engine { Sqlite, Postgres };
enum class ValueType { Null, Integer, Real, Text, Blob };

// A column as the table declares it. On the server the declared types are
// domains and types that read back as the same kinds as the file's
// (VARCHAR(n), TEXT, BOOLFLAG, DATETIMETEXT, DOUBLE PRECISION).
struct ColumnInfo
{
    QString name;
    QString declaredType;
    bool notNull = false;
};

// Who the program is on a server, read when the connection is made.
struct ServerInfo
{
    // The server's system identifier and the database: what a check-in kept
    // on this computer is sent to, and only there.
    QString systemId;
    QString database;
    QString user;
    int backendPid = 0;
    // The user owns the database (and may make and upgrade the tables).
    bool owner = false;
    bool operator==(const ServerInfo& o) const { return systemId == o.systemId && database == o.database; }
    // "database D on server system S": how the operator is told which server.
    QString text() const;
};

// The club server cannot be used just now: it does not answer in time, the
// connection is lost, or it cannot do the work at the moment (its tables are
// missing, it is read-only or its disk is full, a lock is held too long).
// Not a verdict on the row: what was being stored may be kept and sent later.
class ServerUnavailable : public DataError
{
public:
    enum class Why { Lost, Slow, Unusable };
    ServerUnavailable(Why why, const QString& message, QString sqlState = {})
        : DataError(message), m_why(why), m_state(std::move(sqlState))
    {
    }
    Why why() const { return m_why; }
    // The server's SQLSTATE, when it answered with an error.
    const QString& sqlState() const { return m_state; }
    // The server answered that a table is missing.
    bool tablesMissing() const { return m_state == u"42P01"; }

private:
    Why m_why;
    QString m_state;
};

// A connection to one database file.
//
// Either opened here for the caller alone (the FCC import, the merge, a look
// at a template), closed with the object and used by one thread at a time;
// or one of the program's shared connections (the data module's ndb and
// feds, opened with openShared), borrowed for as long as the object lives.
class Connection
{
public:
    // Opens file; never creates it. Throws "context: cause".
    Connection(const QString& file, Access access, const QString& context);
    // The open shared connection of this name; throws "context: the database
    // is not open" when it is closed.
    static Connection shared(const QString& name, const QString& context);
    // Opens a file that came from elsewhere (an export from another computer,
    // a file anyone may have put in its place) so that nothing its maker
    // wrote into it runs here: SQLite's defensive mode, no trusted schema,
    // no triggers, no views. Then refuses, as checkPlainTables does, a file
    // holding anything but plain tables of these names. Never creates the
    // file; throws "context: cause".
    static Connection untrusted(const QString& file, Access access, const QString& context, const QStringList& tables);

    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The file as it was named when opened; for a server, "database D on
    // server H:P".
    const QString& fileName() const;
    Engine engine() const;

    // Runs SQL text that binds nothing (one statement or several); throws
    // "context: cause".
    void exec(const QString& sql, const QString& context) const;
    // The same, false instead of an error (for a setting SQLite may not know).
    bool tryExec(const QString& sql) const;
    // Runs sql with these values bound before the next statement whose
    // answer is read (a lock a transaction takes first): on a server it
    // travels with that statement, in the same round trip. Its failure is
    // that statement's.
    void execWithNext(const QString& sql, const QVariantList& binds, const QString& context) const;

    // The rowid of the last row this connection inserted.
    qint64 lastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // SQLite opened the file for reading only (a write-protected file).
    bool isReadOnly() const;
    // A transaction is open on the connection.
    bool inTransaction() const;

    // Why the last call on this connection failed, in the operator's words.
    QString cause() const;
    // "context: cause" as the error to throw.
    DataError error(const QString& context) const;

    // On a server: which server and database, and who we are there.
    ServerInfo serverInfo() const;

private:
    friend class Statement;
    friend class Transaction;
    explicit Connection(std::shared_ptr<detail::Link> link);

    std::shared_ptr<detail::Link> m_link;
};

// One prepared statement: bind by position (from 1), step, read columns (from
// 0). Concrete and cheap to call: the import and the merge store a million
// rows through it.
class Statement
{
public:
    // Prepared once and run once or a few times.
    enum class Use { Once, Many };
    using Type = ValueType;

    // Throws "context: cause" when the engine refuses the text; later
    // failures of the statement use the same context.
    Statement(const Connection& db, const QString& sql, const QString& context, Use use = Use::Once);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // null as NULL, booleans and whole numbers as integers, doubles as reals,
    // anything else as its text in UTF-8.
    void bind(int pos, const QVariant& value);
    void bind(int pos, qint64 value);
    void bindNull(int pos);
    // UTF-8 text bound without a copy: the bytes must stay put until the
    // statement has run.
    void bindText(int pos, std::string_view utf8);
    // count texts bound as bindText does, to positions first, first + 1...:
    // a whole row in one call.
    void bindTexts(int first, const std::string_view* utf8, std::size_t count);

    // Steps to the next row: true on a row, false when there are no more.
    // Throws "context: cause".
    bool next();
    // Runs the statement together with the next statement whose answer is
    // read on this connection (on a server in the same round trip: a whole
    // transaction, its commit included, is then one); its rows are read with
    // next() after that. A failure is that next statement's.
    void runWithNext();
    // Runs the statement to its first row or its end and makes it ready to
    // run again (bindings stay). Throws "context: cause".
    void exec();
    // The same, false with the cause in cause instead of an error.
    bool tryExec(QString& cause);
    // Back to before the first row, bindings kept.
    void reset();

    int columnCount() const;
    Type type(int column) const;
    bool isNull(int column) const { return type(column) == Type::Null; }
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step; empty for NULL.
    std::string_view utf8(int column) const;
    // The column as the type it is stored with: NULL invalid, integers as
    // qint64, reals as double, text (and blobs) as QString.
    QVariant value(int column) const;

private:
    std::unique_ptr<detail::Query> m_query;
};

// One transaction, rolled back when the object goes without commit(). The
// outermost begins a transaction (with the lock asked for); one begun inside
// another is a savepoint of it, so they nest.
class Transaction
{
public:
    // Immediate takes the write lock at once rather than half-way through;
    // exclusive keeps readers out too.
    enum class Lock { Deferred, Immediate, Exclusive };

    // Throws "context: cause" when the transaction cannot begin; commit()
    // words its failure the same way unless given a context of its own. On
    // a server the begin travels with the first statement run in it.
    Transaction(const Connection& db, const QString& context, Lock lock = Lock::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const QString& context = {});
    // Undoes everything since the start; never throws (SQLite may have
    // rolled back on its own already, a full disk for one).
    void rollback() noexcept;

private:
    std::shared_ptr<detail::Link> m_link;
    QString m_context;
    QString m_savepoint; // empty for the outermost
    bool m_open = false;
};

// The program's shared connections, known by name to every table object.
// openShared (re)points one at a file; it never creates the file.
void openShared(const QString& name, const QString& file);

// Where a club's logging data lies on a server. The password is never
// stored: libpq finds it in ~/.pgpass or the service file, or the operator
// types it at start and it is kept in memory only.
struct ServerSettings
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    // "verify-full" (encrypted, the server's certificate checked against
    // caFile and its name against host), "require" (encrypted, and the
    // server must prove it knows the password's secret: channel binding;
    // with a caFile its certificate's CA is checked too) or "off" (a server
    // on this computer only).
    QString tlsMode = QStringLiteral("verify-full");
    QString caFile;
    QString password; // in memory only; empty: libpq's own sources
};

// What went wrong when a server could not be used, so the window can word
// it and offer this computer's file instead.
enum class ServerProblem {
    None,
    Unreachable,
    PasswordNeeded,
    LoginRefused,
    NoDatabase,
    Tls,
    ForeignTables,
    // The database has no Skedlog tables (or older ones) and this user may
    // not make them: an owner must prepare it.
    NotPrepared,
    Other
};

class ServerError : public DataError
{
public:
    ServerError(ServerProblem problem, const QString& message) : DataError(message), m_problem(problem) {}
    ServerProblem problem() const { return m_problem; }

private:
    ServerProblem m_problem;
};

// Points the shared connection name at a server database, waiting at most
// timeoutMs for the server. Throws ServerError in plain words (cannot reach,
// login refused, ...).
void openSharedServer(const QString& name, const ServerSettings& server, int timeoutMs = 5000);
// The connection options libpq gets for these settings (no password).
QString serverOptions(const ServerSettings& server);
Engine sharedEngine(const QString& name);

// "column ASC" or "column DESC" sorting as SQLite does on either engine:
// NULL lowest, text by code point.
QString orderTerm(const Connection& db, const QString& column, bool ascending, bool text);

// Refuses, with "context: reason", an SQLite database that holds anything but
// plain tables of these names (letter case aside), SQLite's own bookkeeping
// tables and plain indexes: a view, a trigger, a virtual table, a table of
// another name, a column or an index computed from an expression. Each of
// those would run what the file's maker chose when the file is read or
// written. Tables that are missing are the caller's to miss.
void checkPlainTables(const Connection& db, const QStringList& tables, const QString& context);

// "This station in that session" over the check-ins, as an index of the
// logging tables serves it on either engine: the markers of the session, its
// date, the call sign and the name, the last two letter case aside (ASCII
// letters, as both engines fold them). A session of thousands of check-ins
// costs the duplicate rule no more than one of a few.
QString sameStationInSession(const Connection& db);

// The columns of a table in their order; empty when there is no such table.
QList<ColumnInfo> columns(const Connection& db, const QString& table, const QString& context);
// The names of the user tables of the database.
QStringList tables(const Connection& db, const QString& context);
void closeShared(const QString& name);
// Forgets the connection altogether (once nothing uses it any more).
void removeShared(const QString& name);
bool isSharedOpen(const QString& name);

// How long a statement on a server may take before the server counts as away:
// no answer for answerMs, or not done within totalMs. Work that moves whole
// logs (a merge, an export, reading the log at start) may take longer while a
// LongWork lives.
struct Budget
{
    int answerMs;
    int totalMs;
};
Budget currentBudget();
class LongWork
{
public:
    LongWork();
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;
};

// Told whenever a shared server connection finds its server away or unable
// to do the work (the connection's name, and what went wrong: why, the cause
// in plain words, the server's SQLSTATE), so the tie to the server can say so
// and try again later. Called inside the failing call: the handler must not
// use the database.
using TroubleHandler = std::function<void(const QString& name, const ServerUnavailable& trouble)>;
void setTroubleHandler(TroubleHandler handler);

// How many statements went to servers so far (what a burst of notices costs).
qint64 serverStatements();

// An executed, scrollable query on a shared connection, for a Qt item model
// that fetches its rows as they are shown. Throws "context: cause".
QSqlQuery modelQuery(const QString& name, const QString& sql, const QVariantList& binds, const QString& context);

} // namespace Store
