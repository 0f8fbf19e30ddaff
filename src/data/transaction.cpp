/*
 * Makes the writes of several tables succeed or fail as one, putting the file back before the
 * tables when the work or the commit throws.
 */
#include "data/transaction.h"

#include "data/datatable.h"
#include "store/store.h"

void RunInTransaction(std::initializer_list<DataTable*> tables, const std::function<void()>& work)
{
    Q_ASSERT(tables.size() > 0);
    const QString context = QStringLiteral("Cannot save");
    // Only the first table names the connection, so the others must be on the same one.
    Store::Transaction tx(Store::Connection::shared((*tables.begin())->connectionName(), context), context);
    try {
        work();
        tx.commit();
    } catch (...) {
        // Must come before the refresh() calls, which would otherwise read the very rows being
        // undone.
        tx.rollback();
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
