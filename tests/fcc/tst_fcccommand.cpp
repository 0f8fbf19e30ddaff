// skedlog --fcc-import, run as a process the way a scheduler runs it.
#include "data/config.h"
#include "data/folders.h"
#include "data/instancelock.h"
#include "fcc/fccfiles.h"
#include "fcc/fccserver.h"
#include "fcc/licensesearch.h"
#include "fccfixtures.h"
#include "nameindexcheck.h"
#include "support/httpsserver.h"
#include "support/testenv.h"
#include "ulsarchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(SKEDLOG_BUILD_DIR "/skedlog");

// Reads fcc.db with a connection of its own, as the program would find it.
QStringList query(const QString& sql)
{
    const QString conn = QStringLiteral("check");
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(DataFolder + QStringLiteral("fcc.db"));
        if (!db.open())
            return {db.lastError().text()};
        QSqlQuery q(db);
        if (!q.exec(sql))
            out << q.lastError().text();
        while (q.next())
            out << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(conn);
    return out;
}

// The license table and what its name index finds, to compare before and
// after a run: the rows, the rows a name search finds, and the index's own
// check against the table (empty when they agree).
QStringList licenseData()
{
    QStringList state = query(QStringLiteral("SELECT callsign || '|' || name || '|' || status FROM EN ORDER BY rowid"));
    for (const char* name : {"SMITH", "GARCIA", "BRIEN", "NGUYEN"})
        state << QString::fromLatin1(name) + QLatin1Char('=') +
                     query(QStringLiteral("SELECT group_concat(rowid) FROM en_fts WHERE en_fts MATCH '%1'")
                               .arg(LicenseSearch::foldedQuery(QLatin1String(name))))
                         .join(QLatin1Char(','));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("index"));
        db.setDatabaseName(DataFolder + QStringLiteral("fcc.db"));
        state << (db.open() ? nameIndexDiffers(db) : db.lastError().text());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("index"));
    return state;
}

