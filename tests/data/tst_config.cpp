/*
 * Checks how the settings record is laid out in bytes, loaded, given default folders and saved.
 * The expected bytes come from rawRecord, which takes only offsets and sizes from ConfigRecordData
 * and places the lengths and texts itself, so the record's own code is not used to check itself.
 * The tests share program-wide state (ConfigRecord, ExportPath, SetupNeeded and DialogResult),
 * which init puts back before each run. Those that touch the disk create a TestEnv before using
 * DataFolder, then prepare the settings, call LoadConfig or SaveConfig, and compare the globals
 * with the bytes on disk.
 */
#include "data/config.h"
#include "data/folders.h"
#include "store/dataerror.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using F = ConfigRecordData::Field;
// Lets the field enum travel through test data, as addColumn<F> and QFETCH(F, ...) do below.
Q_DECLARE_METATYPE(ConfigRecordData::Field)

namespace {

// A field's value is the offset of its length byte, and up to 255 bytes of UTF-8 follow it. Eleven
// fields of 256 bytes and one reserved byte give the 2,817 bytes that a saved file must have.
const QList<F> AllFields = {F::OrgName,     F::OrgAddress,  F::OrgCity,     F::OrgState,  F::OrgZip,     F::OrgPhone,
                            F::ContactName, F::PrinterName, F::DatabaseDir, F::ExportDir, F::DownloadDir};

// A raw settings record built byte by byte, independent of ConfigRecordData.
QByteArray rawRecord(const QList<std::pair<F, QByteArray>>& fields, quint8 reserved = 0)
{
    // Zeros everywhere first: a field that is not listed has length 0 and so reads as empty.
    QByteArray bytes(ConfigRecordData::Size, '\0');
    bytes[ConfigRecordData::ReservedOffset] = char(reserved);
    for (const auto& [field, text] : fields) {
        // The length goes into a single byte, so a text may have at most 255 bytes; 256 would be
        // stored as 0. "Valley Net" puts 10 at the field's offset and its letters at offsets +1 to
        // +10.
        bytes[field] = char(quint8(text.size()));
        // Replaces as many bytes as it puts in, so the record keeps its size and the later offsets
        // stay right.
        bytes.replace(field + 1, text.size(), text);
    }
    return bytes;
}

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString text(F field)
{
    return ConfigRecord.text(field);
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the globals of the one before. DialogResult starts at 0 so that a later 1 must have been set
    // by the code under test.
    void init()
    {
        ConfigRecord.clear();
        ExportPath.clear();
        SetupNeeded = false;
        DialogResult = 0;
    }

    void roundTripKeepsEveryField()
    {
        TestEnv env;
        QMap<F, QString> values;
        // The two last characters take 2 and 3 bytes in UTF-8, so a length counted in characters
        // instead of bytes would cut the text.
        for (F field : AllFields)
            values[field] = QStringLiteral("value %1 ñ€").arg(int(field));
        // The folder fields need real places: SaveConfig throws when a folder's parent is missing,
        // as saveFailsOnMissingParentFolder shows.
        values[F::DatabaseDir] = DataFolder;
        values[F::ExportDir] = DataFolder + QStringLiteral("exp/");
        values[F::DownloadDir] = DataFolder + QStringLiteral("dl/");
        for (F field : AllFields)
            ConfigRecord.setText(field, values[field]);
        SaveConfig();

        // Without this the comparison below would find the values still in memory, whatever the
        // file held.
        ConfigRecord.clear();
        QVERIFY(LoadConfig()); // complete
        for (F field : AllFields)
            QCOMPARE(text(field), values[field]);
        QVERIFY(!SetupNeeded);
        QCOMPARE(DialogResult, qint16(1));
        QCOMPARE(readAll(ConfigFilePath()), ConfigRecord.bytes());
    }

    void unreadableFileGetsDefaults_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keptName");
        QTest::newRow("no file") << false << QByteArray() << QString();
        QTest::newRow("empty file") << true << QByteArray() << QString();
        // What a short read got stays; only the folders are replaced.
        QTest::newRow("2816 bytes") << true
                                    << rawRecord({{F::OrgName, "Old Club"},
                                                  {F::DatabaseDir, "/srv/old/"},
                                                  {F::ExportDir, "/srv/exp/"}})
                                           .left(2816)
                                    << QStringLiteral("Old Club");
    }
    void unreadableFileGetsDefaults()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(QString, keptName);
        TestEnv env;
        if (present)
            env.writeDataFile(QStringLiteral("net.cfg"), content);

