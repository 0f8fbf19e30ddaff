#pragma once

#include "data/radioservice.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>

// How an import treats the licenses already in the table.
enum class FccImportMode {
    // Weekly update: the licenses in the files replace the rows of the same
    // licenses; every other row stays.
    Append,
    // Full import: the table is rebuilt from the files alone.
    Replace,
};

struct FccImportOptions
{
    // The licenses of the files. A full import replaces this service's
    // licenses and keeps the other's; a weekly update changes this
    // service's alone.
    RadioService service = RadioService::Gmrs;
    // Holds EN.dat and HD.dat (and AM.dat for the amateur service); ends
    // with the path separator.
    QString folder;
    FccImportMode mode = FccImportMode::Append;
    // Upper-case two-letter state codes; empty imports every state.
    QStringList states;
    // The license database, and the empty template a full import starts from.
    QString database;
    QString templateDatabase;
    // Counts files (paths) whose EN.dat and HD.dat entries the records read
    // must match; see FccFiles::expectedRecords.
    QStringList countsFiles;
    // The files came from the server, whose archives always hold a counts
    // file: an import without the counts of EN.dat and HD.dat is refused.
    bool countsRequired = false;
    // A state import reads EN.dat first and then only the HD records of the
    // licenses it keeps, holding the kept rows meanwhile. Beyond this many
    // bytes of them it reads every HD record instead, as a national import
    // does, and stores rows as they come.
    std::size_t keptRowsBudget = std::size_t(48) << 20;
};

struct FccImportResult
{
    qint64 total = 0;     // EN records read
    qint64 processed = 0; // EN records that passed the state filter and were stored
    qint64 hdRecords = 0; // HD records read
    // EN records no HD record belongs to: stored for GMRS, left out for the
    // amateur service (without a radio service code the row could not be
    // told from the other service's).
    qint64 withoutHd = 0;
    qint64 amRecords = 0; // AM records read (amateur)
    qint64 kept = 0;      // full: the other service's licenses carried over
    qint64 repaired = 0;  // EN records with a '|' typed inside a field
    qint64 replaced = 0;  // weekly: earlier rows of the updated licenses removed
    qint64 elapsedMs = 0; // the whole import
    qint64 loadMs = 0;    // reading, joining and storing the rows
    qint64 indexMs = 0;   // weekly replacement and the indexes, after the load

    // A counts file listed EN.dat and HD.dat (and AM.dat), and the records
    // read matched it.
    bool countChecked = false;
};

// Fills the license table from EN.dat and HD.dat (and, for the amateur
// service, AM.dat with the operator class). EN, HD and AM records are joined
// on their unique system identifier; a '|' typed inside a field is repaired;
// lines are UTF-8, or Latin-1 where they are not. The table holds both
// services, told apart by the radio service code: an import changes the
// rows of its own service only, and refuses files of the other service.
//
// Files are refused whole, naming the first bad line, when a record does not
// start with its file's record type (EN| or HD|), has no call sign, or holds
// a field longer than its column (a line longer than 64 kB is not read into
// memory at all); so are files that are not regular files, and a full import
// that would leave the table empty.
//
// A full import builds the new database in a file beside the old one and
// puts it in place only when it is complete; a weekly update runs in one
// transaction with a journal. A failure, or a program killed on the way,
// leaves the previous database whole.
//
// The import is two halves and the job that conducts them: the reader
// (fccreader.h) reads and joins EN.dat and HD.dat in threads of their own,
// the writer (fccwriter.h) stores the rows in another while SQLite writes,
// and a full import builds the name index in a fourth from the names stored,
// in a file of its own copied in at the end; run() keeps this thread's
// events going meanwhile, so windows stay painted and progress arrives. The
// caller disconnects the program's own connection to the database around
// run().
//
// A weekly update changes the name index by the rows it retires and adds,
// and merges a share of the index's pieces in proportion, so that update
// after update costs the same (NameIndex::beginUpdate, endUpdate).
class FccImport : public QObject
{
    Q_OBJECT

public:
    enum class Phase {
        ReadingHeaders, // HD.dat into memory
        Loading,        // EN lines done of the total
        Replacing,      // weekly: removing the older rows of updated licenses
        CallsignIndex,
        NameIndex,
        Saving,
    };
    Q_ENUM(Phase)

    explicit FccImport(FccImportOptions options, QObject* parent = nullptr);
    ~FccImport() override;

    // Runs the whole import; throws DataError with the reason when it fails,
    // the database being then as it was.
    FccImportResult run();

    // Rows per batch handed from the reading thread to the writing one.
    static constexpr int BatchRows = 2048;

    static QString phaseText(Phase phase);

Q_SIGNALS:
    // done of total: EN lines in the loading phase (the total is estimated
    // from the bytes read until the last report, unless a counts file gives
    // it); 0 of 0 where the work cannot be counted.
    void progress(FccImport::Phase phase, qint64 done, qint64 total);

private:
    FccImportOptions m_options;
};
