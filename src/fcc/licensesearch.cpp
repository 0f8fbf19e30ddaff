#include "fcc/licensesearch.h"

#include "data/dataerror.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {

const QString kIndexTable = QStringLiteral("en_fts");

// The trigram tokenizer needs three characters (code points) to look for.
constexpr int kMinTrigramRun = 3;

bool hasNameIndex(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(kIndexTable);
    return q.exec() && q.next();
}

} // namespace

LicenseSearch::LicenseSearch(QString connectionName, const QString& key)
    : m_connection(std::move(connectionName)), m_key(key), m_pattern(QLatin1Char('*') + key + QLatin1Char('*'))
{
    const QString fts = trigramQuery(key);
    // An fcc.db made before the index existed is still searched, by scanning.
    if (!fts.isEmpty() && hasNameIndex(QSqlDatabase::database(m_connection, false)))
        m_ftsQuery = fts;
}

QStringList LicenseSearch::literalRuns(const QString& key)
{
    QStringList runs;
    QString run;
    auto endRun = [&] {
        if (!run.isEmpty())
            runs << run;
        run.clear();
    };
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = key.at(i);
        if (c.isNull())
            break; // SQLite reads the bound pattern as a C string
        if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
            endRun();
        } else if (c == QLatin1Char('[')) {
            // "[^]...]": an optional '^', then a ']' that is a member, then
            // everything up to the closing ']'.
            endRun();
            ++i;
            if (i < n && key.at(i) == QLatin1Char('^'))
                ++i;
            if (i < n && key.at(i) == QLatin1Char(']'))
                ++i;
            while (i < n && key.at(i) != QLatin1Char(']') && !key.at(i).isNull())
                ++i;
            if (i < n && key.at(i).isNull())
                break;
        } else {
            run += c;
        }
    }
    endRun();
    return runs;
}

QString LicenseSearch::trigramQuery(const QString& key)
{
    QStringList phrases;
    for (const QString& run : literalRuns(key)) {
        if (run.toUcs4().size() < kMinTrigramRun)
            continue;
        QString quoted = run;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        phrases << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return phrases.join(QStringLiteral(" AND "));
}

QString LicenseSearch::fromWhere() const
{
    // The index is case-blind, so it may offer more rows than the rule keeps;
    // the GLOB check decides. Walking the index in rowid order joined to EN
    // streams the rows in table order, so the first rows of a long list come
    // at once.
    if (usesIndex())
        return QStringLiteral(" FROM en_fts JOIN EN ON EN.rowid = en_fts.rowid"
                              " WHERE en_fts MATCH ? AND upper(EN.name) GLOB ?");
    return QStringLiteral(" FROM EN WHERE upper(EN.name) GLOB ?");
}

QString LicenseSearch::orderBy(bool descending) const
{
    QString order = usesIndex() ? QStringLiteral(" ORDER BY en_fts.rowid") : QStringLiteral(" ORDER BY EN.rowid");
    if (descending)
        order += QStringLiteral(" DESC");
    return order;
}

QVariantList LicenseSearch::binds() const
{
    if (usesIndex())
        return {m_ftsQuery, m_pattern};
    return {m_pattern};
}

QSqlQuery LicenseSearch::run(const QString& sql, bool forwardOnly) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        throw DataError(QStringLiteral("Cannot search the license table: the database connection is closed"));
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        throw DataError(QStringLiteral("Cannot search the license table: %1").arg(q.lastError().text().trimmed()));
    for (const QVariant& b : binds())
        q.addBindValue(b);
    if (!q.exec())
        throw DataError(QStringLiteral("Cannot search the license table: %1").arg(q.lastError().text().trimmed()));
    return q;
}

qint64 LicenseSearch::count() const
{
    QSqlQuery q = run(QStringLiteral("SELECT count(*)") + fromWhere(), true);
    return q.next() ? q.value(0).toLongLong() : 0;
}

QSqlQuery LicenseSearch::listQuery() const
{
    return run(QStringLiteral("SELECT EN.name, EN.frn, EN.callsign, 'GMRS' AS use, EN.licenseid") + fromWhere() +
                   orderBy(false),
               false);
}

QString LicenseSearch::lastCallsign() const
{
    QSqlQuery q =
        run(QStringLiteral("SELECT EN.callsign") + fromWhere() + orderBy(true) + QStringLiteral(" LIMIT 1"), true);
    return q.next() ? q.value(0).toString() : QString();
}

QList<qint64> LicenseSearch::rowids() const
{
    QSqlQuery q = run(QStringLiteral("SELECT EN.rowid") + fromWhere() + orderBy(false), true);
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}
