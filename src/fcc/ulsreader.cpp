#include "fcc/ulsreader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Uls {

namespace {

// What an EN field may hold, from the FCC's definition of the record.
enum class Kind : std::uint8_t {
    Any,    // system-made values before the free text: never joined, never checked
    Text,   // free text of at most width characters
    Digits, // digits only, at most width
    Frn,    // empty or exactly ten digits
    State,  // empty or a two-letter code
    Date,   // mm/dd/yyyy, or empty
    Code,   // letters and digits, at most width
};

struct FieldDef
{
    Kind kind;
    std::uint8_t width;
    // Price of each '|' found inside this field when pieces are joined back:
    // the cheaper, the likelier a typed '|' (long prose fields first). 0:
    // the field is never joined.
    std::uint8_t joinCost;
};

constexpr std::array<FieldDef, EnFieldCount> kEnFields = {{
    {Kind::Any, 0, 0},     // 1 record type
    {Kind::Any, 0, 0},     // 2 unique system identifier
    {Kind::Any, 0, 0},     // 3 ULS file number
    {Kind::Any, 0, 0},     // 4 EBF number
    {Kind::Any, 0, 0},     // 5 call sign
    {Kind::Any, 0, 0},     // 6 entity type
    {Kind::Any, 0, 0},     // 7 licensee id
    {Kind::Text, 200, 1},  // 8 entity name
    {Kind::Text, 20, 3},   // 9 first name
    {Kind::Text, 1, 6},    // 10 middle initial
    {Kind::Text, 20, 3},   // 11 last name
    {Kind::Text, 3, 5},    // 12 suffix
    {Kind::Digits, 10, 0}, // 13 phone
    {Kind::Digits, 10, 0}, // 14 fax
    {Kind::Text, 50, 4},   // 15 e-mail
    {Kind::Text, 60, 2},   // 16 street address
    {Kind::Text, 20, 3},   // 17 city
    {Kind::State, 2, 0},   // 18 state
    {Kind::Digits, 9, 0},  // 19 zip code
    {Kind::Text, 20, 3},   // 20 PO box
    {Kind::Text, 35, 2},   // 21 attention line
    {Kind::Code, 3, 0},    // 22 SGIN
    {Kind::Frn, 10, 0},    // 23 FCC registration number
    {Kind::Text, 1, 0},    // 24 applicant type code
    {Kind::Text, 125, 2},  // 25 applicant type code, other
    {Kind::Text, 1, 0},    // 26 status code
    {Kind::Date, 10, 0},   // 27 status date
    {Kind::Text, 1, 0},    // 28 3.7 GHz license type
    {Kind::Digits, 9, 0},  // 29 linked unique system identifier
    {Kind::Code, 10, 0},   // 30 linked call sign
}};

// More stray '|' than this in one record is not a typing slip; the record is
// then taken as it stands.
constexpr int kMaxSurplus = 8;

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters, counting a UTF-8 sequence as one (bytes of other encodings
// are close enough: each counts at most once).
std::size_t charLength(std::string_view v)
{
    std::size_t n = 0;
    for (const char ch : v) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

bool fits(const FieldDef& def, std::string_view v)
{
    switch (def.kind) {
    case Kind::Any:
        return true;
    case Kind::Text:
        return charLength(v) <= def.width;
    case Kind::Digits:
        return v.size() <= def.width && std::all_of(v.begin(), v.end(), [](char c) { return isDigit(c); });
    case Kind::Frn:
        return v.empty() || (v.size() == 10 && std::all_of(v.begin(), v.end(), [](char c) { return isDigit(c); }));
    case Kind::State:
        return v.empty() || (v.size() == 2 && isLetter(v[0]) && isLetter(v[1]));
    case Kind::Date:
        return v.size() <= def.width && std::all_of(v.begin(), v.end(), [](char c) { return isDigit(c) || c == '/'; });
    case Kind::Code:
        return v.size() <= def.width &&
               std::all_of(v.begin(), v.end(), [](char c) { return isDigit(c) || isLetter(c); });
    }
    return false;
}

// Length of the well-formed UTF-8 sequence starting at p (at most n bytes
// available), 0 when there is none.
std::size_t utf8Sequence(const unsigned char* p, std::size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return len;
}

} // namespace

void Fields::split(std::string_view line, int maxFields)
{
    m_fields.clear();
    m_repaired = false;
    const char* const b = line.data();
    const std::size_t n = line.size();
    const std::size_t wanted = maxFields > 0 ? std::size_t(maxFields) : std::numeric_limits<std::size_t>::max();
    std::size_t start = 0;
    std::size_t i = 0;
    bool high = false; // a byte from 0x80 up seen
#if defined(__SSE2__)
    // Sixteen bytes at a time: the '|' positions and the high bits as masks.
    const __m128i bar = _mm_set1_epi8('|');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        high = high || _mm_movemask_epi8(v) != 0;
        auto bars = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bar)));
        while (bars != 0) {
            const std::size_t at = i + std::size_t(std::countr_zero(bars));
            m_fields.emplace_back(b + start, at - start);
            start = at + 1;
            if (m_fields.size() == wanted) {
                m_ascii = !high;
                return;
            }
            bars &= bars - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        high = high || c >= 0x80;
        if (c == '|') {
            m_fields.emplace_back(b + start, i - start);
            start = i + 1;
            if (m_fields.size() == wanted) {
                m_ascii = !high;
                return;
            }
        }
    }
    m_fields.emplace_back(b + start, n - start);
    m_ascii = !high;
}

