/*
 * Starts the program in an AppFixture and checks its main window, data files and messages
 * afterwards. The tests seed the databases with plain SQL or through the table objects, act
 * through FormShow, app.restart, click handlers or keys, and read the outcome back from widgets,
 * app.notices, Twarnfrm::shownMessages and SQL queries. The forms are reached through globals such
 * as mainfrm and cfgfrm, so the fixture is built before they are touched. An answer to a warning
 * has to be queued before the action that raises it, because the warning is answered while that
 * action is still running.
 */
#include "appfixture.h"
#include "widgets/announce.h"

#include "app/cfgfrm.h"
#include "fcc/fccfrm.h"
#include "support/writeprotect.h"
#include "widgets/dbcontrols.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <unistd.h>

class TestMainForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startWithSettings()
    {
        AppFixture app;
        AppFixture::exec(
            QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W2BBB', 'Bob'), ('K1AAA', 'Al')"));
        // The rows were written by SQL behind the table object's back, so it has to read them
        // again before the form is shown.
        app.d().members->refresh();
        QVERIFY(mainfrm->FormShow());
        QCOMPARE(mainfrm->windowTitle(), QStringLiteral("Skedlog v1.4.5"));
        QVERIFY(!SetupNeeded);
        QVERIFY(mainControl<QPushButton>("newbtn")->isEnabled());
        QVERIFY(!mainControl<QPushButton>("endbtn")->isEnabled());
        QVERIFY(!mainControl<QPushButton>("savebtn")->isEnabled());
        QVERIFY(!mainfrm->session()->SessionOpen());
        QCOMPARE(mainControl<QComboBox>("srcbox")->count(), 2);
        // W2BBB was inserted first, so finding K1AAA at index 0 shows that the list is sorted by
        // call sign and not by insertion.
        QCOMPARE(mainControl<QComboBox>("srcbox")->itemText(0), QStringLiteral("K1AAA=Al"));
        QCOMPARE(mainControl<QComboBox>("srcbox")->currentText(), QString()); // nothing selected
        QCOMPARE(mainControl<QTabWidget>("pages")->currentWidget(), mainControl<QWidget>("chktab"));
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QStringLiteral("0"));
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
    }

    void writeProtectedLogSaidAtStart()
    {
        AppFixture app;
        QVERIFY(mainfrm->FormShow());
        QCOMPARE(app.notices, QStringList{});
        const QString file = Tdm::netDbPath();
        // The file mode stops other users; root is stopped only by the
        // immutable attribute.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The && keeps chattr from running for ordinary users. The flag is true only when chattr
        // exited with 0, so the guard below removes the attribute only if it was really set.
        const bool immutable = ::geteuid() == 0 && QProcess::execute(QStringLiteral("chattr"), {"+i", file}) == 0;
        // Runs on every way out, including a failed check or the skip, and before app is destroyed
        // because it is declared later. The attribute must go first, since an immutable file
        // refuses a change of its permissions.
        const auto writable = qScopeGuard([&] {
            if (immutable)
                QProcess::execute(QStringLiteral("chattr"), {"-i", file});
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        });
        if (::geteuid() == 0 && !immutable)
            QSKIP("chattr cannot protect the file from root here");
        // The first start left no notices, so the single one counted below comes from this restart
        // with the file already protected.
        app.restart({});
        QVERIFY(mainfrm->FormShow());
        QCOMPARE(app.notices.size(), 1);
        QVERIFY2(app.notices.first().contains(QStringLiteral("write-protected")), qPrintable(app.notices.first()));
        QVERIFY(app.notices.first().contains(QDir::toNativeSeparators(file)));
    }

    void firstStartShowsOrganization_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("closed without saving") << false;
    }
    void firstStartShowsOrganization()
    {
        QFETCH(bool, save);
        AppFixture app(false);
        bool shown = false;
        // Queued before FormShow because the lambda runs only once an event loop turns, and that
        // happens while FormShow has the settings window open. Capturing by reference is fine
        // here, as FormShow returns within this same function.
        QTimer::singleShot(0, cfgfrm, [&] {
            shown = cfgfrm->isVisible();
            cfgfrm->dbtxt->setText(DataFolder);
            if (save)
                cfgfrm->savebtnClick();
            else
                cfgfrm->closebtnClick();
        });
        Twarnfrm::setNextAnswer(2); // any button ends the program
        QCOMPARE(mainfrm->FormShow(), save);
        QVERIFY(shown);
        // Holds for both rows: a settings file of full record size exists even when the window was
        // closed without saving.
        QCOMPARE(QFileInfo(DataFolder + QStringLiteral("net.cfg")).size(), ConfigRecordData::Size);
        const QStringList expected =
            save ? QStringList()
                 : QStringList{QStringLiteral("Without a configuaration file Skedlog cannot continue.")};
        QCOMPARE(Twarnfrm::shownMessages(), expected);
    }

    void resetArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("reset");
        // The argument counts only in first place and as a whole word, in any case. NEWER fails
        // the whole-word rule, and x followed by NEW fails the position rule.
        QTest::newRow("NEW") << QStringList{"NEW"} << true;
        QTest::newRow("new") << QStringList{"new"} << true;
        QTest::newRow("nEw with more") << QStringList{"nEw", "x"} << true;
        QTest::newRow("NEWER") << QStringList{"NEWER"} << false;
        QTest::newRow("NEW second") << QStringList{"x", "NEW"} << false;
        QTest::newRow("none") << QStringList{} << false;
    }
    void resetArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, reset);
        AppFixture app;
        // One row goes into each database, so the counts after the restart tell a reset (0) from
        // an ordinary start (1) for both.
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign) VALUES ('W1OLD')"));
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign) VALUES ('W1OLD')"), "feds");
        app.restart(args);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(), reset ? 0 : 1);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM EN"), "feds").toInt(), reset ? 0 : 1);
        // A reset leaves net.cfg absent; the restart itself does not write a new one.
        QCOMPARE(QFile::exists(DataFolder + QStringLiteral("net.cfg")), !reset);
        QCOMPARE(app.notices, reset ? QStringList{"All files have been reset."} : QStringList{});
    }

    // NEW that cannot delete a file says which and why, instead of "All
    // files have been reset."; the files it could delete are reset all the same.
    void resetThatCannotDeleteSaysSo_data()
    {
        QTest::addColumn<QString>("protect"); // a file, or the whole data folder
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("net.db write-protected") << "net.db" << QStringList{"net.db"};
        QTest::newRow("net.cfg write-protected") << "net.cfg" << QStringList{"net.cfg"};
        QTest::newRow("fcc.db write-protected") << "fcc.db" << QStringList{"fcc.db"};
        // On Unix, deleting a file is governed by the permissions of its folder, so protecting the
        // folder keeps all three files.
        QTest::newRow("read-only data folder") << "" << QStringList{"net.db", "net.cfg", "fcc.db"};
    }
    void resetThatCannotDeleteSaysSo()
    {
        QFETCH(QString, protect);
        QFETCH(QStringList, kept);
        AppFixture app;
        {
            // The inner block destroys both queries before the restart, so no statement is still
            // open on either connection by then.
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("ndb")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO members (callsign) VALUES ('W1OLD')")));
            QSqlQuery en(QSqlDatabase::database(QStringLiteral("feds")));
            QVERIFY(en.exec(QStringLiteral("INSERT INTO EN (callsign) VALUES ('W1OLD')")));
        }
        const QByteArray settings = [] {
            QFile f(DataFolder + QStringLiteral("net.cfg"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // An unreadable file also yields an empty array, which is what the last check expects of a
        // deleted net.cfg. Without this line a kept file and a deleted one could look the same.
        QVERIFY(!settings.isEmpty());
        // Has to be in place before the restart and stays until the function ends. Declared after
        // app, it lifts the protection before the fixture is torn down.
        WriteProtect guard(DataFolder + protect);
        if (!guard.active())
            QSKIP("the file cannot be write-protected here");
        app.restart({QStringLiteral("NEW")});

        QCOMPARE(app.notices.size(), 1);
        const QString said = app.notices.first();
        QVERIFY2(!said.contains(QStringLiteral("All files have been reset.")), qPrintable(said));
        // Root is stopped by the immutable attribute, which the system reports as EPERM, while an
        // ordinary user is stopped by file permissions, reported as EACCES. The two errors have
        // different texts.
        const QString cause =
            ::geteuid() == 0 ? QStringLiteral("Operation not permitted") : QStringLiteral("Permission denied");
        for (const char* name : {"net.db", "net.cfg", "fcc.db"}) {
            const bool keep = kept.contains(QLatin1String(name));
            const QString path = QDir::toNativeSeparators(DataFolder + QLatin1String(name));
            // Checked in both directions: with only net.db protected, its path and cause must
            // appear, and net.cfg and fcc.db must not be listed as failures.
            QCOMPARE(said.contains(path + QStringLiteral(": ") + cause), keep);
        }
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(),
                 kept.contains(QStringLiteral("net.db")) ? 1 : 0);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM EN"), "feds").toInt(),
                 kept.contains(QStringLiteral("fcc.db")) ? 1 : 0);
        QFile cfg(DataFolder + QStringLiteral("net.cfg"));
        QCOMPARE(cfg.open(QIODevice::ReadOnly) ? cfg.readAll() : QByteArray(),
                 kept.contains(QStringLiteral("net.cfg")) ? settings : QByteArray());
    }

    void deleteEntries_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        // Two entries are added, so OK leaves 1, while Cancel and closing without a button leave
        // both.
        QTest::newRow("OK") << 1 << 1;
        QTest::newRow("Cancel") << 2 << 2;
        QTest::newRow("closed without a button") << 0 << 2;
    }
    void deleteEntries()
    {
        QFETCH(int, answer);
        QFETCH(int, left);
        AppFixture app;
        QVERIFY(mainfrm->FormShow());
        // An empty roster asks nothing.
        mainfrm->delpeepsClick();
        QVERIFY(Twarnfrm::shownMessages().isEmpty());

        for (const char* call : {"W1ABC", "W2XYZ"}) {
            app.d().members->append();
            app.d().members->setValue(QStringLiteral("callsign"), QString::fromLatin1(call));
            app.d().members->post();
        }
        // The delete acts on the table's current row, so this choice decides which call sign the
        // question names.
        app.d().members->locate(QStringLiteral("callsign"), QStringLiteral("W2XYZ"));
        WarningAnswer = 1; // an earlier OK must not count for this showing
        Twarnfrm::setNextAnswer(answer);
        // Clears what start-up and the inserts may have announced, so the history checked below
        // belongs to this delete alone.
        Announce::clearHistory();
        mainfrm->delpeepsClick();
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"Delete W2XYZ?"});
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members")).toInt(), left);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'W1ABC'")).toInt(),
                 1);
        // The quick-search list has to follow the roster, shrinking from two entries to one after
        // OK and staying at two otherwise.
        QCOMPARE(mainControl<QComboBox>("srcbox")->count(), left);
        QCOMPARE(Announce::history().contains(QStringLiteral("W2XYZ deleted from the roster")), left == 1);
    }

    void rosterGridPostsOnEnter()
    {
        AppFixture app;
        QVERIFY(mainfrm->FormShow());
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W1ABC', 'A')"));
        app.d().members->refresh();
        DataTable* members = app.d().members;
        const QModelIndex cell = members->index(0, members->fieldIndex(QStringLiteral("handle")));
        // Changes only the table's pending row and puts it in Edit; the database still holds the
        // old handle until a post.
        QVERIFY(members->setData(cell, QStringLiteral("Sparky")));
        QCOMPARE(members->state(), DataTable::State::Edit);
        mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("peeptab"));
        mainControl<DbGrid>("membergrid")->setFocus();
        // Enter in the grid is what posts. The state going back to Browse and the value read by
        // SQL show that the row was really written.
        QTest::keyClick(mainControl<DbGrid>("membergrid"), Qt::Key_Return);
        QCOMPARE(members->state(), DataTable::State::Browse);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT handle FROM members")).toString(), QStringLiteral("Sparky"));
    }

    void backAndTabs()
    {
        AppFixture app;
        QVERIFY(mainfrm->FormShow());
        mainfrm->show();
        // A widget gets keyboard focus only in an active window, so the focus check at the end
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("peeptab"));
        mainControl<QPushButton>("backbtn")->click();
        QCOMPARE(mainControl<QTabWidget>("pages")->currentWidget(), mainControl<QWidget>("chktab"));
        // The page has changed as soon as the click returns, but focus may arrive later through
        // the event loop, hence the retrying check.
        QTRY_VERIFY(mainControl<QComboBox>("srcbox")->hasFocus());
    }

    void accessibleNames()
    {
        AppFixture app;
        const QList<QWidget*> named = {
            mainControl<DbEdit>("datetxt"),    mainControl<DbEdit>("timetxt"),   mainControl<DbEdit>("netnametxt"),
            mainControl<DbEdit>("controltxt"), mainControl<QComboBox>("srcbox"), mainControl<DbGrid>("chkgrid"),
            mainControl<DbGrid>("membergrid"), mainControl<QComboBox>("prnbox"), mainControl<QPushButton>("findbtn")};
        // The object name goes into the failure message, because a bare false would not tell which
        // of the controls lacks an accessible name.
        for (QWidget* w : named)
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(mainControl<DbEdit>("controltxt")->accessibleName(), QStringLiteral("Net Control"));
        QCOMPARE(mainControl<QComboBox>("srcbox")->accessibleName(), QStringLiteral("Known Call Signs"));
    }

    // Config > Import Database > FCC DB opens the import window, which
    // counts the licenses in the table.
    void fccImportMenu()
    {
        AppFixture app;
        // Inserted before the window opens, so the count shown on opening includes both licenses.
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign) VALUES ('WRAA100'), ('WRAA200')"), "feds");
        QVERIFY(mainControl<QAction>("impfccmnu")->isEnabled());
        mainControl<QAction>("impfccmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(fccfrm->isVisible());
        QCOMPARE(fccfrm->ens->text(), QStringLiteral("2"));
        fccfrm->closebtnClick();
        QVERIFY(!fccfrm->isVisible());
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainfrm.moc"