QByteArray fixtureFile(const QString& set, const QString& name)
{
    QFile f(fccFixture(set) + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a fixture file, each changed by edit(line number from 1, line).
QByteArray editLines(const QByteArray& file, const std::function<QByteArray(int, QByteArray)>& edit,
                     const QByteArray& lineEnd = "\r\n")
{
    QByteArray out;
    int n = 0;
    for (const QByteArray& line : file.split('\n')) {
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        if (!bare.isEmpty())
            out += edit(++n, bare) + lineEnd;
    }
    return out;
}

// A complete archive whose EN.dat is a symbolic link, as an archive made
// on Unix records one (the member's bytes are the link's target).
QByteArray archiveWithLinkedEn()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("l.zip")));
    const QByteArray target = "../../../../../../etc/hostname";
    const QByteArray hd = fixtureFile(QStringLiteral("weekly"), QStringLiteral("HD.dat"));
    const QByteArray counts = UlsArchive::countsFile(1, 4);
    int code = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return {};
    const auto add = [zip](const char* name, const QByteArray& data) {
        zip_source_t* src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        return src ? zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) : -1;
    };
    const zip_int64_t link = add("EN.dat", target);
    if (link < 0 || add("HD.dat", hd) < 0 || add("counts", counts) < 0 ||
        zip_file_set_external_attributes(zip, zip_uint64_t(link), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0120777) << 16) !=
            0 ||
        zip_close(zip) != 0) {
        zip_discard(zip);
        return {};
    }
    QFile f(dir.filePath(QStringLiteral("l.zip")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A complete archive that holds EN.dat twice, the second copy one line long.
QByteArray archiveWithTwoEn()
{
    const QByteArray en = fixtureFile(QStringLiteral("weekly"), QStringLiteral("EN.dat"));
    QByteArray zip = UlsArchive::zipOf({{"EN.dat", en},
                                        {"HD.dat", fixtureFile(QStringLiteral("weekly"), QStringLiteral("HD.dat"))},
                                        {"EN.da#", en.left(en.indexOf('\n') + 1)},
                                        {"counts", UlsArchive::countsFile(1, 4)}});
    // libzip will not write two members of one name: rename the third in
    // its local header and in the central directory.
    return zip.replace("EN.da#", "EN.dat");
}

} // namespace

class TestFccCommand : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    TestHttpsServer m_server;
    QTemporaryDir m_certDir;

    QString certificateFile() const { return m_certDir.filePath(QStringLiteral("server.pem")); }

    QString downloadFolder() const { return DataFolder + QStringLiteral("download/"); }

    // Empty name: an empty download folder.
    void useFixture(const QString& name) { useFccFixture(name, downloadFolder()); }

    // No display at all: a program that made a window would fail to start.
    QProcessEnvironment headless() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LOCALAPPDATA"), m_env->root() + QStringLiteral("/local"));
        return env;
    }

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Run run(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(kProgram, args);
        Run r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Runs the program while this process's event loop serves the HTTPS
    // requests it makes. trusted: the test server's certificate is added to
    // the ones the program trusts.
    // wrapper: a command that runs the program, given after it.
    Run runServed(const QStringList& args, bool trusted, const QStringList& wrapper = {})
    {
        QProcess p;
        QProcessEnvironment env = headless();
        if (trusted)
            env.insert(QStringLiteral("SKEDLOG_EXTRA_CA_FILE"), certificateFile());
        p.setProcessEnvironment(env);
        QSignalSpy finished(&p, &QProcess::finished);
        if (wrapper.isEmpty())
            p.start(kProgram, args);
        else
            p.start(wrapper.first(), wrapper.mid(1) + QStringList{kProgram} + args);
        Run r;
        if (!finished.wait(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Serves one license a day, WRDAY1 (Monday) to WRDAY6 (Saturday); day
    // answers 404 when missing names it.
    void serveWeek(const QString& missing = {})
    {
        for (const QString& day : FccFiles::days()) {
            const QString path = QStringLiteral("/download/pub/uls/daily/l_gm_%1.zip").arg(day);
            const QByteArray n = QByteArray::number(FccFiles::days().indexOf(day) + 1);
            if (day == missing)
                m_server.serve(path, TestHttpsServer::Answer(404, "not here"));
            else
                m_server.serve(path, UlsArchive::fccArchive({{"820000" + n, "WRDAY" + n, "WEEK", "ELPASO", "TX"}}));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QFile pem(certificateFile());
        QVERIFY(pem.open(QIODevice::WriteOnly));
        pem.write(m_server.certificate().toPem());
    }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        ConfigRecord.clear();
        ConfigRecord.setText(ConfigRecordData::OrgName, QStringLiteral("Test Radio Club"));
        ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
        ConfigRecord.setText(ConfigRecordData::DownloadDir, downloadFolder());
        ConfigRecord.setText(ConfigRecordData::ExportDir, DataFolder + QStringLiteral("export/"));
        QDir().mkpath(DataFolder);
        SaveConfig();
        QDir().mkpath(downloadFolder());
        SetFccHost(m_server.authority());
    }
    void cleanup() { m_env.reset(); }

    void importsWithoutADisplay()
    {
        useFixture(QStringLiteral("stray"));
        const Run r = run({"--fcc-import", "full", "--skip-download", "--states", "tx,NM"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // In a log, one line per step, then the closing message.
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        const QString message = lines.takeLast();
        QVERIFY2(message.startsWith(QStringLiteral("Processed  3 records, out of 6 total, in about ")),
                 qPrintable(message));
        // Files placed by hand come without the archive's counts file.
        QVERIFY2(message.endsWith(QStringLiteral(" seconds. The number of records was not checked: no counts file "
                                                 "from an FCC archive lists EN.dat and HD.dat.")),
                 qPrintable(message));
        QCOMPARE(lines, (QStringList{"Reading license headers", "Loading licenses", "Building the call sign index",
                                     "Building the name index", "Saving the license database"}));
        QCOMPARE(query(QStringLiteral("SELECT callsign FROM EN ORDER BY rowid")),
                 (QStringList{"WSMI342", "WSMI400", "WSMI404"}));

        // A weekly update on top, from the same folder setting.
        useFixture(QStringLiteral("join"));
        const Run weekly = run({"--fcc-import", "weekly", "--skip-download"});
        QVERIFY2(weekly.exitCode == 0, qPrintable(weekly.err));
        QVERIFY(weekly.out.contains(QStringLiteral("Processed  4 records, out of 4 total")));
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM EN")), QStringList{"7"});
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fixture"); // empty: an empty download folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("no files") << QStringList{"--fcc-import", "full", "--skip-download"} << QString() << 1
                                  << "No import files found: EN.dat and HD.dat are not in "
                                     "%1 (or cannot be read). With --skip-download nothing is downloaded; leave it "
                                     "out to download them first.";
        QTest::newRow("unknown mode") << QStringList{"--fcc-import", "monthly", "--skip-download"} << "base" << 2
                                      << "usage: skedlog --fcc-import weekly|full";
        QTest::newRow("mode missing") << QStringList{"--skip-download", "--fcc-import"} << "base" << 2 << "usage:";
        QTest::newRow("a state code mistyped")
            << QStringList{"--fcc-import", "full", "--skip-download", "--states", "TX,TEX"} << "base" << 2
            << "two-letter state codes";
        QTest::newRow("five states") << QStringList{"--fcc-import", "full", "--skip-download", "--states",
                                                    "TX,NM,OK,AZ,CO"}
                                     << "base" << 2 << "at most 4 states";
        QTest::newRow("unknown argument")
            << QStringList{"--fcc-import", "full", "--skip-downlaod"} << "base" << 2 << "unknown argument";
        QTest::newRow("unknown service") << QStringList{"--fcc-import", "full", "--service", "dstar"} << "base" << 2
                                         << "unknown service \"dstar\": use gmrs, amateur or imported";
        // The GMRS files in the download folder are not the amateur ones.
        QTest::newRow("no amateur files")
            << QStringList{"--fcc-import", "full", "--skip-download", "--service", "amateur"} << "base" << 1
            << "No import files found: EN.dat, HD.dat and AM.dat are not in %1amateur/ (or cannot be read).";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, fixture);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        useFixture(fixture);
        const Run r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        if (error.contains(QStringLiteral("%1")))
            error = error.arg(QDir::toNativeSeparators(downloadFolder()));
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Skip Download option")), qPrintable(r.err));
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM EN")), QStringList{"3"});
    }

    // The scheduled weekly update: the six daily archives fetched over
    // HTTPS, with the certificate checked, unpacked, joined and imported;
    // one line per step in a log. A download that fails ends the run before
    // anything is imported.
    void downloadsWithoutADisplay_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said"); // in the output, or in the error
        QTest::newRow("weekly") << true << QString() << 0
                                << QStringList{"Downloading mon_fcc.zip (1 of 6)\nDownloading tue_fcc.zip (2 of 6)\n",
                                               "Downloading sat_fcc.zip (6 of 6)\nUnpacking mon_fcc.zip\n",
                                               "Unpacking sat_fcc.zip\nJoining the daily files\n"
                                               "Reading license headers\n",
                                               "Processed  6 records, out of 6 total, in about "};
        QTest::newRow("certificate not trusted")
            << false << QString() << 1 << QStringList{"The download of mon_fcc.zip", "Nothing was imported"};
        QTest::newRow("tuesday missing") << true << "tue" << 1
                                         << QStringList{"The download of tue_fcc.zip failed", "Status: 404"};
    }
    void downloadsWithoutADisplay()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, missing);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        useFixture(QString());
        serveWeek(missing);

        const Run r = runServed({"--fcc-import", "weekly"}, trusted);

        QCOMPARE(r.exitCode, exitCode);
        const QString text = exitCode == 0 ? r.out : r.err;
        for (const QString& part : said)
            QVERIFY2(text.contains(part), qPrintable(r.out + r.err));
        QStringList rows = {"WRAA100", "WRAA200", "WRAA300"};
        if (exitCode == 0)
            rows << QStringList{"WRDAY1", "WRDAY2", "WRDAY3", "WRDAY4", "WRDAY5", "WRDAY6"};
        QCOMPARE(query(QStringLiteral("SELECT callsign FROM EN ORDER BY callsign")), rows);
    }

    // Each service's downloads go to a folder of their own; the scheduled
    // update (--service imported) takes each service imported before, one
    // after the other, and no other.
    void servicesOnTheCommandLine_data()
    {
        QTest::addColumn<bool>("amateur"); // imported before the update
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("GMRS imported") << false << QStringList{"WRDAY1", "WRDAY2", "WRDAY3", "WRDAY4",
                                                               "WRDAY5", "WRDAY6", "WRFUL1"};
        QTest::newRow("both imported") << true << QStringList{"K1DAY1", "K1DAY2", "K1DAY3", "K1DAY4", "K1DAY5",
                                                              "K1DAY6", "K1FUL",  "WRDAY1", "WRDAY2", "WRDAY3",
                                                              "WRDAY4", "WRDAY5", "WRDAY6", "WRFUL1"};
    }
    void servicesOnTheCommandLine()
    {
        QFETCH(bool, amateur);
        QFETCH(QStringList, rows);
        const auto read = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        m_server.serve(FccFiles::completeUrlPath(),
                       UlsArchive::fccArchive({{"810001", "WRFUL1", "FULL", "AUSTIN", "TX"}}));
        m_server.serve(FccFiles::completeUrlPath(RadioService::Amateur),
                       UlsArchive::amateurArchive({{"910001", "K1FUL", "FULL", "AUSTIN", "TX"}}));
        const Run gmrs = runServed({"--fcc-import", "full"}, true);
        QVERIFY2(gmrs.exitCode == 0, qPrintable(gmrs.err));
        if (amateur) {
            const Run full = runServed({"--fcc-import", "full", "--service", "amateur"}, true);
            QVERIFY2(full.exitCode == 0, qPrintable(full.err));
            QVERIFY2(full.out.contains(QStringLiteral("Downloading l_amat.zip")), qPrintable(full.out));
            // Neither service's download overwrote the other's.
            QVERIFY(QFile::exists(downloadFolder() + QStringLiteral("l_gmrs.zip")));
            QVERIFY(QFile::exists(downloadFolder() + QStringLiteral("amateur/l_amat.zip")));
            QVERIFY(read(downloadFolder() + FccFiles::en()).contains("|WRFUL1|"));
            QVERIFY(read(downloadFolder() + QStringLiteral("amateur/") + FccFiles::en()).contains("|K1FUL|"));
        }
        serveWeek();
        for (const QString& day : FccFiles::days()) {
            const QByteArray n = QByteArray::number(FccFiles::days().indexOf(day) + 1);
            // Not fetched unless amateur licenses were imported.
            m_server.serve(FccFiles::dailyUrlPath(day, RadioService::Amateur),
                           amateur
                               ? TestHttpsServer::Answer(200, UlsArchive::amateurArchive(
                                                                  {{"920000" + n, "K1DAY" + n, "WEEK", "RENO", "NV"}}))
                               : TestHttpsServer::Answer(404, "not here"));
        }

        const Run weekly = runServed({"--fcc-import", "weekly", "--service", "imported"}, true);

        QVERIFY2(weekly.exitCode == 0, qPrintable(weekly.out + weekly.err));
        QCOMPARE(weekly.out.contains(QStringLiteral("Downloading mon_am.zip")), amateur);
        QVERIFY(weekly.out.contains(QStringLiteral("Downloading mon_fcc.zip")));
        QCOMPARE(query(QStringLiteral("SELECT callsign FROM EN ORDER BY callsign")), rows);
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM EN WHERE code = 'HA'")),
                 QStringList{QString::number(amateur ? 7 : 0)});
    }

    // Damaged, empty, hostile or wrong-kind files are refused with the file
    // and the reason; the license table and its name index stay as they
    // were. By hand with --skip-download, or as an archive from the server.
    // The files placed by hand are refused alike for the amateur service
    // (with its AM.dat beside them, over a table that holds GMRS licenses
    // too); a file of the other service is refused by either.
    void refusesBadFiles_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("en"); // EN.dat and HD.dat placed by hand, unless an archive is served
        QTest::addColumn<QByteArray>("hd");
        QTest::addColumn<QByteArray>("am");      // the amateur service's AM.dat
        QTest::addColumn<QByteArray>("archive"); // served as the complete archive and downloaded
        QTest::addColumn<QStringList>("extra");  // more arguments
        QTest::addColumn<QStringList>("error");
        const QByteArray en = fixtureFile(QStringLiteral("weekly"), QStringLiteral("EN.dat"));
        const QByteArray hd = fixtureFile(QStringLiteral("weekly"), QStringLiteral("HD.dat"));
        const QByteArray file = QByteArray("EN.dat is damaged: line ");
        QByteArray noise(256 * 1024, Qt::Uninitialized);
        QRandomGenerator random(18);
        for (char& c : noise)
            c = char(random.bounded(256));
        // The amateur files of the same licenses: HD.dat with the amateur
        // code, an AM.dat for each of its records.
        const auto amateurHd = [](QByteArray h) { return h.replace("|ZA|", "|HA|"); };
        const auto amFor = [](const QByteArray& h) {
            return editLines(h, [](int, const QByteArray& l) {
                const QList<QByteArray> f = l.split('|');
                return f.size() < 5 ? l : "AM|" + f.at(1) + "|||" + f.at(4) + "|E||||||||||||";
            });
        };
        const auto row = [&](const char* name, const char* mode, const QByteArray& e, const QByteArray& h,
                             const QStringList& extra, const QStringList& error) {
            QTest::newRow(name) << "gmrs" << mode << e << h << QByteArray() << QByteArray() << extra << error;
            QStringList amateurError = error;
            amateurError.replaceInStrings(QStringLiteral("would leave the license table empty"),
                                          QStringLiteral("would leave the license table without amateur licenses"));
            QTest::newRow(qPrintable(QStringLiteral("%1, amateur").arg(QLatin1String(name))))
                << "amateur" << mode << e << (h == "fifo" ? h : amateurHd(h)) << amFor(hd) << QByteArray() << extra
                << amateurError;
        };
        const auto served = [](const char* name, const QByteArray& archive, const QStringList& error) {
            QTest::newRow(name) << "gmrs"
                                << "full" << QByteArray() << QByteArray() << QByteArray() << archive << QStringList()
                                << error;
        };

        row("empty", "full", QByteArray(), QByteArray(), {},
            {"EN.dat holds no license records", "would leave the license table empty"});
        row("random bytes", "weekly", noise, hd, {}, {file, "Nothing was imported"});
        // The CRs end lines, so the CR typed into the second name starts a
        // third line without a record type; one giant line would have no
        // third line.
        row("bare CR", "full",
            editLines(
                en, [](int n, QByteArray l) { return n == 2 ? l.replace(", ", ",\r") : l; }, "\r"),
            hd, {}, {file + "3 does not start with the record type EN|"});
        row("missing record type", "full", en,
            editLines(hd, [](int n, const QByteArray& l) { return n == 2 ? l.mid(3) : l; }), {},
            {"HD.dat is damaged: line 2 does not start with the record type HD|"});
        row("no call sign", "weekly",
            editLines(en, [](int n, QByteArray l) { return n == 2 ? l.replace("|WRAA400|", "||") : l; }), hd, {},
            {file + "2 has no call sign"});
        row("overlong field", "full",
            editLines(en,
                      [](int n, QByteArray l) { return n == 3 ? l.replace("O'BRIEN, PAT", QByteArray(201, 'X')) : l; }),
            hd, {}, {file + "3 holds 201 characters in its name field, more than the 200 its column takes"});
        row("overlong line", "full",
            editLines(
                en, [](int n, QByteArray l) { return n == 4 ? l.replace("12 CEDAR LN", QByteArray(100000, 'X')) : l; }),
            hd, {}, {file + "4 is longer than 65536 characters"});
        row("nothing in the chosen states", "full", en, hd, {"--states", "AK"},
            {"None of the 5 licenses in EN.dat is in the chosen states (AK)"});
        row("FIFO", "full", QByteArray("fifo"), hd, {}, {"EN.dat is a named pipe"});
        QTest::newRow("AM.dat damaged, amateur")
            << "amateur"
            << "full" << en << amateurHd(hd)
            << editLines(amFor(hd), [](int n, const QByteArray& l) { return n == 2 ? l.mid(3) : l; }) << QByteArray()
            << QStringList() << QStringList{"AM.dat is damaged: line 2 does not start with the record type AM|"};
        QTest::newRow("GMRS files, amateur")
            << "amateur"
            << "full" << en << hd << amFor(hd) << QByteArray() << QStringList()
            << QStringList{"HD.dat is not a file of amateur licenses: line 1 has the radio service code \"ZA\""};
        QTest::newRow("amateur files, GMRS")
            << "gmrs"
            << "weekly" << en << amateurHd(hd) << QByteArray() << QByteArray() << QStringList()
            << QStringList{"HD.dat is not a file of GMRS licenses: line 1 has the radio service code \"HA\""};
        served("symlink member", archiveWithLinkedEn(), {"\"EN.dat\" is a symbolic link"});
        served("duplicate member", archiveWithTwoEn(), {"holds \"EN.dat\" twice"});
        served("archive without counts", UlsArchive::zipOf({{"EN.dat", en}, {"HD.dat", hd}}),
               {"l_gmrs.zip holds no counts"});
        QTest::newRow("amateur archive without AM.dat")
            << "amateur"
            << "full" << QByteArray() << QByteArray() << QByteArray()
            << UlsArchive::zipOf({{"EN.dat", en}, {"HD.dat", amateurHd(hd)}, {"counts", UlsArchive::countsFile(5, 5)}})
            << QStringList() << QStringList{"l_amat.zip holds no AM.dat"};
    }
    void refusesBadFiles()
    {
        QFETCH(QString, service);
        QFETCH(QString, mode);
        QFETCH(QByteArray, en);
        QFETCH(QByteArray, hd);
        QFETCH(QByteArray, am);
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, error);
        const bool amateur = service == QStringLiteral("amateur");
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        const QString folder = amateur ? downloadFolder() + QStringLiteral("amateur/") : downloadFolder();
        if (amateur) {
            QVERIFY(QDir().mkpath(folder));
            useFccFixture(QStringLiteral("amateur"), folder);
            QVERIFY(run({"--fcc-import", "full", "--skip-download", "--service", "amateur"}).exitCode == 0);
        }
        const QStringList before = licenseData();
        QCOMPARE(before.mid(0, 4),
                 (QStringList{"WRAA100|SMITH, JOHN A|A", "WRAA200|GARCIA, ANA|A", "WRAA300|O'BRIEN, PAT|A",
                              amateur ? "K1ABC|SMITH, ROSE|A" : "SMITH=1"}));
        useFccFixture(QString(), folder);

        Run r;
        const QStringList serviceArgs{"--service", service};
        if (!archive.isEmpty()) {
            m_server.serve(FccFiles::completeUrlPath(amateur ? RadioService::Amateur : RadioService::Gmrs), archive);
            r = runServed(QStringList{"--fcc-import", mode} + serviceArgs + extra, true);
        } else {
            const QString enPath = folder + FccFiles::en();
            if (en == "fifo")
                QCOMPARE(::mkfifo(QFile::encodeName(enPath).constData(), 0600), 0);
            QList<std::pair<QString, QByteArray>> files{{enPath, en}, {folder + FccFiles::hd(), hd}};
            if (amateur)
                files.append({folder + FccFiles::am(), am});
            for (const auto& [path, bytes] : files) {
                if (bytes == "fifo")
                    continue;
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                QCOMPARE(f.write(bytes), bytes.size());
            }
            r = run(QStringList{"--fcc-import", mode, "--skip-download"} + serviceArgs + extra);
        }

        QCOMPARE(r.exitCode, 1);
        for (const QString& part : error)
            QVERIFY2(r.err.contains(part), qPrintable(r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("Processed")), qPrintable(r.out));
        QCOMPARE(licenseData(), before);
    }

    // An archive whose members would not fit on the disk is not unpacked:
    // the import stops with the plain reason before the disk is full. The
    // download folder is a 1 MB disk of the run's own.
    void unpackStopsBeforeTheDiskIsFull()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare is not installed.");
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        const QStringList before = licenseData();
        QList<UlsArchive::License> licenses;
        for (int i = 0; i < 20000; ++i)
            licenses.append({QByteArray::number(7000000 + i), "WF" + QByteArray::number(i), "FULL", "AUSTIN", "TX"});
        const QByteArray archive = UlsArchive::fccArchive(licenses);
        QVERIFY(archive.size() < 512 * 1024);
        m_server.serve(FccFiles::completeUrlPath(), archive);

        const Run r = runServed({"--fcc-import", "full"}, true,
                                {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                 "mount -t tmpfs -o size=1m tmpfs \"$0\" || exit 77; exec \"$@\"",
                                 QDir::cleanPath(downloadFolder())});
        if (r.exitCode == 77)
            QSKIP("This machine cannot mount a small disk for a test.");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("l_gmrs.zip was not unpacked: not enough disk space")),
                 qPrintable(r.err));
        QCOMPARE(licenseData(), before);
    }

    // A server that sends the complete archive without end, on a small disk
    // of the run's own: the download is ended before the disk is full, the
    // run ends with the plain reason, and the archive of the last good run
    // is still there, whole.
    void endlessDownloadKeepsTheLastArchive()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("unshare is not installed.");
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        const QStringList before = licenseData();
        const QString lastGood = m_env->root() + QStringLiteral("/last_good.zip");
        const QString kept = m_env->root() + QStringLiteral("/kept.zip");
        const QString listing = m_env->root() + QStringLiteral("/listing");
        QFile good(lastGood);
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(QByteArray(300000, 'g'));
        good.close();
        TestHttpsServer::Answer endless{200, QByteArray(16384, 'x'), false};
        endless.endless = true;
        m_server.serve(FccFiles::completeUrlPath(), endless);

        // The disk exists only inside the wrapper: the archive and the
        // folder's names are copied out before it goes.
        const QString script =
            QStringLiteral(
                "mount -t tmpfs -o size=2m tmpfs \"$0\" || exit 77; cp \"%1\" \"$0/l_gmrs.zip\"; \"$@\"; s=$?; "
                "cp \"$0/l_gmrs.zip\" \"%2\"; ls -A \"$0\" > \"%3\"; exit $s")
                .arg(lastGood, kept, listing);
        const Run r = runServed(
            {"--fcc-import", "full"}, true,
            {"unshare", "-m", "--propagation", "private", "sh", "-c", script, QDir::cleanPath(downloadFolder())});
        if (r.exitCode == 77)
            QSKIP("This machine cannot mount a small disk for a test.");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Not enough disk space for l_gmrs.zip: the download was given up")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Nothing was imported")), qPrintable(r.err));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray(300000, 'g'));
        QFile names(listing);
        QVERIFY(names.open(QIODevice::ReadOnly));
        QCOMPARE(names.readAll(), QByteArray("l_gmrs.zip\n"));
        QCOMPARE(licenseData(), before);
    }

    // Exit code 3 is for a data folder another Skedlog holds (below); a
    // folder the import cannot write to is an error of its own, with its
    // real cause.
    void folderItCannotUse_data()
    {
        QTest::addColumn<bool>("readOnlyDisk");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only file system") << true << "Read-only file system";
        QTest::newRow("no permission") << false << (::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
    }
    void folderItCannotUse()
    {
        QFETCH(bool, readOnlyDisk);
        QFETCH(QString, cause);
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);
        useFixture(QStringLiteral("weekly"));
        const QStringList before = licenseData();
        const QString folder = QDir::cleanPath(DataFolder);

        Run r;
        if (readOnlyDisk) {
            // The data folder mounted read-only, in a mount namespace of the
            // run's own.
            QProcess p;
            p.setProcessEnvironment(headless());
            p.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "sh", "-c",
                                                "mount --bind -o ro \"$0\" \"$0\" || exit 77; exec \"$@\"", folder,
                                                kProgram, "--fcc-import", "weekly", "--skip-download"});
            if (!p.waitForStarted())
                QSKIP("unshare is not installed.");
            QVERIFY(p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit);
            if (p.exitCode() == 77)
                QSKIP("This machine cannot mount a folder read-only for a test.");
            r.exitCode = p.exitCode();
            r.err = QString::fromLocal8Bit(p.readAllStandardError());
        } else {
            // Root is refused only by the immutable attribute.
            const bool root = ::geteuid() == 0;
            if (root ? QProcess::execute(QStringLiteral("chattr"), {"+i", folder}) != 0
                     : !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
                QSKIP("The data folder cannot be write-protected here.");
            r = run({"--fcc-import", "weekly", "--skip-download"});
            if (root)
                QProcess::execute(QStringLiteral("chattr"), {"-i", folder});
            else
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }

        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Cannot use the data folder")) && r.err.contains(cause),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("is open on the data")), qPrintable(r.err));
        QCOMPARE(licenseData(), before);
    }

    // The program and the import never work on one data folder at once:
    // the import refuses to start while the program is open, and the
    // program is told when an import holds the folder. An import that was
    // killed does not lock the program out.
    void lockKeepsProgramAndImportApart()
    {
        useFixture(QStringLiteral("base"));
        {
            DataFolderLock program;
            QCOMPARE(program.acquire(), QString());
            const Run r = run({"--fcc-import", "full", "--skip-download"});
            QCOMPARE(r.exitCode, 3);
            QVERIFY2(r.err.contains(QStringLiteral("Skedlog is open on the data")), qPrintable(r.err));
            QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db")));
        }

        // An import that waits on a download that does not come.
        serveWeek();
        TestHttpsServer::Answer stalled(200, QByteArray(4096, 'x'));
        stalled.stallAfter = 100;
        m_server.serve(QStringLiteral("/download/pub/uls/daily/l_gm_mon.zip"), stalled);
        const QString get = QStringLiteral("GET /download/pub/uls/daily/l_gm_mon.zip");
        const qsizetype before = m_server.requests().count(get);
        QProcess p;
        QProcessEnvironment env = headless();
        env.insert(QStringLiteral("SKEDLOG_EXTRA_CA_FILE"), certificateFile());
        p.setProcessEnvironment(env);
        p.start(kProgram, {"--fcc-import", "weekly"});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requests().count(get) > before, 20000);

        DataFolderLock program;
        const QString refused = program.acquire();
        QVERIFY2(refused.contains(QStringLiteral("An FCC import (skedlog --fcc-import) is updating")),
                 qPrintable(refused));

        p.kill();
        QVERIFY(p.waitForFinished(20000));
        DataFolderLock again;
        QCOMPARE(again.acquire(), QString());
        QVERIFY(!QFile::exists(DataFolderLock::importNotePath()));
    }

    // The first start of the program asks for the settings; an update run
    // before it must not answer for it.
    void needsTheSettings()
    {
        QFile::remove(ConfigFilePath());
        const Run r = run({"--fcc-import", "full", "--skip-download"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("No settings found")), qPrintable(r.err));
        QVERIFY(!QFile::exists(ConfigFilePath()));
    }

    // A program killed in the middle of an import leaves the license
    // database it had, whole; the next run goes through.
    void killedHalfway_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("full") << "full";
        QTest::newRow("weekly") << "weekly";
    }
    void killedHalfway()
    {
        QFETCH(QString, mode);
        useFixture(QStringLiteral("base"));
        QVERIFY(run({"--fcc-import", "full", "--skip-download"}).exitCode == 0);

        // Enough licenses that the import is still writing when it is stopped.
        const int n = 200000;
        QFile en(downloadFolder() + QStringLiteral("EN.dat")), hd(downloadFolder() + QStringLiteral("HD.dat"));
        QVERIFY(en.open(QIODevice::WriteOnly) && hd.open(QIODevice::WriteOnly));
        for (int i = 0; i < n; ++i) {
            const QByteArray usi = QByteArray::number(6000000 + i);
            en.write("EN|" + usi + "|||WK" + QByteArray::number(i) + "|L|L" + usi + "|KILLED, TEST " +
                     QByteArray::number(i) +
                     "|TEST||KILLED|||||1 MAIN ST|AUSTIN|TX|78701|||000|0000000001|I||||||\r\n");
            hd.write("HD|" + usi + "|||WK" + QByteArray::number(i) + "|A|ZA|01/01/2024|01/01/2034|\r\n");
        }
        en.close();
        hd.close();

        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(kProgram, {"--fcc-import", mode, "--skip-download"});
        QVERIFY(p.waitForStarted());
        QByteArray seen;
        while (!seen.contains("Loading licenses") && p.state() == QProcess::Running) {
            p.waitForReadyRead(20000);
            seen += p.readAllStandardOutput();
        }
        if (p.state() != QProcess::Running)
            QSKIP("The import ended before it could be stopped.");
        p.kill();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);

        QCOMPARE(query(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        QCOMPARE(query(QStringLiteral("SELECT callsign FROM EN ORDER BY rowid")),
                 (QStringList{"WRAA100", "WRAA200", "WRAA300"}));
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM en_fts WHERE en_fts MATCH '%1'")
                           .arg(LicenseSearch::foldedQuery(QStringLiteral("GARCIA")))),
                 QStringList{"1"});

        useFixture(QStringLiteral("weekly"));
        const Run again = run({"--fcc-import", mode, "--skip-download"});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import")));
    }
};

QTEST_GUILESS_MAIN(TestFccCommand)
#include "tst_fcccommand.moc"
