#include "app/appfixture.h"
#include "app/dbsetfrm.h"
#include "data/fileutil.h"
#include "data/loggingdb.h"
#include "mergefixture.h"
#include "roster/edpeepfrm.h"
#include "store/dataerror.h"
#include "store/store.h"
#include "support/pgtest.h"
#include "support/testutil.h"
#include "transfer/impdb.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/folderdialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <zip.h>

using namespace MergeFixture;

namespace {

// The other installation's export: its roster, one net, one session and two check-ins.
const QStringList ExportRows{
    QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES ('w1abc', 'JOHN SMITH', "
                   "'tucson', 1)"),
    QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W2NEW', 'new person', 'Reno')"),
    QStringLiteral(
        "INSERT INTO nets (name, Sced, purp, script, controller) VALUES ('Weekly Net', 'Mondays', 'news', NULL, 'Al')"),
    QStringLiteral("INSERT INTO sessions VALUES ('S9', '05/04/2024', '19:00', '20:00', 'Al', 'Weekly Net', 45400.5)"),
    QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, traffic, seq, mod) "
                   "VALUES ('W1ABC', 'John Smith', 'Tucson', '05/04/2024', 1, 'S9', 0, 0, "
                   "'2024-05-04 19:01:00.000', NULL)"),
    QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, traffic, seq, mod) "
                   "VALUES ('W2NEW', 'New Person', 'Reno', '05/04/2024', 0, 'S9', 1, 0, "
                   "'2024-05-04 19:02:00.000', NULL)"),
};

} // namespace

