#include "fcc/nameindex.h"

#include "data/dataerror.h"
#include "data/store.h"
#include "fcc/batchqueue.h"

#include <QStringList>

#include <exception>
#include <thread>

namespace NameIndex {

Kind kindOf(const Store::Connection& db)
{
    Store::Statement q(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'en_fts'"),
                       QStringLiteral("Cannot read the license database's name index"));
    if (!q.next())
        return Kind::None;
    return q.text(0).contains(QLatin1String("en_names")) ? Kind::Folded : Kind::CaseBlind;
}

QString source(Kind kind)
{
    return kind == Kind::Folded ? QStringLiteral("en_names") : QStringLiteral("EN");
}

QString textOf(const QString& nameSql)
{
    return QStringLiteral("upper(%1) || char(%2)").arg(nameSql).arg(int(End));
}

} // namespace NameIndex

namespace NameIndex {

namespace {

// The terms the builder gathers in memory before it writes them out: the
// index of a national table comes out in a few pieces, merged once at the end.
constexpr int kBuildBuffer = 8 << 20;
constexpr int kDefaultBuffer = 1 << 20;

} // namespace

struct Builder::State
{
    State(QString f, Uls::BatchQueue& r) : file(std::move(f)), recycle(r) {}

    QString file;
    Uls::BatchQueue& recycle;
    Uls::BatchQueue in;
    std::exception_ptr error;
    std::thread thread;
};

Builder::Builder(QString file, Uls::BatchQueue& recycle) : m(std::make_unique<State>(std::move(file), recycle))
{
    m->thread = std::thread([this] { run(); });
}

Builder::~Builder()
{
    m->in.abort();
    if (m->thread.joinable())
        m->thread.join();
}

bool Builder::add(std::unique_ptr<Uls::Batch> batch)
{
    return m->in.push(std::move(batch));
}

void Builder::finish()
{
    m->in.close();
    if (m->thread.joinable())
        m->thread.join();
    if (m->error)
        std::rethrow_exception(m->error);
}

void Builder::run()
{
    const QString context = QStringLiteral("Building the name index failed");
    try {
        const Store::Connection side(m->file, Store::Access::ReadWrite, context);
        // A scratch file: nothing to keep safe until it is complete.
        side.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"), context);
        side.exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kBuildBuffer),
                  context);
        Store::Transaction tx(side, context);
        Store::Statement add(side,
                             QStringLiteral("INSERT INTO en_fts (rowid, name) VALUES (?, %1)").arg(textOf(QStringLiteral("?"))),
                             context, Store::Statement::Use::Many);
        while (std::unique_ptr<Uls::Batch> batch = m->in.pop()) {
            for (std::size_t r = 0; r < batch->rows(); ++r) {
                add.bind(1, qint64(batch->rowids[r]));
                add.bindText(2, batch->field(r, Uls::EnName));
                add.exec();
            }
            m->recycle.recycle(std::move(batch));
        }
        if (m->in.aborted())
            return;
        // One piece: a look-up reads one list per trigram, and a weekly
        // update starts from a compact index.
        side.exec(QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('optimize')"), context);
        side.exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kDefaultBuffer),
                  context);
        tx.commit();
    } catch (...) {
        m->error = std::current_exception();
        m->in.abort();
    }
}

void Builder::copyInto(const Store::Connection& db, const QString& schema)
{
    const QString context = QStringLiteral("Storing the name index failed");
    // The index is its shadow tables; the virtual table over them is the
    // same in both files (both come from the template).
    Store::Statement tables(db,
                            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND name IN "
                                           "('en_fts_data', 'en_fts_idx', 'en_fts_config', 'en_fts_docsize', "
                                           "'en_fts_content')")
                                .arg(Store::quoted(schema)),
                            context);
    QStringList names;
    while (tables.next())
        names << tables.text(0);
    if (!names.contains(QStringLiteral("en_fts_data")))
        throw DataError(QStringLiteral("%1: the name index is missing").arg(context));
    for (const QString& name : std::as_const(names)) {
        const QString table = Store::quoted(name);
        db.exec(QStringLiteral("DELETE FROM main.%1; INSERT INTO main.%1 SELECT * FROM %2.%1")
                    .arg(table, Store::quoted(schema)),
                context);
    }
}

} // namespace NameIndex
