#include "fcc/fccreader.h"

#include "data/radioservice.h"
#include "fcc/fccfiles.h"
#include "fcc/fccimport.h"
#include "store/dataerror.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

namespace {

namespace fs = std::filesystem;
using FccFiles::fsPath;
using Uls::Batch;
using Uls::HdTable;
using Uls::LeftOut;
using Uls::Span;

// Batches read from EN.dat ahead while HD.dat is still being read.
constexpr std::size_t kWaitingBatches = 32;

// No ULS record comes near this; a longer line, or field, is damage (or a
// file that is not a record file at all), and is not read into memory.
constexpr std::size_t kLongestLine = Uls::LongestLine;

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
    const fs::file_status st = fs::status(fsPath(file), ec);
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

QString tooLongLine()
{
    return QStringLiteral("is longer than %1 characters").arg(kLongestLine);
}

DataError damaged(const QString& file, std::int64_t line, const QString& why)
{
    return DataError(QStringLiteral("%1 is damaged: line %2 %3. Nothing was imported; the license table was "
                                    "left as it was.")
                         .arg(QDir::toNativeSeparators(file))
                         .arg(line)
                         .arg(why));
}

void rethrow(const std::exception_ptr& error)
{
    if (error)
        std::rethrow_exception(error);
}

void addRow(Batch& batch, std::string_view line, const Uls::Fields& fields, std::int64_t lineNo)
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

} // namespace

FccReader::FccReader(Settings settings, Uls::BatchQueue& queue) : m_settings(std::move(settings)), m_queue(queue)
{
    for (const QString& code : m_settings.states)
        m_states.push_back(code.toStdString());
    m_plan = m_states.empty() ? HdPlan::All : HdPlan::Undecided;
    m_planDecided = m_states.empty();
    m_hd.file = m_settings.hdFile;
    m_am.file = m_settings.amFile;
    m_withAm = !m_settings.amFile.isEmpty();
}

FccReader::~FccReader()
{
    if (m_hdThread.joinable() || m_amThread.joinable() || m_enThread.joinable())
        stop();
}

void FccReader::refuseOtherThanFiles(const QStringList& files)
{
    for (const QString& file : files) {
        if (const QString what = notAFile(file); !what.isEmpty())
            throw DataError(QStringLiteral("%1 is %2, not a file of license records. Nothing was imported; the "
                                           "license table was left as it was.")
                                .arg(QDir::toNativeSeparators(file), what));
    }
}

namespace {

constexpr std::size_t kHdColumn = Uls::HdColumn;
constexpr std::size_t kAmColumn = Uls::AmColumn;

} // namespace

void FccReader::start()
{
    m_sidesRunning = m_withAm ? 2 : 1;
    m_hdThread = std::jthread([this] {
        readSideThread(m_hd, Layout{"HD", Uls::HdUsi, Uls::HdCallsign, Uls::HdFirstKept, kHdColumn});
    });
    if (m_withAm)
        m_amThread = std::jthread([this] {
            readSideThread(m_am, Layout{"AM", Uls::AmUsi, Uls::AmCallsign, Uls::AmFirstKept, kAmColumn});
        });
    m_enThread = std::jthread([this] { readEnThread(); });
}

void FccReader::finish()
{
    if (m_enThread.joinable())
        m_enThread.join();
    // EN.dat may have failed before the other threads were told which
    // records to keep: they would wait for that for good.
    if (m_enError)
        stop();
    for (std::jthread* t : {&m_hdThread, &m_amThread}) {
        if (t->joinable())
            t->join();
    }
    rethrow(m_enError);
    rethrow(m_hd.error);
    rethrow(m_am.error);
    m_hd.table.reset();
    m_am.table.reset();
}

void FccReader::stop()
{
    m_stop = true;
    m_queue.abort();
    std::lock_guard lock(m_planMutex);
    m_planChanged.notify_all();
}

template <class Table> void FccReader::readSideThread(Side<Table>& side, const Layout& layout)
{
    try {
        readSide(side, layout);
    } catch (...) {
        side.error = std::current_exception();
    }
    sideFinished();
}

void FccReader::readEnThread()
{
    try {
        readEn();
    } catch (...) {
        m_enError = std::current_exception();
    }
    m_queue.close();
}

