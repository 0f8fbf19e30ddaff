#pragma once

#include "data/dataerror.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <string_view>

class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

// The one way into the databases. Everything that reads or writes a
// database file goes through these types; the SQLite library itself is
// called only here (store.cpp), in the cause of its errors (sqlerror.cpp) and
// in its process-wide settings (sqlitelib.cpp).
//
// Every failure is a DataError worded "context: cause", the context saying
// what was being done and the cause coming from SqliteCause.
namespace Store {

// A table or column name as SQL text: in double quotes, inner quotes doubled.
// Values never go into SQL text; they are bound.
QString quoted(const QString& name);

enum class Access { ReadOnly, ReadWrite };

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

    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The file as it was named when opened.
    const QString& fileName() const { return m_file; }

    // Runs SQL text that binds nothing (one statement or several); throws
    // "context: cause".
    void exec(const QString& sql, const QString& context) const;
    // The same, false instead of an error (for a setting SQLite may not know).
    bool tryExec(const QString& sql) const;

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

private:
    friend class Statement;
    friend class Transaction;
    Connection(sqlite3* handle, QString file);

    sqlite3* m_db = nullptr;
    bool m_owned = false;
    QString m_file;
};

// One prepared statement: bind by position (from 1), step, read columns (from
// 0). Concrete and cheap to call: the import and the merge store a million
// rows through it.
class Statement
{
public:
    // Prepared once and run once or a few times.
    enum class Use { Once, Many };

    // Throws "context: cause" when SQLite refuses the text; later failures
    // of the statement use the same context.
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
    // Runs the statement to its first row or its end and makes it ready to
    // run again (bindings stay). Throws "context: cause".
    void exec();
    // The same, false with the cause in cause instead of an error.
    bool tryExec(QString& cause);
    // Back to before the first row, bindings kept.
    void reset();

    enum class Type { Null, Integer, Real, Text, Blob };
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
    void checkBind(int rc);

    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    QString m_context;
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
    // words its failure the same way unless given a context of its own.
    Transaction(const Connection& db, const QString& context, Lock lock = Lock::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const QString& context = {});
    // Undoes everything since the start; never throws (SQLite may have
    // rolled back on its own already, a full disk for one).
    void rollback() noexcept;

private:
    void run(const QString& sql, const QString& context) const;

    sqlite3* m_db;
    QString m_context;
    QString m_savepoint; // empty for the outermost
    bool m_open = false;
};

// The program's shared connections, known by name to every table object.
// openShared (re)points one at a file; it never creates the file.
void openShared(const QString& name, const QString& file);
void closeShared(const QString& name);
// Forgets the connection altogether (once nothing uses it any more).
void removeShared(const QString& name);
bool isSharedOpen(const QString& name);

// An executed, scrollable query on a shared connection, for a Qt item model
// that fetches its rows as they are shown. Throws "context: cause".
QSqlQuery modelQuery(const QString& name, const QString& sql, const QVariantList& binds, const QString& context);

} // namespace Store
