/*
 * Supplies the names, paths and messages that an import of FCC license files is built on, and
 * checks and clears those files. Most functions are pure string builders that take a day or a
 * service and return a bare name, so callers join the folder themselves. Two steps touch the disk:
 * reading record totals from counts files, and deleting what an import left in a folder. The day
 * list drives both the weekly counts names and the deletion, so a change to it reaches both.
 */
#include "fcc/fccfiles.h"

#include "data/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace FccFiles {

// Windows paths pass as wide characters, so names outside the local code page survive; elsewhere
// Qt's file name encoding gives the bytes.
std::filesystem::path fsPath(const QString& file)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(file.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(file).toStdString());
#endif
}

const QStringList& days()
{
    static const QStringList list = {QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                     QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat")};
    return list;
}

// The folder must already end with a separator, because "amateur" is appended directly. The
// subfolder keeps the two services apart, as both use names such as EN.dat and counts.
QString serviceFolder(const QString& downloadFolder, RadioService service)
{
    if (service == RadioService::Gmrs)
        return downloadFolder;
    return downloadFolder + QStringLiteral("amateur") + PathSeparator;
}

QString dailyUrlPath(const QString& day, RadioService service)
{
    return QStringLiteral("/download/pub/uls/daily/") +
           (service == RadioService::Amateur ? QStringLiteral("l_am_") : QStringLiteral("l_gm_")) + day +
           QStringLiteral(".zip");
}

QString completeUrlPath(RadioService service)
{
    return QStringLiteral("/download/pub/uls/complete/") + completeArchive(service);
}

// The local name differs from the server's: for "mon" and GMRS, l_gm_mon.zip is stored as
// mon_fcc.zip.
QString dailyArchive(const QString& day, RadioService service)
{
    return day + (service == RadioService::Amateur ? QStringLiteral("_am.zip") : QStringLiteral("_fcc.zip"));
}

QString completeArchive(RadioService service)
{
    return service == RadioService::Amateur ? QStringLiteral("l_amat.zip") : QStringLiteral("l_gmrs.zip");
}

QString dayEn(const QString& day)
{
    return day + QStringLiteral("_en.dat");
}

QString dayHd(const QString& day)
{
    return day + QStringLiteral("_hd.dat");
}

QString dayAm(const QString& day)
{
    return day + QStringLiteral("_am.dat");
}

QString dayCounts(const QString& day)
{
    return day + QStringLiteral("_counts");
}

QString en()
{
    return QStringLiteral("EN.dat");
}

QString hd()
{
    return QStringLiteral("HD.dat");
}

QString am()
{
    return QStringLiteral("AM.dat");
}

QString counts()
{
    return QStringLiteral("counts");
}

QStringList recordFiles(RadioService service)
{
    if (service == RadioService::Amateur)
        return {en(), hd(), am()};
    return {en(), hd()};
}

QStringList countsFilesFor(bool fullImport)
{
    if (fullImport)
        return {counts()};
    QStringList names;
    for (const QString& day : days())
        names << dayCounts(day);
    return names;
}

// Returns the number listed beside member, ignoring case and any folder before the name: "1234
// ./EN.dat" gives 1234 for EN.dat. When several lines name it, the last readable number wins. No
// value means the file could not be read or does not list the member, which differs from a listed
// 0.
std::optional<qint64> listedRecords(const QString& countsFile, const QString& member)
{
    // Only a regular file: opening a named pipe would wait for good.
    QFile file(countsFile);
    if (!QFileInfo(countsFile).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(.+?)\\s*$"));
    std::optional<qint64> found;
    while (!file.atEnd()) {
        // The limit bounds memory when a file has no line breaks; a longer line is matched in
        // pieces.
        const QString text = QString::fromLatin1(file.readLine(4096));
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QString name = m.captured(2);
        // Without a slash both searches give -1, so the cut starts at 0 and keeps the whole name.
        name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
        if (name.compare(member, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        // A number too large for 64 bits clears ok, and the line is passed over.
        const qint64 n = m.captured(1).toLongLong(&ok);
        if (ok)
            found = n;
    }
    return found;
}

std::optional<qint64> expectedRecords(const QStringList& countsFiles, const QString& member)
{
    if (countsFiles.isEmpty())
        return std::nullopt;
    qint64 sum = 0;
    for (const QString& file : countsFiles) {
        const std::optional<qint64> n = listedRecords(file, member);
        // One file without a figure voids the whole sum, since a partial total would look like a
        // valid but too low count.
        if (!n)
            return std::nullopt;
        sum += *n;
    }
    return sum;
}

// Returns only the names really removed; absent files and failed removals are left out.
QStringList DeleteImportFiles(const QString& folder, RadioService service)
{
    QStringList names = {completeArchive(service), en(), hd(), am(), counts()};
    for (const QString& day : days())
        names << dailyArchive(day, service) << dayEn(day) << dayHd(day) << dayAm(day) << dayCounts(day);
    // The other members of the archives: one file per ULS record type, named
    // by its two-letter code.
    static const QRegularExpression member(QStringLiteral("^[A-Z0-9]{2}\\.dat$"));
    const QDir dir(folder);
    // The pattern is case-sensitive and matches the whole name, so other files in the folder stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (member.match(name).hasMatch() && !names.contains(name))
            names << name;
    }
    QStringList deleted;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isFile() && QFile::remove(path))
            deleted << name;
    }
    return deleted;
}

QString importMessage(qint64 processed, qint64 total, qint64 elapsedMs)
{
    // Cut, not rounded, to hundredths: 12059 ms gives 1205, shown as "12.05", where the zero
    // padding keeps it from reading "12.5". Negative times count as 0.
    const qint64 hundredths = qMax<qint64>(0, elapsedMs) / 10;
    const QString seconds =
        QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("Processed  %1 records, out of %2 total, in about %3 seconds.")
        .arg(processed)
        .arg(total)
        .arg(seconds);
}

QString countNotCheckedMessage(RadioService service)
{
    if (service == RadioService::Amateur)
        return QStringLiteral("The number of records was not checked: no counts file from an FCC archive lists "
                              "EN.dat, HD.dat and AM.dat.");
    return QStringLiteral("The number of records was not checked: no counts file from an FCC archive lists "
                          "EN.dat and HD.dat.");
}

QString noImportFilesMessage()
{
    return QStringLiteral("No import files found. Make sure the Skip Download option is NOT checked.");
}

} // namespace FccFiles
