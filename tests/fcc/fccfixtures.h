#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

// The folder of the named set of FCC data files in tests/fixtures/fcc.
inline QString fccFixture(const QString& name)
{
    return QStringLiteral(SKEDLOG_FIXTURES "/fcc/") + name + QLatin1Char('/');
}

// Empties folder (a download folder, ending in a slash), then copies the
// files of the named set into it; no name leaves it empty.
inline void useFccFixture(const QString& name, const QString& folder)
{
    for (const QString& file : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + file);
    if (name.isEmpty())
        return;
    for (const QString& file : QDir(fccFixture(name)).entryList(QDir::Files))
        QVERIFY(QFile::copy(fccFixture(name) + file, folder + file));
}
