// Where the program finds its own files: beside the executable in the build
// tree, in ../share/skedlog once installed.
#include "data/config.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/instancelock.h"
#include "data/loggingdb.h"
#include "store/dataerror.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifdef Q_OS_UNIX
// A file's rights as the system keeps them; -1 when it is not there.
int mode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A umask set for one test, and the old one back afterwards.
struct Umask
{
    mode_t old;
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
};
#endif

} // namespace

class TestFolders : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    QString m_bin;   // the executable's folder of an installed copy
    QString m_share; // its share/skedlog folder

    // Puts a program file (or the help folder) into the folders named by where.
    void lay(const QString& name, const QString& where)
    {
        for (const QString& folder : {m_bin, m_share}) {
            if (!where.contains(folder == m_bin ? QStringLiteral("bin") : QStringLiteral("share")))
                continue;
            if (name == QLatin1String("help")) {
                QVERIFY(QDir().mkpath(folder + QStringLiteral("help")));
            } else {
                const QString built = QStringLiteral(SKEDLOG_BUILD_DIR "/") + name;
                QVERIFY(QFile::copy(built, folder + name));
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        const QString prefix = m_env->root() + QStringLiteral("/usr/");
        m_bin = prefix + QStringLiteral("bin/");
        m_share = prefix + QStringLiteral("share/skedlog/");
        QVERIFY(QDir().mkpath(m_bin));
        QVERIFY(QDir().mkpath(m_share));
        ProgramFolder = m_bin;
    }
    void cleanup()
    {
        dm = nullptr;
        m_env.reset();
    }

    void findsBesideOrInstalled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("where"); // bin, share or both
        QTest::addColumn<QString>("found"); // bin or share
        QTest::newRow("template in the build tree") << "net.db1"
                                                    << "bin"
                                                    << "bin";
        QTest::newRow("template installed") << "fcc1.db"
                                            << "share"
                                            << "share";
        QTest::newRow("the build tree's copy comes first") << "net.db1"
                                                           << "bin share"
                                                           << "bin";
        QTest::newRow("help folder installed") << "help"
                                               << "share"
                                               << "share";
    }
    void findsBesideOrInstalled()
    {
        QFETCH(QString, name);
        QFETCH(QString, where);
        QFETCH(QString, found);
        lay(name, where);
        const QString expected = (found == QLatin1String("bin") ? m_bin : m_share) + name;
        QCOMPARE(FindProgramFile(name), expected);
        QCOMPARE(ProgramFile(name), expected);
    }

    void missingFileIsNamedWithBothFolders()
    {
        lay(QStringLiteral("net.db1"), QStringLiteral("bin share"));
        QCOMPARE(FindProgramFile(QStringLiteral("fcc1.db")), QString());
        QString error;
        try {
            ProgramFile(QStringLiteral("fcc1.db"));
        } catch (const DataError& e) {
            error = e.message();
        }
        QVERIFY2(error.contains(QStringLiteral("fcc1.db")), qPrintable(error));
        QVERIFY2(error.contains(m_bin), qPrintable(error));
        QVERIFY2(error.contains(m_share), qPrintable(error));
    }

    // An installed copy makes its databases from the installed templates.
    void installedTemplatesMakeTheDatabases()
    {
        lay(QStringLiteral("net.db1"), QStringLiteral("share"));
        lay(QStringLiteral("fcc1.db"), QStringLiteral("share"));
        {
            Tdm data;
            dm = &data;
            QVERIFY(data.members->isOpen());
            QVERIFY(data.en->isOpen());
        }
        QCOMPARE(fileBytes(Tdm::netDbPath()), fileBytes(m_share + QStringLiteral("net.db1")));
        QCOMPARE(fileBytes(Tdm::fccDbPath()), fileBytes(m_share + QStringLiteral("fcc1.db")));
    }

    // Without a template the start says which one is missing, and leaves no
    // empty database in the data folder for the next start to trip over.
    void missingTemplateStopsTheStart_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("missing");
        QTest::newRow("net.db1") << "fcc1.db"
                                 << "net.db1";
        QTest::newRow("fcc1.db") << "net.db1"
                                 << "fcc1.db";
    }
    void missingTemplateStopsTheStart()
    {
        QFETCH(QString, present);
        QFETCH(QString, missing);
        lay(present, QStringLiteral("share"));
        QString error;
        try {
            Tdm data;
        } catch (const DataError& e) {
            error = e.message();
        }
        QVERIFY2(error.startsWith(QStringLiteral("Cannot find the program's file ") + missing), qPrintable(error));
        const QString made = DataFolder + (missing == QLatin1String("net.db1") ? "net.db" : "fcc.db");
        QVERIFY(!QFileInfo::exists(made));
    }

    // The data folder and every file the program makes in it (the roster's
    // phone numbers, the settings, the lock, the queue of check-ins) are
    // their user's alone, even with a umask that hides nothing.
    void dataFolderIsPrivate()
    {
#ifdef Q_OS_UNIX
        const Umask open(0);
        lay(QStringLiteral("net.db1"), QStringLiteral("bin"));
        lay(QStringLiteral("fcc1.db"), QStringLiteral("bin"));
        QVERIFY(!QFileInfo::exists(DataFolder));
        DataFolderLock lock;
        QCOMPARE(lock.acquire(), QString());
        {
            Tdm data;
            dm = &data;
        }
        ConfigRecord.clear();
        ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
        SaveConfig();
        LoggingDbSettings().save();
        QString error;
        QVERIFY2(CreatePrivateFile(DataFolder + QStringLiteral("checkinqueue.db"), &error), qPrintable(error));
        QVERIFY(!CreatePrivateFile(DataFolder + QStringLiteral("checkinqueue.db"), &error));
        QVERIFY(!error.isEmpty());

        QCOMPARE(mode(DataFolder), 0700);
        for (const char* name : {"net.db", "fcc.db", "net.cfg", "skedlog.ini", "skedlog.lock", "checkinqueue.db"})
            QVERIFY2(mode(DataFolder + QLatin1String(name)) == 0600,
                     qPrintable(QStringLiteral("%1: %2")
                                    .arg(QLatin1String(name))
                                    .arg(mode(DataFolder + QLatin1String(name)), 0, 8)));
#else
        QSKIP("file rights of this kind are a Unix matter");
#endif
    }

    // A data folder of an older version, open to others, is closed at the
    // next start; what its owner may do stays, so every file keeps working
    // (one made read-only stays read-only).
    void existingDataFolderIsClosed()
    {
#ifdef Q_OS_UNIX
        lay(QStringLiteral("net.db1"), QStringLiteral("bin"));
        lay(QStringLiteral("fcc1.db"), QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(DataFolder));
        QVERIFY(QFile::copy(m_bin + QStringLiteral("net.db1"), Tdm::netDbPath()));
        QVERIFY(QFile::copy(m_bin + QStringLiteral("fcc1.db"), Tdm::fccDbPath()));
        const QString notes = DataFolder + QStringLiteral("notes.txt");
        QVERIFY(QFile(notes).open(QIODevice::WriteOnly));
        QVERIFY(::chmod(QFile::encodeName(DataFolder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(Tdm::netDbPath()).constData(), 0664) == 0);
        QVERIFY(::chmod(QFile::encodeName(Tdm::fccDbPath()).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(notes).constData(), 0444) == 0);
        {
            Tdm data;
            dm = &data;
            QVERIFY(data.members->isOpen());
            data.members->append();
            data.members->setValue(QStringLiteral("callsign"), QStringLiteral("W1A"));
            data.members->post();
        }
        QCOMPARE(mode(DataFolder), 0700);
        QCOMPARE(mode(Tdm::netDbPath()), 0600);
        QCOMPARE(mode(Tdm::fccDbPath()), 0600);
        QCOMPARE(mode(notes), 0400);
#else
        QSKIP("file rights of this kind are a Unix matter");
#endif
    }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
