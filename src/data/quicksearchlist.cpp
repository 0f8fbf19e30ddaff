/*
 * Keeps many short entries in one string plus a list of start offsets, and sorts and searches them
 * ignoring case. Both append() forms get space from room(), write there and then record where the
 * entry ends, which is also where the next one starts. Sorting builds a new list, and
 * indexOfSorted() works only on a list in that order.
 */
#include "data/quicksearchlist.h"

#include <QStringDecoder>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

int compareEntries(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

QuickSearchList::QuickSearchList(const QStringList& entries)
{
    qsizetype chars = 0;
    for (const QString& e : entries)
        chars += e.size();
    reserve(int(entries.size()), chars);
    for (const QString& e : entries)
        append(QStringView(e));
}

void QuickSearchList::reserve(int entries, qsizetype utf8Bytes)
{
    // Each entry's "=" besides its parts.
    m_text.resize(std::max(m_text.size(), (m_starts.isEmpty() ? 0 : m_starts.constLast()) + utf8Bytes + entries));
    // One more than the entries, because the end of the last is stored too.
    m_starts.reserve(entries + 1);
}

// Writes the UTF-8 bytes as UTF-16 at out, as QString::fromUtf8 would decode
// them; returns the end. ASCII, what call signs and most names are, is
// widened where it lies.
QChar* QuickSearchList::decode(QChar* out, std::string_view utf8)
{
    QChar* const start = out;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A stateless decoder keeps nothing from one part to the next.
            thread_local QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // Decodes again from the very start, writing over the characters already widened, so
            // the decoder sees the whole part.
            return decoder.appendToBuffer(start, QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        }
        *out++ = QLatin1Char(c);
    }
    return out;
}

// The first call also stores the leading offset 0. The pointer holds only until the text is next
// resized. With 10 units used of 12 and 5 wanted, the text grows to max(15, 24) = 24.
QChar* QuickSearchList::room(qsizetype units)
{
    if (m_starts.isEmpty())
        m_starts.append(0);
    const qsizetype at = m_starts.constLast();
    // The text grows by doubling; what is past the last entry is not part of it.
    if (m_text.size() < at + units)
        m_text.resize(std::max(at + units, m_text.size() * 2));
    return m_text.data() + at;
}

void QuickSearchList::append(std::string_view call, std::string_view name)
{
    // UTF-8 never takes fewer code units than UTF-16 does.
    QChar* const start = room(qsizetype(call.size() + 1 + name.size()));
    QChar* out = decode(start, call);
    *out++ = QLatin1Char('=');
    out = decode(out, name);
    // Records what was written, not what was asked for: "W1A" and "José" ask for 9 units but take
    // 8, and the next entry starts right behind.
    m_starts.append(m_starts.constLast() + (out - start));
}

// entry must not be a view into this same list, as room() may move the text before it is copied.
void QuickSearchList::append(QStringView entry)
{
    QChar* const start = room(entry.size());
    std::copy(entry.cbegin(), entry.cend(), start);
    m_starts.append(m_starts.constLast() + entry.size());
}

QStringView QuickSearchList::at(int i) const
{
    if (i < 0 || i >= size())
        return {};
    const qsizetype from = m_starts.at(i);
    return QStringView(m_text.constData() + from, m_starts.at(i + 1) - from);
}

QStringList QuickSearchList::toStringList() const
{
    QStringList out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out << at(i).toString();
    return out;
}

// Compares the entries with letter case respected; spare room past the last one does not count.
bool operator==(const QuickSearchList& a, const QuickSearchList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i))
            return false;
    return true;
}

bool QuickSearchList::isSortedCaseInsensitively() const
{
    for (int i = 1; i < size(); ++i)
        if (compareEntries(at(i - 1), at(i)) > 0)
            return false;
    return true;
}

QuickSearchList QuickSearchList::sortedCaseInsensitively() const
{
    // An empty list returns here too, so m_starts has a last element further down.
    if (isSortedCaseInsensitively())
        return *this;
    std::vector<int> order(static_cast<std::size_t>(size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes, so no text moves until the order is known; the stable sort keeps equal
    // entries as they came.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return compareEntries(at(a), at(b)) < 0; });
    QuickSearchList sorted;
    sorted.m_text.resize(m_starts.constLast());
    sorted.m_starts.reserve(m_starts.size());
    for (int i : order)
        sorted.append(at(i));
    return sorted;
}

// Halves the range down to the first entry not below text. In A, b, B, C a search for "B" narrows
// to index 1, the first of the two equal ones.
int QuickSearchList::indexOfSorted(QStringView text) const
{
    int lo = 0;
    int hi = size();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compareEntries(at(mid), text) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < size() && compareEntries(at(lo), text) == 0 ? lo : -1;
}
