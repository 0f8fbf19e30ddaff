/*
 * Drives whole net sessions through the main window's own handlers and checks both the stored rows
 * and the state of the controls. Helpers freeze the clock, answer the net selector and press New
 * Session or End Session; sessionRow() then reads the result back by SQL, past the program's data
 * tables. The handlers work on the global windows and on tables owned by the fixture, so the
 * fixture must exist before any helper runs. A frozen moment stays in force until the next helper
 * call or cleanup(), and it fixes the session id, the date and the times that are compared.
 */
#include "appfixture.h"
#include "widgets/announce.h"

#include "base/sysclock.h"
#include "nets/netselfrm.h"
#include "widgets/dbcontrols.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Seconds and milliseconds default to 0, and they still count in a session id: 5 March 9:05 ends
// in two zeros, 359500.
QDateTime at(int year, int month, int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s, ms));
}

// Starts a session the way the operator does: New Session, then Select or
// Close in the net selector.
void newSession(const QDateTime& moment, bool select = true)
{
    SysClock::freezeAt(moment);
    // The answer is queued before the click because newbtnClick() returns only after the selector
    // has been answered; the timer fires while the selector is waiting. Queued afterwards, it
    // would come too late. The flag is captured by value, so the callback does not depend on this
    // function's locals.
    QTimer::singleShot(0, netselfrm, [select] {
        if (select)
            netselfrm->selbtnClick();
        else
            netselfrm->closebtnClick();
    });
    mainfrm->newbtnClick();
}

void endSession(const QDateTime& moment)
{
    SysClock::freezeAt(moment);
    mainfrm->endbtnClick();
}

QString sessionRow(const QString& id)
{
    // In SQL, joining NULL with || makes the whole result NULL, so the end time goes through
    // ifnull: an open session reads "03/05/2024|14:07||..." instead of coming back empty. Tests
    // pick fields by position, counted from 0: 2 is the end time, 4 the net name. The id alone
    // selects the row, without the date.
    return AppFixture::scalar(QStringLiteral("SELECT date || '|' || stime || '|' || ifnull(etime, '') || '|' || "
                                             "control || '|' || netname FROM sessions WHERE session = '%1'")
                                  .arg(id))
        .toString();
}

} // namespace

