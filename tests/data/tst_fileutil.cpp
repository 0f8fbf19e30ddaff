/*
 * Exercises PackFile, UnpackArchive and JoinFiles against real files in a temporary folder. Qt
 * Test calls init before each test function and each data row, so every run starts with empty
 * source and destination folders, and cleanup afterwards checks a rule that holds for all three
 * functions. Ordinary archives come from PackFile itself; archives it would not make are built
 * directly with libzip or by altering bytes on disk. Failures are collected as text through
 * errorOf, and the tests then compare both the message and the exact list of files left behind.
 * That list is what proves that nothing was written, lost or left over.
 */
#include "data/config.h"
#include "data/fileutil.h"
#include "data/folders.h"
#include "store/dataerror.h"
#include "support/testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <functional>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so a test
// expecting empty content must check separately that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Creates the parent folder first, so names such as "sub/data.v2.db" work directly. A failed check
// here marks the test as failed but returns only from this helper; the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file below folder, relative to it, sorted.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    // Hidden files are included so that a leftover temporary file with a leading dot would show
    // up. Folders themselves are not listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The sort is case-sensitive, so upper-case letters come first: "EN.dat" stands before
    // "d.zip". Expected lists written by hand must follow that order.
    files.sort();
    return files;
}

// Writes an archive with the given members as they are, names unchecked, the
// way another program might have made it. Stored uncompressed so a test can
// find a member's bytes in the file.
void makeArchive(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& members)
{
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(zip);
    for (const auto& [name, data] : members) {
        // libzip copies nothing until close, so the bytes must outlive the source.
        zip_source_t* src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        QVERIFY(src);
        // On success the archive takes over the source, so it is not freed here. The data stays
        // with the caller's list, which lives until zip_close below.
        const zip_int64_t index = zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The file is only written here, which is why the result is checked.
    QCOMPARE(zip_close(zip), 0);
}

// Lists names in archive order, not sorted. An archive that cannot be opened gives an empty list,
// which fails any comparison with expected names.
QStringList memberNames(const QString& path)
{
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    // Closes the archive without writing anything back to it.
    zip_discard(zip);
    return names;
}

} // namespace

class TestFileUtil : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves the whole run; init empties it between tests.
    QTemporaryDir m_dir;
    // This path and m_dst end in a slash, so tests append file names to them directly.
    QString m_src;
    QString m_dst;
    QString m_cwd;