class TestImpdb : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    QString m_folder; // the export folder of the settings

    QString exportDb() const { return m_folder + QStringLiteral("SLexport.db"); }
    QString exportZip() const { return m_folder + QStringLiteral("SLexport.zip"); }
    static QString netDb() { return Tdm::netDbPath(); }

    void writeExport(const QStringList& statements, bool packed)
    {
        makeDb(exportDb(), statements);
        if (packed)
            PackFile(QStringLiteral("SLexport.db"), true, m_folder);
    }

    // The bytes of an archive as the export writes it, holding these rows.
    QByteArray exportedArchive(const QStringList& statements)
    {
        QTemporaryDir elsewhere;
        const QString db = elsewhere.filePath(QStringLiteral("SLexport.db"));
        makeDb(db, statements);
        PackFile(QStringLiteral("SLexport.db"), true, elsewhere.path());
        return readFile(elsewhere.filePath(QStringLiteral("SLexport.zip")));
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // An archive with members the export would never write.
    static void makeArchive(const QString& path, const QList<std::pair<QByteArray, QByteArray>>& members)
    {
        int code = 0;
        zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(zip);
        for (const auto& [name, data] : members) {
            zip_source_t* src = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
            QVERIFY(src);
            QVERIFY(zip_file_add(zip, name.constData(), src, ZIP_FL_ENC_UTF_8) >= 0);
        }
        QCOMPARE(zip_close(zip), 0);
    }

    static QStringList counterTexts()
    {
        QStringList texts;
        for (QLabel* l : {impdb->mcnt, impdb->ncnt, impdb->scnt, impdb->ccnt}) {
            // What a screen reader reads must be what is shown.
            if (l->accessibleName() != l->text())
                texts << QStringLiteral("name %1 for text %2").arg(l->accessibleName(), l->text());
            else
                texts << l->text();
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        FolderDialog::resetSeam();
        m_folder = ExportPath;
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanup()
    {
        if (warnfrm)
            warnfrm->hide();
        FolderDialog::resetSeam();
        m_app.reset();
    }

    void importFromArchive()
    {
        Tdm& d = m_app->d();
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES ('W1ABC', 'John "
                                        "Smith', 'Mesa')"));
        AppFixture::exec(QStringLiteral("INSERT INTO sessions VALUES ('S1', '05/01/2024', '19:00', '20:00', 'Al', "
                                        "'Weekly Net', 45397.5)"));
        AppFixture::exec(QStringLiteral("INSERT INTO sessions VALUES ('S2', '05/02/2024', '19:00', NULL, 'Al', "
                                        "'Weekly Net', 45398.5)"));
        d.sess->refresh();
        d.members->refresh();
        // The operator is logging the older session; it is not first in the list.
        d.sess->last();
        QCOMPARE(d.sess->asString(QStringLiteral("session")), QStringLiteral("S1"));
        const qint64 logging = d.sess->currentRowId();
        writeExport(ExportRows, true);

        impdb->show();
        QCOMPARE(counterTexts(), QStringList(4, QStringLiteral("0")));
        QVERIFY(impdb->memlbl->isHidden() && impdb->chklbl->isHidden());
        QCOMPARE(impdb->dbtxt->text(), m_folder);

        // While it runs: the note of the step is up and the buttons are off.
        QStringList seen;
        connect(impdb, &Timpdb::progressed, impdb, [&seen](DbMerge::Step step, qint64 read) {
            const QLabel* notes[] = {impdb->memlbl, impdb->netlbl, impdb->seslbl, impdb->chklbl};
            if (read == 0)
                seen << QStringLiteral("step %1 note %2 buttons %3")
                            .arg(int(step))
                            .arg(notes[int(step)]->isHidden() ? "hidden" : "shown")
                            .arg(impdb->startbtn->isEnabled() || impdb->closebtn->isEnabled() ? "on" : "off");
        });
        QSignalSpy progress(impdb, &Timpdb::progressed);
        QTest::mouseClick(impdb->startbtn, Qt::LeftButton);

        QVERIFY(!impdb->isVisible());
        QCOMPARE(seen, QStringList({QStringLiteral("step 0 note shown buttons off"),
                                    QStringLiteral("step 1 note shown buttons off"),
                                    QStringLiteral("step 2 note shown buttons off"),
                                    QStringLiteral("step 3 note shown buttons off")}));
        QVERIFY(progress.size() >= 8);
        // Rows read, not rows added: one roster row matched.
        QCOMPARE(counterTexts(),
                 QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(Announce::last(), QStringLiteral("Import done: 2 people, 1 nets, 1 sessions and 2 check-ins read"));
        for (QLabel* note : {impdb->memlbl, impdb->netlbl, impdb->seslbl, impdb->chklbl})
            QVERIFY2(!note->isHidden(), qPrintable(note->objectName()));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("SLexport.db")});

        // The data module shows the merged rows, and the session being logged is still current.
        QCOMPARE(d.members->recordCount(), 2);
        QVERIFY(d.members->locate(QStringLiteral("callsign"), QStringLiteral("W1ABC")));
        QCOMPARE(d.members->asString(QStringLiteral("location")), QStringLiteral("Tucson"));
        QCOMPARE(d.nets->recordCount(), 1);
        QCOMPARE(d.sess->recordCount(), 3);
        QCOMPARE(d.sess->currentRowId(), logging);
        QCOMPARE(d.checkins->recordCount(), 0);
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'S9'")),
                 QStringList{QStringLiteral("2")});
        // An imported person is found by the quick search, not looked up as a stranger.
        QVERIFY(mainControl<QComboBox>("srcbox")->findText(QStringLiteral("W2NEW=New Person")) >= 0);

        // The next showing hides the notes again; the counters keep the last import's numbers.
        impdb->show();
        QVERIFY(impdb->memlbl->isHidden());
        QCOMPARE(counterTexts().first(), QStringLiteral("2"));
    }

    // An archive that is there but cannot be used stops the import: an older
    // SLexport.db beside it is never merged in its place.
    void refusedArchiveIsNeverSwappedForAnOlderDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged archive") << "torn"
                                         << "cannot be read";
        QTest::newRow("empty archive file") << "empty"
                                            << "cannot be read";
        QTest::newRow("member damaged inside the archive") << "bad member"
                                                           << "Cannot read \"SLexport.db\"";
        QTest::newRow("archive without the database") << "other member"
                                                      << "holds no SLexport.db";
        QTest::newRow("archive with a journal beside the database") << "journal"
                                                                    << "other files besides SLexport.db";
        QTest::newRow("folder in the archive's place") << "folder"
                                                       << "it is not a file";
        // Read at full speed behind the modal window, the view never ended.
        QTest::newRow("roster a view over an endless query in the database")
            << "view"
            << "the SLexport.db in it is refused: it holds a view named Members";
        QTest::newRow("database damaged inside a sound archive")
            << "garbage"
            << "the SLexport.db in it is refused: it is not an SQLite database";
    }
    void refusedArchiveIsNeverSwappedForAnOlderDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Left by an earlier import.
        writeExport(ExportRows, false);
        const QByteArray olderCopy = fileHash(exportDb());
        const QByteArray fresh = exportedArchive({QStringLiteral("INSERT INTO members (callsign, Name) VALUES "
                                                                 "('K7NEW', 'Newer Export')")});

        if (kind == QStringLiteral("torn")) {
            writeFile(exportZip(), fresh.left(fresh.size() / 2));
        } else if (kind == QStringLiteral("empty")) {
            writeFile(exportZip(), {});
        } else if (kind == QStringLiteral("bad member")) {
            // The member's compressed bytes start after its 30-byte local header and name.
            QByteArray bytes = fresh;
            for (qsizetype i = 30 + 11 + 40; i < 30 + 11 + 140; ++i)
                bytes[i] = char(bytes.at(i) ^ 0x5a);
            writeFile(exportZip(), bytes);
        } else if (kind == QStringLiteral("other member")) {
            makeArchive(exportZip(), {{"notes.txt", "no database here"}});
        } else if (kind == QStringLiteral("view")) {
            writeFile(exportZip(),
                      exportedArchive({QStringLiteral("DROP TABLE members"),
                                       QStringLiteral("CREATE VIEW Members AS WITH RECURSIVE r(n) AS (SELECT 1 UNION "
                                                      "ALL SELECT n + 1 FROM r) SELECT 'W' || n AS callsign, 'N' || n "
                                                      "AS Name, '' AS location, 0 AS current, '' AS handle, '' AS "
                                                      "phone, 0 AS arrl FROM r")}));
        } else if (kind == QStringLiteral("garbage")) {
            makeArchive(exportZip(), {{"SLexport.db", QByteArray(8192, 'x')}});
        } else if (kind == QStringLiteral("journal")) {
            makeArchive(exportZip(), {{"SLexport.db", readFile(exportDb())}, {"SLexport.db-journal", "hot journal"}});
        } else {
            QVERIFY(QDir().mkpath(exportZip()));
        }
        const QByteArray archiveBefore = QFileInfo(exportZip()).isFile() ? fileHash(exportZip()) : QByteArray();
        const QByteArray before = fileHash(netDb());
        const QStringList filesBefore =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        impdb->show();
        const QString error = errorOf([] { QTest::mouseClick(impdb->startbtn, Qt::LeftButton); });
        QVERIFY2(error.startsWith(QDir::toNativeSeparators(exportZip()) + QStringLiteral(" was not imported: ")),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("Nothing was imported.")), qPrintable(error));

        // Nothing merged, nothing in the folder changed, and the window is ready for another try.
        QCOMPARE(fileHash(netDb()), before);
        QCOMPARE(m_app->d().members->recordCount(), 0);
        QCOMPARE(fileHash(exportDb()), olderCopy);
        if (!archiveBefore.isEmpty())
            QCOMPARE(fileHash(exportZip()), archiveBefore);
        QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore);
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
        QVERIFY(impdb->isVisible());
        QVERIFY(!impdb->isRunning() && impdb->startbtn->isEnabled());
        QCOMPARE(counterTexts(), QStringList(4, QStringLiteral("0")));
    }

    // An archive beside an older copy is the one merged, and replaces the copy.
    void archiveWinsOverOlderDatabase()
    {
        writeExport(ExportRows, false);
        writeFile(exportZip(), exportedArchive({QStringLiteral("INSERT INTO members (callsign, Name) VALUES "
                                                               "('k7new', 'newer export')")}));
        impdb->show();
        QTest::mouseClick(impdb->startbtn, Qt::LeftButton);
        QVERIFY(!impdb->isVisible());
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT callsign, Name FROM members ORDER BY callsign")),
                 QStringList{QStringLiteral("K7NEW|Newer Export")});
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("SLexport.db")});
    }

    void noImportFile_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("empty folder") << true;
        QTest::newRow("folder missing") << false;
    }
    void noImportFile()
    {
        QFETCH(bool, folderExists);
        if (!folderExists)
            QVERIFY(QDir(m_folder).removeRecursively());
        const QStringList before = dump(netDb());
        impdb->show();
        Twarnfrm::setNextAnswer(1);
        impdb->startbtnClick();
        QCOMPARE(Twarnfrm::shownMessages(),
                 QStringList{QStringLiteral("No import file was found in ") + m_folder +
                             QStringLiteral(". No SLexport.zip or SLexport.db file was found.")});
        QVERIFY(!impdb->isVisible());
        QCOMPARE(dump(netDb()), before);
    }

    void refusedImportLeavesEverythingAsItWas()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K9OLD', 'Old Timer')"));
        m_app->d().members->refresh();
        writeExport(ExportRows + QStringList{QStringLiteral("DROP TABLE nets")}, true);
        const QByteArray before = fileHash(netDb());

        impdb->show();
        const QString error = errorOf([] { impdb->startbtnClick(); });
        QVERIFY2(error.contains(QStringLiteral("no table Nets")), qPrintable(error));
        QCOMPARE(fileHash(netDb()), before);
        // The window stays, ready for another try, and the data module is untouched.
        QVERIFY(impdb->isVisible());
        QVERIFY(impdb->startbtn->isEnabled() && impdb->closebtn->isEnabled() && impdb->srchbtn->isEnabled());
        QVERIFY(!impdb->isRunning());
        QCOMPARE(m_app->d().members->recordCount(), 1);
        QTest::mouseClick(impdb->closebtn, Qt::LeftButton);
        QVERIFY(!impdb->isVisible());
    }

    // Edit People is open on a person with a change typed but not saved when
    // Import DB runs. The change is stored before the merge (or, when it is
    // refused, nothing is merged), no key reaches another window while the
    // merge runs, and afterwards Edit People still edits that person.
    void editWindowOpenDuringMerge_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("pending change stored") << "flagstaff" << false;
        QTest::newRow("pending change refused") << "Nowhere" << true;
    }
    void editWindowOpenDuringMerge()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        Tdm& d = m_app->d();
        for (const char* sql : {
                 "INSERT INTO members (callsign, Name, location) VALUES ('K1AAA', 'Al Able', 'Bisbee')",
                 "INSERT INTO members (callsign, Name, location) VALUES ('K9ZZZ', 'Zed Zulu', 'Mesa')",
                 "INSERT INTO members (callsign, Name, location) VALUES ('W1ABC', 'John Smith', 'Mesa')",
                 // The database turns one value down, as a full disk or a lock would any.
                 "CREATE TRIGGER refuse_nowhere BEFORE UPDATE ON members WHEN NEW.location = 'Nowhere' "
                 "BEGIN SELECT RAISE(ABORT, 'no such place'); END",
             }) {
            QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
        d.members->refresh();
        writeExport(ExportRows, true);

        // The operator picks Zed (not the first row) and edits his location.
        QVERIFY(d.members->locate(QStringLiteral("callsign"), QStringLiteral("K9ZZZ")));
        mainControl<QAction>("edpeeps")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(edpeepfrm->isVisible());
        QCOMPARE(edpeepfrm->calltxt->text(), QStringLiteral("K9ZZZ"));
        edpeepfrm->loctxt->setFocus();
        retype(edpeepfrm->loctxt, typed);
        QVERIFY(d.members->isModified());
        const qint64 zed = d.members->currentRowId();
        const QByteArray before = fileHash(netDb());

        QStringList duringMerge;
        connect(impdb, &Timpdb::progressed, impdb, [&duringMerge] {
            duringMerge << QStringLiteral("modal %1 state %2")
                               .arg(QApplication::activeModalWidget() == impdb ? "import" : "none")
                               .arg(int(mainfrm->data()->members->state()));
            // Keys typed into Edit People while the merge runs.
            QTest::keyClick(edpeepfrm->windowHandle(), '7');
        });
        impdb->show();
        const QString error = errorOf([] { QTest::mouseClick(impdb->startbtn, Qt::LeftButton); });

        if (refused) {
            QVERIFY2(error.contains(QStringLiteral("no such place")) &&
                         error.contains(QStringLiteral("must be saved or cancelled first")) &&
                         error.endsWith(QStringLiteral("Nothing was imported.")),
                     qPrintable(error));
            QCOMPARE(fileHash(netDb()), before);
            QVERIFY(duringMerge.isEmpty());
            // The import window stays, not modal, ready once the change is mended.
            QVERIFY(impdb->isVisible() && !impdb->isRunning());
            QCOMPARE(impdb->windowModality(), Qt::NonModal);
            // What was typed is still there to mend or cancel, on Zed's row.
            QCOMPARE(d.members->state(), DataTable::State::Edit);
            QCOMPARE(d.members->currentRowId(), zed);
            QCOMPARE(edpeepfrm->loctxt->text(), typed);
            QTest::mouseClick(edpeepfrm->closebtn, Qt::LeftButton);
            QCOMPARE(rows(netDb(), QStringLiteral("SELECT location FROM members WHERE callsign = 'K9ZZZ'")),
                     QStringList{QStringLiteral("Mesa")});
            return;
        }

        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!impdb->isVisible());
        QCOMPARE(impdb->windowModality(), Qt::NonModal);
        // Modal for every step, with the roster at rest: nothing was pending while the merge ran.
        QVERIFY(duringMerge.size() >= 8);
        QCOMPARE(duringMerge, QStringList(duringMerge.size(),
                                          QStringLiteral("modal import state %1").arg(int(DataTable::State::Browse))));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Zed's change was stored, the import's people merged.
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT callsign, Name, location, ifnull(phone, '') FROM members "
                                              "ORDER BY callsign, Name")),
                 QStringList({QStringLiteral("K1AAA|Al Able|Bisbee|"), QStringLiteral("K9ZZZ|Zed Zulu|Flagstaff|"),
                              QStringLiteral("W1ABC|John Smith|Tucson|"), QStringLiteral("W2NEW|New Person|Reno|")}));

        // Edit People still edits Zed, showing the stored values; what is typed now goes to him.
        QVERIFY(edpeepfrm->isVisible());
        QCOMPARE(d.members->currentRowId(), zed);
        QCOMPARE(d.members->state(), DataTable::State::Edit);
        QCOMPARE(edpeepfrm->calltxt->text(), QStringLiteral("K9ZZZ"));
        QCOMPARE(edpeepfrm->loctxt->text(), QStringLiteral("Flagstaff"));
        edpeepfrm->phonetxt->setFocus();
        QTest::keyClick(edpeepfrm->windowHandle(), '5');
        QTest::keyClick(edpeepfrm->windowHandle(), '5');
        QTest::mouseClick(edpeepfrm->savebtn, Qt::LeftButton);
        QVERIFY(!edpeepfrm->isVisible());
        QCOMPARE(rows(netDb(), QStringLiteral("SELECT callsign, location, ifnull(phone, '') FROM members "
                                              "ORDER BY callsign, Name")),
                 QStringList({QStringLiteral("K1AAA|Bisbee|"), QStringLiteral("K9ZZZ|Flagstaff|55"),
                              QStringLiteral("W1ABC|Tucson|"), QStringLiteral("W2NEW|Reno|")}));
    }

    // On a club server the import goes into the server's log, where every
    // copy sees it, in one transaction and with its progress shown; this
    // computer's unused file is left alone.
    void importOnClubServer()
    {
        PgTestServer server;
        QVERIFY2(server.ok(), qPrintable(server.why()));
        const Store::ServerSettings settings = server.newDatabase(QStringLiteral("sk_import"));
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        LoggingDbSettings chosen;
        chosen.onServer = true;
        chosen.server = settings;
        chosen.server.password.clear();
        chosen.save();
        SetServerPassword(settings.password);
        dbsetfrm->onSaved();
        const QString ndb = QString::fromLatin1(Tdm::NdbName);
        QCOMPARE(Store::sharedEngine(ndb), Store::Engine::Postgres);
        const QByteArray fileBefore = fileHash(netDb());
        // Another copy of the program, on the same server.
        const QString other = QStringLiteral("import-other");
        Store::openSharedServer(other, settings);
        const auto onServer = [&other](const QString& sql) {
            const QString context = QStringLiteral("Cannot ask the test's server");
            Store::Statement q(Store::Connection::shared(other, context), sql, context);
            QStringList out;
            while (q.next())
                out << q.text(0);
            return out;
        };

        writeExport(ExportRows, true);
        impdb->show();
        QSignalSpy progress(impdb, &Timpdb::progressed);
        QTest::mouseClick(impdb->startbtn, Qt::LeftButton);
        QVERIFY(!impdb->isVisible());
        QVERIFY(progress.size() >= 8);
        QCOMPARE(counterTexts(),
                 QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(onServer(QStringLiteral("SELECT callsign || '/' || name FROM members ORDER BY callsign")),
                 QStringList({QStringLiteral("W1ABC/John Smith"), QStringLiteral("W2NEW/New Person")}));
        QCOMPARE(onServer(QStringLiteral("SELECT callsign FROM checkin WHERE session = 'S9' ORDER BY callsign")),
                 QStringList({QStringLiteral("W1ABC"), QStringLiteral("W2NEW")}));
        QCOMPARE(fileHash(netDb()), fileBefore);
        QCOMPARE(m_app->d().members->recordCount(), 2);
        QVERIFY(mainControl<QComboBox>("srcbox")->findText(QStringLiteral("W2NEW=New Person")) >= 0);

        // One the server refuses half-way (a net without its schedule, after
        // a new person) leaves the server's log as it was.
        writeExport(ExportRows + QStringList{QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('K7LATE', "
                                                            "'Late Comer')"),
                                             QStringLiteral("INSERT INTO nets (name, Sced, purp, script, controller) "
                                                            "VALUES ('Broken', '', 'x', NULL, NULL)")},
                    true);
        impdb->show();
        const QString error = errorOf([] { QTest::mouseClick(impdb->startbtn, Qt::LeftButton); });
        QVERIFY2(error.contains(QStringLiteral("'sced' must have a value")) &&
                     error.endsWith(QStringLiteral("Nothing was imported.")),
                 qPrintable(error));
        QCOMPARE(onServer(QStringLiteral("SELECT count(*) FROM members")), QStringList{QStringLiteral("2")});
        QCOMPARE(onServer(QStringLiteral("SELECT count(*) FROM nets")), QStringList{QStringLiteral("1")});
        QVERIFY(!Store::Connection::shared(ndb, QString()).inTransaction());
        impdb->hide();

        Store::closeShared(other);
        Store::removeShared(other);
        LoggingDbSettings().save();
        SetServerPassword({});
        dbsetfrm->onSaved();
    }

    void menuAndFolderChooser()
    {
        QVERIFY(mainControl<QAction>("impskedmnu")->isEnabled());
        mainControl<QAction>("impskedmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(impdb->isVisible());
        QVERIFY(!impdb->isModal()); // shown beside the main window, not waited for
        QCOMPARE(impdb->windowTitle(), QStringLiteral("Import DB"));
        QCOMPARE(impdb->dbtxt->text(), ExportPath);

        QTemporaryDir base;
        const QString chosen = QDir::toNativeSeparators(base.filePath(QStringLiteral("club exports")));
        QVERIFY(QDir().mkpath(chosen));
        FolderDialog::setNextAnswer(chosen);
        QTest::mouseClick(impdb->srchbtn, Qt::LeftButton);
        QCOMPARE(impdb->dbtxt->text(), chosen + PathSeparator);
        LoadConfig(); // stored in the settings file at once
        QCOMPARE(ExportPath, chosen + PathSeparator);

        // A cancelled chooser changes nothing.
        FolderDialog::setNextAnswer(QString());
        impdb->srchbtnClick();
        QCOMPARE(ExportPath, chosen + PathSeparator);
        QCOMPARE(impdb->dbtxt->text(), chosen + PathSeparator);
    }
};

QTEST_MAIN(TestImpdb)
#include "tst_impdb.moc"