class TestSessions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // sessions or check-ins left by another.
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        // The odd capitals are deliberate: the session row must show "Weekly Sunday Net" and "John
        // Q. Public", which proves that names are proper-cased on the way into the session.
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                        "('weekly SUNDAY net', 'Sundays', 'Check-ins', 'john q. public')"));
        // The net was inserted by plain SQL, so the table has to be reloaded before the selector
        // can offer it.
        m_app->d().nets->refresh();
        QVERIFY(mainfrm->FormShow());
    }
    void cleanup()
    {
        m_app.reset();
        SysClock::reset();
    }

    void sessionId_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("id");
        // The id is month, day, hour, minute, second and millisecond written one after another
        // without padding, read as one decimal number and turned into hex: 3, 5, 14, 7, 9, 45 give
        // 35147945, which is 21850A9. The year is not part of it, so the same moment in another
        // year gives the same id.
        QTest::newRow("5 March 14:07:09.045") << at(2024, 3, 5, 14, 7, 9, 45) << "21850A9";
        QTest::newRow("25 December 19:30:59.999") << at(2024, 12, 25, 19, 30, 59, 999) << "11D4332769F";
        QTest::newRow("1 January midnight") << at(2024, 1, 1, 0, 0) << "1ADB0";
        QTest::newRow("31 December 23:59:59.999") << at(2024, 12, 31, 23, 59, 59, 999) << "11EAB61CCBF";
    }
    void sessionId()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, id);
        QCOMPARE(SessionController::NewSessionId(moment), id);
    }

    // The two time texts differ: a start time pads its minutes but not its hour (9:05), while an
    // end time pads neither, so 10:03 becomes "10:3". Expected rows elsewhere in these tests rely
    // on this.
    void timeTexts()
    {
        QCOMPARE(SessionController::SessionDateText(at(2024, 3, 5, 9, 5)), QStringLiteral("03/05/2024"));
        QCOMPARE(SessionController::StartTimeText(at(2024, 3, 5, 9, 5)), QStringLiteral("9:05"));
        QCOMPARE(SessionController::StartTimeText(at(2024, 3, 5, 14, 7)), QStringLiteral("14:07"));
        QCOMPARE(SessionController::EndTimeText(at(2024, 3, 5, 10, 3)), QStringLiteral("10:3"));
        QCOMPARE(SessionController::EndTimeText(at(2024, 3, 5, 19, 30)), QStringLiteral("19:30"));
    }

    void startEditAndEnd()
    {
        newSession(at(2024, 3, 5, 14, 7, 9, 45));
        QCOMPARE(DialogResult, 1);
        QCOMPARE(mainfrm->session()->CurrentSessionId(), QStringLiteral("21850A9"));
        QVERIFY(mainfrm->session()->SessionOpen());
        QVERIFY(!mainControl<QPushButton>("newbtn")->isEnabled());
        QVERIFY(mainControl<QPushButton>("endbtn")->isEnabled());
        QCOMPARE(sessionRow(QStringLiteral("21850A9")),
                 QStringLiteral("03/05/2024|14:07||John Q. Public|Weekly Sunday Net"));
        QCOMPARE(mainControl<DbText>("sesslbl")->text(), QStringLiteral("21850A9"));
        QCOMPARE(mainControl<DbEdit>("controltxt")->text(), QStringLiteral("John Q. Public"));

        // Typing in the header enables Save Changes and New Session.
        mainControl<DbEdit>("controltxt")->setFocus();
        mainControl<DbEdit>("controltxt")->selectAll();
        // Typed in mixed case on purpose; the row saved below must read "Jane Roe".
        QTest::keyClicks(mainControl<DbEdit>("controltxt"), QStringLiteral("jane ROE"));
        QVERIFY(mainControl<QPushButton>("savebtn")->isEnabled());
        QVERIFY(mainControl<QPushButton>("newbtn")->isEnabled());
        QVERIFY(mainControl<QPushButton>("endbtn")->isEnabled());
        mainControl<QPushButton>("savebtn")->click();
        QVERIFY(!mainControl<QPushButton>("savebtn")->isEnabled());
        QCOMPARE(sessionRow(QStringLiteral("21850A9")), QStringLiteral("03/05/2024|14:07||Jane Roe|Weekly Sunday Net"));
        QCOMPARE(Announce::last(), QStringLiteral("Session changes saved"));

        endSession(at(2024, 3, 5, 15, 3));
        QCOMPARE(sessionRow(QStringLiteral("21850A9")),
                 QStringLiteral("03/05/2024|14:07|15:3|Jane Roe|Weekly Sunday Net"));
        QVERIFY(!mainfrm->session()->SessionOpen());
        QVERIFY(mainControl<QPushButton>("newbtn")->isEnabled());
        QVERIFY(!mainControl<QPushButton>("endbtn")->isEnabled());
    }

    // Correcting a session's date keeps its check-ins with it: they are
    // linked by id and date, and must not be left belonging to no session.
    void correctedDateKeepsCheckins_data()
    {
        QTest::addColumn<bool>("byEndSession");
        QTest::newRow("Save Changes") << false;
        QTest::newRow("End Session") << true;
    }
    void correctedDateKeepsCheckins()
    {
        QFETCH(bool, byEndSession);
        // Another session with the same id on the corrected date keeps its own.
        AppFixture::exec(QStringLiteral("INSERT INTO sessions (session, date) VALUES ('21850A9', '03/05/2023')"));
        // This check-in shares the id 21850A9 with the session started below and differs only in
        // its date, so an update that matched on the id alone would move it too.
        AppFixture::exec(QStringLiteral("INSERT INTO checkin (callsign, date, session, seq) VALUES "
                                        "('W9OLD', '03/05/2023', '21850A9', '2023-03-05 14:00:00')"));
        m_app->d().sess->refresh();
        newSession(at(2024, 3, 5, 14, 7, 9, 45));
        // Only the call sign is set here; the session id and date must be filled in from the open
        // session, as the final query finds both rows under 21850A9.
        for (const char* call : {"W1AAA", "W2BBB"}) {
            m_app->d().checkins->append();
            m_app->d().checkins->setValue(QStringLiteral("callsign"), QString::fromLatin1(call));
            m_app->d().checkins->post();
        }
        // Two, not three: the check-in of 2023 has the same id but is not counted.
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QStringLiteral("2"));

        mainControl<DbEdit>("datetxt")->setFocus();
        mainControl<DbEdit>("datetxt")->selectAll();
        QTest::keyClicks(mainControl<DbEdit>("datetxt"), QStringLiteral("03/04/2024"));
        // Save Changes is not pressed in the End Session case, so ending the session must itself
        // store the date still being edited and carry the check-ins along.
        if (byEndSession)
            endSession(at(2024, 3, 5, 15, 3));
        else
            mainControl<QPushButton>("savebtn")->click();

        // Ordering by rowid keeps the order of insertion, which makes the joined text predictable.
        // W9OLD must keep its 2023 date while the other two move to 03/04/2024.
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT group_concat(callsign || ' ' || date, ', ') FROM "
                                                   "(SELECT * FROM checkin WHERE session = '21850A9' ORDER BY rowid)"))
                     .toString(),
                 QStringLiteral("W9OLD 03/05/2023, W1AAA 03/04/2024, W2BBB 03/04/2024"));
        QCOMPARE(m_app->d().sess->asString(QStringLiteral("date")), QStringLiteral("03/04/2024"));
        QCOMPARE(m_app->d().checkins->recordCount(), 2);
        QCOMPARE(mainControl<QLabel>("chknum")->text(), QStringLiteral("2"));
    }

    void selectorClosedChangesNothing()
    {
        newSession(at(2024, 3, 5, 9, 5), false);
        QCOMPARE(DialogResult, 2);
        QVERIFY(!mainfrm->session()->SessionOpen());
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 0);
        QVERIFY(mainControl<QPushButton>("newbtn")->isEnabled());
    }

    // The session stores the net's name proper-cased; coming back to the main
    // window must leave the nets table on the net that was picked, not on
    // another whose name differs only in case, or Show Script reads out the
    // wrong net's script.
    void sessionKeepsPickedNetAmongCaseTwins_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::newRow("proper-cased") << "Weekly Sunday Net";
        QTest::newRow("lower case, stored as typed") << "weekly SUNDAY net";
        QTest::newRow("upper case") << "WEEKLY SUNDAY NET";
    }
    void sessionKeepsPickedNetAmongCaseTwins()
    {
        QFETCH(QString, picked);
        // With the net from init() there are now three spellings of one name, plus Alpha Net,
        // which comes first in the table and serves as the place to move away to.
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                        "('WEEKLY SUNDAY NET', 'Mondays', 'Drill', 'Ann'), "
                                        "('Weekly Sunday Net', 'Sundays', 'News', 'Bob'), "
                                        "('Alpha Net', 'Daily', 'Traffic', 'Cy')"));
        DataTable* nets = m_app->d().nets;
        nets->refresh();
        QVERIFY(nets->locate(QStringLiteral("name"), picked, false));
        newSession(at(2024, 3, 5, 9, 5));
        QCOMPARE(sessionRow(SessionController::NewSessionId(at(2024, 3, 5, 9, 5))).section(QLatin1Char('|'), 4),
                 QStringLiteral("Weekly Sunday Net"));
        mainfrm->FormActivate();
        QCOMPARE(nets->asString(QStringLiteral("name")), picked);

        // Moved elsewhere meanwhile, the table goes back to the exact spelling first.
        nets->first();
        QCOMPARE(nets->asString(QStringLiteral("name")), QStringLiteral("Alpha Net"));
        mainfrm->FormActivate();
        // The session holds only the proper-cased name, so this is the result for all three rows,
        // whichever spelling was picked.
        QCOMPARE(nets->asString(QStringLiteral("name")), QStringLiteral("Weekly Sunday Net"));
    }

    void endsTheSessionItStartedWhateverTheIdOrder()
    {
        // 5 March 9:05 gives 359500 in hex (57C4C), 1 January gives 1ADB0:
        // the later session sorts after the earlier one in the sessions table.
        newSession(at(2024, 3, 5, 9, 5));
        endSession(at(2024, 3, 5, 10, 3));
        newSession(at(2025, 1, 1, 0, 0));
        QCOMPARE(m_app->d().sess->asString(QStringLiteral("session")), QStringLiteral("1ADB0"));
        // As text, "1ADB0" comes before "57C4C", so the newest session is record 1. Code that
        // ended the last record would write 0:45 into the March session, which the two row checks
        // below would show.
        QCOMPARE(m_app->d().sess->recNo(), 1);
        // Moving about the sessions table does not change which one ends.
        m_app->d().sess->first();
        endSession(at(2025, 1, 1, 0, 45));
        QCOMPARE(sessionRow(SessionController::NewSessionId(at(2024, 3, 5, 9, 5))),
                 QStringLiteral("03/05/2024|9:05|10:3|John Q. Public|Weekly Sunday Net"));
        QCOMPARE(sessionRow(QStringLiteral("1ADB0")),
                 QStringLiteral("01/01/2025|0:00|0:45|John Q. Public|Weekly Sunday Net"));
    }

    void closingTheWindowEndsTheSession()
    {
        newSession(at(2024, 3, 5, 9, 5));
        // Only the clock moves here, without End Session, so the 9:59 found in the row can only
        // come from closing the window.
        SysClock::freezeAt(at(2024, 3, 5, 9, 59));
        mainfrm->close();
        QCOMPARE(sessionRow(SessionController::NewSessionId(at(2024, 3, 5, 9, 5))).section(QLatin1Char('|'), 2, 2),
                 QStringLiteral("9:59"));
    }

    void findButtonOnlyWithoutSession()
    {
        newSession(at(2024, 3, 5, 9, 5));
        QVERIFY(mainfrm->session()->SessionOpen());
        mainControl<QPushButton>("findbtn")->click(); // nothing happens during a session
        // click() runs the connected handlers before it returns, so a modal window they had opened
        // and left up would already be the active one here.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

// Supplies main() with the application object; the moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
