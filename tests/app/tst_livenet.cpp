// The main window under the faults a live net meets: a locked database, no
// session yet, a refused correction, a write that fails half-way, stray keys.
// Whatever happens, nothing refused is posted later and no station is checked
// in that did not call.
#include "appfixture.h"

#include "app/addchkfrm.h"
#include "base/sysclock.h"
#include "nets/addnetfrm.h"
#include "nets/netselfrm.h"
#include "sessions/histfrm.h"
#include "store/dataerror.h"
#include "support/netdblock.h"
#include "support/testutil.h"
#include "widgets/dbcontrols.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Fixed to 5 March 2024 so that tests differ only in clock time: at(14, 0) is 14:00:00 that day,
// in local time.
QDateTime at(int h, int m, int s = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(h, m, s));
}

// Starts a session whose clock stands at the given moment, and leaves the clock frozen there until
// the next freezeAt() or cleanup().
void newSession(const QDateTime& moment)
{
    SysClock::freezeAt(moment);
    // Queued before newbtnClick() because that call does not come back here until it is finished:
    // the zero timer fires from an event loop running inside it and presses Select in the net
    // selection window.
    QTimer::singleShot(0, netselfrm, [] { netselfrm->selbtnClick(); });
    mainfrm->newbtnClick();
}

// Puts text into the quick-search box and runs the quick add, as Enter does.
void quickAdd(const QString& text)
{
    // Sets the text without key events, so only the quick add itself is tested. The tests that
    // need the real Enter key send it to the box or its list.
    mainControl<QComboBox>("srcbox")->setEditText(text);
    mainfrm->QuickAddCheckin();
}

// Reads the stored rows by plain SQL instead of through the checkins table, so a row still being
// entered does not show up. Each entry looks like "WRAB123|" plus the session id, in order of seq,
// with rowid settling ties.
QStringList checkins()
{
    QStringList rows;
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("ndb")));
    q.exec(QStringLiteral("SELECT callsign || '|' || session FROM checkin ORDER BY seq, rowid"));
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

