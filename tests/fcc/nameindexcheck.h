#pragma once

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Whether the license table's name index holds exactly what a rebuild from
// the table would: every trigram with the number of rows that hold it. FTS5's
// own integrity check does not see an index without positions that still
// holds a row it should have lost. The rebuild goes into the connection's
// temporary schema, so the file is not touched. Empty when they agree, else
// what differs (or the error).
inline QString nameIndexDiffers(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sql FROM main.sqlite_master WHERE name = 'en_fts'")) || !q.next())
        return QStringLiteral("no name index");
    QString sql = q.value(0).toString();
    const QRegularExpression content(QStringLiteral("content\\s*=\\s*'([^']*)'"));
    const QString source = content.match(sql).captured(1);
    sql.replace(content, QStringLiteral("content='check_names'"));
    sql.replace(QRegularExpression(QStringLiteral("^CREATE VIRTUAL TABLE \\S+")),
                QStringLiteral("CREATE VIRTUAL TABLE temp.check_fts"));
    const QStringList setUp = {
        QStringLiteral("DROP TABLE IF EXISTS temp.check_fts"),
        QStringLiteral("DROP VIEW IF EXISTS temp.check_names"),
        QStringLiteral("CREATE TEMP VIEW check_names AS SELECT rowid, name FROM main.%1").arg(source),
        sql,
        QStringLiteral("INSERT INTO temp.check_fts(check_fts) VALUES ('rebuild')"),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.check_made USING fts5vocab(temp, check_fts, row)"),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.check_kept USING fts5vocab(main, en_fts, row)"),
    };
    for (const QString& s : setUp)
        if (!q.exec(s))
            return s + QStringLiteral(": ") + q.lastError().text();
    const auto terms = [&q](const char* table) {
        QStringList out;
        if (!q.exec(QStringLiteral("SELECT term, doc FROM temp.%1 ORDER BY term").arg(QLatin1String(table))))
            return QStringList{q.lastError().text()};
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
        return out;
    };
    const QStringList made = terms("check_made");
    const QStringList kept = terms("check_kept");
    for (const char* s : {"DROP TABLE temp.check_made", "DROP TABLE temp.check_kept", "DROP TABLE temp.check_fts",
                          "DROP VIEW temp.check_names"})
        q.exec(QString::fromLatin1(s));
    if (made == kept)
        return {};
    QStringList differ;
    for (const QString& t : kept)
        if (!made.contains(t))
            differ << QStringLiteral("kept ") + t;
    for (const QString& t : made)
        if (!kept.contains(t))
            differ << QStringLiteral("missing ") + t;
    return differ.join(QStringLiteral(", "));
}

// Puts back the name index of earlier versions (a case-blind trigram index
// straight over EN, without the folded view and its triggers). Empty when
// done, else the error.
inline QString makeOlderNameIndex(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    for (const char* sql : {
             "DROP TRIGGER en_fts_insert",
             "DROP TRIGGER en_fts_delete",
             "DROP TRIGGER en_fts_update",
             "DROP TABLE en_fts",
             "DROP VIEW en_names",
             "CREATE VIRTUAL TABLE en_fts USING fts5(name, content='EN', content_rowid='rowid', tokenize='trigram')",
         }) {
        if (!q.exec(QString::fromLatin1(sql)))
            return q.lastError().text();
    }
    return {};
}
