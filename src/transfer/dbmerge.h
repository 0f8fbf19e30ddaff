#pragma once

#include "store/store.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

// Merges another installation's export (a copy of its logging database) into
// the local logging database: roster, net definitions, sessions and
// check-ins, in that order. New rows are added; a row that matches a local
// one (letter case ignored) overwrites it, for sessions and check-ins only
// when its mod stamp is newer. Nothing local is deleted.
//
// The whole merge is one transaction on the local database: any failure
// leaves it exactly as it was. Matches are found through a hash of the local
// keys built once per table, so the cost grows with the number of rows, not
// with their square.
namespace DbMerge {

enum class Step { Members, Nets, Sessions, Checkins };
constexpr int StepCount = 4;

struct StepCounts
{
    qint64 read = 0;    // rows read from the import table, whatever became of them
    qint64 added = 0;   // new local rows
    qint64 updated = 0; // local rows overwritten
    qint64 kept = 0;    // matched rows left alone (not newer)
    qint64 dropped = 0; // roster rows and check-ins without a usable call sign
};

using Counts = std::array<StepCounts, StepCount>;

// Called when a step starts (rowsRead 0), every few hundred rows and when the
// step ends. It runs inside the transaction: an exception thrown from it
// rolls the merge back.
using Progress = std::function<void(Step step, qint64 rowsRead)>;

// Rows between two progress calls.
constexpr qint64 ProgressInterval = 250;

// Merges importFile into netDb (both SQLite files; neither is created).
// The import file is refused before anything is written when it lacks one of
// the four tables or a column the merge reads. Throws DataError naming the
// cause; netDb is then unchanged.
Counts MergeDatabase(const QString& importFile, const QString& netDb, const Progress& progress = {});

// Merges importFile (an SQLite file, as for MergeDatabase) into the club
// server's logging database by the same rules, in one transaction on the
// server: a failure leaves the server as it was. The merge runs on a
// connection of its own to the server, so nothing else the program sends
// the server meanwhile (while progress lets events run) lands in the
// merge's transaction or is undone with it. Throws DataError naming the
// cause, ending in "Nothing was imported."
Counts MergeIntoServer(const QString& importFile, const Store::ServerSettings& server, const Progress& progress = {});

// Which way MoveLog copies.
enum class Direction { FileToServer, ServerToFile };

// Copies one logging database into the other by the same rules: this
// computer's net.db (file) and the club server's database open as the shared
// connection serverConnection. One transaction on the receiving side; a
// failure leaves it as it was and says "Nothing was copied."
Counts MoveLog(Direction direction, const QString& file, const QString& serverConnection,
               const Progress& progress = {});

} // namespace DbMerge
