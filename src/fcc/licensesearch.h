#pragma once

#include "fcc/nameindex.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace Store {
class Statement;
}

// A search of the license table by a piece of the licensee name.
//
// The rule is plain: a row matches when upper(name) GLOB '*' || key || '*'
// (the key is already upper-cased, and may hold GLOB wildcards the operator
// typed). On a national table a scan of every name is slow, so the name
// index en_fts picks the candidate rows first where it can: for a key
// without wildcards, from its trigrams, or for a key of two characters, from
// the trigrams that begin with it. Where the index does not answer the rule
// exactly, the rule is checked on the rows it offers; so the rows found are
// always exactly those of the plain scan, in table order.
class LicenseSearch
{
public:
    LicenseSearch(QString connectionName, const QString& key);

    const QString& key() const { return m_key; }
    // The bound GLOB pattern: '*' + key + '*'.
    const QString& pattern() const { return m_pattern; }
    // True when the name index narrows this search.
    bool usesIndex() const { return !m_match.isEmpty() || m_none; }
    // True when the index alone tells the matches (a key of two or three
    // characters without wildcards), so count() costs a few milliseconds
    // however many rows match.
    bool countsFromIndex() const { return m_exact; }

    // Number of matching rows.
    qint64 count() const;
    // The number of matches, but at most limit: tells none, one and several
    // apart without finding them all.
    qint64 countUpTo(qint64 limit) const;
    // Matches among the rows after rowid first, up to and including last.
    qint64 countBetween(qint64 first, qint64 last) const;
    // The rowid of the table's last row (0 when it is empty).
    qint64 lastRowid() const;
    // The matches in table order with the columns a list shows: name, frn,
    // callsign, the use ("GMRS" or "Amateur", by the radio service code),
    // licenseid. Executed and scrollable, so a
    // QSqlQueryModel can fetch its rows as they are shown.
    QSqlQuery listQuery() const;
    // Call sign of the last match in table order; empty when none.
    QString lastCallsign() const;
    // Rowids of the matches in table order (for checks and tools).
    QList<qint64> rowids() const;

    // Column numbers of listQuery().
    enum Column { NameColumn, FrnColumn, CallsignColumn, UseColumn, LicenseIdColumn };

    // The parts of a GLOB key that must occur literally in a match, in order:
    // the text between '*', '?' and bracket expressions, read the way
    // SQLite reads them.
    static QStringList literalRuns(const QString& key);
    // A full-text query of the case-blind index (phrases) that finds every
    // row holding all runs of at least three characters; empty when there is
    // none.
    static QString trigramQuery(const QString& key);
    // The same for the folded index, which keeps no positions: trigrams
    // covering those runs side by side.
    static QString foldedQuery(const QString& key);

private:
    void planFolded();
    // Reads the rows the index offers rather than the whole table.
    bool joined() const { return !m_match.isEmpty(); }
    QString fromWhere(bool range) const;
    QString rowidColumn() const;
    QVariantList binds() const;
    void bindTo(Store::Statement& st, int first = 1) const;
    qint64 scalar(const QString& sql, const QVariantList& extra = {}) const;

    QString m_connection;
    QString m_key;
    QString m_pattern;
    NameIndex::Kind m_kind = NameIndex::Kind::None;
    // The full-text query; empty for a scan.
    QString m_match;
    // The rule as SQL over EN.name with one bound value.
    QString m_rule;
    QString m_ruleValue;
    bool m_exact = false;
    // Known to match nothing.
    bool m_none = false;
};

// Counts the matches of a search a stretch of the table at a time, so that a
// window can count a long list between its events and stay quick.
class MatchCounter
{
public:
    explicit MatchCounter(LicenseSearch search);

    // Counts on for about budgetMs (at least one stretch); true when the
    // count is complete.
    bool step(int budgetMs);
    bool done() const { return m_done; }
    qint64 counted() const { return m_count; }

private:
    LicenseSearch m_search;
    qint64 m_next = 0;
    qint64 m_last = -1;
    qint64 m_span = 65536;
    qint64 m_count = 0;
    bool m_done = false;
};
