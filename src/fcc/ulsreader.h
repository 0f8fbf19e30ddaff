#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Reading the FCC's ULS public-access files: one record per line, fields
// separated by '|'. Plain C++ without Qt, because it runs over millions of
// lines and is fuzzed on its own.
namespace Uls {

// Fields of an EN record in the FCC's current file layout, and how many of
// them the license table keeps (1 to 23).
inline constexpr int EnFieldCount = 30;
inline constexpr int EnFieldsKept = 23;
// The EN fields by their 1-based numbers.
inline constexpr int EnUsi = 2;
inline constexpr int EnCallsign = 5;
inline constexpr int EnEntityType = 6;
inline constexpr int EnName = 8;
inline constexpr int EnState = 18;
// The HD fields the license table keeps (status, service code, grant and
// expiry dates), and where the record's identifier is.
inline constexpr int HdUsi = 2;
inline constexpr int HdCallsign = 5;
inline constexpr int HdFirstKept = 6;
inline constexpr int HdLastKept = 9;
inline constexpr int HdFieldsKept = HdLastKept - HdFirstKept + 1;
// The radio service code among the HD fields (ZA GMRS, HA and HV amateur).
inline constexpr int HdCode = 7;
// The AM record of an amateur license: the field the license table keeps
// (the operator class), and where the record's identifier is.
inline constexpr int AmUsi = 2;
inline constexpr int AmCallsign = 5;
inline constexpr int AmFirstKept = 6;
inline constexpr int AmLastKept = 6;
inline constexpr int AmFieldsKept = AmLastKept - AmFirstKept + 1;

// Fields of one line, numbered from 1 as the FCC's definitions number them.
// A field the line does not have reads as empty. The views point into the
// line, which must outlive them.
class Fields
{
public:
    // Splits at every '|'; the last field is the rest of the line. With
    // maxFields > 0 only the first maxFields fields are taken (the rest of
    // the line is not looked at), which saves time on long records of which
    // only the first fields are wanted.
    void split(std::string_view line, int maxFields = 0);

    // Splits an EN record. A record with more fields than the layout has
    // holds a '|' typed inside a free-text field (a name, an address...); the
    // pieces are joined back into the fields they came from, so the fields
    // after it stay in place. Which joining is right is worked out from the
    // field definitions: the fixed-format fields (phone, state, zip, FRN...)
    // must read as such and every field must fit its defined width. When no
    // joining fits, the fields are taken as they stand.
    void splitEn(std::string_view line);

    int count() const { return int(m_fields.size()); }
    std::string_view operator[](int n) const
    {
        return n >= 1 && n <= count() ? m_fields[std::size_t(n - 1)] : std::string_view();
    }
    // True when splitEn joined pieces back together.
    bool repaired() const { return m_repaired; }
    // True when the fields hold only 7-bit bytes, so every field is UTF-8.
    // (False may also mean a high byte close behind the last field taken.)
    bool ascii() const { return m_ascii; }

private:
    bool repairEn();

    std::vector<std::string_view> m_fields;
    std::vector<std::string_view> m_pieces;
    bool m_repaired = false;
    bool m_ascii = true;
};

// True when bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);
// Appends bytes to out as UTF-8: well-formed UTF-8 sequences as they are,
// every other byte read as Latin-1 (older files and hand-edited records use
// it).
void appendUtf8(std::string_view bytes, std::string& out);

// Reads lines from a stream in large blocks. A line ends at "\r\n", "\n" or
// a "\r" alone (a file saved with old Mac line ends must not read as one
// giant line); the end of a last line without a line end is taken as well.
class LineReader
{
public:
    explicit LineReader(std::istream& in, std::size_t blockSize = std::size_t(1) << 20);
    explicit LineReader(const std::filesystem::path& file, std::size_t blockSize = std::size_t(1) << 20);

    // Lines longer than this many bytes (0: no limit) stop the reading
    // instead of being held in memory whole: see overlong().
    void setMaxLineLength(std::size_t bytes) { m_maxLine = bytes; }

    // False when the file could not be opened.
    bool ok() const { return m_in != nullptr; }
    // The next line, valid until the following call; false at the end.
    bool next(std::string_view& line);
    // Lines returned so far.
    std::int64_t lines() const { return m_lines; }
    // "\n" characters met so far, as a line-count tool counts them.
    std::int64_t newlines() const { return m_newlines; }
    // Bytes of the lines returned so far, their line ends included.
    std::int64_t position() const { return m_position; }
    // True when reading stopped because the stream failed, not at its end.
    bool failed() const { return m_failed; }
    // True when reading stopped at a line longer than the limit; that line
    // (number lines() + 1) was not returned.
    bool overlong() const { return m_overlong; }

private:
    bool fill();

    std::unique_ptr<std::ifstream> m_file;
    std::istream* m_in = nullptr;
    std::vector<char> m_buf;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_block;
    bool m_eof = false;
    bool m_failed = false;
    bool m_overlong = false;
    std::size_t m_maxLine = 0;
    std::int64_t m_lines = 0;
    std::int64_t m_newlines = 0;
    std::int64_t m_position = 0;
};

} // namespace Uls
