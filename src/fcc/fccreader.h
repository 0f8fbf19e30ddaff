#pragma once

#include "data/radioservice.h"
#include "fcc/batchqueue.h"
#include "fcc/hdtable.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class DataError;

// The reading half of the FCC import: EN.dat and HD.dat (and an amateur
// import's AM.dat), each read in a thread of its own, checked record by
// record, joined on the license's system identifier and handed to the writer
// in batches of the queue. The import (fccimport.cpp) conducts it beside the
// writer (fccwriter.h).
class FccReader
{
public:
    // What a file held, as far as it was read.
    struct Count
    {
        std::int64_t records = 0;  // lines that hold a record
        std::int64_t lines = 0;    // every line
        std::int64_t newlines = 0; // "\n" characters
    };

    struct Settings
    {
        RadioService service = RadioService::Gmrs;
        QString enFile;
        QString hdFile;
        // The amateur service's operator classes; empty for GMRS.
        QString amFile;
        // Upper-case state codes; empty keeps every state.
        QStringList states;
        // A full import: no update retires rows, so records the state filter
        // leaves out need not be told to the writer.
        bool full = false;
        // See FccImportOptions::keptRowsBudget.
        std::size_t keptRowsBudget = 0;
        // EN.dat's lines as a counts file lists them; -1 when unknown.
        std::int64_t listedLines = -1;
        // The characters each column of a row takes (Uls::RowColumns).
        Uls::Widths widths{};
    };

    FccReader(Settings settings, Uls::BatchQueue& queue);
    // Stops and waits for the threads still running.
    ~FccReader();
    FccReader(const FccReader&) = delete;
    FccReader& operator=(const FccReader&) = delete;

    // Refuses, naming the file and what it is, a record file that is there
    // but is not a file to read (a named pipe would keep the import waiting
    // for bytes that never come).
    static void refuseOtherThanFiles(const QStringList& files);

    // Starts the threads; the batches arrive in the queue, which is closed
    // after the last one (or when reading failed).
    void start();
    // Waits for the threads; throws the error that ended the reading.
    void finish();
    // Gives the reading up (the import failed elsewhere): wakes the threads
    // wherever they wait.
    void stop();

    const Count& enCount() const { return m_enCount; }
    const Count& hdCount() const { return m_hd.count; }
    const Count& amCount() const { return m_am.count; }
    // EN records no HD record belongs to (their HD fields are empty).
    std::int64_t withoutHd() const { return m_withoutHd; }
    // EN records with a '|' typed inside a field.
    std::int64_t repaired() const { return m_repaired; }

private:
    // Which HD (and AM) records the reading keeps: see m_plan.
    enum class HdPlan { Undecided, Kept, All };

    // A file of records joined to the EN records by their identifier: what
    // its reading thread made of it.
    template <class Table> struct Side
    {
        QString file;
        Count count;
        std::exception_ptr error;
        std::unique_ptr<Table> table;
        std::size_t cursor = 0; // the EN thread's place in the table
    };
    // Where a file's records keep what the license table takes.
    struct Layout
    {
        const char* type; // the record type, "HD"
        int usiField;
        int callsignField;
        int firstKept;
        std::size_t firstColumn; // among Uls::RowColumns
    };

    void readEnThread();
    void readEn();
    template <class Table> void readSideThread(Side<Table>& side, const Layout& layout);
    template <class Table> void readSide(Side<Table>& side, const Layout& layout);

    QString enDamage(const Uls::Fields& fields) const;
    QString sideDamage(const Uls::Fields& fields, const Layout& layout, int kept) const;
    DataError serviceMismatch(const QString& file, std::int64_t line, std::string_view code) const;
    QString tooWide(const Uls::Fields& fields, int field, std::size_t column) const;
    DataError tooLong(const QString& file, std::int64_t line) const;
    bool keptConverted(std::string_view usi) const;
    bool keeps(std::string_view state) const;
    void decidePlan(HdPlan plan);
    void sideFinished();
    bool sidesReady();
    void waitForSides();
    bool deliver(std::unique_ptr<Uls::Batch> batch, bool last);
    void join(Uls::Batch& batch);

    const Settings m_settings;
    Uls::BatchQueue& m_queue;
    std::vector<std::string> m_states;

    std::atomic<bool> m_stop{false};
    std::exception_ptr m_enError;
    Count m_enCount;
    std::int64_t m_withoutHd = 0;
    std::int64_t m_repaired = 0;

    Side<Uls::HdTable> m_hd;
    Side<Uls::AmTable> m_am;
    bool m_withAm = false;
    std::mutex m_sideMutex;
    std::condition_variable m_sideReady;
    int m_sidesRunning = 0;

    // Which HD (and AM) records to keep. A national import keeps them all,
    // read while EN.dat is read. A state import reads EN.dat first and then
    // keeps only the records of the licenses it keeps: much less to read
    // into memory than the whole country. When the kept rows outgrow their
    // memory budget on the way (many or populous states), it falls back to
    // keeping all.
    std::mutex m_planMutex;
    std::condition_variable m_planChanged;
    HdPlan m_plan = HdPlan::All;
    Uls::UsiSet m_kept; // written by the EN thread until the plan is decided
    // The EN thread's own.
    std::deque<std::unique_ptr<Uls::Batch>> m_waiting;
    std::size_t m_waitingBytes = 0;
    bool m_planDecided = false;
    bool m_hdJoinable = false;

    // Declared last: the threads go before what they use.
    std::jthread m_hdThread;
    std::jthread m_amThread;
    std::jthread m_enThread;
};
