/*
 * Tests the history window, the session editor opened from it and the About box on a seeded set of
 * three sessions with their check-ins. Sessions and check-ins are two linked tables: moving the
 * session table to another row changes what the check-in grid lists. The tests act through menus,
 * buttons or handlers, then compare the stored rows with what the tables and grids show. Delete
 * questions are answered in advance through Twarnfrm, and SQLite triggers force failures to check
 * that a session and its check-ins change together or not at all.
 */
#include "app/appfixture.h"

#include "app/aboutfrm.h"
#include "sessions/edsesfrm.h"
#include "sessions/histfrm.h"
#include "store/dataerror.h"
#include "support/testutil.h"
#include "widgets/dbcontrols.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Compared character by character with the message shown, spelling included, so the two texts have
// to change together.
const QString kConfirm = QStringLiteral(
    "You are about to delete this item and any items linked to it, inculing any history records. Be certain that "
    "this is what you intend to do as it is NOT reversible. Continue?");

// A result that is null or not a number reads as 0, the same as a count of none.
int count(const QString& sql)
{
    return AppFixture::scalar(sql).toInt();
}

int checkinsOf(const QString& session)
{
    return count(QStringLiteral("SELECT count(*) FROM checkin WHERE session = '%1'").arg(session));
}

int sessionRows(const QString& session)
{
    return count(QStringLiteral("SELECT count(*) FROM sessions WHERE session = '%1'").arg(session));
}

// Titles of the grid's shown columns, left to right.
QStringList shownTitles(const DbGrid* grid)
{
    // The loop runs over positions on screen and maps each to its model column, since a header can
    // show columns in another order than the model. Hidden columns are skipped.
    QStringList titles;
    const QHeaderView* h = grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (!grid->isColumnHidden(c))
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    return titles;
}

} // namespace

