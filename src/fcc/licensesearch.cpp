#include "fcc/licensesearch.h"

#include "data/radioservice.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

const QString kContext = QStringLiteral("Cannot search the license table");

// The trigram tokenizer needs three characters (code points) to look for.
constexpr int kMinTrigramRun = 3;
// A key of two characters is looked for as the trigrams that begin with it;
// beyond this many of them, reading the table is as quick.
constexpr int kMostTerms = 256;

// Which name index the database has, and whether its LIKE means what
// upper(name) GLOB means for a key without wildcards: ASCII letters alike in
// either case, every other character only itself. (A library built with
// other case rules, or a connection told to make LIKE case-sensitive, keeps
// the GLOB.) The name is cast to text, as upper() reads a blob.
const QString kProbe = QStringLiteral(
    "SELECT (SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'en_fts'), "
    "upper(char(233)) = char(233) AND char(233) NOT LIKE char(201) AND 'a' LIKE 'A' "
    "AND CAST(CAST('ab' AS BLOB) AS TEXT) LIKE 'AB' AND '_' LIKE '\\_' ESCAPE '\\' AND 'x' NOT LIKE '\\_' ESCAPE '\\'");

QString quotedTerm(const QString& term)
{
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A key the GLOB reads as plain text: no wildcard, no set, and nothing that
// would end it early (SQLite reads the bound pattern as a C string).
bool isPlain(const QString& key)
{
    for (const QChar c : key) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c.isNull())
            return false;
    }
    return true;
}

bool hasLowerAscii(const QString& key)
{
    return std::any_of(key.cbegin(), key.cend(),
                       [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); });
}

QString likePattern(const QString& key)
{
    QString escaped;
    escaped.reserve(key.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : key) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

// Trigrams that cover text side by side, the last one ending with it: a
// row holding text holds them all, and each one fewer to look for makes the
// search quicker than the rows it lets through to be checked cost.
void trigramsOf(const QString& text, QStringList& into)
{
    const QList<uint> ucs = text.toUcs4();
    const qsizetype last = ucs.size() - kMinTrigramRun;
    if (last < 0)
        return;
    for (qsizetype i = 0;; i += kMinTrigramRun) {
        i = std::min(i, last);
        const QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData() + i), kMinTrigramRun);
        if (!into.contains(t))
            into << t;
        if (i == last)
            break;
    }
}

} // namespace

LicenseSearch::LicenseSearch(QString connectionName, const QString& key)
    : m_connection(std::move(connectionName)), m_key(key), m_pattern(QLatin1Char('*') + key + QLatin1Char('*'))
{
    bool likeFits = false;
    {
        Store::Statement probe(Store::Connection::shared(m_connection, kContext), kProbe, kContext);
        if (probe.next()) {
            if (!probe.isNull(0))
                m_kind = probe.text(0).contains(QLatin1String("en_names")) ? NameIndex::Kind::Folded
                                                                           : NameIndex::Kind::CaseBlind;
            likeFits = probe.int64(1) == 1;
        }
    }
    // LIKE, where it means the same, reads the table several times as fast.
    if (likeFits && isPlain(m_key) && !hasLowerAscii(m_key)) {
        m_rule = QStringLiteral("CAST(EN.name AS TEXT) LIKE ? ESCAPE '\\'");
        m_ruleValue = likePattern(m_key);
    } else {
        m_rule = QStringLiteral("upper(EN.name) GLOB ?");
        m_ruleValue = m_pattern;
    }
    // An fcc.db made before the index existed is still searched, by scanning.
    if (m_kind == NameIndex::Kind::CaseBlind)
        m_match = trigramQuery(m_key);
    else if (m_kind == NameIndex::Kind::Folded)
        planFolded();
}

void LicenseSearch::planFolded()
{
    const QList<uint> chars = m_key.toUcs4();
    if (isPlain(m_key) && !m_key.contains(QChar(NameIndex::End))) {
        if (chars.size() == kMinTrigramRun) {
            // One trigram: the rows that hold it are the matches.
            m_match = quotedTerm(m_key);
            m_exact = true;
            return;
        }
        if (chars.size() == 2) {
            // Every two characters of an indexed name begin one of its
            // trigrams (the char(31) after the name sees to the last two).
            const Store::Connection db = Store::Connection::shared(m_connection, kContext);
            db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.en_fts_terms USING fts5vocab(main, "
                                   "en_fts, row)"),
                    kContext);
            Store::Statement terms(db, QStringLiteral("SELECT term FROM temp.en_fts_terms WHERE term >= ?"), kContext);
            terms.bind(1, m_key);
            QStringList any;
            while (terms.next() && any.size() <= kMostTerms) {
                const QString term = terms.text(0);
                if (!term.startsWith(m_key))
                    break;
                any << quotedTerm(term);
            }
            if (any.size() <= kMostTerms) {
                m_exact = true;
                m_none = any.isEmpty();
                m_match = any.join(QStringLiteral(" OR "));
                return;
            }
        }
    }
    m_match = foldedQuery(m_key);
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
        if (run.toUcs4().size() >= kMinTrigramRun)
            phrases << quotedTerm(run);
    }
    return phrases.join(QStringLiteral(" AND "));
}

QString LicenseSearch::foldedQuery(const QString& key)
{
    QStringList trigrams;
    for (const QString& run : literalRuns(key))
        trigramsOf(run, trigrams);
    QStringList terms;
    for (const QString& t : std::as_const(trigrams))
        terms << quotedTerm(t);
    return terms.join(QStringLiteral(" AND "));
}

