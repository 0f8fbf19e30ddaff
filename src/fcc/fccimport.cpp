#include "fcc/fccimport.h"

#include "fcc/batchqueue.h"
#include "fcc/fccfiles.h"
#include "fcc/hdtable.h"
#include "fcc/nameindex.h"
#include "fcc/ulsreader.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Phase = FccImport::Phase;
using Report = std::function<void(Phase, qint64, qint64)>;
using Uls::Batch;
using Uls::BatchQueue;
using Uls::HdTable;
using Uls::LeftOut;
using Uls::Span;
using Uls::UsiSet;

constexpr int kHdColumns = Uls::HdFieldsKept;

// The columns of EN as the import fills them: EN fields 1 to 23, then HD
// fields 6 to 9.
constexpr std::array<const char*, Uls::EnFieldsKept + kHdColumns> kColumns = {
    "dbtype", "sysid", "uls",    "ebf",   "callsign", "entity_type", "licenseid", "name",   "first",
    "mi",     "last",  "suffix", "phone", "fax",      "email",       "address",   "city",   "state",
    "zip",    "po",    "attn",   "sgin",  "frn",      "status",      "code",      "issued", "expires"};

// Batches read from EN.dat ahead while HD.dat is still being read.
constexpr std::size_t kWaitingBatches = 32;

// No ULS record comes near this; a longer line, or field, is damage (or a
// file that is not a record file at all), and is not read into memory.
constexpr std::size_t kLongestLine = 65536;

// Pages SQLite keeps in memory (in KiB, as the pragma takes a negative count).
// More buys nothing here: the rows are written once, the indexes sorted in
// memory of their own.
constexpr int kCacheKiB = 32768;
// The name index's buffer of terms while it is rebuilt, and its usual size.
constexpr int kNameIndexBuffer = 16 << 20;
constexpr int kNameIndexDefaultBuffer = 1 << 20;
// The schema name of the name index's own file while it is copied in.
const QString kNamesSchema = QStringLiteral("names");

fs::path toPath(const QString& file)
{
#ifdef Q_OS_WIN
    return fs::path(file.toStdWString());
#else
    return fs::path(QFile::encodeName(file).toStdString());
#endif
}

using Widths = std::array<std::size_t, kColumns.size()>;

// The widths the license table declares for its columns ("VARCHAR(200)"),
// read from the database the import will write; a column without one takes
// any field up to the longest line.
Widths columnWidths(const QString& file)
{
    Widths widths;
    widths.fill(kLongestLine);
    const Store::Connection db(file, Store::Access::ReadOnly,
                               QStringLiteral("Cannot open the license database %1").arg(file));
    Store::Statement info(db, QStringLiteral("SELECT name, type FROM pragma_table_info('EN')"),
                          QStringLiteral("Cannot read the license database %1").arg(file));
    std::unordered_map<std::string, std::size_t> declared;
    while (info.next()) {
        const QString name = info.text(0);
        const QString type = info.text(1);
        const qsizetype open = type.indexOf(QLatin1Char('('));
        bool ok = false;
        const int width = open < 0 ? 0 : type.mid(open + 1, type.indexOf(QLatin1Char(')')) - open - 1).toInt(&ok);
        if (ok && width > 0)
            declared[name.toLower().toStdString()] = std::size_t(width);
    }
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const auto it = declared.find(kColumns[i]);
        if (it != declared.end())
            widths[i] = it->second;
    }
    return widths;
}