private Q_SLOTS:
    void initTestCase() { InitFolders(); }

    void init()
    {
        m_cwd = QDir::currentPath();
        QVERIFY(m_dir.isValid());
        // This removes the folder itself along with its contents, so it has to be created again
        // before the subfolders.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_src = m_dir.path() + QStringLiteral("/src/");
        m_dst = m_dir.path() + QStringLiteral("/dst/");
        QDir().mkpath(m_src);
        QDir().mkpath(m_dst);
    }

    void cleanup()
    {
        // None of the utilities may move the process's current folder.
        QCOMPARE(QDir::currentPath(), m_cwd);
    }

    // The archive column shows the naming rule: only the last extension is replaced, so
    // "sub/data.v2.db" gives "sub/data.v2.zip", and a name without an extension gets ".zip" added.
    // The rows also cover all four combinations of the two delete flags.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("deleteFile");
        QTest::addColumn<bool>("deleteArchive");
        QTest::addColumn<QString>("archive");
        QTest::newRow("bare name, both kept") << "SLexport.db" << false << false << "SLexport.zip";
        QTest::newRow("bare name, both deleted") << "SLexport.db" << true << true << "SLexport.zip";
        QTest::newRow("folder part") << "sub/data.v2.db" << true << false << "sub/data.v2.zip";
        QTest::newRow("no extension") << "notes" << false << true << "notes.zip";
    }

    // Packs in the source folder, moves the archive, unpacks in the destination and compares the
    // bytes, checking each delete flag right after the call it belongs to.
    void roundTrip()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, deleteFile);
        QFETCH(bool, deleteArchive);
        QFETCH(QString, archive);

        // Larger than one copy chunk, every byte value.
        QByteArray content(700 * 1024, Qt::Uninitialized);
        // Random bytes hardly compress, so the archive stays about as large as the 716,800 bytes
        // of input and both directions handle a long stream.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(QRandomGenerator::global()->bounded(256));
        writeFile(m_src + fileName, content);

        PackFile(fileName, deleteFile, m_src);
        QVERIFY2(QFile::exists(m_src + archive), qPrintable(filesIn(m_src).join(',')));
        QCOMPARE(QFile::exists(m_src + fileName), !deleteFile);
        // A relative name is stored whole, folder part included. That is how "sub/data.v2.db"
        // returns to its subfolder although the archive is moved to the top of the destination.
        QCOMPARE(memberNames(m_src + archive), QStringList{fileName});

        // The archive moves to the folder it is unpacked in, which holds an older copy to be replaced.
        QVERIFY(QFile::rename(m_src + archive, m_dst + QFileInfo(archive).fileName()));
        writeFile(m_dst + fileName, "older copy");
        UnpackArchive(m_dst, QFileInfo(archive).fileName(), deleteArchive);
        QCOMPARE(readAll(m_dst + fileName), content);
        QCOMPARE(QFile::exists(m_dst + QFileInfo(archive).fileName()), !deleteArchive);
        QStringList expected{fileName};
        if (!deleteArchive)
            expected << QFileInfo(archive).fileName();
        // Needed to match filesIn: in the "folder part" row the list is built as "sub/data.v2.db",
        // "data.v2.zip", and sorting swaps the two.
        expected.sort();
        QCOMPARE(filesIn(m_dst), expected); // no temporary files left
    }

    // With an absolute name and no folder argument, the archive lands beside the file and the
    // member keeps only the last part of the path, unlike the relative names in roundTrip.
    void packFileWithAbsoluteNameStoresBareName()
    {
        writeFile(m_src + QStringLiteral("a.db"), "abc");
        PackFile(m_src + QStringLiteral("a.db"), false);
        QCOMPARE(memberNames(m_src + QStringLiteral("a.zip")), QStringList{QStringLiteral("a.db")});
    }

    void packFileReplacesArchive()
    {
        writeFile(m_src + QStringLiteral("a.db"), "first");
        PackFile(QStringLiteral("a.db"), false, m_src);
        writeFile(m_src + QStringLiteral("a.db"), "second, longer");
        // The source is deleted this time, so the content read back below can only have come from
        // the archive.
        PackFile(QStringLiteral("a.db"), true, m_src);
        UnpackArchive(m_src, QStringLiteral("a.zip"), false);
        QCOMPARE(readAll(m_src + QStringLiteral("a.db")), QByteArray("second, longer"));
        // The second pack must start a new archive instead of adding another member to the old
        // one.
        QCOMPARE(memberNames(m_src + QStringLiteral("a.zip")).size(), 1);
    }

    // The error names the missing file, and no empty archive may be left in its place.
    void packMissingFileFails()
    {
        const QString error = errorOf([&] { PackFile(QStringLiteral("none.db"), true, m_src); });
        QVERIFY2(error.contains(QStringLiteral("none.db")), qPrintable(error));
        QVERIFY(!QFile::exists(m_src + QStringLiteral("none.zip")));
    }

    // The folder "docs/" has a member of its own while "docs/a/" has none, so unpacking must cope
    // with the first and create the second from the file's path. The archive is missing from the
    // expected list because the delete flag is set.
    void unpackCreatesSubfolders()
    {
        makeArchive(m_dst + QStringLiteral("t.zip"), {{"EN.dat", "en"}, {"docs/", ""}, {"docs/a/readme.txt", "hi"}});
        UnpackArchive(m_dst, QStringLiteral("t.zip"), true);
        QCOMPARE(filesIn(m_dst), (QStringList{QStringLiteral("EN.dat"), QStringLiteral("docs/a/readme.txt")}));
        QCOMPARE(readAll(m_dst + QStringLiteral("docs/a/readme.txt")), QByteArray("hi"));
    }

    void refusesNamesOutsideFolder_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("parent") << QByteArray("../evil.txt") << "climbs out";
        // Goes down one level and up two, ending one above the destination. A check for a leading
        // ".." alone would let it through.
        QTest::newRow("deeper climb") << QByteArray("sub/../../evil.txt") << "climbs out";
        // A backslash must count as a separator on every platform the test runs on, and the drive
        // row below likewise has no platform condition.
        QTest::newRow("backslashes") << QByteArray("..\\evil.txt") << "climbs out";
        QTest::newRow("absolute") << QByteArray("/tmp/evil.txt") << "absolute";
        QTest::newRow("drive") << QByteArray("C:/evil.txt") << "absolute";
    }

    void refusesNamesOutsideFolder()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, reason);
        // A harmless member comes first: nothing at all may be written.
        makeArchive(m_dst + QStringLiteral("bad.zip"), {{"good.txt", "fine"}, {name, "evil"}});
        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("bad.zip"), true); });
        QVERIFY2(error.contains(QString::fromUtf8(name)) && error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("bad.zip")), qPrintable(error));
        // The listing starts at the parent of the destination, where "../evil.txt" would land, so
        // it catches a stray file there as well as "good.txt". The archive survives although
        // deletion was requested.
        QCOMPARE(filesIn(m_dir.path()), QStringList{QStringLiteral("dst/bad.zip")});
    }

    // The member name "link/evil.txt" looks harmless as text; only following the link on disk
    // shows that it leads out of the destination.
    void refusesFolderLinkLeadingOutside()
    {
        const QString outside = m_dir.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        QVERIFY(QFile::link(outside, m_dst + QStringLiteral("link")));
        makeArchive(m_dst + QStringLiteral("l.zip"), {{"link/evil.txt", "evil"}});
        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("l.zip"), false); });
        QVERIFY2(error.contains(QStringLiteral("outside")), qPrintable(error));
        QVERIFY(QDir(outside).isEmpty());
    }

    // An export folder may be the data folder itself: a received archive must
    // not put its members in place of the program's own files there.
    void refusesReplacingProgramFiles_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("intoDataFolder");
        QTest::addColumn<bool>("refused");
        QTest::newRow("net.db") << QByteArray("net.db") << true << true;
        QTest::newRow("letter case") << QByteArray("NET.DB") << true << true;
        QTest::newRow("settings") << QByteArray("net.cfg") << true << true;
        QTest::newRow("license journal") << QByteArray("fcc.db-journal") << true << true;
        // This row and the next show that both conditions must hold: a program file's name is
        // accepted when the data folder is elsewhere, and another name is accepted inside the data
        // folder.
        QTest::newRow("other folder") << QByteArray("net.db") << false << false;
        QTest::newRow("other name") << QByteArray("EN.dat") << true << false;
    }

    void refusesReplacingProgramFiles()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, intoDataFolder);
        QFETCH(bool, refused);
        const QString saved = DataFolder;
        DataFolder = intoDataFolder ? m_dst : m_src;
        // DataFolder is shared by the whole process, and a failed check returns early, so the
        // guard restores it on every way out.
        const auto restore = qScopeGuard([&] { DataFolder = saved; });
        // The existing file has a lower-case name, so in the "letter case" row "net.db" is on disk
        // while the member is "NET.DB". The refusal must not depend on the file system treating
        // them as the same.
        const QString local = m_dst + QString::fromUtf8(member).toLower();
        writeFile(local, "local data");
        makeArchive(m_dst + QStringLiteral("SLexport.zip"), {{"SLexport.db", "import"}, {member, "hostile"}});

        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("SLexport.zip"), true); });
        if (refused) {
            QVERIFY2(error.contains(QStringLiteral("would replace")) && error.contains(QString::fromUtf8(member)),
                     qPrintable(error));
            QCOMPARE(readAll(local), QByteArray("local data"));
            // The import member comes first and is acceptable by itself, so its absence shows that
            // all names are checked before anything is unpacked.
            QVERIFY(!QFile::exists(m_dst + QStringLiteral("SLexport.db")));
            QVERIFY(QFile::exists(m_dst + QStringLiteral("SLexport.zip")));
        } else {
            // An empty text means that the call did not fail.
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(readAll(m_dst + QString::fromUtf8(member)), QByteArray("hostile"));
        }
    }

    // Members that are links, that come twice, or that would fill the disk
    // (a few kilobytes of archive unpacking to more than 64 MB) are refused
    // before anything is written.
    void refusesHostileMembers_data()
    {
        QTest::addColumn<QByteArray>("second"); // the second member's name; the first is EN.dat
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link") << QByteArray("HD.dat") << QByteArray("/etc/hostname") << true
                                       << "Archive %1 was not unpacked: its member \"HD.dat\" is a symbolic link";
        QTest::newRow("twice") << QByteArray("EN.dat") << QByteArray("one line") << false
                               << "Archive %1 was not unpacked: it holds \"EN.dat\" twice";
        // Names the same file as "EN.dat" once "./" is dropped and letter case is ignored. libzip
        // compares the names as they are, so it accepts this pair without the renaming trick.
        QTest::newRow("twice, in another letter case") << QByteArray("./en.DAT") << QByteArray("one line") << false
                                                       << "Archive %1 was not unpacked: it holds \"./en.DAT\" twice";
        // One byte over 64 MB, that is 67,108,865 zero bytes, which compress to very little.
        QTest::newRow("larger than the disk should take")
            << QByteArray("HD.dat") << QByteArray((qint64(64) << 20) + 1, '\0') << false
            << "Cannot unpack \"HD.dat\" from %1: not enough disk space";
    }
    // Builds its archive by hand instead of using makeArchive, because it needs default
    // compression for the oversized member and file attributes for the link.
    void refusesHostileMembers()
    {
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, content);
        QFETCH(bool, link);
        QFETCH(QString, reason);
        const QString path = m_dst + QStringLiteral("h.zip");
        int code = 0;
        zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(zip);
        const QByteArray first = "EN|1\r\n";
        zip_source_t* a = zip_source_buffer(zip, first.constData(), zip_uint64_t(first.size()), 0);
        zip_source_t* b = zip_source_buffer(zip, content.constData(), zip_uint64_t(content.size()), 0);
        QVERIFY(zip_file_add(zip, "EN.dat", a, 0) == 0);
        // libzip will not add a name twice: the second member is renamed below.
        const QByteArray stand = second == "EN.dat" ? QByteArray("EN.da#") : second;
        const zip_int64_t index = zip_file_add(zip, stand.constData(), b, 0);
        QVERIFY(index == 1);
        // Unix mode bits sit in the upper 16 bits of the external attributes. Octal 0120777 is the
        // symbolic link type with full permissions, and the member's content serves as the link
        // target.
        if (link)
            QCOMPARE(zip_file_set_external_attributes(zip, 1, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0120777) << 16), 0);
        QCOMPARE(zip_close(zip), 0);
        if (stand != second) {
            QByteArray bytes = readAll(path);
            // Replaces every occurrence, since a zip file holds each name twice: in front of the
            // data and in the directory at the end. The checksum covers only the data, so it still
            // matches.
            writeFile(path, bytes.replace(stand, second));
        }
        // Confirms that the archive is under 1 MB in every row, so the size refusal must come from
        // the unpacked size and not from the archive's own.
        QVERIFY(QFileInfo(path).size() < 1 << 20);

        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("h.zip"), true); });
        QVERIFY2(error.contains(reason.arg(QDir::toNativeSeparators(path))), qPrintable(error));
        QCOMPARE(filesIn(m_dst), QStringList{QStringLiteral("h.zip")});
    }

    void truncatedArchiveFails()
    {
        writeFile(m_src + QStringLiteral("EN.dat"), QByteArray(50000, 'x'));
        PackFile(QStringLiteral("EN.dat"), false, m_src);
        const QByteArray whole = readAll(m_src + QStringLiteral("EN.zip"));
        // A zip file keeps its directory at the end, so the first half cannot even be opened and
        // the error comes before any member is looked at.
        writeFile(m_dst + QStringLiteral("EN.zip"), whole.left(whole.size() / 2));

        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("EN.zip"), true); });
        QVERIFY2(error.startsWith(QStringLiteral("Cannot open archive ")) && error.contains(QStringLiteral("EN.zip")),
                 qPrintable(error));
        QCOMPARE(filesIn(m_dst), QStringList{QStringLiteral("EN.zip")}); // kept despite the delete flag
    }

    // Damage inside a member shows only while its data is read, so unlike the refusals above,
    // members unpacked earlier stay in place. The damaged one must leave the existing file of that
    // name untouched.
    void damagedMemberLeavesNoHalfFile()
    {
        const QByteArray second(40000, 'h');
        makeArchive(m_dst + QStringLiteral("d.zip"), {{"EN.dat", "complete"}, {"HD.dat", second}});
        // Damage the stored bytes of the second member: its checksum no longer matches.
        QByteArray bytes = readAll(m_dst + QStringLiteral("d.zip"));
        const qsizetype at = bytes.indexOf(second);
        QVERIFY(at > 0);
        // Lies three quarters into the 40,000 bytes, so much of the member has been read before
        // the checksum fails. The length does not change, which keeps the rest of the archive
        // readable.
        bytes[at + 30000] = 'X';
        writeFile(m_dst + QStringLiteral("d.zip"), bytes);
        writeFile(m_dst + QStringLiteral("HD.dat"), "last week");

        const QString error = errorOf([&] { UnpackArchive(m_dst, QStringLiteral("d.zip"), true); });
        QVERIFY2(error.contains(QStringLiteral("HD.dat")) && error.contains(QStringLiteral("d.zip")),
                 qPrintable(error));
        QCOMPARE(readAll(m_dst + QStringLiteral("EN.dat")), QByteArray("complete"));
        QCOMPARE(readAll(m_dst + QStringLiteral("HD.dat")), QByteArray("last week"));
        // No temporary file remains from the failed member, and the archive is kept in spite of
        // the delete flag.
        QCOMPARE(filesIn(m_dst),
                 (QStringList{QStringLiteral("EN.dat"), QStringLiteral("HD.dat"), QStringLiteral("d.zip")}));
    }

    void joinFiles()
    {
        const QString download = m_dir.path() + QStringLiteral("/download/");
        QDir().mkpath(download);
        // The calls below pass no folder, so JoinFiles works in the configured download folder;
        // the next test passes one explicitly.
        ConfigRecord.setText(ConfigRecordData::DownloadDir, download);
        writeFile(download + QStringLiteral("a.dat"), "abc");
        writeFile(download + QStringLiteral("b.dat"), "");
        writeFile(download + QStringLiteral("c.dat"), "12345");
        // At 28 bytes this is longer than the 8-byte result "abc12345", so leftover bytes would
        // show if the old file were not cut short.
        writeFile(download + QStringLiteral("EN.dat"), "an older, longer joined file");

        JoinFiles({QStringLiteral("a.dat"), QStringLiteral("b.dat"), QStringLiteral("c.dat")},
                  QStringLiteral("EN.dat"));
        QCOMPARE(readAll(download + QStringLiteral("EN.dat")), QByteArray("abc12345"));

        JoinFiles({}, QStringLiteral("empty.dat"));
        // Joining nothing still makes a file. The check is needed because readAll would also
        // return an empty array if the file were missing.
        QVERIFY(QFile::exists(download + QStringLiteral("empty.dat")));
        QCOMPARE(readAll(download + QStringLiteral("empty.dat")), QByteArray());
    }

    // The first part exists, so joining could begin before the gap is noticed. Afterwards only
    // that part may remain: the output from the earlier run has to go as well.
    void joinFilesWithMissingPart()
    {
        writeFile(m_src + QStringLiteral("a.dat"), "abc");
        writeFile(m_src + QStringLiteral("EN.dat"), "from an earlier run");
        const QString error = errorOf([&] {
            JoinFiles({QStringLiteral("a.dat"), QStringLiteral("gone.dat")}, QStringLiteral("EN.dat"), m_src);
        });
        QVERIFY2(error.contains(QStringLiteral("gone.dat")), qPrintable(error));
        // Neither a partial join nor the old file may pass for the result.
        QCOMPARE(filesIn(m_src), QStringList{QStringLiteral("a.dat")});
    }
};

// Runs the tests with a core application only, so no display is needed. The moc include that
// follows is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFileUtil)
#include "tst_fileutil.moc"
