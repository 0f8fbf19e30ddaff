#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string_view>

// The quick-search entries, "callsign=Name" one per roster row, held as one
// text and where each entry starts: a roster of 50,000 people is one string,
// not 50,000 of them. Copies share the text.
class QuickSearchList
{
public:
    QuickSearchList() = default;
    explicit QuickSearchList(const QStringList& entries);

    // Room for entries entries of utf8Bytes bytes of UTF-8 in all.
    void reserve(int entries, qsizetype utf8Bytes);
    // Adds call + "=" + name, both given as the UTF-8 they are stored as.
    void append(std::string_view call, std::string_view name);
    void append(QStringView entry);

    int size() const { return int(m_starts.size()) - (m_starts.isEmpty() ? 0 : 1); }
    bool isEmpty() const { return size() == 0; }
    QStringView at(int i) const;
    QStringList toStringList() const;

    // The entries in the box's order: ascending, letter case ignored, equal
    // ones as they came.
    bool isSortedCaseInsensitively() const;
    QuickSearchList sortedCaseInsensitively() const;
    // The first entry that equals text, letter case ignored, in a list in the
    // box's order; -1 when none does.
    int indexOfSorted(QStringView text) const;

    friend bool operator==(const QuickSearchList& a, const QuickSearchList& b);

private:
    static QChar* decode(QChar* out, std::string_view utf8);
    // Where the next entry of at most units code units goes.
    QChar* room(qsizetype units);

    // Entry i is m_text[m_starts[i], m_starts[i + 1]); the text may go on
    // past the last entry, room for more.
    QString m_text;
    QList<qsizetype> m_starts;
};

Q_DECLARE_METATYPE(QuickSearchList)