// Characters of a field: a UTF-8 sequence counts once, and so does a byte of
// another encoding (Latin-1) as far as can be told without converting it.
std::size_t characters(std::string_view v, bool ascii)
{
    if (ascii)
        return v.size();
    std::size_t n = 0;
    for (const char ch : v) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool blank(std::string_view v)
{
    return std::all_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// What a path names when it is there but is not a file to read: a named pipe
// or a device would keep the import waiting for bytes that never come.
QString notAFile(const QString& file)
{
    std::error_code ec;
    const fs::file_status st = fs::status(toPath(file), ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::regular)
        return {};
    switch (st.type()) {
    case fs::file_type::directory:
        return QStringLiteral("a folder");
    case fs::file_type::fifo:
        return QStringLiteral("a named pipe");
    case fs::file_type::block:
    case fs::file_type::character:
        return QStringLiteral("a device");
    case fs::file_type::socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a regular file");
    }
}

using Rows = std::vector<std::vector<QString>>;

// Every row of a query, as text.
Rows textRows(Store::Statement&& query)
{
    Rows out;
    while (query.next()) {
        std::vector<QString> row;
        for (int c = 0; c < query.columnCount(); ++c)
            row.push_back(query.text(c));
        out.push_back(std::move(row));
    }
    return out;
}

// ---------------------------------------------------------------------------

struct FileCount
{
    std::int64_t records = 0;  // lines that hold a record
    std::int64_t lines = 0;    // every line
    std::int64_t newlines = 0; // "\n" characters
};

// The counts files count what a line-count tool counts: "\n" characters.
// A last line without one is the only difference it allows.
bool sameCount(const FileCount& read, qint64 listed)
{
    return read.newlines == listed || read.lines == listed;
}

// Which HD records an import keeps: see ImportJob::m_plan.
enum class HdPlan { Undecided, Kept, All };

class ImportJob
{
public:
    ImportJob(const FccImportOptions& options, Report report) : m_options(options), m_report(std::move(report))
    {
        for (const QString& code : m_options.states)
            m_states.push_back(code.toStdString());
        m_full = m_options.mode == FccImportMode::Replace;
        m_enFile = m_options.folder + FccFiles::en();
        m_hdFile = m_options.folder + FccFiles::hd();
        m_target = m_full ? m_options.database + QStringLiteral(".import") : m_options.database;
        m_plan = m_states.empty() ? HdPlan::All : HdPlan::Undecided;
        m_planDecided = m_states.empty();
    }

    FccImportResult execute()
    {
        QElapsedTimer clock;
        clock.start();
        for (const QString& file : {m_enFile, m_hdFile}) {
            if (const QString what = notAFile(file); !what.isEmpty())
                throw DataError(QStringLiteral("%1 is %2, not a file of license records. Nothing was imported; the "
                                               "license table was left as it was.")
                                    .arg(QDir::toNativeSeparators(file), what));
        }
        const std::optional<qint64> listedEn = FccFiles::expectedRecords(m_options.countsFiles, FccFiles::en());
        const std::optional<qint64> listedHd = FccFiles::expectedRecords(m_options.countsFiles, FccFiles::hd());
        if (m_options.countsRequired && (!listedEn || !listedHd))
            throw DataError(QStringLiteral("The downloaded archive's counts file does not list %1 and %2, so a "
                                           "download cut short could not be told. Nothing was imported; the license "
                                           "table was left as it was.")
                                .arg(FccFiles::en(), FccFiles::hd()));
        m_result.countChecked = listedEn && listedHd;
        m_totalLines = listedEn.value_or(-1);
        m_widths = columnWidths(m_full || !QFile::exists(m_target) ? m_options.templateDatabase : m_target);

        // The reading threads; joined on every way out of here.
        std::jthread hd([this] { readHdThread(); });
        std::jthread en([this] { readEnThread(); });

        try {
            prepareTarget();
            {
                const Store::Connection db(
                    m_target, Store::Access::ReadWrite,
                    QStringLiteral("Cannot open the license database %1").arg(m_options.database));
                configure(db);
                m_nameIndex = NameIndex::kindOf(db);
                if (m_full && m_nameIndex == NameIndex::Kind::Folded)
                    buildNamesAside(db);
                // A weekly update keeps readers out of the table it changes.
                Store::Transaction tx(db, refusal(QStringLiteral("BEGIN")),
                                      m_full ? Store::Transaction::Lock::Deferred
                                             : Store::Transaction::Lock::Exclusive);
                setUp(db);
                load(db);
                en.join();
                hd.join();
                rethrow(m_enError);
                rethrow(m_hdError);
                checkCount(FccFiles::en(), m_enCount, listedEn);
                checkCount(FccFiles::hd(), m_hdCount, listedHd);
                checkNotEmpty();
                m_hd.reset();
                m_result.loadMs = clock.elapsed();
                finish(db);
                report(Phase::Saving, 0, 0, true);
                tx.commit(refusal(QStringLiteral("COMMIT")));
                // Any way out before the commit rolls the transaction back.
            }
            removeNamesFile();
            if (m_full)
                putInPlace();
        } catch (...) {
            // Let the reading threads go before they are joined.
            m_stop = true;
            m_queue.abort();
            {
                std::lock_guard lock(m_planMutex);
                m_planChanged.notify_all();
            }
            m_names.reset();
            removeNamesFile();
            if (m_full) {
                std::error_code ignored;
                fs::remove(toPath(m_target), ignored);
            }
            throw;
        }
        m_result.total = m_enCount.records;
        m_result.hdRecords = m_hdCount.records;
        m_result.elapsedMs = clock.elapsed();
        m_result.indexMs = m_result.elapsedMs - m_result.loadMs;
        return m_result;
    }

private:
    void readHdThread()
    {
        try {
            readHd();
        } catch (...) {
            m_hdError = std::current_exception();
        }
        hdFinished();
    }

    void readEnThread()
    {
        try {
            readEn();
        } catch (...) {
            m_enError = std::current_exception();
        }
        m_queue.close();
    }

    static void rethrow(const std::exception_ptr& error)
    {
        if (error)
            std::rethrow_exception(error);
    }

    void report(Phase phase, qint64 done, qint64 total, bool always = false)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!always && phase == m_lastPhase && now - m_lastReport < std::chrono::milliseconds(40))
            return;
        m_lastPhase = phase;
        m_lastReport = now;
        if (m_report)
            m_report(phase, done, total);
    }

    // --- reading -----------------------------------------------------------

    void readHd()
    {
        HdPlan plan;
        {
            std::unique_lock lock(m_planMutex);
            m_planChanged.wait(lock, [this] { return m_plan != HdPlan::Undecided || m_stop; });
            plan = m_plan;
        }
        if (m_stop)
            return;
        const bool onlyKept = plan == HdPlan::Kept;
        // An HD line is a hundred bytes or so: the file size tells about how
        // many licenses to expect.
        std::error_code ec;
        const auto bytes = fs::file_size(toPath(m_hdFile), ec);
        auto table = std::make_unique<HdTable>(onlyKept ? m_kept.size() : ec ? 0 : std::size_t(bytes / 80));
        Uls::LineReader in(toPath(m_hdFile));
        if (!in.ok())
            throw DataError(QStringLiteral("Cannot read %1").arg(m_hdFile));
        in.setMaxLineLength(kLongestLine);
        Uls::Fields fields;
        std::string converted;
        std::string_view line;
        while (in.next(line)) {
            if (line.empty())
                continue;
            ++m_hdCount.records;
            if ((m_hdCount.records & 0xFFF) == 0 && m_stop)
                return;
            fields.split(line, Uls::HdLastKept);
            if (const QString why = hdDamage(fields); !why.isEmpty())
                throw damaged(m_hdFile, in.lines(), why);
            if (onlyKept &&
                (fields.ascii() ? !m_kept.contains(fields[Uls::HdUsi]) : !keptConverted(fields[Uls::HdUsi])))
                continue;
            HdTable::Values values;
            if (fields.ascii()) {
                for (int i = 0; i < kHdColumns; ++i)
                    values[std::size_t(i)] = fields[Uls::HdFirstKept + i];
                if (!table->add(fields[Uls::HdUsi], values))
                    throw tooLong(in.lines());
            } else {
                converted.clear();
                std::array<std::size_t, kHdColumns + 1> at{};
                for (int i = 0; i < kHdColumns; ++i) {
                    at[std::size_t(i)] = converted.size();
                    Uls::appendUtf8(fields[Uls::HdFirstKept + i], converted);
                }
                at[kHdColumns] = converted.size();
                for (std::size_t i = 0; i < std::size_t(kHdColumns); ++i)
                    values[i] = std::string_view(converted).substr(at[i], at[i + 1] - at[i]);
                std::string usi;
                Uls::appendUtf8(fields[Uls::HdUsi], usi);
                if (!table->add(usi, values))
                    throw tooLong(in.lines());
            }
        }
        if (in.overlong())
            throw damaged(m_hdFile, in.lines() + 1, tooLongLine());
        if (in.failed())
            throw DataError(QStringLiteral("Reading %1 failed").arg(m_hdFile));
        m_hdCount.lines = in.lines();
        m_hdCount.newlines = in.newlines();
        table->seal();
        m_hd = std::move(table);
    }

    // Why a record cannot be one of the file's license records; empty when
    // it can. A record is its type, a call sign, and fields that fit their
    // columns: anything else is a damaged file or another kind of file, and
    // stored it would replace good rows with garbage.
    QString enDamage(const Uls::Fields& fields) const
    {
        if (fields[1] != "EN" || fields.count() < 2)
            return QStringLiteral("does not start with the record type EN|");
        if (blank(fields[Uls::EnCallsign]))
            return QStringLiteral("has no call sign");
        for (int n = 1; n <= Uls::EnFieldsKept; ++n) {
            if (const QString why = tooWide(fields, n, std::size_t(n - 1)); !why.isEmpty())
                return why;
        }
        return {};
    }

    QString hdDamage(const Uls::Fields& fields) const
    {
        if (fields[1] != "HD" || fields.count() < 2)
            return QStringLiteral("does not start with the record type HD|");
        if (blank(fields[Uls::HdCallsign]))
            return QStringLiteral("has no call sign");
        for (int i = 0; i < kHdColumns; ++i) {
            if (const QString why = tooWide(fields, Uls::HdFirstKept + i, std::size_t(Uls::EnFieldsKept + i));
                !why.isEmpty())
                return why;
        }
        return {};
    }

    QString tooWide(const Uls::Fields& fields, int field, std::size_t column) const
    {
        const std::size_t chars = characters(fields[field], fields.ascii());
        if (chars <= m_widths[column])
            return {};
        return QStringLiteral("holds %1 characters in its %2 field, more than the %3 its column takes")
            .arg(chars)
            .arg(QLatin1String(kColumns[column]))
            .arg(m_widths[column]);
    }

    static QString tooLongLine() { return QStringLiteral("is longer than %1 characters").arg(kLongestLine); }

    static DataError damaged(const QString& file, std::int64_t line, const QString& why)
    {
        return DataError(QStringLiteral("%1 is damaged: line %2 %3. Nothing was imported; the license table was "
                                        "left as it was.")
                             .arg(QDir::toNativeSeparators(file))
                             .arg(line)
                             .arg(why));
    }

    // A full import starts from an empty table: with no rows to put in, it
    // would leave none. HD.dat without a record beside a filled EN.dat is
    // a file that did not arrive, not licenses without a status.
    void checkNotEmpty() const
    {
        if (m_enCount.records > 0 && m_hdCount.records == 0)
            throw DataError(QStringLiteral("%1 holds no license records, but %2 holds %3. Nothing was imported; the "
                                           "license table was left as it was.")
                                .arg(QDir::toNativeSeparators(m_hdFile), FccFiles::en())
                                .arg(m_enCount.records));
        if (!m_full || m_result.processed > 0)
            return;
        if (m_enCount.records == 0)
            throw DataError(QStringLiteral("%1 holds no license records: a full import would leave the license "
                                           "table empty. Nothing was imported; the license table was left as it was.")
                                .arg(QDir::toNativeSeparators(m_enFile)));
        throw DataError(QStringLiteral("None of the %1 licenses in %2 is in the chosen states (%3): a full import "
                                       "would leave the license table empty. Nothing was imported; the license "
                                       "table was left as it was.")
                            .arg(m_enCount.records)
                            .arg(FccFiles::en(), m_options.states.join(QStringLiteral(", "))));
    }

    bool keptConverted(std::string_view usi) const
    {
        std::string utf8;
        Uls::appendUtf8(usi, utf8);
        return m_kept.contains(utf8);
    }

    void decidePlan(HdPlan plan)
    {
        m_planDecided = true;
        std::lock_guard lock(m_planMutex);
        if (m_plan == HdPlan::Undecided)
            m_plan = plan;
        m_planChanged.notify_all();
    }

    DataError tooLong(std::int64_t line) const
    {
        return DataError(QStringLiteral("Line %1 of %2 holds a field of more than 65535 characters: it is not a "
                                        "license header file.")
                             .arg(line)
                             .arg(m_hdFile));
    }

    void hdFinished()
    {
        std::lock_guard lock(m_hdMutex);
        m_hdDone = true;
        m_hdReady.notify_all();
    }

    bool hdReady()
    {
        std::lock_guard lock(m_hdMutex);
        return m_hdDone;
    }

    void waitForHd()
    {
        std::unique_lock lock(m_hdMutex);
        m_hdReady.wait(lock, [this] { return m_hdDone; });
        lock.unlock();
        rethrow(m_hdError);
        if (!m_hd) // stopped on the way: the import failed elsewhere
            throw DataError(QStringLiteral("%1 was not read to the end").arg(m_hdFile));
    }

    bool keeps(std::string_view state) const
    {
        if (m_states.empty())
            return true;
        for (const std::string& code : m_states) {
            if (state == code)
                return true;
        }
        return false;
    }

    void readEn()
    {
        // Without a counts file the total is estimated from the share of the
        // file read so far: counting the lines first would read it twice.
        std::error_code ec;
        const auto size = std::int64_t(fs::file_size(toPath(m_enFile), ec));
        const bool listed = m_totalLines >= 0;
        const auto total = [&](const Uls::LineReader& r) -> std::int64_t {
            if (listed)
                return m_totalLines;
            if (ec || r.position() <= 0)
                return 0;
            return std::max(r.lines(), std::int64_t(double(r.lines()) * double(size) / double(r.position()) + 0.5));
        };
        Uls::LineReader in(toPath(m_enFile));
        if (!in.ok())
            throw DataError(QStringLiteral("Cannot read %1").arg(m_enFile));
        in.setMaxLineLength(kLongestLine);
        Uls::Fields fields;
        std::unique_ptr<Batch> batch = m_queue.fresh();
        std::string_view line;
        while (in.next(line)) {
            if (line.empty())
                continue;
            ++m_enCount.records;
            if ((m_enCount.records & 0xFFF) == 0 && m_stop)
                return;
            fields.splitEn(line);
            if (const QString why = enDamage(fields); !why.isEmpty())
                throw damaged(m_enFile, in.lines(), why);
            if (fields.repaired())
                ++m_result.repaired;
            if (!keeps(fields[Uls::EnState])) {
                // An update that moved a license out of the chosen states
                // still retires its old row.
                if (!m_full) {
                    LeftOut& out = batch->leftOut.emplace_back();
                    Uls::appendUtf8(fields[Uls::EnUsi], out.usi);
                    Uls::appendUtf8(fields[Uls::EnEntityType], out.entityType);
                    out.line = in.lines();
                }
                continue;
            }
            addRow(*batch, line, fields, in.lines());
            if (!m_planDecided && !m_states.empty())
                m_kept.add(batch->field(batch->rows() - 1, Uls::EnUsi));
            if (batch->rows() >= std::size_t(FccImport::BatchRows)) {
                batch->linesRead = in.lines();
                batch->linesTotal = total(in);
                if (!deliver(std::move(batch), false))
                    return;
                batch = m_queue.fresh();
            }
        }
        if (in.overlong())
            throw damaged(m_enFile, in.lines() + 1, tooLongLine());
        if (in.failed())
            throw DataError(QStringLiteral("Reading %1 failed").arg(m_enFile));
        m_enCount.lines = in.lines();
        m_enCount.newlines = in.newlines();
        batch->linesRead = in.lines();
        batch->linesTotal = in.lines();
        deliver(std::move(batch), true);
    }

    // Joins a batch to its HD records and hands it to the writer. Until
    // HD.dat is read, batches wait here (reading EN.dat goes on meanwhile).
    bool deliver(std::unique_ptr<Batch> batch, bool last)
    {
        if (!m_hdJoinable) {
            if (!last && !m_planDecided) {
                // A state import: EN.dat first, within the memory budget.
                m_waitingBytes += batch->footprint();
                m_waiting.push_back(std::move(batch));
                if (m_waitingBytes > m_options.keptRowsBudget)
                    decidePlan(HdPlan::All);
                return true;
            }
            if (!last && m_waiting.size() < kWaitingBatches && !hdReady()) {
                m_waiting.push_back(std::move(batch));
                return true;
            }
            if (!m_planDecided)
                decidePlan(HdPlan::Kept); // EN.dat is read: the kept licenses are known
            waitForHd();
            m_hdJoinable = true;
            while (!m_waiting.empty()) {
                std::unique_ptr<Batch> w = std::move(m_waiting.front());
                m_waiting.pop_front();
                join(*w);
                if (!m_queue.push(std::move(w)))
                    return false;
            }
        }
        join(*batch);
        return m_queue.push(std::move(batch));
    }

    void join(Batch& batch)
    {
        HdTable::Values hd;
        for (std::size_t r = 0; r < batch.rows(); ++r) {
            if (!m_hd->lookup(batch.field(r, Uls::EnUsi), hd, m_hdCursor)) {
                hd = {};
                ++m_result.withoutHd;
            }
            for (const std::string_view v : hd) {
                const std::size_t at = batch.bytes.size();
                batch.bytes.append(v);
                batch.hdFields.push_back(Span{std::uint32_t(at), std::uint32_t(v.size())});
            }
        }
    }

    static void addRow(Batch& batch, std::string_view line, const Uls::Fields& fields, std::int64_t lineNo)
    {
        if (fields.ascii()) {
            // Every field lies within the line: keep the line once.
            const std::size_t base = batch.bytes.size();
            batch.bytes.append(line);
            for (int n = 1; n <= Uls::EnFieldsKept; ++n) {
                const std::string_view f = fields[n];
                const std::size_t at = f.empty() ? base : base + std::size_t(f.data() - line.data());
                batch.fields.push_back(Span{std::uint32_t(at), std::uint32_t(f.size())});
            }
        } else {
            for (int n = 1; n <= Uls::EnFieldsKept; ++n) {
                const std::size_t at = batch.bytes.size();
                Uls::appendUtf8(fields[n], batch.bytes);
                batch.fields.push_back(Span{std::uint32_t(at), std::uint32_t(batch.bytes.size() - at)});
            }
        }
        batch.lines.push_back(lineNo);
    }

    // --- writing -----------------------------------------------------------

    void prepareTarget()
    {
        if (!m_full) {
            if (!QFile::exists(m_target))
                copyTemplate(m_target);
            return;
        }
        // What a run that was killed may have left.
        std::error_code ec;
        fs::remove(toPath(m_target), ec);
        copyTemplate(m_target);
    }

    void copyTemplate(const QString& to)
    {
        std::error_code ec;
        fs::copy_file(toPath(m_options.templateDatabase), toPath(to), fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw DataError(QStringLiteral("Cannot copy the empty license database %1 to %2: %3")
                                .arg(m_options.templateDatabase, to, QString::fromLocal8Bit(ec.message())));
        // The data folder's files are their owner's alone.
        fs::permissions(toPath(to), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    }

    // The context of a statement the license database refuses.
    QString refusal(const QString& sql) const
    {
        return QStringLiteral("The license database %1 refused \"%2\"").arg(m_options.database, sql);
    }

    void exec(const Store::Connection& db, const QString& sql) const { db.exec(sql, refusal(sql)); }

    Rows query(const Store::Connection& db, const QString& sql) const
    {
        return textRows(Store::Statement(db, sql, refusal(sql)));
    }

    void configure(const Store::Connection& db) const
    {
        if (m_full) {
            // A file nobody else knows yet: no journal, and one flush to disk
            // when it is complete, before it takes the old one's place.
            exec(db, QStringLiteral("PRAGMA journal_mode = OFF"));
            exec(db, QStringLiteral("PRAGMA synchronous = FULL"));
            // The name index's file, attached later, stays open to its builder.
            exec(db, QStringLiteral("PRAGMA main.locking_mode = EXCLUSIVE"));
        } else {
            // The table in use: a rollback journal, so a failure or a kill
            // leaves it as it was.
            exec(db, QStringLiteral("PRAGMA journal_mode = DELETE"));
            exec(db, QStringLiteral("PRAGMA synchronous = FULL"));
        }
        exec(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
        exec(db, QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB));
        // The license data is public: pages freed (the name index's merged
        // pieces, a weekly update's retired rows) need not be overwritten
        // on disk as well, which would cost as much as writing them.
        exec(db, QStringLiteral("PRAGMA secure_delete = FAST"));
    }

    // Inside the transaction, so that a failure puts back what goes here.
    void setUp(const Store::Connection& db)
    {
        // Filling the name index row by row through its triggers is several
        // times slower than rebuilding it once at the end (full import) or
        // changing the rows of the update in one statement each (weekly), so
        // they are set aside and made again from their own text.
        m_triggers = query(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                              "tbl_name = 'EN' COLLATE NOCASE AND sql LIKE '%en_fts%'"));
        for (const auto& t : m_triggers)
            exec(db, QStringLiteral("DROP TRIGGER ") + Store::quoted(t[0]));
        if (!m_full && m_nameIndex == NameIndex::Kind::CaseBlind)
            upgradeNameIndex(db);
        if (m_full) {
            // An index is built faster from the whole table than row by row.
            m_indexes = query(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                                 "tbl_name = 'EN' COLLATE NOCASE AND sql IS NOT NULL"));
            for (const auto& i : m_indexes)
                exec(db, QStringLiteral("DROP INDEX ") + Store::quoted(i[0]));
        } else {
            // A license database made before the index existed gets it once.
            exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS en_sysid ON EN (sysid)"));
            const Rows last = query(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM EN"));
            m_lastOldRow = last.empty() ? 0 : last[0][0].toLongLong();
            // Every record of the update, stored or left out by the state
            // filter, with the row it became.
            exec(db, QStringLiteral("CREATE TEMP TABLE fcc_update (usi TEXT, entity_type TEXT, line INTEGER, "
                                    "row INTEGER, PRIMARY KEY (usi, entity_type, line)) WITHOUT ROWID"));
        }
    }

    void load(const Store::Connection& db)
    {
        QStringList names, marks;
        for (const char* c : kColumns) {
            names << QString::fromLatin1(c);
            marks << QStringLiteral("?");
        }
        const QString insertSql = QStringLiteral("INSERT INTO EN (%1) VALUES (%2)")
                                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        Store::Statement insert(db, insertSql, refusal(insertSql), Store::Statement::Use::Many);
        std::optional<Store::Statement> updated;
        if (!m_full)
            updated.emplace(db,
                            QStringLiteral("INSERT INTO temp.fcc_update (usi, entity_type, line, row) "
                                           "VALUES (?, ?, ?, ?)"),
                            QStringLiteral("Noting an updated license failed"), Store::Statement::Use::Many);
        const auto note = [&](std::string_view usi, std::string_view entityType, std::int64_t line, qint64 row) {
            updated->bindText(1, usi);
            updated->bindText(2, entityType);
            updated->bind(3, qint64(line));
            if (row > 0)
                updated->bind(4, row);
            else
                updated->bindNull(4);
            updated->exec();
        };

        report(Phase::ReadingHeaders, 0, 0, true);
        QString why;
        std::array<std::string_view, kColumns.size()> values;
        while (std::unique_ptr<Batch> batch = m_queue.pop()) {
            for (std::size_t r = 0; r < batch->rows(); ++r) {
                for (int n = 1; n <= Uls::EnFieldsKept; ++n)
                    values[std::size_t(n - 1)] = batch->field(r, n);
                for (int i = 0; i < kHdColumns; ++i)
                    values[std::size_t(Uls::EnFieldsKept + i)] = batch->hdField(r, i);
                insert.bindTexts(1, values.data(), values.size());
                if (!insert.tryExec(why))
                    throw DataError(QStringLiteral("Line %1 of %2 could not be stored: %3. The license table was "
                                                   "left as it was.")
                                        .arg(batch->lines[r])
                                        .arg(FccFiles::en(), why));
                ++m_result.processed;
                const qint64 rowid = db.lastInsertId();
                if (m_names && !m_names->add(rowid, batch->field(r, Uls::EnName))) {
                    m_names->finish(); // throws why it stopped
                    throw DataError(QStringLiteral("The name index was not built"));
                }
                if (updated)
                    note(batch->field(r, Uls::EnUsi), batch->field(r, Uls::EnEntityType), batch->lines[r], rowid);
            }
            if (updated) {
                for (const LeftOut& out : batch->leftOut)
                    note(out.usi, out.entityType, out.line, 0);
            }
            report(Phase::Loading, batch->linesRead, batch->linesTotal);
            m_queue.recycle(std::move(batch));
        }
        rethrow(m_enError);
        report(Phase::Loading, m_enCount.lines, m_enCount.lines, true);
    }

    void checkCount(const QString& file, const FileCount& read, const std::optional<qint64>& listed) const
    {
        if (!listed || sameCount(read, *listed))
            return;
        const QString which = m_options.countsFiles.size() > 1
                                  ? QStringLiteral("the counts files of the daily archives list %1 together")
                                  : QStringLiteral("the archive's counts file lists %1");
        throw DataError(QStringLiteral("%1 holds %2 records, but %3. The download looks incomplete; the license "
                                       "table was left as it was.")
                            .arg(file)
                            .arg(read.lines)
                            .arg(which.arg(*listed)));
    }

    void finish(const Store::Connection& db)
    {
        const bool hasNameIndex = m_nameIndex != NameIndex::Kind::None;
        const QString names = NameIndex::source(m_nameIndex);
        if (!m_full) {
            // The files hold the whole current record of every license they
            // name: its older rows go, and of two records of one license and
            // role in this update the later one stays.
            report(Phase::Replacing, 0, 0, true);
            const bool changeNames = hasNameIndex && !m_rebuildNames;
            if (changeNames)
                NameIndex::beginUpdate(db);
            exec(db, QStringLiteral("CREATE TEMP TABLE fcc_retired (row INTEGER PRIMARY KEY)"));
            Store::Statement old(db,
                                 QStringLiteral("INSERT INTO temp.fcc_retired SELECT rowid FROM EN WHERE rowid <= ? "
                                                "AND sysid IN (SELECT usi FROM temp.fcc_update)"),
                                 QStringLiteral("Finding the older rows of updated licenses failed"));
            old.bind(1, m_lastOldRow);
            old.exec();
            m_result.replaced = db.changes();
            // The name index of a weekly update changes by the rows it
            // touches, not by the whole table: the retired rows leave it
            // while their names are still there to say what to remove.
            if (changeNames)
                exec(db, QStringLiteral("INSERT INTO en_fts (en_fts, rowid, name) SELECT 'delete', rowid, name FROM %1 "
                                        "WHERE rowid IN (SELECT row FROM temp.fcc_retired)")
                             .arg(names));
            exec(db, QStringLiteral("DELETE FROM EN WHERE rowid IN (SELECT row FROM temp.fcc_retired)"));
            // A later record of the same license and role, also one the
            // state filter left out, supersedes a row of this update. Rows of
            // this update are not in the name index yet.
            exec(db, QStringLiteral("DELETE FROM EN WHERE rowid IN (SELECT u.row FROM temp.fcc_update u WHERE u.row "
                                    "IS NOT NULL AND EXISTS (SELECT 1 FROM temp.fcc_update v WHERE v.usi = u.usi AND "
                                    "v.entity_type = u.entity_type AND v.line > u.line))"));
            exec(db, QStringLiteral("DROP TABLE temp.fcc_update"));
            exec(db, QStringLiteral("DROP TABLE temp.fcc_retired"));
            if (m_rebuildNames) {
                report(Phase::NameIndex, 0, 0, true);
                rebuildNameIndex(db);
            } else if (changeNames) {
                report(Phase::NameIndex, 0, 0, true);
                Store::Statement added(db,
                                       QStringLiteral("INSERT INTO en_fts (rowid, name) SELECT rowid, name FROM %1 "
                                                      "WHERE rowid > ?")
                                           .arg(names),
                                       QStringLiteral("Adding the updated licenses to the name index failed"));
                added.bind(1, m_lastOldRow);
                added.exec();
                NameIndex::endUpdate(db, m_result.replaced + m_result.processed);
            }
        } else {
            report(Phase::CallsignIndex, 0, 0, true);
            for (const auto& i : m_indexes)
                exec(db, i[1]);
            if (m_names) {
                // Built beside the rows while they were stored.
                report(Phase::NameIndex, 0, 0, true);
                m_names->finish();
                m_names.reset();
                NameIndex::Builder::copyInto(db, kNamesSchema);
            } else if (hasNameIndex) {
                report(Phase::NameIndex, 0, 0, true);
                rebuildNameIndex(db);
            }
        }
        for (const auto& t : m_triggers)
            exec(db, t[1]);
    }

    // Makes the name index again from the whole table.
    void rebuildNameIndex(const Store::Connection& db)
    {
        // The index collects terms in memory and writes them out as a
        // segment each time the buffer is full; segments are then merged. A
        // larger buffer for the rebuild halves its work on a national table.
        // The setting is one SQLite may not know: then the rebuild runs with
        // its default. Afterwards the default is back, for the single rows
        // the triggers add.
        const bool tuned = db.tryExec(
            QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)").arg(kNameIndexBuffer));
        exec(db, QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('rebuild')"));
        exec(db, QStringLiteral("INSERT INTO en_fts(en_fts) VALUES ('optimize')"));
        if (m_nameIndex == NameIndex::Kind::Folded)
            NameIndex::setMerging(db);
        if (tuned)
            exec(db, QStringLiteral("INSERT INTO en_fts(en_fts, rank) VALUES ('hashsize', %1)")
                         .arg(kNameIndexDefaultBuffer));
    }

    // A license database of an earlier version gets the folded name index
    // of the template once, in place of its case-blind one.
    void upgradeNameIndex(const Store::Connection& db)
    {
        const Store::Connection tpl(
            m_options.templateDatabase, Store::Access::ReadOnly,
            QStringLiteral("Cannot open the empty license database %1").arg(m_options.templateDatabase));
        if (NameIndex::kindOf(tpl) != NameIndex::Kind::Folded)
            return;
        const Rows made = textRows(Store::Statement(
            tpl,
            QStringLiteral("SELECT type, sql FROM sqlite_master WHERE (type = 'view' AND name = 'en_names') OR "
                           "(type = 'table' AND name = 'en_fts') OR (type = 'trigger' AND tbl_name = 'EN' COLLATE "
                           "NOCASE AND sql LIKE '%en_fts%') ORDER BY type = 'trigger', type = 'table'"),
            refusal(QStringLiteral("SELECT sql FROM sqlite_master"))));
        exec(db, QStringLiteral("DROP TABLE en_fts"));
        m_triggers.clear();
        for (const auto& row : made) {
            if (row[0] == QLatin1String("trigger"))
                m_triggers.push_back({QString(), row[1]});
            else
                exec(db, row[1]);
        }
        m_nameIndex = NameIndex::Kind::Folded;
        m_rebuildNames = true;
    }

    // A full import with a folded name index builds it in a file beside the
    // new database, attached to it so that it can be copied in at the end.
    void buildNamesAside(const Store::Connection& db)
    {
        m_namesFile = m_target + QStringLiteral(".names");
        std::error_code ignored;
        fs::remove(toPath(m_namesFile), ignored);
        copyTemplate(m_namesFile);
        Store::Statement attach(db, QStringLiteral("ATTACH DATABASE ? AS %1").arg(kNamesSchema),
                                refusal(QStringLiteral("ATTACH DATABASE")));
        attach.bind(1, m_namesFile);
        attach.exec();
        m_names = std::make_unique<NameIndex::Builder>(m_namesFile);
    }

    void removeNamesFile()
    {
        if (m_namesFile.isEmpty())
            return;
        std::error_code ignored;
        fs::remove(toPath(m_namesFile), ignored);
    }

    // The new database takes the old one's place in one rename, so there is
    // always one whole database under its name.
    void putInPlace()
    {
        const fs::path target = toPath(m_options.database);
        if (fs::exists(target)) {
            // A rollback journal left by an update that was killed belongs to
            // the old file: opening the old file once undoes it, and the
            // journal must not outlive that file, or it would be played into
            // the new one.
            // A file SQLite cannot open or read has no journal it would play.
            try {
                const Store::Connection old(m_options.database, Store::Access::ReadWrite, m_options.database);
                old.tryExec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            } catch (const DataError&) {
            }
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                std::error_code ignored;
                fs::remove(toPath(m_options.database + QLatin1String(suffix)), ignored);
            }
        }
        std::error_code ec;
        fs::rename(toPath(m_target), target, ec);
        if (ec)
            throw DataError(QStringLiteral("Cannot put the new license database in place of %1: %2")
                                .arg(m_options.database, QString::fromLocal8Bit(ec.message())));
    }

    const FccImportOptions& m_options;
    Report m_report;
    std::vector<std::string> m_states;
    bool m_full = false;
    QString m_enFile;
    QString m_hdFile;
    QString m_target;

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_totalLines{-1};
    BatchQueue m_queue;
    std::exception_ptr m_enError;
    std::exception_ptr m_hdError;
    FileCount m_enCount;
    FileCount m_hdCount;

    std::mutex m_hdMutex;
    std::condition_variable m_hdReady;
    bool m_hdDone = false;
    std::unique_ptr<HdTable> m_hd;

    // Which HD records to keep. A national import keeps them all, read while
    // EN.dat is read. A state import reads EN.dat first and then keeps only
    // the HD records of the licenses it keeps: much less to read into memory
    // than the whole country. When the kept rows outgrow their memory budget
    // on the way (many or populous states), it falls back to keeping all.
    std::mutex m_planMutex;
    std::condition_variable m_planChanged;
    HdPlan m_plan = HdPlan::All;
    UsiSet m_kept; // written by the EN thread until the plan is decided
    // The EN thread's own.
    std::deque<std::unique_ptr<Batch>> m_waiting;
    std::size_t m_waitingBytes = 0;
    bool m_planDecided = false;
    bool m_hdJoinable = false;
    std::size_t m_hdCursor = 0;

    Widths m_widths{};
    Rows m_triggers;
    Rows m_indexes;
    NameIndex::Kind m_nameIndex = NameIndex::Kind::None;
    // A full import's name index, built aside while the rows are stored.
    std::unique_ptr<NameIndex::Builder> m_names;
    QString m_namesFile;
    // Weekly: the index is made again from the table rather than changed.
    bool m_rebuildNames = false;
    qint64 m_lastOldRow = 0;
    FccImportResult m_result;

    Phase m_lastPhase = Phase::ReadingHeaders;
    std::chrono::steady_clock::time_point m_lastReport;
};

} // namespace

