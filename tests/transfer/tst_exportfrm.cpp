#include "app/appfixture.h"
#include "data/dataerror.h"
#include "support/testutil.h"
#include "transfer/exportfrm.h"
#include "transfer/fileutil.h"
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

#include <memory>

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
        QVERIFY2(error.contains(QStringLiteral("SLexport.db")), qPrintable(error));
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QVERIFY(exportfrm->isVisible());
        QVERIFY(!QFile::exists(folder + QStringLiteral("SLexport.zip")));
    }

    void menuShowsWindowModally()
    {
        QVERIFY(mainfrm->expmnu->isEnabled());
        QWidget* seen = nullptr;
        QString shown;
        // The command runs queued, so the window is up when this runs.
        mainfrm->expmnu->trigger();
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
