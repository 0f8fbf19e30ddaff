#include "app/appfixture.h"
#include "data/fileutil.h"
#include "store/dataerror.h"
#include "support/testutil.h"
#include "transfer/exportfrm.h"
#include "widgets/folderdialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCryptographicHash>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

const QStringList Tables{QStringLiteral("checkin"), QStringLiteral("members"), QStringLiteral("nets"),
                         QStringLiteral("sessions")};

// Every row of every logging table, as text, in stored order.
QStringList dump(const QSqlDatabase& db)
{
    QStringList rows;
    for (const QString& table : Tables) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
            rows << table + QStringLiteral(": ") + q.lastError().text();
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            rows << table + QStringLiteral(": ") + values.join(QLatin1Char('|'));
        }
    }
    return rows;
}

QStringList tablesOf(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// A small file system of its own for the export folder, which a test can
// fill up or make read-only as a USB stick or a network share would be. It
// needs the rights to mount one; the test process has a private view of the
// mounts, so nothing of it outlives the test.
class SmallDisk
{
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
#ifdef Q_OS_LINUX
        if (!m_dir.isEmpty())
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
#endif
    }

    // Empty when mounted; otherwise why not.
    QString mount(const QString& dir, qint64 bytes)
    {
#ifdef Q_OS_LINUX
        static const bool privateMounts =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateMounts)
            return QStringLiteral("no rights to mount a file system here");
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("skedlog-test", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) != 0)
            return QStringLiteral("cannot mount a small file system: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_dir = dir;
        m_options = options;
        return {};
#else
        Q_UNUSED(dir);
        Q_UNUSED(bytes);
        return QStringLiteral("small file systems are made on Linux only");
#endif
    }

    // Fills the disk with a file until about this many bytes are free.
    bool leaveFree(qint64 bytes)
    {
        const qint64 fill = QStorageInfo(m_dir).bytesAvailable() - bytes;
        if (fill <= 0)
            return false;
        QFile filler(m_dir + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(64 * 1024, 'f');
        for (qint64 left = fill; left > 0; left -= block.size())
            if (filler.write(block.constData(), std::min<qint64>(left, block.size())) <= 0)
                return false;
        return true;
    }
    bool freeUp()
    {
        return QFile::remove(m_dir + QStringLiteral("/filler"));
    }

    bool setReadOnly(bool readOnly)
    {
#ifdef Q_OS_LINUX
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, QFile::encodeName(m_dir).constData(), nullptr, flags, m_options.constData()) == 0;
#else
        Q_UNUSED(readOnly);
        return false;
#endif
    }

private:
    QString m_dir;
    QByteArray m_options;
};

} // namespace

