#pragma once

#include <QString>

#include <memory>
#include <string_view>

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

// Around the changes of a weekly update to a folded index (in its
// transaction): beginUpdate keeps the update's changes in memory so they are
// written as one piece; endUpdate merges a share of the index's pieces in
// proportion to the rows changed. The index never merges by itself, so each
// update costs about the same however long the table has been updated, and
// the pieces it leaves are merged as the weeks go by.
void beginUpdate(const Store::Connection& db);
void endUpdate(const Store::Connection& db, qint64 rowsChanged);

// The merging settings of a folded index, for a new one.
void setMerging(const Store::Connection& db);

} // namespace NameIndex

namespace NameIndex {

// Builds a folded name index in a file of its own (a copy of the empty
// template), in a thread of its own, from the rows a full import stores,
// while it stores them: SQLite writes one file from one thread at a time,
// and the index costs as much as the rows. The import then copies the
// index's tables into its own file (copyInto).
class Builder
{
public:
    explicit Builder(QString file);
    // Gives the build up if it is not finished, and waits for the thread.
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // The name (UTF-8) of a row stored. The names wait for the thread in
    // memory rather than hold the import up: they are small beside the rows.
    // False when the build failed (finish() says why).
    bool add(qint64 rowid, std::string_view name);
    // No more rows: waits until the index is complete and its file closed.
    // Throws DataError when the build failed.
    void finish();

    // Puts the index of the builder's file, attached to db as schema, in
    // place of db's own.
    static void copyInto(const Store::Connection& db, const QString& schema);

private:
    struct Names;
    void handOver();
    void run();

    struct State;
    std::unique_ptr<State> m;
    std::unique_ptr<Names> m_filling;
};

} // namespace NameIndex
