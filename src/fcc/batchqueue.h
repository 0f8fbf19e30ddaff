#pragma once

#include "fcc/ulsreader.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// EN rows on their way from the FCC import's reading thread to its writing
// one.
namespace Uls {

// The columns of the license table that a row of a batch fills, in order:
// EN fields 1 to 23, HD fields 6 to 9, then AM field 6 (empty but for
// amateur licenses).
inline constexpr std::array<const char*, EnFieldsKept + HdFieldsKept + AmFieldsKept> RowColumns = {
    "dbtype", "sysid",  "uls",   "ebf",    "callsign", "entity_type", "licenseid", "name",  "first", "mi",
    "last",   "suffix", "phone", "fax",    "email",    "address",     "city",      "state", "zip",   "po",
    "attn",   "sgin",   "frn",   "status", "code",     "issued",      "expires",   "class"};
// Where the HD and AM fields begin among those columns.
inline constexpr std::size_t HdColumn = EnFieldsKept;
inline constexpr std::size_t AmColumn = EnFieldsKept + HdFieldsKept;
// No ULS record comes near this many bytes: a longer line, or field, is
// damage (or a file that is not a record file at all), and is not read into
// memory. A column without a declared width takes fields up to this long.
inline constexpr std::size_t LongestLine = 65536;
// The characters each of those columns takes.
using Widths = std::array<std::size_t, RowColumns.size()>;

struct Span
{
    std::uint32_t offset;
    std::uint32_t length;
};

// An EN record of a weekly update that the state filter left out: it still
// retires the earlier rows of its license.
struct LeftOut
{
    std::string usi;
    std::string entityType;
    std::int64_t line;
};

// Rows of EN.dat, their fields side by side in one buffer.
struct Batch
{
    std::string bytes;               // the rows' field texts, UTF-8
    std::vector<Span> fields;        // EnFieldsKept per row
    std::vector<Span> hdFields;      // HdFieldsKept per row, once joined
    std::vector<Span> amFields;      // AmFieldsKept per row, once joined
    std::vector<std::int64_t> lines; // the line of EN.dat of each row
    std::vector<LeftOut> leftOut;    // weekly: records the state filter left out
    std::int64_t linesRead = 0;      // EN.dat lines read up to the end of this batch
    std::int64_t linesTotal = 0;     // EN.dat's lines, as far as known by then

    std::size_t rows() const { return lines.size(); }
    // Memory held, about.
    std::size_t footprint() const
    {
        return bytes.capacity() + (fields.capacity() + hdFields.capacity() + amFields.capacity()) * sizeof(Span) +
               lines.capacity() * sizeof(std::int64_t) + leftOut.capacity() * sizeof(LeftOut);
    }
    // Field n (from 1) of a row.
    std::string_view field(std::size_t row, int n) const
    {
        const Span& s = fields[row * EnFieldsKept + std::size_t(n - 1)];
        return std::string_view(bytes.data() + s.offset, s.length);
    }
    // Kept HD field i (from 0) of a row.
    std::string_view hdField(std::size_t row, int i) const
    {
        const Span& s = hdFields[row * HdFieldsKept + std::size_t(i)];
        return std::string_view(bytes.data() + s.offset, s.length);
    }
    // Kept AM field i (from 0) of a row.
    std::string_view amField(std::size_t row, int i) const
    {
        const Span& s = amFields[row * AmFieldsKept + std::size_t(i)];
        return std::string_view(bytes.data() + s.offset, s.length);
    }
    void clear();
};

// Batches handed from one reading thread to one writing thread, in order,
// with batches that were written given back for filling again. Either side
// may give the import up (abort), which wakes the other wherever it waits.
class BatchQueue
{
public:
    // Batches waiting at most: enough to ride over a slow moment of either
    // side, small beside the memory limit.
    static constexpr std::size_t DefaultCapacity = 8;

    explicit BatchQueue(std::size_t capacity = DefaultCapacity) : m_capacity(capacity) {}

    // A batch to fill: an empty recycled one when there is one.
    std::unique_ptr<Batch> fresh();
    // Waits while the queue is full; false when the import was given up.
    bool push(std::unique_ptr<Batch> batch);
    // Waits for a batch; null once the reader has closed the queue and
    // everything is taken, or when the import was given up.
    std::unique_ptr<Batch> pop();
    // A batch written, to be filled again.
    void recycle(std::unique_ptr<Batch> batch);
    // The reader has no more batches.
    void close();
    // The import is given up: batches waiting are dropped, and nobody waits
    // any more.
    void abort();
    // Threads waiting in push() or pop() now (for tests of the waking).
    int waiting() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_full;
    std::vector<std::unique_ptr<Batch>> m_free;
    bool m_closed = false;
    bool m_aborted = false;
    int m_waiting = 0;
};

} // namespace Uls
