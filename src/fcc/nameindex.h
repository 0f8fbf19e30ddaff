#pragma once

#include <QString>

#include <memory>

namespace Store {
class Connection;
}

// The license table's name index, en_fts: which kind a database holds, and
// the text it indexes for a name.
namespace NameIndex {

enum class Kind {
    // No index: names are found by reading the table.
    None,
    // Made by earlier versions: trigrams of the name as stored, letter case
    // ignored, with their positions. A row it offers is always checked
    // against the name.
    CaseBlind,
    // Trigrams of the upper-cased name with char(31) after it, letter case
    // kept, without positions (resources/schema/fcc.sql). A piece of two or
    // three characters is found exactly; a longer one is checked.
    Folded,
};

Kind kindOf(const Store::Connection& db);

// What the index reads the names from, each as it indexes it: the view
// en_names for a folded index, the table for a case-blind one.
QString source(Kind kind);

// The SQL that makes the indexed text of a name (the view and the triggers
// say the same): upper(name) || char(31).
QString textOf(const QString& nameSql);

// The character after every indexed name.
inline constexpr char16_t End = 31;

} // namespace NameIndex

namespace Uls {
struct Batch;
class BatchQueue;
} // namespace Uls

namespace NameIndex {

// Builds a folded name index in a file of its own (a copy of the empty
// template), in a thread of its own, from the rows a full import stores,
// while it stores them: SQLite writes one file from one thread at a time,
// and the index costs as much as the rows. The import then copies the
// index's tables into its own file (copyInto).
class Builder
{
public:
    // Batches indexed go back to recycle.
    Builder(QString file, Uls::BatchQueue& recycle);
    // Gives the build up if it is not finished, and waits for the thread.
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // A batch stored, with the rowids its rows became; false when the
    // build failed (finish() says why).
    bool add(std::unique_ptr<Uls::Batch> batch);
    // No more rows: waits until the index is complete and its file closed.
    // Throws DataError when the build failed.
    void finish();

    // Puts the index of the builder's file, attached to db as schema, in
    // place of db's own.
    static void copyInto(const Store::Connection& db, const QString& schema);

private:
    void run();

    struct State;
    std::unique_ptr<State> m;
};

} // namespace NameIndex
