#include "fcc/nameindex.h"

#include "store/dataerror.h"
#include "store/store.h"

#include <QStringList>

#include <algorithm>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

namespace {

const QString kUpdating = QStringLiteral("Updating the name index failed");

void setting(const Store::Connection& db, const char* name, int value)
{
    db.exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('%1', %2)").arg(QLatin1String(name)).arg(value),
            kUpdating);
}

// A weekly update's changes in memory at once: tens of thousands of rows,
// written out as one piece at the commit.
constexpr int kUpdateBuffer = 16 << 20;
constexpr int kDefaultBuffer = 1 << 20;
// The index's pages, as large as the database's (the fewer pages a merge
// writes, the less it costs).
constexpr int kIndexPage = 16000;
// An update writes about forty bytes of index per row changed (its
// trigrams, or the marks that take them out). Merging as much again each
// time keeps the pieces few, at the cost of writing them once more.
constexpr qint64 kRowsPerPage = kIndexPage / 40;
constexpr qint64 kLeastMerge = 64;

} // namespace

void setMerging(const Store::Connection& db)
{
    // No merging of its own after a write, which would fall on one update
    // now and then and cost it a rewrite of the whole index; two pieces on
    // a level are enough to merge them; and only a level piled far beyond
    // that (single rows added one by one) is merged at once.
    setting(db, "automerge", 0);
    setting(db, "usermerge", 2);
    setting(db, "crisismerge", 32);
    setting(db, "pgsz", kIndexPage);
}

void beginUpdate(const Store::Connection& db)
{
    setMerging(db);
    setting(db, "hashsize", kUpdateBuffer);
}

void endUpdate(const Store::Connection& db, qint64 rowsChanged)
{
    // The merge first writes the update's own changes out, and counts their
    // pages in what it writes: as many again are merged.
    setting(db, "merge", int(std::max(kLeastMerge, 2 * rowsChanged / kRowsPerPage)));
    // The changes stay in memory until the commit writes them.
    setting(db, "hashsize", kDefaultBuffer);
}

} // namespace NameIndex

namespace NameIndex {

namespace {

// The terms the builder gathers in memory before it writes them out: the
// index of a national table comes out in a few pieces.
constexpr int kBuildBuffer = 8 << 20;

} // namespace

// Rows handed over together.
constexpr std::size_t kNamesPerHandOver = 4096;

struct Builder::Names
{
    std::string bytes;
    std::vector<std::uint32_t> ends;
    std::vector<qint64> rowids;

    std::string_view name(std::size_t i) const
    {
        const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(from, ends[i] - from);
    }
};

struct Builder::State
{
    QString file;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Names>> waiting;
    bool closed = false;
    bool stopped = false; // given up, or failed
    std::exception_ptr error;
    std::thread thread;
};

Builder::Builder(QString file) : m(std::make_unique<State>()), m_filling(std::make_unique<Names>())
{
    m->file = std::move(file);
    m->thread = std::thread([this] { run(); });
}

Builder::~Builder()
{
    {
        std::lock_guard lock(m->mutex);
        m->stopped = true;
        m->changed.notify_all();
    }
    if (m->thread.joinable())
        m->thread.join();
}

bool Builder::add(qint64 rowid, std::string_view name)
{
    m_filling->bytes.append(name);
    m_filling->ends.push_back(std::uint32_t(m_filling->bytes.size()));
    m_filling->rowids.push_back(rowid);
    if (m_filling->rowids.size() < kNamesPerHandOver)
        return true;
    handOver();
    std::lock_guard lock(m->mutex);
    return !m->stopped;
}

void Builder::handOver()
{
    std::lock_guard lock(m->mutex);
    if (!m_filling->rowids.empty())
        m->waiting.push_back(std::move(m_filling));
    m_filling = std::make_unique<Names>();
    m->changed.notify_all();
}

void Builder::finish()
{
    handOver();
    {
        std::lock_guard lock(m->mutex);
        m->closed = true;
        m->changed.notify_all();
    }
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
        setMerging(side);
        side.exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kBuildBuffer),
                  context);
        Store::Transaction tx(side, context);
        Store::Statement add(
            side, QStringLiteral("INSERT INTO en_fts (rowid, name) VALUES (?, %1)").arg(textOf(QStringLiteral("?"))),
            context, Store::Statement::Use::Many);
        for (;;) {
            std::unique_ptr<Names> names;
            {
                std::unique_lock lock(m->mutex);
                m->changed.wait(lock, [this] { return m->stopped || m->closed || !m->waiting.empty(); });
                if (m->stopped)
                    return;
                if (m->waiting.empty())
                    break; // closed, and everything indexed
                names = std::move(m->waiting.front());
                m->waiting.pop_front();
            }
            for (std::size_t i = 0; i < names->rowids.size(); ++i) {
                add.bind(1, names->rowids[i]);
                add.bindText(2, names->name(i));
                add.exec();
            }
        }
        // The index is left in the few pieces the buffer made (a look-up
        // reads each piece's list of a trigram, a few milliseconds): merging
        // them here would cost the import a rewrite of the whole index, and
        // the weekly updates merge them on the way, a share each.
        side.exec(QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kDefaultBuffer),
                  context);
        tx.commit();
    } catch (...) {
        std::lock_guard lock(m->mutex);
        m->error = std::current_exception();
        m->stopped = true;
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
