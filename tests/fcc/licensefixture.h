#pragma once

#include "data/datamodule.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// Rows for the license table of a test's fcc.db. Each row lists, in this
// order, as many of these columns as it needs; the rest stay NULL.
inline const QStringList kLicenseColumns = {
    QStringLiteral("callsign"), QStringLiteral("name"), QStringLiteral("status"), QStringLiteral("state"),
    QStringLiteral("frn"),      QStringLiteral("code"), QStringLiteral("issued"), QStringLiteral("expires"),
    QStringLiteral("address"),  QStringLiteral("city"), QStringLiteral("phone"),  QStringLiteral("licenseid"),
    QStringLiteral("class"),
};

// Inserts the rows in one transaction, in the order given (which is then
// the table order). False, with a test failure, when SQLite refuses.
inline bool addLicenses(const QList<QVariantList>& rows)
{
    QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName), false);
    QStringList marks;
    for (qsizetype i = 0; i < kLicenseColumns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    db.transaction();
    if (!q.prepare(QStringLiteral("INSERT INTO EN (%1) VALUES (%2)")
                       .arg(kLicenseColumns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))) {
        QTest::qFail(qPrintable(q.lastError().text()), __FILE__, __LINE__);
        return false;
    }
    for (const QVariantList& row : rows) {
        for (qsizetype i = 0; i < kLicenseColumns.size(); ++i)
            q.bindValue(int(i), i < row.size() ? row.at(i) : QVariant(QMetaType(QMetaType::QString)));
        if (!q.exec()) {
            QTest::qFail(qPrintable(q.lastError().text()), __FILE__, __LINE__);
            db.rollback();
            return false;
        }
    }
    return db.commit();
}
