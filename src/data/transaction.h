#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class DataTable;

// One transaction on a connection, as a savepoint so that transactions nest.
// Rolled back when destroyed without commit().
class DbTransaction
{
public:
    explicit DbTransaction(QString connectionName);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    void commit();
    void rollback();

private:
    void exec(const QString& sql) const;

    QString m_connection;
    QString m_name;
    bool m_open = false;
};

// Runs work in one transaction on the tables' connection. When work throws,
// the transaction is rolled back, the tables drop their pending rows and are
// re-read, so what they show matches the file again, and the error goes on to
// the caller. Nothing of a refused write is left to be posted later.
void RunInTransaction(std::initializer_list<DataTable*> tables, const std::function<void()>& work);