template <class Table> void FccReader::readSide(Side<Table>& side, const Layout& layout)
{
    constexpr int kept = int(std::tuple_size_v<typename Table::Values>);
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
    const auto bytes = fs::file_size(fsPath(side.file), ec);
    auto table = std::make_unique<Table>(onlyKept ? m_kept.size() : ec ? 0 : std::size_t(bytes / 80));
    Uls::LineReader in(fsPath(side.file));
    if (!in.ok())
        throw DataError(QStringLiteral("Cannot read %1").arg(side.file));
    in.setMaxLineLength(kLongestLine);
    const bool checkService = layout.firstColumn == kHdColumn;
    Uls::Fields fields;
    std::string converted;
    std::string_view line;
    while (in.next(line)) {
        if (line.empty())
            continue;
        ++side.count.records;
        if ((side.count.records & 0xFFF) == 0 && m_stop)
            return;
        fields.split(line, layout.firstKept + kept - 1);
        if (const QString why = sideDamage(fields, layout, kept); !why.isEmpty())
            throw damaged(side.file, in.lines(), why);
        if (checkService &&
            RadioServices::isAmateurCode(fields[Uls::HdCode]) != (m_settings.service == RadioService::Amateur))
            throw serviceMismatch(side.file, in.lines(), fields[Uls::HdCode]);
        const std::string_view usi = fields[layout.usiField];
        if (onlyKept && (fields.ascii() ? !m_kept.contains(usi) : !keptConverted(usi)))
            continue;
        typename Table::Values values;
        if (fields.ascii()) {
            for (int i = 0; i < kept; ++i)
                values[std::size_t(i)] = fields[layout.firstKept + i];
            if (!table->add(usi, values))
                throw tooLong(side.file, in.lines());
        } else {
            converted.clear();
            std::array<std::size_t, kept + 1> at{};
            for (int i = 0; i < kept; ++i) {
                at[std::size_t(i)] = converted.size();
                Uls::appendUtf8(fields[layout.firstKept + i], converted);
            }
            at[kept] = converted.size();
            for (std::size_t i = 0; i < std::size_t(kept); ++i)
                values[i] = std::string_view(converted).substr(at[i], at[i + 1] - at[i]);
            std::string utf8;
            Uls::appendUtf8(usi, utf8);
            if (!table->add(utf8, values))
                throw tooLong(side.file, in.lines());
        }
    }
    if (in.overlong())
        throw damaged(side.file, in.lines() + 1, tooLongLine());
    if (in.failed())
        throw DataError(QStringLiteral("Reading %1 failed").arg(side.file));
    side.count.lines = in.lines();
    side.count.newlines = in.newlines();
    table->seal();
    side.table = std::move(table);
}

// Why a record cannot be one of the file's license records; empty when it
// can. A record is its type, a call sign, and fields that fit their columns:
// anything else is a damaged file or another kind of file, and stored it
// would replace good rows with garbage.
QString FccReader::enDamage(const Uls::Fields& fields) const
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

QString FccReader::sideDamage(const Uls::Fields& fields, const Layout& layout, int kept) const
{
    if (fields[1] != layout.type || fields.count() < 2)
        return QStringLiteral("does not start with the record type %1|").arg(QLatin1String(layout.type));
    if (blank(fields[layout.callsignField]))
        return QStringLiteral("has no call sign");
    for (int i = 0; i < kept; ++i) {
        if (const QString why = tooWide(fields, layout.firstKept + i, layout.firstColumn + std::size_t(i));
            !why.isEmpty())
            return why;
    }
    return {};
}

// The license table tells the services apart by the code: GMRS files hold
// no amateur license, amateur files nothing else.
DataError FccReader::serviceMismatch(const QString& file, std::int64_t line, std::string_view code) const
{
    const QString service =
        m_settings.service == RadioService::Amateur ? QStringLiteral("amateur") : QStringLiteral("GMRS");
    std::string utf8;
    Uls::appendUtf8(code, utf8);
    return DataError(QStringLiteral("%1 is not a file of %2 licenses: line %3 has the radio service code \"%4\". "
                                    "Nothing was imported; the license table was left as it was.")
                         .arg(QDir::toNativeSeparators(file), service)
                         .arg(line)
                         .arg(QString::fromStdString(utf8)));
}

QString FccReader::tooWide(const Uls::Fields& fields, int field, std::size_t column) const
{
    const std::size_t chars = characters(fields[field], fields.ascii());
    if (chars <= m_settings.widths[column])
        return {};
    return QStringLiteral("holds %1 characters in its %2 field, more than the %3 its column takes")
        .arg(chars)
        .arg(QLatin1String(Uls::RowColumns[column]))
        .arg(m_settings.widths[column]);
}

DataError FccReader::tooLong(const QString& file, std::int64_t line) const
{
    return DataError(QStringLiteral("Line %1 of %2 holds a field of more than 65535 characters: it is not a "
                                    "license header file.")
                         .arg(line)
                         .arg(file));
}

bool FccReader::keptConverted(std::string_view usi) const
{
    std::string utf8;
    Uls::appendUtf8(usi, utf8);
    return m_kept.contains(utf8);
}

