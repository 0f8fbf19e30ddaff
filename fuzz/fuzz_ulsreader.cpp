// libFuzzer target for the ULS record reader: lines cut from a stream in
// blocks, split into fields (with the repair of stray '|'), read as UTF-8
// or Latin-1. Besides crashes and sanitizer reports it checks what the
// import relies on.
//
// The first input byte picks the reader's block size, so lines cross block
// ends in every way; the rest is the file.
#include "fcc/ulsreader.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The field views lie in the line, in order, and joined by '|' they give
// the line back.
void checkCovers(const Uls::Fields& f, std::string_view line)
{
    std::string joined;
    const char* at = line.data();
    for (int n = 1; n <= f.count(); ++n) {
        const std::string_view v = f[n];
        check(v.data() >= at && v.data() + v.size() <= line.data() + line.size());
        at = v.data() + v.size();
        if (n > 1)
            joined += '|';
        joined.append(v);
    }
    check(joined == line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t block = 1 + data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::istringstream in(text);
    Uls::LineReader reader(in, block);

    Uls::Fields en, plain, head;
    std::string_view line;
    while (reader.next(line)) {
        check(line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos);

        plain.split(line);
        checkCovers(plain, line);
        en.splitEn(line);
        checkCovers(en, line);
        if (en.repaired()) {
            check(en.count() == Uls::EnFieldCount);
            check(plain.count() > Uls::EnFieldCount);
        } else {
            check(en.count() == plain.count());
            for (int n = 1; n <= plain.count(); ++n)
                check(en[n] == plain[n]);
        }
        if (plain.ascii()) {
            for (const char c : line)
                check(static_cast<unsigned char>(c) < 0x80);
        }

        head.split(line, Uls::HdLastKept);
        check(head.count() <= Uls::HdLastKept);
        for (int n = 1; n <= head.count(); ++n)
            check(head[n] == plain[n]);

        for (int n = 1; n <= en.count(); ++n) {
            std::string utf8;
            Uls::appendUtf8(en[n], utf8);
            check(Uls::isUtf8(utf8));
            if (Uls::isUtf8(en[n]))
                check(utf8 == en[n]);
        }
    }
    check(!reader.failed());
    // Line ends: "\r\n", "\n" and a "\r" alone.
    std::int64_t newlines = 0, ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        newlines += text[i] == '\n';
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++ends;
    }
    check(reader.newlines() == newlines);
    check(reader.lines() == ends + (text.empty() || text.back() == '\n' || text.back() == '\r' ? 0 : 1));
    check(reader.position() == std::int64_t(text.size()));
    return 0;
}
