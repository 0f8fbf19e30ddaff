#pragma once

#include "data/folders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

// Logging database files for the merge tests: copies of the template, rows
// put in with plain SQL, and every row read back as text.
namespace MergeFixture {

const QStringList LoggingTables{QStringLiteral("checkin"), QStringLiteral("members"), QStringLiteral("nets"),
                                QStringLiteral("sessions")};

// Runs statements on a database file through a connection of its own.
inline void exec(const QString& file, const QStringList& statements)
{
    const QString name = QStringLiteral("mergefixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A fresh logging database at file, from the template the build made.
inline void makeDb(const QString& file, const QStringList& statements = {})
{
    QFile::remove(file);
    QVERIFY(QFile::copy(ProgramFolder + QStringLiteral("net.db1"), file));
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    exec(file, statements);
}

// Rows of one query, each as its values joined by "|" (NULL shows as "~").
inline QStringList rows(const QString& file, const QString& sql)
{
    const QString name = QStringLiteral("mergefixture_read");
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                result << QStringLiteral("error: ") + q.lastError().text();
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.value(i).isNull() ? QStringLiteral("~") : q.value(i).toString());
                result << values.join(QLatin1Char('|'));
            }
        } else {
            result << QStringLiteral("cannot open ") + file;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Every row of every logging table, rowid first, in rowid order.
inline QStringList dump(const QString& file)
{
    QStringList all;
    for (const QString& table : LoggingTables)
        for (const QString& row : rows(file, QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table)))
            all << table + QStringLiteral(": ") + row;
    return all;
}

inline QByteArray fileHash(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace MergeFixture