void Fields::splitEn(std::string_view line)
{
    split(line);
    const int surplus = count() - EnFieldCount;
    if (surplus <= 0 || surplus > kMaxSurplus)
        return;
    m_repaired = repairEn();
}

bool Fields::repairEn()
{
    // Joins the pieces into exactly EnFieldCount fields at the least price:
    // best[f][t] is the price of fields 1..f made of the first t pieces.
    m_pieces.swap(m_fields);
    const int pieces = int(m_pieces.size());
    const int surplus = pieces - EnFieldCount;
    constexpr int kNone = std::numeric_limits<int>::max();
    constexpr int kCols = EnFieldCount + kMaxSurplus + 1;
    std::array<std::array<int, kCols>, EnFieldCount + 1> best;
    std::array<std::array<std::uint8_t, kCols>, EnFieldCount + 1> taken{};
    for (auto& row : best)
        row.fill(kNone);
    best[0][0] = 0;

    auto slice = [&](int from, int to) { // pieces [from, to), with the '|' between them
        const char* b = m_pieces[std::size_t(from)].data();
        const std::string_view& last = m_pieces[std::size_t(to - 1)];
        return std::string_view(b, std::size_t(last.data() + last.size() - b));
    };

    for (int f = 0; f < EnFieldCount; ++f) {
        const FieldDef& def = kEnFields[std::size_t(f)];
        const int maxTake = def.joinCost == 0 ? 1 : 1 + surplus;
        // Field f (0-based) starts at piece f at the earliest and leaves at
        // least one piece for each field after it.
        const int firstEnd = f + 1;
        const int lastEnd = std::min(pieces, f + 1 + surplus);
        for (int t = firstEnd; t <= lastEnd; ++t) {
            for (int k = 1; k <= maxTake && k <= t; ++k) {
                const int before = best[std::size_t(f)][std::size_t(t - k)];
                if (before == kNone)
                    continue;
                const int price = before + (k - 1) * def.joinCost;
                if (price >= best[std::size_t(f + 1)][std::size_t(t)])
                    continue;
                if (!fits(def, slice(t - k, t)))
                    continue;
                best[std::size_t(f + 1)][std::size_t(t)] = price;
                taken[std::size_t(f + 1)][std::size_t(t)] = std::uint8_t(k);
            }
        }
    }

    if (best[EnFieldCount][std::size_t(pieces)] == kNone) {
        m_pieces.swap(m_fields); // nothing fits: take the pieces as they stand
        return false;
    }
    m_fields.assign(EnFieldCount, std::string_view());
    int t = pieces;
    for (int f = EnFieldCount; f > 0; --f) {
        const int k = taken[std::size_t(f)][std::size_t(t)];
        m_fields[std::size_t(f - 1)] = slice(t - k, t);
        t -= k;
    }
    return true;
}

