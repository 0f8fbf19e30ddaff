#pragma once

// What each engine beneath the storage layer implements: one class for a
// connection and one for a statement per engine (SQLite: sqliteengine.cpp,
// PostgreSQL: pgengine.cpp). Only the storage layer includes this.

#include "store/store.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <memory>
#include <string_view>

struct sqlite3;

namespace Store::detail {

class Query
{
public:
    virtual ~Query() = default;

    virtual void bind(int pos, const QVariant& value) = 0;
    virtual void bind(int pos, qint64 value) = 0;
    virtual void bindNull(int pos) = 0;
    virtual void bindText(int pos, std::string_view utf8) = 0;
    virtual void bindTexts(int first, const std::string_view* utf8, std::size_t count) = 0;

    virtual bool next() = 0;
    // Runs with the next statement read on the connection (on a server, in
    // the same round trip); its rows are read with next() afterwards.
    virtual void runWithNext() = 0;
    // Runs to the first row or the end and makes ready to run again; throws.
    virtual void exec() = 0;
    virtual bool tryExec(QString& cause) = 0;
    virtual void reset() = 0;

    virtual int columnCount() const = 0;
    virtual ValueType type(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual std::string_view utf8(int column) const = 0;
};

class Link
{
public:
    virtual ~Link() = default;

    virtual Engine engine() const = 0;
    virtual const QString& description() const = 0;

    virtual void exec(const QString& sql, const QString& context) = 0;
    virtual bool tryExec(const QString& sql) = 0;
    // Runs sql (values bound) before the next statement whose answer is
    // read; on a server it goes in the same round trip.
    virtual void execWithNext(const QString& sql, const QVariantList& binds, const QString& context) = 0;

    virtual qint64 lastInsertId() const = 0;
    virtual qint64 changes() const = 0;
    virtual bool isReadOnly() const = 0;
    virtual bool inTransaction() const = 0;
    virtual QString cause() const = 0;

    virtual std::unique_ptr<Query> prepare(const QString& sql, const QString& context, Statement::Use use) = 0;

    // savepoint empty: the outermost transaction.
    virtual void begin(Transaction::Lock lock, const QString& savepoint, const QString& context) = 0;
    virtual void commit(const QString& savepoint, const QString& context) = 0;
    virtual void rollback(const QString& savepoint) noexcept = 0;

    virtual ServerInfo serverInfo() const { return {}; }
};

// SQLite: a file opened for one caller, or a shared connection's handle.
std::shared_ptr<Link> openSqlite(const QString& file, Access access, const QString& context);
std::shared_ptr<Link> borrowSqlite(sqlite3* handle, const QString& file);
// A file from elsewhere, opened so that nothing its maker wrote into it runs
// (Connection::untrusted).
std::shared_ptr<Link> openUntrustedSqlite(const QString& file, Access access, const QString& context);

// PostgreSQL: a connection made for these settings, waiting at most
// timeoutMs for the server; throws ServerError in plain words.
std::shared_ptr<Link> connectPg(const QString& name, const ServerSettings& server, int timeoutMs);

DataError failure(const QString& context, const QString& cause);

} // namespace Store::detail