void FccReader::decidePlan(HdPlan plan)
{
    m_planDecided = true;
    std::lock_guard lock(m_planMutex);
    if (m_plan == HdPlan::Undecided)
        m_plan = plan;
    m_planChanged.notify_all();
}

void FccReader::sideFinished()
{
    std::lock_guard lock(m_sideMutex);
    --m_sidesRunning;
    m_sideReady.notify_all();
}

bool FccReader::sidesReady()
{
    std::lock_guard lock(m_sideMutex);
    return m_sidesRunning == 0;
}

void FccReader::waitForSides()
{
    std::unique_lock lock(m_sideMutex);
    m_sideReady.wait(lock, [this] { return m_sidesRunning == 0; });
    lock.unlock();
    rethrow(m_hd.error);
    rethrow(m_am.error);
    // Stopped on the way: the import failed elsewhere.
    if (!m_hd.table)
        throw DataError(QStringLiteral("%1 was not read to the end").arg(m_hd.file));
    if (m_withAm && !m_am.table)
        throw DataError(QStringLiteral("%1 was not read to the end").arg(m_am.file));
}

bool FccReader::keeps(std::string_view state) const
{
    if (m_states.empty())
        return true;
    for (const std::string& code : m_states) {
        if (state == code)
            return true;
    }
    return false;
}

void FccReader::readEn()
{
    // Without a counts file the total is estimated from the share of the
    // file read so far: counting the lines first would read it twice.
    std::error_code ec;
    const auto size = std::int64_t(fs::file_size(fsPath(m_settings.enFile), ec));
    const bool listed = m_settings.listedLines >= 0;
    const auto total = [&](const Uls::LineReader& r) -> std::int64_t {
        if (listed)
            return m_settings.listedLines;
        if (ec || r.position() <= 0)
            return 0;
        return std::max(r.lines(), std::int64_t(double(r.lines()) * double(size) / double(r.position()) + 0.5));
    };
    Uls::LineReader in(fsPath(m_settings.enFile));
    if (!in.ok())
        throw DataError(QStringLiteral("Cannot read %1").arg(m_settings.enFile));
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
            throw damaged(m_settings.enFile, in.lines(), why);
        if (fields.repaired())
            ++m_repaired;
        if (!keeps(fields[Uls::EnState])) {
            // An update that moved a license out of the chosen states
            // still retires its old row.
            if (!m_settings.full) {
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
        throw damaged(m_settings.enFile, in.lines() + 1, tooLongLine());
    if (in.failed())
        throw DataError(QStringLiteral("Reading %1 failed").arg(m_settings.enFile));
    m_enCount.lines = in.lines();
    m_enCount.newlines = in.newlines();
    batch->linesRead = in.lines();
    batch->linesTotal = in.lines();
    deliver(std::move(batch), true);
}

// Joins a batch to its HD records and hands it to the writer. Until HD.dat
// is read, batches wait here (reading EN.dat goes on meanwhile).
bool FccReader::deliver(std::unique_ptr<Batch> batch, bool last)
{
    if (!m_hdJoinable) {
        if (!last && !m_planDecided) {
            // A state import: EN.dat first, within the memory budget.
            m_waitingBytes += batch->footprint();
            m_waiting.push_back(std::move(batch));
            if (m_waitingBytes > m_settings.keptRowsBudget)
                decidePlan(HdPlan::All);
            return true;
        }
        if (!last && m_waiting.size() < kWaitingBatches && !sidesReady()) {
            m_waiting.push_back(std::move(batch));
            return true;
        }
        if (!m_planDecided)
            decidePlan(HdPlan::Kept); // EN.dat is read: the kept licenses are known
        waitForSides();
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

void FccReader::join(Batch& batch)
{
    HdTable::Values hd;
    Uls::AmTable::Values am;
    const auto keep = [&batch](std::string_view v, std::vector<Span>& into) {
        const std::size_t at = batch.bytes.size();
        batch.bytes.append(v);
        into.push_back(Span{std::uint32_t(at), std::uint32_t(v.size())});
    };
    for (std::size_t r = 0; r < batch.rows(); ++r) {
        // Both looked up before the batch's bytes grow: the identifier
        // points into them.
        const std::string_view usi = batch.field(r, Uls::EnUsi);
        if (!m_hd.table->lookup(usi, hd, m_hd.cursor)) {
            hd = {};
            ++m_withoutHd;
        }
        if (!m_am.table || !m_am.table->lookup(usi, am, m_am.cursor))
            am = {};
        for (const std::string_view v : hd)
            keep(v, batch.hdFields);
        for (const std::string_view v : am)
            keep(v, batch.amFields);
    }
}
