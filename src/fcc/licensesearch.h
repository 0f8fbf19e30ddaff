#pragma once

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
// typed). On a national table a scan of every name is slow, so when the key
// holds literal runs of three or more characters the trigram index en_fts
// picks the candidate rows first; the GLOB rule is always checked on them,
// so the rows found are exactly those of the plain scan, in table order.
class LicenseSearch
{
public:
    LicenseSearch(QString connectionName, const QString& key);

    const QString& key() const { return m_key; }
    // The bound GLOB pattern: '*' + key + '*'.
    const QString& pattern() const { return m_pattern; }
    // True when the trigram index narrows this search.
    bool usesIndex() const { return !m_ftsQuery.isEmpty(); }

    // Number of matching rows.
    qint64 count() const;
    // The matches in table order with the columns a list shows: name, frn,
    // callsign, the use "GMRS", licenseid. Executed and scrollable, so a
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
    // A full-text query that finds every row holding all runs of at least
    // three characters; empty when there is none.
    static QString trigramQuery(const QString& key);

private:
    QString fromWhere() const;
    QString orderBy(bool descending) const;
    QVariantList binds() const;
    void bindTo(Store::Statement& st) const;

    QString m_connection;
    QString m_key;
    QString m_pattern;
    QString m_ftsQuery;
};