FccImport::FccImport(FccImportOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

FccImport::~FccImport() = default;

QString FccImport::phaseText(Phase phase)
{
    switch (phase) {
    case Phase::ReadingHeaders:
        return QStringLiteral("Reading license headers");
    case Phase::Loading:
        return QStringLiteral("Loading licenses");
    case Phase::Replacing:
        return QStringLiteral("Replacing updated licenses");
    case Phase::CallsignIndex:
        return QStringLiteral("Building the call sign index");
    case Phase::NameIndex:
        return QStringLiteral("Building the name index");
    case Phase::Saving:
        return QStringLiteral("Saving the license database");
    }
    return QString();
}

FccImportResult FccImport::run()
{
    const bool withEvents = QCoreApplication::instance() != nullptr;
    Report report = [this, withEvents](Phase phase, qint64 done, qint64 total) {
        if (withEvents)
            QMetaObject::invokeMethod(
                this, [this, phase, done, total] { Q_EMIT progress(phase, done, total); }, Qt::QueuedConnection);
        else
            Q_EMIT progress(phase, done, total);
    };
    ImportJob job(m_options, report);
    if (!withEvents)
        return job.execute();

    FccImportResult result;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = job.execute();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Hand over the progress still queued, so listeners end on the last step.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (error)
        std::rethrow_exception(error);
    return result;
}
