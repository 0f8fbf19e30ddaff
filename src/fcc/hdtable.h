#pragma once

#include "fcc/ulsreader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// HD and AM records by unique system identifier, as the FCC import joins
// them to the EN records of the same license.
namespace Uls {

// Digits without a leading zero, short enough for 64 bits: the number stands
// for the identifier's text exactly. False for any other identifier.
bool numericUsi(std::string_view usi, std::uint64_t& key);

// The identifiers of the licenses a state import keeps.
class UsiSet
{
public:
    void add(std::string_view usi);
    bool contains(std::string_view usi) const;
    std::size_t size() const { return m_numbers.size() + m_other.size(); }

private:
    std::unordered_set<std::uint64_t> m_numbers;
    std::unordered_set<std::string> m_other;
};

// The kept fields of every license's HD record (or AM record), in the order
// of the file, with a list of identifiers sorted for finding them. The FCC's
// identifiers are numbers and its files list them in rising order, so the
// list is usually sorted as it is read, and look-ups in EN.dat's order walk
// it from one entry to the next: no random access into a hundred megabytes,
// which a hash table would pay for at every record. Files in another order
// still work, through a sort and binary search. Of two records of one
// license the later one counts (the later daily file is the newer).
template <int Fields> class RecordTable
{
public:
    using Values = std::array<std::string_view, Fields>;

    // expected: about how many records there will be.
    explicit RecordTable(std::size_t expected) { m_entries.reserve(expected); }

    // Keeps a copy of values. False when a value is too long to keep (no HD
    // field comes near).
    bool add(std::string_view usi, const Values& values);

    // After the last add(): makes the list ready for look-ups.
    void seal();

    // The values of the license; they stay valid as long as the table.
    // cursor: the caller's place in the list, carried from one look-up to
    // the next (start at 0).
    bool lookup(std::string_view usi, Values& values, std::size_t& cursor) const;

    // The longest value add() keeps.
    static constexpr std::size_t Longest = 0xFFFF;

private:
    struct Entry
    {
        std::uint64_t key;
        std::uint64_t at; // block << 32 | offset
    };

    std::uint64_t store(const Values& values);

    std::vector<Entry> m_entries;
    bool m_sorted = true;
    std::unordered_map<std::string, std::uint64_t> m_other;
    std::vector<std::string> m_blocks;
};

// The HD fields the license table keeps, and the AM one (operator class).
using HdTable = RecordTable<HdFieldsKept>;
using AmTable = RecordTable<AmFieldsKept>;

} // namespace Uls
