#include "fcc/licensesearch.h"

#include "store/dataerror.h"
#include "store/store.h"

namespace {

const QString kIndexTable = QStringLiteral("en_fts");
const QString kContext = QStringLiteral("Cannot search the license table");

// The trigram tokenizer needs three characters (code points) to look for.
constexpr int kMinTrigramRun = 3;

bool hasNameIndex(const QString& connectionName)
{
    Store::Statement q(Store::Connection::shared(connectionName, kContext),
                       QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), kContext);
    q.bind(1, kIndexTable);
    return q.next();
}

} // namespace

LicenseSearch::LicenseSearch(QString connectionName, const QString& key)
    : m_connection(std::move(connectionName)), m_key(key), m_pattern(QLatin1Char('*') + key + QLatin1Char('*'))
{
    const QString fts = trigramQuery(key);
    // An fcc.db made before the index existed is still searched, by scanning.
    if (!fts.isEmpty() && hasNameIndex(m_connection))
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

void LicenseSearch::bindTo(Store::Statement& st) const
{
    int i = 1;
    for (const QVariant& b : binds())
        st.bind(i++, b);
}

qint64 LicenseSearch::count() const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext),
                       QStringLiteral("SELECT count(*)") + fromWhere(), kContext);
    bindTo(q);
    return q.next() ? q.int64(0) : 0;
}

QSqlQuery LicenseSearch::listQuery() const
{
    return Store::modelQuery(m_connection,
                             QStringLiteral("SELECT EN.name, EN.frn, EN.callsign, 'GMRS' AS use, EN.licenseid") +
                                 fromWhere() + orderBy(false),
                             binds(), kContext);
}

QString LicenseSearch::lastCallsign() const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext),
                       QStringLiteral("SELECT EN.callsign") + fromWhere() + orderBy(true) + QStringLiteral(" LIMIT 1"),
                       kContext);
    bindTo(q);
    return q.next() ? q.text(0) : QString();
}

QList<qint64> LicenseSearch::rowids() const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext),
                       QStringLiteral("SELECT EN.rowid") + fromWhere() + orderBy(false), kContext);
    bindTo(q);
    QList<qint64> ids;
    while (q.next())
        ids << q.int64(0);
    return ids;
}
