#pragma once

#include "store/dataerror.h"
#include "store/store.h"

#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include <memory>

// SQL the tests run themselves on one of the program's shared connections
// (either engine), values bound. A statement that fails stops the test
// program at once, naming it: no test goes on over data it did not get.
namespace TestSql {

inline std::unique_ptr<Store::Statement> prepared(const QString& connection, const QString& sql,
                                                  const QVariantList& binds)
{
    const QString why = QStringLiteral("the test's own SQL");
    try {
        auto st = std::make_unique<Store::Statement>(Store::Connection::shared(connection, why), sql, why);
        int pos = 1;
        for (const QVariant& b : binds)
            st->bind(pos++, b);
        return st;
    } catch (const DataError& e) {
        qFatal("%s\n%s", qPrintable(e.message()), qPrintable(sql));
    }
}

inline void exec(const QString& connection, const QString& sql, const QVariantList& binds = {})
{
    try {
        prepared(connection, sql, binds)->exec();
    } catch (const DataError& e) {
        qFatal("%s\n%s", qPrintable(e.message()), qPrintable(sql));
    }
}

// The first column of the first row; invalid when there is no row.
inline QVariant scalar(const QString& connection, const QString& sql, const QVariantList& binds = {})
{
    try {
        const auto st = prepared(connection, sql, binds);
        return st->next() ? st->value(0) : QVariant();
    } catch (const DataError& e) {
        qFatal("%s\n%s", qPrintable(e.message()), qPrintable(sql));
    }
}

// Every row, its columns as text joined by '|'.
inline QStringList rows(const QString& connection, const QString& sql, const QVariantList& binds = {})
{
    QStringList out;
    try {
        const auto st = prepared(connection, sql, binds);
        while (st->next()) {
            QStringList cols;
            for (int c = 0; c < st->columnCount(); ++c)
                cols << st->text(c);
            out << cols.join(QLatin1Char('|'));
        }
    } catch (const DataError& e) {
        qFatal("%s\n%s", qPrintable(e.message()), qPrintable(sql));
    }
    return out;
}

} // namespace TestSql
