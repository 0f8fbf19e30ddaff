// The session controller without a window: New Session, End Session, quick
// adds, corrections and deletions, and a re-read after another writer changed
// the log, each seen in the database files and in the signals a window shows.
#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/sessioncontroller.h"
#include "store/dataerror.h"
#include "support/netdblock.h"
#include "support/testenv.h"
#include "support/testsql.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

// Local time in the fixed year 2024. Seconds and milliseconds default to zero, so a test names
// them only when they matter to the expected session id.
QDateTime at(int month, int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(h, m, s, ms));
}

// Runs SQL on a named connection, past the data tables. A table that should see the change needs a
// refresh() afterwards, as init() does for the roster.
void exec(const QString& sql, const char* connection = "ndb")
{
    TestSql::exec(QString::fromLatin1(connection), sql);
}

// Reads the stored rows, each as its column values joined with '|', so a test compares what
// reached the database and not what a table object holds in memory.
QStringList rows(const QString& sql)
{
    return TestSql::rows(QStringLiteral("ndb"), sql);
}

// The columns come out as callsign|name|location|member|session, the layout the expected strings
// below rely on. The rowid settles the order of check-ins with equal seq values.
QStringList checkins()
{
    return rows(QStringLiteral("SELECT callsign, name, location, member, session FROM checkin ORDER BY seq, rowid"));
}

// Every signal of the controller, recorded in order as "signal: argument".
struct Recorder
{
    QStringList events;
    // The slots keep a bare pointer to this object while the connections last as long as the
    // controller. A Recorder must therefore not be copied or moved, and must outlive the last
    // signal of interest.
    explicit Recorder(SessionController* s)
    {
        auto rec = [this](const char* name) {
            return [this, name](const QString& text) { events << QLatin1String(name) + QStringLiteral(": ") + text; };
        };
        QObject::connect(s, &SessionController::sessionOpened, s, rec("opened"));
        QObject::connect(s, &SessionController::sessionEnded, s, [this] { events << QStringLiteral("ended"); });
        QObject::connect(s, &SessionController::outcome, s, rec("outcome"));
        QObject::connect(s, &SessionController::notice, s, rec("notice"));
        QObject::connect(s, &SessionController::warning, s, rec("warning"));
        QObject::connect(s, &SessionController::refused, s, rec("refused"));
        QObject::connect(s, &SessionController::rosterEntryAdded, s, rec("roster"));
    }
    // Returns the events that begin with the prefix but clears the whole list, the others
    // included, so the next call sees only what happened since this one.
    QStringList take(const QString& prefix)
    {
        QStringList picked;
        for (const QString& e : std::as_const(events))
            if (e.startsWith(prefix))
                picked << e;
        events.clear();
        return picked;
    }
};

} // namespace

// init() and cleanup() run around every test function and every data row, so each row starts with
// an empty session log, the same two roster entries and the same two licensees.
class TestSessionController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    // Not deleted by the test: it is handed the data module on construction and goes with it, so
    // it must not be used once m_dm is reset.
    SessionController* m_session = nullptr;

    // The clock is frozen before the session is made because the id, date and start time all come
    // from it. It stays frozen at that moment until a test freezes it again or cleanup() resets
    // it.
    void start(const QDateTime& moment, const QString& net = QStringLiteral("weekly net"),
               const QString& control = QStringLiteral("JOHN DOE"))
    {
        SysClock::freezeAt(moment);
        m_session->newSession(net, control);
    }

