/*
 * Keeps license records in compact memory blocks and finds them again by identifier. Identifiers
 * that are plain numbers go into a vector of key and place, others into a hash map; numericUsi
 * makes that choice for storing and finding alike, so both sides agree. Records are added first,
 * then seal() orders the vector, and only then may lookup() be used, since it relies on that
 * order.
 */
#include "fcc/hdtable.h"

#include <algorithm>
#include <cstring>

namespace Uls {

namespace {

// Blocks of a few MiB rather than one growing string: no copy of everything
// (and no double memory) each time it grows.
constexpr std::size_t kBlock = std::size_t(4) << 20;

} // namespace

bool numericUsi(std::string_view usi, std::uint64_t& key)
{
    // "07" is refused because it would share the key 7 with "7", while "0" alone is accepted.
    // Eighteen digits stay below 2^63, so the sum cannot overflow.
    if (usi.empty() || usi.size() > 18 || (usi.size() > 1 && usi[0] == '0'))
        return false;
    std::uint64_t n = 0;
    for (const char c : usi) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + std::uint64_t(c - '0');
    }
    key = n;
    return true;
}

void UsiSet::add(std::string_view usi)
{
    std::uint64_t key;
    if (numericUsi(usi, key))
        m_numbers.insert(key);
    else
        m_other.emplace(usi);
}

bool UsiSet::contains(std::string_view usi) const
{
    std::uint64_t key;
    if (numericUsi(usi, key))
        return m_numbers.count(key) != 0;
    return m_other.count(std::string(usi)) != 0;
}

template <int Fields> bool RecordTable<Fields>::add(std::string_view usi, const Values& values)
{
    // All lengths are checked before anything is stored, so a refused record leaves no trace;
    // store() relies on this when it narrows them to 16 bits.
    for (const std::string_view v : values) {
        if (v.size() > Longest)
            return false;
    }
    const std::uint64_t at = store(values);
    std::uint64_t key;
    if (numericUsi(usi, key)) {
        // Equal keys keep the list sorted: 5, 7, 7 is in order, 5, 7, 6 is not.
        if (!m_entries.empty() && key < m_entries.back().key)
            m_sorted = false;
        m_entries.push_back(Entry{key, at});
    } else {
        // Overwrites an earlier record's place, so the later one counts here too.
        m_other[std::string(usi)] = at;
    }
    return true;
}

template <int Fields> void RecordTable<Fields>::seal()
{
    // Places grow with the file, so ordering by them too keeps the file's
    // order among records of one license.
    if (!m_sorted)
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key || (a.key == b.key && a.at < b.at); });
    m_sorted = true;
}

// Tries the cursor's entry, then the next, then a binary search. With keys 5, 7, 7, 9 and the
// cursor at 0, looking up 7 steps to 1 and on to 2, the later record; 9 is then the next entry. A
// failed look-up leaves cursor and values as they were.
template <int Fields> bool RecordTable<Fields>::lookup(std::string_view usi, Values& values, std::size_t& cursor) const
{
    std::uint64_t key;
    std::uint64_t at;
    if (numericUsi(usi, key)) {
        const std::size_t n = m_entries.size();
        std::size_t i = cursor;
        if (i < n && m_entries[i].key == key) {
            // the same license as the record before
        } else if (i + 1 < n && m_entries[i + 1].key == key) {
            ++i;
        } else {
            const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                             [](const Entry& e, std::uint64_t k) { return e.key < k; });
            if (it == m_entries.end() || it->key != key)
                return false;
            i = std::size_t(it - m_entries.begin());
        }
        while (i + 1 < n && m_entries[i + 1].key == key)
            ++i;
        cursor = i;
        at = m_entries[i].at;
    } else {
        const auto it = m_other.find(std::string(usi));
        if (it == m_other.end())
            return false;
        at = it->second;
    }
    const char* p = m_blocks[std::size_t(at >> 32)].data() + (at & 0xFFFFFFFFu);
    std::array<std::uint16_t, Fields> lengths;
    // Copied out because a record may start at an odd offset, where reading 16-bit values directly
    // would be misaligned.
    std::memcpy(lengths.data(), p, sizeof lengths);
    p += sizeof lengths;
    for (std::size_t i = 0; i < std::size_t(Fields); ++i) {
        values[i] = std::string_view(p, lengths[i]);
        p += lengths[i];
    }
    return true;
}

template <int Fields> std::uint64_t RecordTable<Fields>::store(const Values& values)
{
    std::array<std::uint16_t, Fields> lengths;
    std::size_t size = sizeof lengths;
    for (std::size_t i = 0; i < std::size_t(Fields); ++i) {
        lengths[i] = std::uint16_t(values[i].size());
        size += values[i].size();
    }
    // A block is never grown past its reserved capacity, so its text does not move and views from
    // lookup() stay valid. A record larger than kBlock gets a block of its own size.
    if (m_blocks.empty() || m_blocks.back().size() + size > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlock, size));
    }
    std::string& block = m_blocks.back();
    const std::uint64_t at = (std::uint64_t(m_blocks.size() - 1) << 32) | block.size();
    block.append(reinterpret_cast<const char*>(lengths.data()), sizeof lengths);
    for (const std::string_view v : values)
        block.append(v);
    return at;
}

// The member templates are defined in this .cpp, so a table with another field count needs its own
// line here to link.
template class RecordTable<HdFieldsKept>;
template class RecordTable<AmFieldsKept>;

} // namespace Uls