// The table name is pasted into the statement as it stands, so pass only fixed names.
int count(const QString& table)
{
    return AppFixture::scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each case
// begins with a new fixture, no session and the same few starting rows.
class TestLiveNet : public QObject
{
    Q_OBJECT

private:
    // Lives from init() to cleanup(); d() and the window pointers are used only in between.
    std::unique_ptr<AppFixture> m_app;
    Tdm& d() { return m_app->d(); }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        // The starting rows cover two ways into a check-in: KA1AAA and WRAB123 are on the roster,
        // while WRZZ777 is only in the license table, so checking it in also adds a roster row.
        // Counts of members below start from 2.
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                        "('Weekly Net', 'Sundays', 'Check-ins', 'Jo')"));
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES "
                                        "('KA1AAA', 'Ann Able', 'Austin', 1), ('WRAB123', 'John Smith', 'Reno', 0)"));
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRZZ777', 'SMITH, ALICE', "
                                        "'BOISE')"),
                         "feds");
        // A locked database fails a write after this long, not after seconds.
        AppFixture::exec(QStringLiteral("PRAGMA busy_timeout = 50"));
        // The rows above went in by plain SQL, past the table objects, so these are read again
        // before the window is shown.
        d().nets->refresh();
        d().members->refresh();
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
    }
    void cleanup()
    {
        // The application goes first, while the clock is still frozen; then real time returns so
        // that no moment leaks into the next test.
        m_app.reset();
        SysClock::reset();
    }

    void checkinBeforeFirstSessionIsDropped()
    {
        // No session exists yet, so the quick add has to fail with a message and leave no row half
        // entered: the table is back in Browse.
        const QString error = errorOf([] { quickAdd(QStringLiteral("WRAB123=John Smith")); });
        QVERIFY2(error.contains(QStringLiteral("Start a New Session")), qPrintable(error));
        QCOMPARE(d().checkins->state(), DataTable::State::Browse);

        // New Session is not held up by the refused row, and ends up open.
        newSession(at(14, 0));
        QVERIFY(mainfrm->session()->SessionOpen());
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        // Exactly one row: had the refused attempt been kept and posted with the new session,
        // WRAB123 would be listed twice.
        QCOMPARE(checkins(), QStringList{"WRAB123|" + mainfrm->session()->CurrentSessionId()});
        SysClock::freezeAt(at(15, 0));
        mainfrm->endbtnClick();
        // Times are stored without padding the minutes: 15:00 becomes "15:0", while 15:20 in a
        // later test stays "15:20".
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT etime FROM sessions")).toString(), QStringLiteral("15:0"));
    }

    void lockedDatabase_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("roster quick add") << "roster";
        QTest::newRow("license quick add") << "license";
        QTest::newRow("New Session") << "session";
    }
    void lockedDatabase()
    {
        QFETCH(QString, step);
        newSession(at(14, 0));
        const QString first = mainfrm->session()->CurrentSessionId();
        {
            // Held only inside this block. Its end releases the database, and the check-ins after
            // it depend on that.
            NetDbLock lock;
            QString error;
            if (step == QLatin1String("session"))
                error = errorOf([] { newSession(at(14, 30)); });
            else
                error = errorOf([step] {
                    // Text of the form callsign=name picks a roster entry; a bare callsign, here
                    // in small letters, is looked up in the license table.
                    quickAdd(step == QLatin1String("roster") ? QStringLiteral("WRAB123=John Smith")
                                                             : QStringLiteral("wrzz777"));
                });
            QVERIFY2(error.contains(QStringLiteral("in use by another program")), qPrintable(error));
            QCOMPARE(d().checkins->state(), DataTable::State::Browse);
            QCOMPARE(d().members->state(), DataTable::State::Browse);
            QCOMPARE(d().sess->state(), DataTable::State::Browse);
            // A refused New Session leaves the open one as it was.
            QCOMPARE(mainfrm->session()->CurrentSessionId(), first);
            // The session table's current row is checked as well as the session object, since a
            // failed insert could leave the two pointing at different sessions.
            QCOMPARE(d().sess->asString(QStringLiteral("session")), first);
        }
        // Once the lock is gone the next check-ins go to the session shown,
        // and nothing refused comes back with them.
        quickAdd(QStringLiteral("KA1AAA=Ann Able"));
        // Only the new call is stored. Two members and one session show that neither the refused
        // license entry's roster row nor the refused session was written late.
        QCOMPARE(checkins(), QStringList{"KA1AAA|" + first});
        QCOMPARE(count(QStringLiteral("members")), 2);
        QCOMPARE(count(QStringLiteral("sessions")), 1);
        newSession(at(15, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        // The call refused under the lock can still be checked in afterwards. It is the last row
        // because the list follows seq, after KA1AAA in the first session.
        QCOMPARE(checkins().last(), "WRAB123|" + mainfrm->session()->CurrentSessionId());
        QVERIFY(mainfrm->session()->CurrentSessionId() != first);
    }

    void newSessionEndsTheOpenOne()
    {
        newSession(at(14, 0));
        const QString first = mainfrm->session()->CurrentSessionId();
        // New Session is enabled again while the header is being edited.
        newSession(at(15, 20));
        // The first session gets its end time from the moment the second one starts, 15:20,
        // without End Session being pressed.
        QCOMPARE(
            AppFixture::scalar(QStringLiteral("SELECT etime FROM sessions WHERE session = '%1'").arg(first)).toString(),
            QStringLiteral("15:20"));
        QVERIFY(mainfrm->session()->SessionOpen());
        QCOMPARE(d().sess->asString(QStringLiteral("session")), mainfrm->session()->CurrentSessionId());
        // SQLite gives 1 for a true IS NULL, which toBool() turns into true: the new session has
        // no end time yet.
        QVERIFY(AppFixture::scalar(QStringLiteral("SELECT etime IS NULL FROM sessions WHERE session = '%1'")
                                       .arg(mainfrm->session()->CurrentSessionId()))
                    .toBool());
    }

    void checkinAndRosterRowTogether_data()
    {
        QTest::addColumn<bool>("addWindow");
        QTest::newRow("license quick add") << false;
        QTest::newRow("Add Checkin window") << true;
    }
    // A check-in of someone not on the roster writes two rows, and they must stand or fall
    // together. The refused second write has to take the first one back, or a check-in would
    // remain without its roster row.
    void checkinAndRosterRowTogether()
    {
        QFETCH(bool, addWindow);
        newSession(at(14, 0));
        // The roster row is refused after the check-in was written.
        AppFixture::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON members "
                                        "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
        QString error;
        if (addWindow) {
            // WRZZ777 is not used here: k9xyz is in neither the roster nor the license table, so
            // the name has to be typed.
            addchkfrm->FormShow();
            addchkfrm->calltxt->setText(QStringLiteral("k9xyz"));
            addchkfrm->nametxt->setText(QStringLiteral("MARY JONES"));
            error = errorOf([] { addchkfrm->savebtnClick(); });
            // Nothing stored, and the entry is still there to correct.
            QCOMPARE(d().checkins->state(), DataTable::State::Insert);
            QCOMPARE(addchkfrm->calltxt->text(), QStringLiteral("k9xyz"));
            QCOMPARE(addchkfrm->nametxt->text(), QStringLiteral("MARY JONES"));
        } else {
            error = errorOf([] { quickAdd(QStringLiteral("wrzz777")); });
            // Unlike the window, the quick add has no form to correct, so its refused row is
            // dropped and the table returns to Browse.
            QCOMPARE(d().checkins->state(), DataTable::State::Browse);
        }
        QVERIFY2(error.contains(QStringLiteral("disk trouble")), qPrintable(error));
        QCOMPARE(count(QStringLiteral("checkin")), 0);
        QCOMPARE(count(QStringLiteral("members")), 2);
        // Zero also in the window case, where the table is still in Insert: a row being entered
        // does not count as a record.
        QCOMPARE(d().checkins->recordCount(), 0);

        AppFixture::exec(QStringLiteral("DROP TRIGGER refuse"));
        if (addWindow) {
            // Saved again without retyping anything, which proves the kept entry is complete and
            // can be posted once the cause is gone.
            addchkfrm->savebtnClick();
            addchkfrm->closebtnClick();
        } else {
            quickAdd(QStringLiteral("wrzz777"));
        }
        QCOMPARE(count(QStringLiteral("checkin")), 1);
        QCOMPARE(count(QStringLiteral("members")), 3);
    }

    void strayEnterChecksInNobody()
    {
        newSession(at(14, 0));
        QLineEdit* box = mainControl<QComboBox>("srcbox")->lineEdit();
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, QStringLiteral("wrzz777"));
        QTest::keyClick(box, Qt::Key_Return);
        // The license table holds SMITH, ALICE in capitals; the notice shows the name in mixed
        // case.
        QCOMPARE(m_app->notices, QStringList{"Added new User Smith, Alice"});
        // Set before the key press, so the duplicate warning raised by the second Enter finds its
        // answer waiting.
        Twarnfrm::setNextAnswer(1);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"Duplicate entry ignored"});
        QCOMPARE(checkins(), QStringList{"WRZZ777|" + mainfrm->session()->CurrentSessionId()});
    }

    void enterInTheOpenListChecksInTheHighlightedEntry()
    {
        newSession(at(14, 0));
        mainfrm->activateWindow();
        // Popup and focus depend on the window being active, so wait for it before opening the
        // list.
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        mainControl<QComboBox>("srcbox")->showPopup();
        QAbstractItemView* list = mainControl<QComboBox>("srcbox")->view();
        QTRY_VERIFY(list->isVisible());
        list->setCurrentIndex(list->model()->index(1, 0)); // WRAB123=John Smith
        // Sent to the list, not the edit box, because the open popup is what receives keys at that
        // point.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(checkins(), QStringList{"WRAB123|" + mainfrm->session()->CurrentSessionId()});
        QVERIFY(!list->isVisible());
    }

    void refusedGridCorrection_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("undone with Escape") << true;
        QTest::newRow("next quick add goes on") << false;
    }
    void refusedGridCorrection()
    {
        QFETCH(bool, escape);
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        DataTable* t = d().checkins;
        // An emptied callsign is what makes the post fail. setData() only changes the row in
        // memory; the key press handler below tries to store it.
        t->setData(t->index(0, t->fieldIndex(QStringLiteral("callsign"))), QString());
        QVERIFY(!errorOf([] { mainfrm->chkgridKeyPress(); }).isEmpty());
        // The table remembers that this row was refused, and both ways out below start from that
        // state.
        QVERIFY(t->postRefused());
        if (escape) {
            mainControl<DbGrid>("chkgrid")->setFocus();
            QTest::keyClick(mainControl<DbGrid>("chkgrid"), Qt::Key_Escape);
            QCOMPARE(t->state(), DataTable::State::Browse);
            QCOMPARE(t->asString(QStringLiteral("callsign")), QStringLiteral("WRAB123"));
        } else {
            // The quick add gives up the blank callsign and carries on, without raising the same
            // error again.
            quickAdd(QStringLiteral("KA1AAA=Ann Able"));
            QCOMPARE(m_app->notices, QStringList{}); // shown once, when it was refused
        }
        QCOMPARE(t->state(), DataTable::State::Browse);
        // Read from the database: whichever way the correction ended, the stored callsign was
        // never blanked.
        QCOMPARE(checkins().first(), "WRAB123|" + mainfrm->session()->CurrentSessionId());
    }

    // The operator column shows who logged the check-in and is not typed
    // into: F2 on it opens no editor.
    void operatorShownNotEdited()
    {
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        mainfrm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        auto* grid = mainControl<DbGrid>("chkgrid");
        const QModelIndex cell = grid->cell(0, QStringLiteral("operator"));
        QVERIFY(cell.isValid());
        const QString logged = AppFixture::scalar(QStringLiteral("SELECT operator FROM checkin")).toString();
        // Guards the comparison below, which would also hold if both the cell and the column were
        // empty.
        QVERIFY(!logged.isEmpty());
        QCOMPARE(cell.data().toString(), logged);
        grid->setFocus();
        grid->setCurrentIndex(cell);
        QTest::keyClick(grid, Qt::Key_F2);
        // An editor would take the focus, as the next test relies on, so focus staying on the grid
        // means none was opened.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    }

    void typedCorrectionStoredByEndSession()
    {
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        mainfrm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        mainControl<DbGrid>("chkgrid")->setFocus();
        const QModelIndex cell = mainControl<DbGrid>("chkgrid")->cell(0, QStringLiteral("location"));
        mainControl<DbGrid>("chkgrid")->setCurrentIndex(cell);
        mainControl<DbGrid>("chkgrid")->edit(cell);
        // The editor is found through the focus it takes, so wait until the focus has left the
        // grid.
        QTRY_VERIFY(QApplication::focusWidget() != mainControl<DbGrid>("chkgrid"));
        QWidget* editor = QApplication::focusWidget();
        // Selects whatever the cell holds, so the typed text replaces it instead of being added to
        // it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("carson city"));
        SysClock::freezeAt(at(15, 0));
        mainfrm->endbtnClick(); // the cell is still being typed in
        // End Session has to store the open editor's text before it finishes. The typed "carson
        // city" arrives as "Carson City".
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT location FROM checkin")).toString(),
                 QStringLiteral("Carson City"));
        // End Session's own change is no header edit to save.
        QVERIFY(!mainControl<QPushButton>("savebtn")->isEnabled());
    }

    void deleteKeyAsksFirst()
    {
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        mainControl<DbGrid>("chkgrid")->setFocus();
        // Answer 2 declines, so the question must appear and the row must stay.
        Twarnfrm::setNextAnswer(2);
        QTest::keyClick(mainControl<DbGrid>("chkgrid"), Qt::Key_Delete);
        QCOMPARE(Twarnfrm::shownMessages(), QStringList{"Delete WRAB123?"});
        QCOMPARE(count(QStringLiteral("checkin")), 1);
    }

    void backInTheMainWindowTheOpenSessionIsShown()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date, stime, netname) VALUES "
                                        "('1ADB0', '01/01/2024', '9:00', 'Weekly Net')"));
        // The old session was inserted by plain SQL, so without this the locate() below could not
        // find it.
        d().sess->refresh();
        newSession(at(14, 0));
        const QString open = mainfrm->session()->CurrentSessionId();
        // The operator looks at last year's net in the history during the net.
        QVERIFY(d().sess->locate(QStringLiteral("session"), QStringLiteral("1ADB0")));
        mainfrm->FormActivate();
        QCOMPARE(d().sess->asString(QStringLiteral("session")), open);
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        QCOMPARE(checkins(), QStringList{"WRAB123|" + open});
    }

    void openSessionDeletedInTheHistory()
    {
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        // The history window opened during the net deletes the session still open.
        histfrm->show();
        // Answer 1 confirms the deletion.
        Twarnfrm::setNextAnswer(1);
        histfrm->delmnuClick();
        histfrm->close();
        mainfrm->FormActivate();
        QVERIFY(!mainfrm->session()->SessionOpen());
        QVERIFY(mainControl<QPushButton>("newbtn")->isEnabled());
        QVERIFY(!mainControl<QPushButton>("endbtn")->isEnabled());
        QCOMPARE(count(QStringLiteral("sessions")), 0);
        // End Session has nothing to end, and New Session starts afresh.
        newSession(at(15, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        // One row only: the check-in made in the deleted session went with it, and the new one
        // belongs to the new session.
        QCOMPARE(checkins(), QStringList{"WRAB123|" + mainfrm->session()->CurrentSessionId()});
    }

    void activationLeavesOtherWindowsRowsAlone()
    {
        addnetfrm->show();
        // Showing the window starts a new nets row. Activating the main window must neither cancel
        // nor post it, so the state stays Insert and only the starting net is stored.
        QCOMPARE(d().nets->state(), DataTable::State::Insert);
        addnetfrm->nettxt->setText(QStringLiteral("Half Filled Net"));
        mainfrm->FormActivate();
        QCOMPARE(d().nets->state(), DataTable::State::Insert);
        QCOMPARE(count(QStringLiteral("nets")), 1);
        addnetfrm->close();
    }

    void screenReadersHearValuesAndMessages()
    {
        // Asks Qt's accessibility interface for the name, which is what a screen reader would
        // speak, rather than the text drawn on screen.
        const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        newSession(at(14, 0));
        quickAdd(QStringLiteral("WRAB123=John Smith"));
        QCOMPARE(name(mainControl<QLabel>("chknum")), QStringLiteral("1"));
        QCOMPARE(name(mainControl<DbText>("sesslbl")), mainfrm->session()->CurrentSessionId());
        // Set straight on the label; the warning window need not be open for its name to follow
        // the text.
        warnfrm->msglbl->setText(QStringLiteral("Delete WRAB123?"));
        QCOMPARE(name(warnfrm->msglbl), QStringLiteral("Delete WRAB123?"));
    }
};

QTEST_MAIN(TestLiveNet)
#include "tst_livenet.moc"