private Q_SLOTS:
    // The order matters: the environment has to exist before the data module opens on it, and the
    // global dm must point at the module before the controller works with it.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        dm = m_dm.get();
        m_session = new SessionController(m_dm.get(), m_dm.get());
        // One entry is current and one is not, so the quick-add rows can show that this value ends
        // up in the member column of the check-in.
        exec(QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES "
                            "('WRAB123', 'John Smith', 'Austin', 1), ('WRXY456', 'Mary Jones', 'Reno', 0)"));
        // Both call signs have a license but no roster entry, and only one begins with W. That
        // separates the typed call that is added from the one that is turned down.
        exec(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRZZ777', 'SMITH, ALICE', 'BOISE'), "
                            "('KB5XYZ', 'DOE, JOHN', 'RENO')"),
             "feds");
        // The rows above went in by plain SQL, so the members table has to read them again.
        m_dm->members->refresh();
    }
    // Takes things down in the reverse order of init(): the data module goes while its environment
    // still exists. The clock is released last so that no frozen moment leaks into the next test.
    void cleanup()
    {
        m_dm.reset();
        dm = nullptr;
        m_env.reset();
        SysClock::reset();
    }

    // The expected ids follow from the moment: month, day, hour, minute, second and millisecond
    // are written one after another without padding and the number is turned into hexadecimal.
    // March 5, 14:07:09.045 gives 35147945, which is 21850A9, and January 1 at midnight gives
    // 110000, which is 1ADB0. The stored start time, in contrast, pads its minute, as in 9:05.
    void newSessionStoresTheRow_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("said");

        QTest::newRow("afternoon") << at(3, 5, 14, 7, 9, 45) << "weekly net"
                                   << "JOHN DOE"
                                   << "21850A9|03/05/2024|14:07|Weekly Net|John Doe"
                                   << "Session started: Weekly Net, net control John Doe";
        QTest::newRow("morning, minute padded") << at(12, 25, 9, 5) << "Sunday Net"
                                                << "mary jones"
                                                << "BB10AC|12/25/2024|9:05|Sunday Net|Mary Jones"
                                                << "Session started: Sunday Net, net control Mary Jones";
        QTest::newRow("no net picked") << at(1, 1, 0, 0) << ""
                                       << ""
                                       << "1ADB0|01/01/2024|0:00||"
                                       << "Session started";
    }
    void newSessionStoresTheRow()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, net);
        QFETCH(QString, control);
        QFETCH(QString, row);
        QFETCH(QString, said);
        Recorder r(m_session);

        start(moment, net, control);

        QCOMPARE(rows(QStringLiteral("SELECT session, date, stime, netname, control FROM sessions")), QStringList{row});
        // The id is the first field of the expected row, so the data needs no column of its own
        // for it.
        const QString id = row.section(QLatin1Char('|'), 0, 0);
        QVERIFY(m_session->SessionOpen());
        QCOMPARE(m_session->CurrentSessionId(), id);
        // The new session is the one shown, so check-ins go to it.
        QCOMPARE(m_dm->sess->asString(QStringLiteral("session")), id);
        // The whole list is compared, so the order counts too: the session is announced as opened
        // before the outcome text, and no notice or warning comes with it.
        QCOMPARE(r.events, (QStringList{QStringLiteral("opened: ") + id, QStringLiteral("outcome: ") + said}));
    }

    // End times are expected without padding of the minute, 10:3 for three minutes past ten,
    // unlike start times.
    void endSessionStampsTheOpenSession_data()
    {
        QTest::addColumn<QDateTime>("ended");
        QTest::addColumn<bool>("historyMoved");
        QTest::addColumn<QString>("etime");

        QTest::newRow("minute unpadded") << at(3, 5, 10, 3) << false << "10:3";
        QTest::newRow("evening") << at(3, 5, 19, 30) << false << "19:30";
        // Browsing the history moved the shared table to an older session:
        // still the open one gets the end time.
        QTest::newRow("table on another session") << at(3, 5, 10, 3) << true << "10:3";
    }
    void endSessionStampsTheOpenSession()
    {
        QFETCH(QDateTime, ended);
        QFETCH(bool, historyMoved);
        QFETCH(QString, etime);
        exec(QStringLiteral("INSERT INTO sessions (session, date, stime, etime) VALUES ('OLD', '03/01/2024', '9:00', "
                            "'9:30')"));
        // The old session was inserted by SQL, and the table must know it before locate() can move
        // there.
        m_dm->sess->refresh();
        start(at(3, 5, 9, 5));
        const QString id = m_session->CurrentSessionId();
        QCOMPARE(m_session->checkInRosterEntry(QStringLiteral("WRAB123=John Smith")),
                 SessionController::QuickAdd::Added);
        if (historyMoved)
            QVERIFY(m_dm->sess->locate(QStringLiteral("session"), QStringLiteral("OLD")));
        Recorder r(m_session);

        SysClock::freezeAt(ended);
        m_session->endSession();

        // Ids are hexadecimal, so the new one sorts ahead of OLD. The old row must keep its 9:30
        // in every case, which shows that the end time went to one session only.
        QCOMPARE(rows(QStringLiteral("SELECT session, etime FROM sessions ORDER BY session")),
                 (QStringList{id + QLatin1Char('|') + etime, QStringLiteral("OLD|9:30")}));
        QVERIFY(!m_session->SessionOpen());
        // The count is the ended session's, not that of the row looked at.
        QCOMPARE(r.events,
                 (QStringList{QStringLiteral("ended"), QStringLiteral("outcome: Session ended, 1 check-in")}));
    }

    // One check-in tells the count once: from the controller, and nothing
    // from the data module beside it (the window's counter is set once).
    void countToldOncePerCheckin()
    {
        // Both ways of adding are used, a roster entry and a typed call sign, since the second
        // also writes to the roster and could announce the count again.
        start(at(3, 5, 9, 5));
        QSignalSpy fromController(m_session, &SessionController::checkinCountChanged);
        QSignalSpy fromData(m_dm.get(), &Tdm::checkinCountChanged);
        QCOMPARE(m_session->checkInRosterEntry(QStringLiteral("WRAB123=John Smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(m_session->checkInCallSign(QStringLiteral("wrzz777")), SessionController::QuickAdd::AddedToRoster);
        QCOMPARE(fromController.size(), 2);
        QCOMPARE(fromController.last().at(0).toInt(), 2);
        QCOMPARE(fromData.size(), 0);
    }

    // Starting a session while another is open closes the first with the moment the new one
    // starts, here 10:3, without a call to endSession().
    void newSessionEndsTheOpenOne()
    {
        start(at(3, 5, 9, 5));
        const QString first = m_session->CurrentSessionId();
        start(at(3, 5, 10, 3));
        QCOMPARE(rows(QStringLiteral("SELECT session, etime FROM sessions WHERE session = '%1'").arg(first)),
                 QStringList{first + QStringLiteral("|10:3")});
        QVERIFY(m_session->CurrentSessionId() != first);
        QVERIFY(m_session->SessionOpen());
    }

    void refusedWritesLeaveNothingPending()
    {
        {
            // The lock lasts until the end of the inner block. It has to be gone before the checks
            // that follow, and before the next session is started.
            NetDbLock lock;
            SysClock::freezeAt(at(3, 5, 9, 5));
            QVERIFY_THROWS_EXCEPTION(DataError, m_session->newSession(QStringLiteral("Net"), QStringLiteral("Al")));
        }
        QVERIFY(!m_session->SessionOpen());
        // A failed insert must not leave the table in an edit state, or the half-made row could be
        // written by a later action.
        QCOMPARE(m_dm->sess->state(), DataTable::State::Browse);
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM sessions")), QStringList{QStringLiteral("0")});

        start(at(3, 5, 9, 10));
        {
            NetDbLock lock;
            SysClock::freezeAt(at(3, 5, 10, 0));
            QVERIFY_THROWS_EXCEPTION(DataError, m_session->endSession());
        }
        // The session stays open so End Session can be pressed again.
        QVERIFY(m_session->SessionOpen());
        QCOMPARE(m_dm->sess->state(), DataTable::State::Browse);
        // The clock still stands at 10:00 from the failed attempt, so the second try stores 10:0.
        m_session->endSession();
        QCOMPARE(rows(QStringLiteral("SELECT etime FROM sessions")), QStringList{QStringLiteral("10:0")});
    }

    // Each row fills either entry or typed and leaves the other empty; quickAdd() picks the method
    // by that. The roster column is the number of members afterwards: 2 from init(), or 3 when a
    // licensee was added.
    void quickAdd_data()
    {
        QTest::addColumn<QString>("first"); // checked in before, in the same session
        QTest::addColumn<QString>("entry"); // a roster entry picked ...
        QTest::addColumn<QString>("typed"); // ... or a call sign typed
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("added"); // check-in rows after the first
        QTest::addColumn<QStringList>("said");  // signals, in order
        QTest::addColumn<int>("roster");

        using R = SessionController::QuickAdd;
        QTest::newRow("roster entry") << ""
                                      << "WRAB123=John Smith"
                                      << "" << int(R::Added) << QStringList{"WRAB123|John Smith|Austin|1|1ADB0"}
                                      << QStringList{"outcome: WRAB123 John Smith checked in, 1 check-in"} << 2;
        QTest::newRow("roster entry, not a member")
            << ""
            << "WRXY456=Mary Jones"
            << "" << int(R::Added) << QStringList{"WRXY456|Mary Jones|Reno|0|1ADB0"}
            << QStringList{"outcome: WRXY456 Mary Jones checked in, 1 check-in"} << 2;
        QTest::newRow("duplicate") << "WRAB123=John Smith"
                                   << "WRAB123=John Smith"
                                   << "" << int(R::Duplicate) << QStringList{}
                                   << QStringList{"warning: Duplicate entry ignored"} << 2;
        // The controller emits nothing in this case, so a caller learns of it only from the
        // returned value.
        QTest::newRow("entry gone from the roster") << ""
                                                    << "WRGONE1=Nobody"
                                                    << "" << int(R::NotInRoster) << QStringList{} << QStringList{} << 2;
        // Name and city are stored in upper case in the license data and arrive in mixed case. The
        // new roster entry counts as no member, hence the 0, and the check-in is reported before
        // the roster addition.
        QTest::newRow("licensee") << ""
                                  << ""
                                  << "wrzz777" << int(R::AddedToRoster)
                                  << QStringList{"WRZZ777|Smith, Alice|Boise|0|1ADB0"}
                                  << QStringList{"outcome: WRZZ777 Smith, Alice checked in, 1 check-in",
                                                 "roster: WRZZ777=Smith, Alice", "notice: Added new User Smith, Alice"}
                                  << 3;
        // A license exists here, so the result is NotAdded and not NotFound, and neither the log
        // nor the roster changes.
        QTest::newRow("licensee not beginning with W")
            << ""
            << ""
            << "kb5xyz" << int(R::NotAdded) << QStringList{}
            << QStringList{"outcome: KB5XYZ not checked in: only call signs beginning with W are added"} << 2;
        QTest::newRow("no license") << ""
                                    << ""
                                    << "xyz" << int(R::NotFound) << QStringList{}
                                    << QStringList{"notice: XYZ license not found."} << 2;
    }
    void quickAdd()
    {
        QFETCH(QString, first);
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(int, result);
        QFETCH(QStringList, added);
        QFETCH(QStringList, said);
        QFETCH(int, roster);
        // This moment gives the id 1ADB0 that the expected check-in rows end with.
        start(at(1, 1, 0, 0));
        if (!first.isEmpty())
            QCOMPARE(m_session->checkInRosterEntry(first), SessionController::QuickAdd::Added);
        // Taken after the first check-in and before the recorder and the spy are attached, so only
        // the effect of the add under test is measured.
        const QStringList before = checkins();
        Recorder r(m_session);
        QSignalSpy counts(m_session, &SessionController::checkinCountChanged);

        const auto got = entry.isEmpty() ? m_session->checkInCallSign(typed) : m_session->checkInRosterEntry(entry);

        QCOMPARE(int(got), result);
        QCOMPARE(checkins(), before + added);
        QCOMPARE(r.events, said);
        // A refused add must not announce a count at all, not even an unchanged one.
        QCOMPARE(counts.size(), added.isEmpty() ? 0 : 1);
        if (!added.isEmpty())
            QCOMPARE(counts.first().first().toInt(), before.size() + 1);
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM members")), QStringList{QString::number(roster)});
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Browse);
    }

    // The same person checks in again a week later, in a new session, and is not a duplicate. The
    // entry is given in lower case to show that the roster lookup ignores case while the stored
    // call sign stays WRAB123.
    void duplicatesAreCheckedPerSession()
    {
        start(at(3, 5, 9, 5));
        m_session->checkInRosterEntry(QStringLiteral("WRAB123=John Smith"));
        start(at(3, 12, 9, 5));
        QCOMPARE(m_session->checkInRosterEntry(QStringLiteral("wrab123=john smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(rows(QStringLiteral("SELECT count(DISTINCT session) FROM checkin WHERE callsign = 'WRAB123'")),
                 QStringList{QStringLiteral("2")});
    }

    void correctionAndDeletion()
    {
        start(at(3, 5, 9, 5));
        m_session->checkInRosterEntry(QStringLiteral("WRAB123=John Smith"));
        m_session->checkInRosterEntry(QStringLiteral("WRXY456=Mary Jones"));
        Recorder r(m_session);

        // A correction typed in the grid is stored by the next quick add.
        m_dm->checkins->first();
        m_dm->checkins->edit();
        m_dm->checkins->setValue(QStringLiteral("location"), QStringLiteral("round rock"));
        // No license exists for this call sign, so nothing is added. The pending correction is
        // stored all the same, with its capitals put right.
        m_session->checkInCallSign(QStringLiteral("xyz"));
        QCOMPARE(checkins().first(),
                 QStringLiteral("WRAB123|John Smith|Round Rock|1|") + m_session->CurrentSessionId());

        // One the database refuses is said once and dropped.
        m_dm->checkins->first();
        m_dm->checkins->edit();
        m_dm->checkins->setValue(QStringLiteral("location"), QStringLiteral("Dallas"));
        {
            NetDbLock lock;
            // Unlike newSession() and endSession(), this call reports a locked database through
            // the refused signal and lets no DataError out, which would end the test here.
            m_session->settlePendingCheckin();
        }
        QCOMPARE(m_dm->checkins->state(), DataTable::State::Browse);
        // This also throws away the events of the earlier steps, so the last check sees only what
        // the deletion said.
        QCOMPARE(r.take(QStringLiteral("refused")).size(), 1);
        QCOMPARE(checkins().first().section(QLatin1Char('|'), 2, 2), QStringLiteral("Round Rock"));

        m_dm->checkins->first();
        m_session->deleteCheckin();
        QCOMPARE(checkins().size(), 1);
        QCOMPARE(r.take(QStringLiteral("outcome")), QStringList{"outcome: WRAB123 deleted, 1 check-in"});
    }

    // The inserted check-in copies its id and date from the sessions table, which works because
    // exactly one session exists by then.
    void refreshSeesAnotherWriter_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("count");

        QTest::newRow("check-in added") << "INSERT INTO checkin (callsign, name, session, date, seq) SELECT 'WRQQ1', "
                                           "'Quinn', session, date, '2024-03-05 09:20:00' FROM sessions"
                                        << true << 2;
        QTest::newRow("session deleted") << "DELETE FROM checkin; DELETE FROM sessions" << false << 0;
    }
    void refreshSeesAnotherWriter()
    {
        QFETCH(QString, sql);
        QFETCH(bool, open);
        QFETCH(int, count);
        start(at(3, 5, 9, 5));
        m_session->checkInRosterEntry(QStringLiteral("WRAB123=John Smith"));
        // The statements are run one at a time, split at the semicolon and space, so the SQL in
        // the data must not contain that pair anywhere else.
        for (const QString& statement : sql.split(QStringLiteral("; ")))
            exec(statement);
        // Attached after the other writer's changes, so the spies hear refresh() alone.
        QSignalSpy counts(m_session, &SessionController::checkinCountChanged);
        QSignalSpy ended(m_session, &SessionController::sessionEnded);

        m_session->refresh();

        QCOMPARE(m_session->SessionOpen(), open);
        QCOMPARE(ended.size(), open ? 0 : 1);
        // One announcement is expected even when the session has vanished; it then carries 0 so
        // that a display can be cleared.
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.first().first().toInt(), count);
        QCOMPARE(m_session->checkinCount(), count);
    }
};

// The controller is tested without a window, so a core application with an event loop is enough
// and no display is needed.
QTEST_GUILESS_MAIN(TestSessionController)
#include "tst_sessioncontroller.moc"
