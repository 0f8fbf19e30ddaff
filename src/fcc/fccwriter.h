#pragma once

#include "fcc/batchqueue.h"
#include "fcc/fccimport.h"
#include "fcc/nameindex.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Store {
class Connection;
class Transaction;
} // namespace Store

// The writing half of the FCC import: the license database the rows go to,
// set up for loading, filled from the reader's batches, its indexes and
// name index made, committed and (a full import) put in place of the old
// one. The import (fccimport.cpp) conducts it beside the reader
// (fccreader.h).
//
// A full import writes a new database beside the old one (the old one's
// name + ".import"), without a journal, and puts it in place in one rename
// when it is complete; its name index is built from the names stored, in a
// thread and a file of its own, copied in at the end. A weekly update writes
// the database in use, in one transaction with a journal.
class FccWriter
{
public:
    using Report = std::function<void(FccImport::Phase, qint64, qint64)>;

    FccWriter(const FccImportOptions& options, Report report);
    ~FccWriter();
    FccWriter(const FccWriter&) = delete;
    FccWriter& operator=(const FccWriter&) = delete;

    // The characters the license table takes in each column of a row, as
    // the database the import writes declares them.
    Uls::Widths columnWidths() const;

    // Prepares the file written (a full import: a copy of the template),
    // opens it, and begins the transaction the rows go in, with the name
    // index's triggers (and a full import's other indexes) set aside.
    void open();
    // Stores the rows of the queue's batches until the reader closes it.
    void load(Uls::BatchQueue& queue);
    // After the last row: EN.dat's lines, for the closing progress report.
    void loaded(qint64 lines);
    // Retires the older rows (weekly), makes the indexes and the name index,
    // puts the triggers back and commits.
    void commit();
    // A full import: puts the new database in place of the old one.
    void putInPlace();
    // After a failure: rolls back, and removes what the import made beside
    // the database.
    void discard();

    // Rows stored.
    qint64 processed() const { return m_processed; }
    // Weekly: earlier rows of the updated licenses removed.
    qint64 replaced() const { return m_replaced; }
    // Full: the other service's licenses carried over from the old table.
    qint64 kept() const { return m_kept; }

private:
    using Rows = std::vector<std::vector<QString>>;

    void report(FccImport::Phase phase, qint64 done, qint64 total, bool always = false);
    void prepareTarget();
    void copyTemplate(const QString& to) const;
    QString refusal(const QString& sql) const;
    void exec(const QString& sql) const;
    Rows query(const QString& sql) const;
    void configure() const;
    void setUp();
    void finish();
    void rebuildNameIndex();
    void upgradeNameIndex();
    void buildNamesAside();
    bool attachOld();
    void keepOtherService();
    void removeNamesFile() const;

    const FccImportOptions& m_options;
    Report m_report;
    bool m_full = false;
    // The file written: the database itself, or a new one beside it.
    QString m_target;

    std::unique_ptr<Store::Connection> m_db;
    std::unique_ptr<Store::Transaction> m_tx;

    Rows m_triggers;
    Rows m_indexes;
    NameIndex::Kind m_nameIndex = NameIndex::Kind::None;
    // A full import's name index, built aside while the rows are stored.
    std::unique_ptr<NameIndex::Builder> m_names;
    QString m_namesFile;
    // Weekly: the index is made again from the table rather than changed.
    bool m_rebuildNames = false;
    qint64 m_lastOldRow = 0;
    // A weekly update's records, kept until the files are read: of two
    // records of one license and role only the later one is stored. A
    // record left out by the state filter still supersedes, and retires the
    // license's older rows.
    using Values = std::array<std::string_view, Uls::RowColumns.size()>;
    struct Update
    {
        struct Record
        {
            std::size_t from = 0; // in text
            std::array<std::uint32_t, Uls::RowColumns.size()> ends{};
            std::int64_t line = 0;
            bool latest = true;
        };
        struct Latest
        {
            std::int64_t line = 0;
            std::int64_t record = -1; // -1: left out
        };
        std::string text;
        std::vector<Record> records;
        std::unordered_map<std::string, Latest> latest;
        std::vector<std::string> leftOut;

        void add(const Values& fields, std::int64_t line);
        void leaveOut(std::string_view usi, std::string_view entityType, std::int64_t line);
        Values values(const Record& record) const;

    private:
        void note(std::string_view usi, std::string_view entityType, std::int64_t line, std::int64_t record);
    };
    Update m_update;
    qint64 m_processed = 0;
    // Weekly: the rows it stored (the latest records).
    qint64 m_stored = 0;
    qint64 m_replaced = 0;
    qint64 m_kept = 0;
    // The columns of the table a full import replaces (lower case).
    QStringList m_oldColumns;

    FccImport::Phase m_lastPhase = FccImport::Phase::ReadingHeaders;
    std::chrono::steady_clock::time_point m_lastReport;
};