class TestExportfrm : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;

    // What an export left: the folder's files, and the rows of the archive's
    // database as this test unpacks it elsewhere.
    struct Unpacked
    {
        QStringList archiveFiles;
        QStringList tables;
        QStringList rows;
    };

    static Unpacked unpack(const QString& zip)
    {
        Unpacked result;
        QTemporaryDir where;
        QFile::copy(zip, where.filePath(QStringLiteral("SLexport.zip")));
        UnpackArchive(where.path(), QStringLiteral("SLexport.zip"), true);
        result.archiveFiles = QDir(where.path()).entryList(QDir::Files);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exported"));
            db.setDatabaseName(where.filePath(QStringLiteral("SLexport.db")));
            if (db.open()) {
                result.tables = tablesOf(db);
                result.rows = dump(db);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("exported"));
        return result;
    }

    static QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files); }
    // Hidden ones and folders too: a temporary left behind shows here.
    static QStringList allIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static QByteArray hashOf(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    static void addRows(const QString& call)
    {
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES ('%1', "
                                        "'Pat O''Neil', 'Mesa', 1)")
                             .arg(call));
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, script) VALUES ('Net %1', 'Sundays', "
                                        "'news', 'Good evening')")
                             .arg(call));
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date, stime, netname, mod) VALUES ('S%1', "
                                        "'05/04/2024', '19:00', 'Net %1', 45416.5)")
                             .arg(call));
        AppFixture::exec(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, member) VALUES "
                                        "('%1', 'Pat', '05/04/2024', 'S%1', '2024-05-04T19:01:00', 1)")
                             .arg(call));
    }

    static QSqlDatabase ndb() { return QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)); }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        FolderDialog::resetSeam();
    }

    void cleanup()
    {
        if (warnfrm)
            warnfrm->hide();
        FolderDialog::resetSeam();
        m_app.reset();
    }

    void exportTwiceIntoOneFolder()
    {
        const QString folder = ExportPath;
        QVERIFY(folder.endsWith(PathSeparator));
        addRows(QStringLiteral("WQAB123"));
        exportfrm->show();
        QCOMPARE(exportfrm->dbfiletxt->text(), folder);

        QTest::mouseClick(exportfrm->exportbtn, Qt::LeftButton);
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{QStringLiteral("Created ") + folder + "SLexport.zip"});
        QVERIFY(warnfrm->isVisible()); // a notice: shown, not waited for
        QVERIFY(!exportfrm->isVisible());
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("SLexport.zip")});
        warnfrm->hide();

        // The second export replaces the first, also over a copy left by an interrupted export.
        addRows(QStringLiteral("WRCD456"));
        QFile stale(folder + QStringLiteral("SLexport.db"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left by an earlier export");
        stale.close();
        exportfrm->show();
        exportfrm->exportbtnClick();
        QCOMPARE(Twarnfrm::shownMessages().size(), 2);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("SLexport.zip")});

        const Unpacked exported = unpack(folder + QStringLiteral("SLexport.zip"));
        QCOMPARE(exported.archiveFiles, QStringList{QStringLiteral("SLexport.db")});
        QCOMPARE(exported.tables, Tables);
        const QStringList rows = dump(ndb());
        QCOMPARE(rows.size(), 8);
        QCOMPARE(exported.rows, rows);
    }

    void folderWithApostrophe()
    {
        QTemporaryDir base;
        const QString chosen = base.filePath(QStringLiteral("O'Brien's exports"));
        QVERIFY(QDir().mkpath(chosen));
        addRows(QStringLiteral("WQAB123"));

        exportfrm->show();
        FolderDialog::setNextAnswer(chosen);
        QTest::mouseClick(exportfrm->dirbtn, Qt::LeftButton);
        QCOMPARE(exportfrm->dbfiletxt->text(), chosen);
        QCOMPARE(ExportPath, chosen + PathSeparator);
        // Stored in the settings file at once.
        LoadConfig();
        QCOMPARE(ExportPath, chosen + PathSeparator);

        exportfrm->exportbtnClick();
        QCOMPARE(Twarnfrm::shownMessages(),
                 QStringList{QStringLiteral("Created ") + chosen + PathSeparator + QStringLiteral("SLexport.zip")});
        QCOMPARE(filesIn(chosen), QStringList{QStringLiteral("SLexport.zip")});
        QCOMPARE(unpack(chosen + PathSeparator + QStringLiteral("SLexport.zip")).rows, dump(ndb()));
    }

    void cancelledChooserChangesNothing()
    {
        const QString before = ExportPath;
        exportfrm->show();
        FolderDialog::setNextAnswer(QString());
        exportfrm->dirbtnClick();
        QCOMPARE(ExportPath, before);
        QCOMPARE(exportfrm->dbfiletxt->text(), before);
        QCOMPARE(ConfigRecord.text(ConfigRecordData::ExportDir), before);
    }

    void copyStepFails()
    {
        const QString folder = ExportPath;
        QVERIFY(QDir(folder).removeRecursively());
        exportfrm->show();
        const QString error = errorOf([] { exportfrm->exportbtnClick(); });
        QCOMPARE(error, QStringLiteral("Cannot export the database to %1: the folder does not exist.")
                            .arg(QDir::toNativeSeparators(folder + QStringLiteral("SLexport.zip"))));
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QVERIFY(exportfrm->isVisible());
        QVERIFY(!QFile::exists(folder + QStringLiteral("SLexport.zip")));
    }

    // A full disk or a read-only folder stops the export with the cause in
    // plain words; the earlier export stays as it was, and no temporary file
    // is left. Once there is room again the export goes through.
    void failedExportKeepsEarlierExport_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("disk full while copying") << "copy"
                                                 << "the disk is full";
        QTest::newRow("disk full while packing") << "pack"
                                                 << "the disk is full";
        QTest::newRow("read-only folder") << "read-only"
                                          << "the folder is read-only";
    }
    void failedExportKeepsEarlierExport()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("usb stick"));
        QVERIFY(QDir().mkpath(folder));
        SmallDisk disk;
        const QString why = disk.mount(folder, 4 * 1024 * 1024);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString sep = PathSeparator;

        exportfrm->show();
        FolderDialog::setNextAnswer(folder);
        QTest::mouseClick(exportfrm->dirbtn, Qt::LeftButton);
        QCOMPARE(ExportPath, folder + sep);

        // The earlier export, and a copy an earlier import unpacked beside it.
        addRows(QStringLiteral("WQAB123"));
        QTest::mouseClick(exportfrm->exportbtn, Qt::LeftButton);
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{QStringLiteral("Created ") + folder + sep + "SLexport.zip"});
        warnfrm->hide();
        const QString zip = folder + sep + QStringLiteral("SLexport.zip");
        const QString copy = folder + sep + QStringLiteral("SLexport.db");
        const QStringList earlierRows = dump(ndb());
        {
            QFile older(copy);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("an earlier import's copy");
        }
        const QByteArray earlierZip = hashOf(zip);
        const QByteArray earlierCopy = hashOf(copy);

        // A log that has grown: a megabyte that packs no smaller.
        AppFixture::exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 128) "
                                        "INSERT INTO members (callsign, Name, handle) "
                                        "SELECT 'W' || i, 'Person ' || i, randomblob(8192) FROM n"));
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(), 129);
        // What this log takes on disk as a copy, and packed.
        qint64 copySize = 0;
        qint64 zipSize = 0;
        {
            QTemporaryDir trial;
            QSqlQuery q(ndb());
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(trial.filePath(QStringLiteral("SLexport.db")));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            copySize = QFileInfo(trial.filePath(QStringLiteral("SLexport.db"))).size();
            PackFile(QStringLiteral("SLexport.db"), false, trial.path());
            zipSize = QFileInfo(trial.filePath(QStringLiteral("SLexport.zip"))).size();
        }
        QVERIFY(zipSize > copySize / 2);

        if (fault == QStringLiteral("copy"))
            QVERIFY(disk.leaveFree(copySize / 2));
        else if (fault == QStringLiteral("pack"))
            QVERIFY(disk.leaveFree(copySize + zipSize / 2));
        else
            QVERIFY(disk.setReadOnly(true));
        const QStringList filesBefore = allIn(folder);

        exportfrm->show();
        const QString error = errorOf([] { QTest::mouseClick(exportfrm->exportbtn, Qt::LeftButton); });
        QCOMPARE(error, QStringLiteral("Cannot export the database to %1: %2. The earlier SLexport.zip there is kept.")
                            .arg(QDir::toNativeSeparators(zip), cause));
        QCOMPARE(hashOf(zip), earlierZip);
        QCOMPARE(hashOf(copy), earlierCopy);
        QCOMPARE(allIn(folder), filesBefore);
        QCOMPARE(unpack(zip).rows, earlierRows);
        QVERIFY(Twarnfrm::shownMessages().size() == 1);
        QVERIFY(exportfrm->isVisible());

        // Room again: the export replaces both earlier files.
        if (fault == QStringLiteral("read-only"))
            QVERIFY(disk.setReadOnly(false));
        else
            QVERIFY(disk.freeUp());
        QTest::mouseClick(exportfrm->exportbtn, Qt::LeftButton);
        QCOMPARE(Twarnfrm::shownMessages().last(), QStringLiteral("Created ") + zip);
        QCOMPARE(allIn(folder), QStringList{QStringLiteral("SLexport.zip")});
        QCOMPARE(unpack(zip).rows, dump(ndb()));
    }

    void menuShowsWindowModally()
    {
        QVERIFY(mainControl<QAction>("expmnu")->isEnabled());
        QWidget* seen = nullptr;
        QString shown;
        // The command runs queued, so the window is up when this runs.
        mainControl<QAction>("expmnu")->trigger();
        QTimer::singleShot(0, [&] {
            seen = QApplication::activeModalWidget();
            shown = exportfrm->dbfiletxt->text();
            QTest::mouseClick(exportfrm->cancelbtn, Qt::LeftButton);
        });
        QCoreApplication::processEvents();
        QCOMPARE(seen, static_cast<QWidget*>(exportfrm));
        QCOMPARE(shown, ExportPath);
        QVERIFY(!exportfrm->isVisible());
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
    }
};

QTEST_MAIN(TestExportfrm)
#include "tst_exportfrm.moc"
