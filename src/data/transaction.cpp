#include "data/transaction.h"

#include "data/dataerror.h"
#include "data/datatable.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {
std::atomic<int> g_counter{0};
} // namespace

DbTransaction::DbTransaction(QString connectionName)
    : m_connection(std::move(connectionName)), m_name(QStringLiteral("sk%1").arg(++g_counter))
{
    exec(QStringLiteral("SAVEPOINT ") + m_name);
    m_open = true;
}

DbTransaction::~DbTransaction()
{
    if (m_open) {
        try {
            rollback();
        } catch (...) {
            // The file may already have rolled back on its own (a full disk).
        }
    }
}

void DbTransaction::exec(const QString& sql) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        throw DataError(QStringLiteral("The database connection %1 is closed").arg(m_connection));
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DataError(QStringLiteral("Cannot save: %1").arg(q.lastError().databaseText().trimmed()));
}

void DbTransaction::commit()
{
    if (!m_open)
        return;
    exec(QStringLiteral("RELEASE ") + m_name);
    m_open = false;
}

void DbTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    exec(QStringLiteral("ROLLBACK TO ") + m_name);
    exec(QStringLiteral("RELEASE ") + m_name);
}

void RunInTransaction(std::initializer_list<DataTable*> tables, const std::function<void()>& work)
{
    Q_ASSERT(tables.size() > 0);
    DbTransaction tx((*tables.begin())->connectionName());
    try {
        work();
        tx.commit();
    } catch (...) {
        try {
            tx.rollback();
        } catch (...) {
        }
        for (DataTable* t : tables) {
            if (!t->isOpen())
                continue;
            try {
                t->cancel();
                t->refresh();
            } catch (...) {
                // The first error is the one the operator must see.
            }
        }
        throw;
    }
}