bool isUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    while (n > 0) {
        const std::size_t len = utf8Sequence(p, n);
        if (len == 0)
            return false;
        p += len;
        n -= len;
    }
    return true;
}

void appendUtf8(std::string_view bytes, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    while (n > 0) {
        const std::size_t len = utf8Sequence(p, n);
        if (len > 0) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
            n -= len;
        } else {
            // Latin-1: the byte is the code point, U+0080..U+00FF.
            out.push_back(char(0xC0 | (p[0] >> 6)));
            out.push_back(char(0x80 | (p[0] & 0x3F)));
            ++p;
            --n;
        }
    }
}

LineReader::LineReader(std::istream& in, std::size_t blockSize)
    : m_in(&in), m_block(std::max<std::size_t>(blockSize, 1))
{
    m_buf.resize(m_block);
}

LineReader::LineReader(const std::filesystem::path& file, std::size_t blockSize)
    : m_file(std::make_unique<std::ifstream>(file, std::ios::binary)), m_block(std::max<std::size_t>(blockSize, 1))
{
    if (*m_file)
        m_in = m_file.get();
    m_buf.resize(m_block);
}

bool LineReader::fill()
{
    if (m_eof || !m_in)
        return false;
    // Keep the unfinished line, at the front of the buffer.
    const std::size_t kept = m_end - m_begin;
    if (m_begin > 0 && kept > 0)
        std::memmove(m_buf.data(), m_buf.data() + m_begin, kept);
    m_begin = 0;
    m_end = kept;
    if (m_end == m_buf.size())
        m_buf.resize(m_buf.size() * 2); // a line longer than a block
    m_in->read(m_buf.data() + m_end, std::streamsize(m_buf.size() - m_end));
    const auto got = std::size_t(m_in->gcount());
    m_end += got;
    if (got == 0 || !*m_in) {
        if (m_in->bad())
            m_failed = true;
        if (got == 0)
            m_eof = true;
    }
    return got > 0;
}

bool LineReader::next(std::string_view& line)
{
    if (!m_in || m_overlong)
        return false;
    while (true) {
        const char* b = m_buf.data() + m_begin;
        const std::size_t avail = m_end - m_begin;
        const auto* nl = static_cast<const char*>(std::memchr(b, '\n', avail));
        const std::size_t beforeNl = nl ? std::size_t(nl - b) : avail;
        // The usual "\r" sits just before the "\n": this finds only one that
        // ends a line of its own, or the last byte read so far.
        const auto* cr = static_cast<const char*>(std::memchr(b, '\r', beforeNl));
        std::size_t len = beforeNl;
        std::size_t ending = 0; // bytes of the line end; 0: not known yet
        bool lf = false;
        if (cr && std::size_t(cr - b) + 1 < avail) {
            len = std::size_t(cr - b);
            lf = b[len + 1] == '\n';
            ending = lf ? 2 : 1;
        } else if (!cr && nl) {
            lf = true;
            ending = 1;
        } else if (cr) {
            len = std::size_t(cr - b); // a "\r" at the end of what was read: its "\n" may follow
        }
        if (m_maxLine > 0 && len > m_maxLine) {
            m_overlong = true;
            return false;
        }
        if (ending > 0) {
            m_begin += len + ending;
            m_position += std::int64_t(len + ending);
            line = std::string_view(b, len);
            ++m_lines;
            if (lf)
                ++m_newlines;
            return true;
        }
        if (!fill()) {
            if (m_begin == m_end)
                return false;
            // The last line, without "\n".
            len = m_end - m_begin;
            const char* last = m_buf.data() + m_begin;
            m_begin = m_end;
            m_position += std::int64_t(len);
            if (last[len - 1] == '\r')
                --len;
            if (m_maxLine > 0 && len > m_maxLine) {
                m_overlong = true;
                return false;
            }
            line = std::string_view(last, len);
            ++m_lines;
            return true;
        }
    }
}

} // namespace Uls
