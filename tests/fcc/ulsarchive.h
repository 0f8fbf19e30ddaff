#pragma once

// Small ULS record files and the archives the FCC publishes them in, for
// tests of the download stage.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#include <zip.h>

namespace UlsArchive {

struct License
{
    QByteArray usi;
    QByteArray callsign;
    QByteArray last; // the licensee's last name; the first name is "PAT"
    QByteArray city;
    QByteArray state;
    QByteArray status = "A";
    // The radio service code, and the amateur operator class of AM.dat.
    QByteArray code = "ZA";
    QByteArray opClass = "E";
};

inline QByteArray enLine(const License& l)
{
    return "EN|" + l.usi + "|||" + l.callsign + "|L|L" + l.usi + "|" + l.last + ", PAT|PAT||" + l.last +
           "|||||1 MAIN ST|" + l.city + "|" + l.state + "|78701|||000|00" + l.usi + "|I||||||\r\n";
}

inline QByteArray hdLine(const License& l)
{
    return "HD|" + l.usi + "|||" + l.callsign + "|" + l.status + "|" + l.code + "|01/01/2024|01/01/2034|||||\r\n";
}

inline QByteArray enFile(const QList<License>& licenses)
{
    QByteArray out;
    for (const License& l : licenses)
        out += enLine(l);
    return out;
}

inline QByteArray hdFile(const QList<License>& licenses)
{
    QByteArray out;
    for (const License& l : licenses)
        out += hdLine(l);
    return out;
}

inline QByteArray amFile(const QList<License>& licenses)
{
    QByteArray out;
    for (const License& l : licenses)
        out += "AM|" + l.usi + "|||" + l.callsign + "|" + l.opClass + "||||||||||||\r\n";
    return out;
}

// A counts file as a line-count tool prints it; an amateur archive's lists
// AM.dat as well.
inline QByteArray countsFile(qint64 en, qint64 hd, std::optional<qint64> am = {})
{
    return QByteArray("      ") + QByteArray::number(en) + " EN.dat\n      " + QByteArray::number(hd) + " HD.dat\n" +
           (am ? "      " + QByteArray::number(*am) + " AM.dat\n" : QByteArray()) + "       0 SC.dat\n      " +
           QByteArray::number(en + hd + am.value_or(0)) + " total\n";
}

using Members = QList<std::pair<QByteArray, QByteArray>>;

// The bytes of a ZIP archive holding members.
inline QByteArray zipOf(const Members& members)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("archive.zip")));
    int code = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        QTest::qFail("cannot create a ZIP archive", __FILE__, __LINE__);
        return {};
    }
    for (const auto& [name, data] : members) {
        // libzip reads the bytes when it closes the archive; members outlives that.
        zip_source_t* src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(zip);
            QTest::qFail("cannot add a ZIP member", __FILE__, __LINE__);
            return {};
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        QTest::qFail("cannot write a ZIP archive", __FILE__, __LINE__);
        return {};
    }
    QFile f(dir.filePath(QStringLiteral("archive.zip")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive as the FCC publishes one: EN.dat, HD.dat, another record file
// and the counts; listedEn, when given, is the EN.dat count the counts file
// claims instead of the true one.
inline QByteArray fccArchive(const QList<License>& licenses, std::optional<qint64> listedEn = {})
{
    return zipOf({{"EN.dat", enFile(licenses)},
                  {"HD.dat", hdFile(licenses)},
                  {"SC.dat", QByteArray()},
                  {"counts", countsFile(listedEn.value_or(licenses.size()), licenses.size())}});
}

// An archive of the amateur service: EN.dat, HD.dat (the licenses' own
// codes, HA unless set), AM.dat and the counts.
inline QByteArray amateurArchive(QList<License> licenses)
{
    for (License& l : licenses) {
        if (l.code == "ZA")
            l.code = "HA";
    }
    return zipOf({{"EN.dat", enFile(licenses)},
                  {"HD.dat", hdFile(licenses)},
                  {"AM.dat", amFile(licenses)},
                  {"counts", countsFile(licenses.size(), licenses.size(), licenses.size())}});
}

} // namespace UlsArchive
