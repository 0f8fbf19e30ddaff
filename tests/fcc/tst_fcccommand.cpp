// skedlog --fcc-import, run as a process the way a scheduler runs it.
#include "data/config.h"
#include "data/folders.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

const QString kProgram = QStringLiteral(SKEDLOG_BUILD_DIR "/skedlog");

QString fixture(const QString& name)
{
    return QStringLiteral(SKEDLOG_FIXTURES "/fcc/") + name + QLatin1Char('/');
}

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

} // namespace

class TestFccCommand : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

    QString downloadFolder() const { return DataFolder + QStringLiteral("download/"); }

    // Empty name: an empty download folder.
    void useFixture(const QString& name)
    {
        for (const QString& file : QDir(downloadFolder()).entryList(QDir::Files))
            QFile::remove(downloadFolder() + file);
        if (name.isEmpty())
            return;
        for (const QString& file : QDir(fixture(name)).entryList(QDir::Files))
            QVERIFY(QFile::copy(fixture(name) + file, downloadFolder() + file));
    }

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

private Q_SLOTS:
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
        QTest::newRow("download asked for")
            << QStringList{"--fcc-import", "weekly"} << "base" << 1 << "download is not available";
        QTest::newRow("no files") << QStringList{"--fcc-import", "full", "--skip-download"} << QString() << 1
                                  << "No import files found. Make sure the Skip Download option is NOT checked.";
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
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM EN")), QStringList{"3"});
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
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM en_fts WHERE en_fts MATCH '\"GARCIA\"'")),
                 QStringList{"1"});

        useFixture(QStringLiteral("weekly"));
        const Run again = run({"--fcc-import", mode, "--skip-download"});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(!QFile::exists(DataFolder + QStringLiteral("fcc.db.import")));
    }
};

QTEST_GUILESS_MAIN(TestFccCommand)
#include "tst_fcccommand.moc"