QString LicenseSearch::rowidColumn() const
{
    return joined() ? QStringLiteral("en_fts.rowid") : QStringLiteral("EN.rowid");
}

QString LicenseSearch::fromWhere(bool range) const
{
    if (m_none)
        return QStringLiteral(" FROM EN WHERE 0");
    // The index may offer more rows than the rule keeps; the rule decides.
    // Walking the index in rowid order joined to EN streams the rows in
    // table order, so the first rows of a long list come at once.
    QString sql = joined() ? QStringLiteral(" FROM en_fts JOIN EN ON EN.rowid = en_fts.rowid WHERE en_fts MATCH ? "
                                            "AND ") +
                                 m_rule
                           : QStringLiteral(" FROM EN WHERE ") + m_rule;
    if (range)
        sql += QStringLiteral(" AND %1 > ? AND %1 <= ?").arg(rowidColumn());
    return sql;
}

QVariantList LicenseSearch::binds() const
{
    if (m_none)
        return {};
    if (joined())
        return {m_match, m_ruleValue};
    return {m_ruleValue};
}

void LicenseSearch::bindTo(Store::Statement& st, int first) const
{
    int i = first;
    for (const QVariant& b : binds())
        st.bind(i++, b);
}

qint64 LicenseSearch::scalar(const QString& sql, const QVariantList& extra) const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext), sql, kContext);
    bindTo(q);
    int i = int(binds().size()) + 1;
    for (const QVariant& b : extra)
        q.bind(i++, b);
    return q.next() ? q.int64(0) : 0;
}

qint64 LicenseSearch::count() const
{
    if (m_none)
        return 0;
    if (m_exact) {
        Store::Statement q(Store::Connection::shared(m_connection, kContext),
                           QStringLiteral("SELECT count(*) FROM en_fts WHERE en_fts MATCH ?"), kContext);
        q.bind(1, m_match);
        return q.next() ? q.int64(0) : 0;
    }
    return scalar(QStringLiteral("SELECT count(*)") + fromWhere(false));
}

qint64 LicenseSearch::countUpTo(qint64 limit) const
{
    return scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1") + fromWhere(false) + QStringLiteral(" LIMIT ?)"),
                  {limit});
}

qint64 LicenseSearch::countBetween(qint64 first, qint64 last) const
{
    if (m_none)
        return 0;
    if (m_exact) {
        Store::Statement q(
            Store::Connection::shared(m_connection, kContext),
            QStringLiteral("SELECT count(*) FROM en_fts WHERE en_fts MATCH ? AND rowid > ? AND rowid <= ?"), kContext);
        q.bind(1, m_match);
        q.bind(2, first);
        q.bind(3, last);
        return q.next() ? q.int64(0) : 0;
    }
    return scalar(QStringLiteral("SELECT count(*)") + fromWhere(true), {first, last});
}

qint64 LicenseSearch::lastRowid() const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext),
                       QStringLiteral("SELECT coalesce(max(rowid), 0) FROM EN"), kContext);
    return q.next() ? q.int64(0) : 0;
}

QSqlQuery LicenseSearch::listQuery() const
{
    return Store::modelQuery(
        m_connection,
        QStringLiteral("SELECT EN.name, EN.frn, EN.callsign, CASE WHEN %1 THEN 'Amateur' ELSE "
                       "'GMRS' END AS use, EN.licenseid")
                .arg(RadioServices::sqlCondition(RadioService::Amateur, QStringLiteral("EN.code"))) +
            fromWhere(false) + QStringLiteral(" ORDER BY ") + rowidColumn(),
        binds(), kContext);
}

QString LicenseSearch::lastCallsign() const
{
    Store::Statement q(Store::Connection::shared(m_connection, kContext),
                       QStringLiteral("SELECT EN.callsign") + fromWhere(false) + QStringLiteral(" ORDER BY ") +
                           rowidColumn() + QStringLiteral(" DESC LIMIT 1"),
                       kContext);
    bindTo(q);
    return q.next() ? q.text(0) : QString();
}

QList<qint64> LicenseSearch::rowids() const
{
    Store::Statement q(
        Store::Connection::shared(m_connection, kContext),
        QStringLiteral("SELECT EN.rowid") + fromWhere(false) + QStringLiteral(" ORDER BY ") + rowidColumn(), kContext);
    bindTo(q);
    QList<qint64> ids;
    while (q.next())
        ids << q.int64(0);
    return ids;
}

MatchCounter::MatchCounter(LicenseSearch search) : m_search(std::move(search)) {}

bool MatchCounter::step(int budgetMs)
{
    if (m_done)
        return true;
    if (m_last < 0) {
        if (m_search.countsFromIndex()) {
            m_count = m_search.count();
            m_done = true;
            return true;
        }
        m_last = m_search.lastRowid();
    }
    QElapsedTimer spent;
    spent.start();
    while (m_next < m_last) {
        const qint64 to = std::min(m_last, m_next + m_span);
        QElapsedTimer stretch;
        stretch.start();
        m_count += m_search.countBetween(m_next, to);
        m_next = to;
        // Stretches as long as the budget allows: fewer statements.
        const qint64 ms = stretch.elapsed();
        if (ms * 4 < budgetMs)
            m_span *= 2;
        else if (ms > budgetMs)
            m_span = std::max<qint64>(4096, m_span / 2);
        if (spent.elapsed() >= budgetMs)
            break;
    }
    m_done = m_next >= m_last;
    return m_done;
}