// Each test gets a new fixture with the same seeded rows, so one may delete or change sessions
// without affecting the next.
class TestHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;

    DataTable* sess() const { return m_app->d().sess; }
    DataTable* checkins() const { return m_app->d().checkins; }

    // Sessions sort C3, B2, A1 (ids descending); B2 has five check-ins, A1
    // two, C3 none. One of B2's check-ins (the third) is 'X'.
    void seed()
    {
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date, stime, etime, control, netname) VALUES "
                                        "('A1', '03/05/2024', '9:05', '10:3', 'Ann Lee', 'Weekly Net'), "
                                        "('B2', '03/12/2024', '9:00', '9:45', 'Bob Roe', 'Weekly Net'), "
                                        "('C3', '03/19/2024', '9:02', '9:30', 'Cy Poe', 'Weekly Net')"));
        // "X" is the check-in that failedDeleteLeavesSessionWhole() makes undeletable. It stands
        // in the middle so that rows before it are already deleted when the failure comes.
        const QStringList b2{"K1AAA", "K1BBB", "X", "K1DDD", "K1EEE"};
        // The index becomes the minute of seq: the third row, i = 2, gets 09:02:00.000. This
        // pattern has room for one digit, so the list must not grow past ten entries.
        for (int i = 0; i < b2.size(); ++i)
            AppFixture::exec(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, member) VALUES "
                                            "('%1', 'Someone', '03/12/2024', 'B2', '2024-03-12 09:0%2:00.000', 1)")
                                 .arg(b2.at(i))
                                 .arg(i));
        AppFixture::exec(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq) VALUES "
                                        "('W1AAA', 'Al', '03/05/2024', 'A1', '2024-03-05 09:06:00.000'), "
                                        "('W1BBB', 'Bo', '03/05/2024', 'A1', '2024-03-05 09:07:00.000')"));
        // The rows were written by SQL, past the two tables, so both have to be read again.
        sess()->refresh();
        checkins()->refresh();
    }

    // Moves the session table, and with it the check-in list. A failed QVERIFY in a helper returns
    // from the helper alone: the test is marked failed but runs on.
    void select(const QString& session) { QVERIFY(sess()->locate(QStringLiteral("session"), session)); }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        // Seeding comes before the main window starts, so the windows find the sessions already
        // there.
        seed();
        QVERIFY(mainfrm->FormShow());
    }
    void cleanup() { m_app.reset(); }

    void showsFirstSessionAndItsCheckins()
    {
        // Starting on A1 makes the next check meaningful: the window itself must move to C3, the
        // first in its order.
        select(QStringLiteral("A1"));
        histfrm->show();
        QCOMPARE(sess()->asString(QStringLiteral("session")), QStringLiteral("C3"));
        QCOMPARE(histfrm->DBGrid1->currentIndex().row(), 0);
        QCOMPARE(shownTitles(histfrm->DBGrid1), (QStringList{"date", "Net Name", "Control", "Start Time", "End Time"}));
        QCOMPARE(shownTitles(histfrm->DBGrid2),
                 (QStringList{"Callsign", "Name", "Location", "Chk Only", "Traffic", "Member", "Operator"}));

        // Moving the session table is enough to refill the check-in grid, here from none for C3 to
        // five for B2.
        select(QStringLiteral("B2"));
        QCOMPARE(histfrm->DBGrid2->model()->rowCount(), 5);
        // Member reads as text; the check-box columns cannot be ticked here.
        QCOMPARE(histfrm->DBGrid2->cell(0, QStringLiteral("member")).data().toString(), QStringLiteral("True"));
        // Where a check indicator sits in its cell depends on style and alignment. Both likely
        // spots are clicked, 8 pixels from the left edge and the centre.
        const QModelIndex cell = histfrm->DBGrid2->cell(1, QStringLiteral("traffic"));
        const QRect box = histfrm->DBGrid2->visualRect(cell);
        QTest::mouseClick(histfrm->DBGrid2->viewport(), Qt::LeftButton, {},
                          box.topLeft() + QPoint(8, box.height() / 2));
        QTest::mouseClick(histfrm->DBGrid2->viewport(), Qt::LeftButton, {}, box.center());
        // Browse shows that the clicks did not even begin an edit; the count below shows that none
        // was stored.
        QCOMPARE(checkins()->state(), DataTable::State::Browse);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM checkin WHERE traffic = 1")), 0);
    }

    void deleteSession_data()
    {
        QTest::addColumn<QString>("session");
        // The number is what the confirmation returns: 1 for OK, 2 for Cancel.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("five check-ins, OK") << "B2" << 1 << true;
        QTest::newRow("no check-ins, OK") << "C3" << 1 << true;
        QTest::newRow("five check-ins, Cancel") << "B2" << 2 << false;
    }
    void deleteSession()
    {
        QFETCH(QString, session);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        histfrm->show();
        // Must follow show(), which moves to the first session and would undo an earlier choice.
        select(session);
        const int had = checkinsOf(session);
        // Set before the command runs, since the question comes up and is answered within it.
        Twarnfrm::setNextAnswer(answer);
        histfrm->delmnu->trigger();
        QCoreApplication::processEvents(); // menu commands run queued

        QCOMPARE(Twarnfrm::shownMessages(), QStringList{kConfirm});
        QCOMPARE(sessionRows(session), deleted ? 0 : 1);
        QCOMPARE(checkinsOf(session), deleted ? 0 : had);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM sessions")), deleted ? 2 : 3);
        // Other sessions keep their check-ins.
        QCOMPARE(checkinsOf(QStringLiteral("A1")), 2);
        // B2 is the deleted session in the other rows, so its five check-ins are compared only
        // when C3 is the target.
        if (session != QStringLiteral("B2"))
            QCOMPARE(checkinsOf(QStringLiteral("B2")), 5);
        QCOMPARE(sess()->state(), DataTable::State::Browse);
        // The check-in counter in the main window must follow the table after the delete,
        // whichever session is current then.
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QString::number(checkins()->recordCount()));
    }

    // With no session to delete, the command must end before it asks for confirmation.
    void deleteOnEmptyHistoryAsksNothing()
    {
        AppFixture::exec(QStringLiteral("DELETE FROM checkin"));
        AppFixture::exec(QStringLiteral("DELETE FROM sessions"));
        sess()->refresh();
        histfrm->show();
        histfrm->delmnuClick();
        QVERIFY(Twarnfrm::shownMessages().isEmpty());
    }

    void failedDeleteLeavesSessionWhole()
    {
        // Refuses the third of B2's five check-ins, after two are gone.
        AppFixture::exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE DELETE ON checkin WHEN old.callsign = 'X' BEGIN SELECT RAISE(ABORT, "
            "'forced'); END"));
        histfrm->show();
        select(QStringLiteral("B2"));
        Twarnfrm::setNextAnswer(1);
        QVERIFY(errorOf([] { histfrm->delmnuClick(); }).contains(QStringLiteral("forced")));

        // The two check-ins deleted before the failure must be back, so the session has all five
        // again.
        QCOMPARE(sessionRows(QStringLiteral("B2")), 1);
        QCOMPARE(checkinsOf(QStringLiteral("B2")), 5);
        // What the windows show matches the file again.
        QCOMPARE(sess()->asString(QStringLiteral("session")), QStringLiteral("B2"));
        // The table and the grid are checked apart from the file, because they could still lack
        // the two rows that were restored.
        QCOMPARE(checkins()->recordCount(), 5);
        QCOMPARE(histfrm->DBGrid2->model()->rowCount(), 5);
        QCOMPARE(checkins()->state(), DataTable::State::Browse);

        // Nothing half-done is left over: the next try goes through whole.
        AppFixture::exec(QStringLiteral("DROP TRIGGER refuse"));
        // The second try asks again and so needs its own answer.
        Twarnfrm::setNextAnswer(1);
        histfrm->delmnuClick();
        QCOMPARE(sessionRows(QStringLiteral("B2")), 0);
        QCOMPARE(checkinsOf(QStringLiteral("B2")), 0);
        QCOMPARE(checkinsOf(QStringLiteral("A1")), 2);
    }

    void editSessionStoresProperCase()
    {
        histfrm->show();
        select(QStringLiteral("B2"));
        histfrm->edmnu->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(edsesfrm->isVisible());
        QCOMPARE(edsesfrm->windowTitle(), QStringLiteral("edsesfrm"));
        QCOMPARE(edsesfrm->contxt->text(), QStringLiteral("Bob Roe"));

        // Both texts have capitals in the wrong places: "jane DOE" must be stored as Jane Doe and
        // "weekly RAG chew" as Weekly Rag Chew. The time is stored as typed.
        retype(edsesfrm->contxt, QStringLiteral("jane DOE"));
        retype(edsesfrm->sestxt, QStringLiteral("weekly RAG chew"));
        retype(edsesfrm->etxt, QStringLiteral("9:50"));
        QCOMPARE(sess()->state(), DataTable::State::Edit);
        QTest::mouseClick(edsesfrm->savebtn, Qt::LeftButton);

        QVERIFY(!edsesfrm->isVisible());
        QCOMPARE(sess()->state(), DataTable::State::Browse);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT control || '|' || netname || '|' || etime FROM sessions "
                                                   "WHERE session = 'B2'"))
                     .toString(),
                 QStringLiteral("Jane Doe|Weekly Rag Chew|9:50"));
        // The edited session stays the one selected, with its check-ins.
        QCOMPARE(sess()->asString(QStringLiteral("session")), QStringLiteral("B2"));
        QCOMPARE(histfrm->DBGrid2->model()->rowCount(), 5);

        // Close drops what was typed.
        histfrm->edmnuClick();
        // The editor is opened a second time on the same row, and the stored name must still be
        // the one saved before.
        retype(edsesfrm->contxt, QStringLiteral("Nobody"));
        QTest::mouseClick(edsesfrm->closebtn, Qt::LeftButton);
        QVERIFY(!edsesfrm->isVisible());
        QCOMPARE(sess()->state(), DataTable::State::Browse);
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT control FROM sessions WHERE session = 'B2'")).toString(),
                 QStringLiteral("Jane Doe"));
    }

    // The check-ins hang on the session's id and date: a corrected date takes
    // them along, so the session keeps them and deleting it removes them.
    void editSessionDateKeepsCheckins()
    {
        // Gives the different dates of a session's check-ins. If part of them had moved, the
        // result would hold two dates joined by a comma, so equality with one date proves they
        // agree.
        const auto datesOf = [](const QString& session) {
            return AppFixture::scalar(
                       QStringLiteral("SELECT group_concat(DISTINCT date) FROM checkin WHERE session = '%1'")
                           .arg(session))
                .toString();
        };
        histfrm->show();
        select(QStringLiteral("B2"));
        histfrm->edmnuClick();

        // A refused save moves nothing.
        AppFixture::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, "
                                        "'forced'); END"));
        retype(edsesfrm->datetxt, QStringLiteral("03/13/2024"));
        QVERIFY(errorOf([] { edsesfrm->savebtnClick(); }).contains(QStringLiteral("forced")));
        // The window stays open with the new date still in it. That is why the click on Save
        // further down can store 03/13/2024 without typing it again.
        QVERIFY(edsesfrm->isVisible());
        QCOMPARE(datesOf(QStringLiteral("B2")), QStringLiteral("03/12/2024"));
        AppFixture::exec(QStringLiteral("DROP TRIGGER refuse"));

        QTest::mouseClick(edsesfrm->savebtn, Qt::LeftButton);
        QVERIFY(!edsesfrm->isVisible());
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT date FROM sessions WHERE session = 'B2'")).toString(),
                 QStringLiteral("03/13/2024"));
        QCOMPARE(checkinsOf(QStringLiteral("B2")), 5);
        QCOMPARE(datesOf(QStringLiteral("B2")), QStringLiteral("03/13/2024"));
        QCOMPARE(datesOf(QStringLiteral("A1")), QStringLiteral("03/05/2024"));
        // The grid still finds the five check-ins under the new date, which it would not if they
        // had kept the old one.
        QCOMPARE(histfrm->DBGrid2->model()->rowCount(), 5);

        Twarnfrm::setNextAnswer(1);
        // Deleting after the change shows that the check-ins are found by the new date and none is
        // left behind under the old.
        histfrm->delmnuClick();
        QCOMPARE(sessionRows(QStringLiteral("B2")), 0);
        QCOMPARE(checkinsOf(QStringLiteral("B2")), 0);
        QCOMPARE(checkinsOf(QStringLiteral("A1")), 2);
    }

    // The session menu opens from the keyboard too, also without a menu key.
    void sessionMenuOpensWithShiftF10()
    {
        histfrm->show();
        // Keyboard input and menus depend on the active window, so the test waits for it before
        // sending Shift+F10.
        QVERIFY(QTest::qWaitForWindowActive(histfrm));
        histfrm->DBGrid1->setFocus();
        QTest::keyClick(histfrm->DBGrid1, Qt::Key_F10, Qt::ShiftModifier);
        // Polls for a while instead of checking once, because the menu need not be open yet when
        // keyClick() returns.
        QTRY_VERIFY(histfrm->sesmnu->isVisible());
        // Opened by keyboard, the menu stands on its first item, which a
        // screen reader then names.
        QCOMPARE(histfrm->sesmnu->activeAction(), histfrm->edmnu);
        QTest::keyClick(histfrm->sesmnu, Qt::Key_Down);
        QCOMPARE(histfrm->sesmnu->activeAction(), histfrm->delmnu);
        QTest::keyClick(histfrm->sesmnu, Qt::Key_Up);
        QCOMPARE(histfrm->sesmnu->activeAction(), histfrm->edmnu);
        QTest::keyClick(histfrm->sesmnu, Qt::Key_Return);
        // Return runs the Edit command through the queue, so the editor may appear a little later.
        QTRY_VERIFY(edsesfrm->isVisible());
        edsesfrm->closebtnClick();
    }

    void mainWindowOpensHistory()
    {
        QVERIFY(mainControl<QAction>("histmnu")->isEnabled());
        QVERIFY(mainControl<QAction>("chkhistmnu")->isEnabled());
        mainControl<QAction>("histmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(histfrm->isVisible());
        // From the menu the window opens without blocking the others; the find button below opens
        // the same window modally.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        histfrm->closebtnClick();
        QVERIFY(!histfrm->isVisible());

        // The find button opens it modally between nets; Edit Session then
        // opens on top of it instead of being blocked by it.
        QWidget* modal = nullptr;
        bool editorReachable = false;
        // The timer has to be set before the button is clicked, because click() does not return
        // until the modal window closes. The lambda runs inside that wait, so the locals it refers
        // to are still alive.
        QTimer::singleShot(0, histfrm, [&] {
            modal = QApplication::activeModalWidget();
            histfrm->edmnuClick();
            // Reached while the editor is still open, so edmnuClick() must return at once. The
            // editor has to be the active modal window, or the history window would block its
            // input.
            editorReachable = QApplication::activeModalWidget() == edsesfrm;
            // The editor on top is closed first, then the history window, which lets click()
            // return.
            edsesfrm->closebtnClick();
            histfrm->closebtnClick();
        });
        mainControl<QPushButton>("findbtn")->click();
        QCOMPARE(modal, histfrm);
        QVERIFY(editorReachable);
        QVERIFY(!histfrm->isVisible());
    }

    void aboutBox()
    {
        QVERIFY(mainControl<QAction>("aboutmnu")->isEnabled());
        mainControl<QAction>("aboutmnu")->trigger();
        QCoreApplication::processEvents(); // menu commands run queued
        QVERIFY(aboutfrm->isVisible());
        QCOMPARE(aboutfrm->windowTitle(), QStringLiteral("About"));
        QVERIFY(!aboutfrm->Label1->text().isEmpty());
        // The accessible name is what a screen reader reads out, so it must match the text on
        // screen; the check before it rules out that both are empty.
        QCOMPARE(aboutfrm->Label1->accessibleName(), aboutfrm->Label1->text());
        QTest::mouseClick(aboutfrm->closebtn, Qt::LeftButton);
        QVERIFY(!aboutfrm->isVisible());
    }
};

// Builds main() with an application object around the test class. The moc include below is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