        // False goes together with SetupNeeded: the defaults are in place, but the user still has
        // to complete the settings.
        QVERIFY(!LoadConfig()); // to be completed first
        QVERIFY(SetupNeeded);
        QCOMPARE(text(F::DatabaseDir), DataFolder);
        QCOMPARE(text(F::ExportDir), DataFolder + QStringLiteral("export/"));
        QCOMPARE(text(F::DownloadDir), DataFolder + QStringLiteral("download/"));
        QCOMPARE(text(F::OrgName), keptName);
        QCOMPARE(ExportPath, text(F::ExportDir));
        QVERIFY(QFileInfo(DataFolder + QStringLiteral("export")).isDir());
        QVERIFY(QFileInfo(DataFolder + QStringLiteral("download")).isDir());

        // The defaults are also written back at once, as a full record, even where there was no
        // file before.
        const QByteArray file = readAll(ConfigFilePath());
        QCOMPARE(file.size(), 2817);
        QCOMPARE(file, ConfigRecord.bytes());
        QCOMPARE(quint8(file.at(ConfigRecordData::ReservedOffset)), quint8(0));
    }

    void foreignSeparatorResetsFolders_data()
    {
        QTest::addColumn<F>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("reset");
        QTest::newRow("export folder") << F::ExportDir << QByteArray("C:\\Skedlog\\export\\") << true;
        QTest::newRow("download folder") << F::DownloadDir << QByteArray("C:\\Skedlog\\download\\") << true;
        // Only the export and download folders are checked.
        QTest::newRow("database folder only") << F::DatabaseDir << QByteArray("C:\\Skedlog\\") << false;
    }
    // One Windows path in the export or download folder resets all three folders, the database
    // folder included, while the other texts stay and no setup is asked for. With such a path only
    // in the database folder, nothing changes, in memory or on disk.
    void foreignSeparatorResetsFolders()
    {
        QFETCH(F, field);
        QFETCH(QByteArray, value);
        QFETCH(bool, reset);
        TestEnv env;
        QMap<F, QByteArray> folders = {
            {F::DatabaseDir, "/home/op/db/"}, {F::ExportDir, "/home/op/exp/"}, {F::DownloadDir, "/home/op/dl/"}};
        // Only the folder under test gets the foreign path; the other two stay valid, so a reset
        // of them must come from this one.
        folders[field] = value;
        const QByteArray written = rawRecord({{F::OrgName, "Valley Net"},
                                              {F::OrgCity, "Springfield"},
                                              {F::ContactName, "Ann Smith"},
                                              {F::DatabaseDir, folders[F::DatabaseDir]},
                                              {F::ExportDir, folders[F::ExportDir]},
                                              {F::DownloadDir, folders[F::DownloadDir]}});
        env.writeDataFile(QStringLiteral("net.cfg"), written);

        LoadConfig();
        QCOMPARE(text(F::OrgName), QStringLiteral("Valley Net"));
        QCOMPARE(text(F::OrgCity), QStringLiteral("Springfield"));
        QCOMPARE(text(F::ContactName), QStringLiteral("Ann Smith"));
        QVERIFY(!SetupNeeded);
        if (reset) {
            QCOMPARE(text(F::DatabaseDir), DataFolder);
            QCOMPARE(text(F::ExportDir), DataFolder + QStringLiteral("export/"));
            QCOMPARE(text(F::DownloadDir), DataFolder + QStringLiteral("download/"));
            QVERIFY(QFileInfo(DataFolder + QStringLiteral("export")).isDir());
            // The reset is saved too, not just made in memory.
            QCOMPARE(readAll(ConfigFilePath()), ConfigRecord.bytes());
        } else {
            for (F f : {F::DatabaseDir, F::ExportDir, F::DownloadDir})
                QCOMPARE(text(f), QString::fromUtf8(folders[f]));
            QCOMPARE(readAll(ConfigFilePath()), written);
        }
        QCOMPARE(ExportPath, text(F::ExportDir));
    }

    void setupNeededFollowsDatabaseDir_data()
    {
        QTest::addColumn<QByteArray>("databaseDir");
        QTest::addColumn<bool>("setupNeeded");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("set") << QByteArray("/home/op/db/") << false;
    }
    // Only the empty database folder asks for setup here. The download folder is empty in both
    // rows, and that neither sets the flag nor rewrites the file.
    void setupNeededFollowsDatabaseDir()
    {
        QFETCH(QByteArray, databaseDir);
        QFETCH(bool, setupNeeded);
        TestEnv env;
        const QByteArray written =
            rawRecord({{F::OrgName, "Valley Net"}, {F::DatabaseDir, databaseDir}, {F::ExportDir, "/home/op/exp/"}});
        env.writeDataFile(QStringLiteral("net.cfg"), written);

        LoadConfig();
        QCOMPARE(SetupNeeded, setupNeeded);
        QCOMPARE(DialogResult, qint16(1));
        QCOMPARE(text(F::OrgName), QStringLiteral("Valley Net"));
        // A readable file is left as it is.
        QCOMPARE(readAll(ConfigFilePath()), written);
    }

    void savedBytesFollowTheLayout()
    {
        TestEnv env;
        QList<std::pair<F, QByteArray>> expected;
        for (F field : AllFields)
            expected.append({field, QByteArray("text of field at ") + QByteArray::number(int(field))});
        // indexOf works as the index here because expected was filled in the order of AllFields.
        expected[AllFields.indexOf(F::DatabaseDir)].second = DataFolder.toUtf8();
        expected[AllFields.indexOf(F::ExportDir)].second = (DataFolder + QStringLiteral("e/")).toUtf8();
        // The last field filled to the brim ends exactly at the end of the record.
        expected[AllFields.indexOf(F::DownloadDir)].second =
            (DataFolder + QString(255 - DataFolder.size() - 1, QLatin1Char('d')) + QStringLiteral("/")).toUtf8();
        for (const auto& [field, value] : expected)
            ConfigRecord.setText(field, QString::fromUtf8(value));
        SaveConfig();
        // Compares the whole record, so the bytes after each text must be zero as well, not only
        // the lengths and texts right.
        QCOMPARE(readAll(ConfigFilePath()), rawRecord(expected));
    }

    void leftoversIgnoredAndReservedKept()
    {
        TestEnv env;
        QByteArray written = rawRecord({{F::OrgName, "ABCDEFGHI"}, {F::DatabaseDir, DataFolder.toUtf8()}}, 0x5A);
        written[F::OrgName] = 3;           // "DEFGHI" is left over from a longer name
        written[F::ContactName + 1] = 'z'; // an empty text with a leftover
        env.writeDataFile(QStringLiteral("net.cfg"), written);

        LoadConfig();
        QCOMPARE(text(F::OrgName), QStringLiteral("ABC"));
        QCOMPARE(text(F::ContactName), QString());
        QCOMPARE(ConfigRecord.reserved(), quint8(0x5A));

        ConfigRecord.setText(F::OrgCity, QStringLiteral("Springfield"));
        // The shorter text must replace the longer one completely: the length byte drops from 11
        // to 3, and reading stops there.
        ConfigRecord.setText(F::OrgCity, QStringLiteral("Ely"));
        QCOMPARE(text(F::OrgCity), QStringLiteral("Ely"));
        SaveConfig();
        const QByteArray file = readAll(ConfigFilePath());
        QCOMPARE(quint8(file.at(ConfigRecordData::ReservedOffset)), quint8(0x5A));
        // The literal is split because "E" is a hex digit: in one piece, the escape would take it
        // in and become a single character. Only the length and the text are compared, not what
        // follows them.
        QCOMPARE(file.mid(F::OrgCity, 4), QByteArray("\x03"
                                                     "Ely"));
    }

    void longTextCutAtCharacterBoundary_data()
    {
        const QString e = QString::fromUtf8("é");     // 2 bytes
        const QString euro = QString::fromUtf8("€");  // 3 bytes
        const QString smile = QString::fromUtf8("😀"); // 4 bytes
        const auto a = [](int n) { return QString(n, QLatin1Char('a')); };
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("300 ASCII bytes") << a(300) << a(255);
        // 254 + 2 = 256 bytes, one too many, so the whole character goes and 254 bytes remain. The
        // "b" after it must not move up into the free byte. The next two rows do the same with 253
        // + 3 and 252 + 4.
        QTest::newRow("2-byte character across the limit") << a(254) + e + "b" << a(254);
        QTest::newRow("3-byte character across the limit") << a(253) + euro + "b" << a(253);
        QTest::newRow("4-byte character across the limit") << a(252) + smile + "b" << a(252);
        QTest::newRow("character ending at the limit") << a(253) + e + "xyz" << a(253) + e;
        // 127 characters take 254 bytes and a 128th would need 256, so the last byte of the field
        // stays unused.
        QTest::newRow("all 2-byte characters") << QString(150, e.at(0)) << QString(127, e.at(0));
        QTest::newRow("exactly 255 bytes") << a(255) << a(255);
    }
    void longTextCutAtCharacterBoundary()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        // The first field and the last one, which ends at the end of the record.
        for (F field : {F::OrgName, F::DownloadDir}) {
            ConfigRecord.setText(field, value);
            const QByteArray bytes = ConfigRecord.bytes();
            QCOMPARE(bytes.size(), ConfigRecordData::Size);
            // Read as unsigned: where char is signed, a length of 255 would come out as -1.
            const int n = quint8(bytes.at(field));
            QCOMPARE(n, int(stored.toUtf8().size()));
            const QByteArray raw = bytes.mid(field + 1, n);
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString decoded = decoder(raw);
            // Half a character at the end would show up here as a decoding error.
            QVERIFY(!decoder.hasError());
            QCOMPARE(decoded, stored);
            QCOMPARE(text(field), stored);
        }
    }

    void exportPathFollowsExportDir()
    {
        TestEnv env;
        LoadConfig();
        const QString first = DataFolder + QStringLiteral("export/");
        QCOMPARE(ExportPath, first);

        // A copy: it changes on saving, not on editing the record.
        const QString second = DataFolder + QStringLiteral("elsewhere/");
        ConfigRecord.setText(F::ExportDir, second);
        QCOMPARE(ExportPath, first);
        SaveConfig();
        QCOMPARE(ExportPath, second);

        // Memory now holds the first folder and the file the second, so the second can come back
        // only from the file.
        ConfigRecord.setText(F::ExportDir, first);
        ExportPath.clear();
        ConfigRecord.clear();
        LoadConfig();
        QCOMPARE(ExportPath, second);
    }

    void saveFailsOnMissingParentFolder_data()
    {
        QTest::addColumn<F>("field");
        QTest::newRow("database folder") << F::DatabaseDir;
        QTest::newRow("download folder") << F::DownloadDir;
        QTest::newRow("export folder") << F::ExportDir;
    }
    void saveFailsOnMissingParentFolder()
    {
        QFETCH(F, field);
        TestEnv env;
        LoadConfig();
        const QByteArray before = readAll(ConfigFilePath());

        const QString folder = env.root() + QStringLiteral("/no/such/parent/");
        ConfigRecord.setText(field, folder);
        try {
            SaveConfig();
            QFAIL("SaveConfig did not throw");
        } catch (const DataError& e) {
            QVERIFY2(e.message().contains(folder), qPrintable(e.message()));
        }
        // Not even the first missing level may be created, and the settings file must be
        // unchanged: the failure has to leave nothing half done on disk.
        QVERIFY(!QFileInfo::exists(env.root() + QStringLiteral("/no")));
        QCOMPARE(readAll(ConfigFilePath()), before);
        // The new value stays in memory for another try.
        QCOMPARE(text(field), folder);
    }

    void saveFailsWhenFileCannotBeWritten()
    {
        TestEnv env;
        // A folder with the name of the settings file stands in its way, so the file cannot be
        // written whatever rights the tester has.
        QVERIFY(QDir().mkpath(DataFolder + QStringLiteral("net.cfg")));
        ConfigRecord.setText(F::DatabaseDir, DataFolder);
        QVERIFY_THROWS_EXCEPTION(DataError, SaveConfig());
    }

    void cutWriteKeepsTheOldFile()
    {
        TestEnv env;
        LoadConfig();
        ConfigRecord.setText(F::OrgName, QStringLiteral("Old Club"));
        SaveConfig();
        const QByteArray before = readAll(ConfigFilePath());

        // The file system takes only the first 1,024 bytes of any file, as a
        // disk that fills up part-way would.
        ConfigRecord.setText(F::OrgName, QStringLiteral("New Club"));
        // Going over the size limit raises this signal, which by default ends the process.
        // Ignored, it lets the write fail with an error that SaveConfig can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full = limit;
        // Only the soft limit is lowered; the hard one stays, so the process may raise it again
        // afterwards. The record's 2,817 bytes cannot fit into 1,024.
        limit.rlim_cur = 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        bool threw = false;
        try {
            SaveConfig();
        } catch (const DataError&) {
            threw = true;
        }
        // Put back before the first QVERIFY, which returns from the function when it fails and
        // would leave the limit on for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &full);
        QVERIFY(threw);
        QCOMPARE(readAll(ConfigFilePath()), before);
        LoadConfig();
        QCOMPARE(text(F::OrgName), QStringLiteral("Old Club"));
    }

    // Differs from a missing or short file, which gets defaults: here LoadConfig throws, names the
    // path and the system's reason, and puts nothing in its place.
    void unreadableFileIsLeftAlone()
    {
        TestEnv env;
        // A settings file that is there but cannot be read as one.
        QVERIFY(QDir().mkpath(ConfigFilePath()));
        try {
            LoadConfig();
            QFAIL("LoadConfig did not throw");
        } catch (const DataError& e) {
            QVERIFY2(e.message().contains(ConfigFilePath()), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("directory")), qPrintable(e.message()));
        }
        QVERIFY(QFileInfo(ConfigFilePath()).isDir());
    }
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
