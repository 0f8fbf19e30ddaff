#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/loggingdb.h"
#include "data/sessioncontroller.h"
#include "live/checkinqueue.h"
#include "live/livelink.h"
#include "live/livesync.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "support/pgprivate.h"
#include "support/tcpproxy.h"
#include "support/testenv.h"
#include "support/testsql.h"
#include "support/testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

// A net on a club log shared by several copies, seen from one copy (the other
// copy writes through a connection of its own to the same real server). This
// copy logs in as the club's operator role and reaches the server through the
// test's own proxy, so its link can be cut, hung or slowed while the other
// copy goes on: what the other copy does shows here, what is typed here while
// the server cannot be used is kept, shown as not yet on the server, and
// stored once when it can be, and this copy always follows the club's session.

namespace {

const QString kOther = QStringLiteral("othercopy");
const QString kWhy = QStringLiteral("the other copy");

// What the other copy does and finds, on its own connection.
void other(const QString& sql, const QVariantList& binds = {})
{
    TestSql::exec(kOther, sql, binds);
}
qint64 otherCount(const QString& sql, const QVariantList& binds = {})
{
    return TestSql::scalar(kOther, sql, binds).toLongLong();
}
const QString kOwnerPassword = QStringLiteral("live-log-test-pw");
const QString kOperatorPassword = QStringLiteral("live-op-test-pw");

// A license in this copy's license data.
void license(const QString& valuesSql)
{
    Store::Connection::shared(QString::fromLatin1(Tdm::FedsName), kWhy).exec(valuesSql, kWhy);
}

// This process's resident memory in kB.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

class TestLiveSession : public QObject
{
    Q_OBJECT

    PrivatePgServer m_server{QStringLiteral("livesession"), 55};
    TcpProxy m_proxy;
    Store::ServerSettings m_settings; // this copy's: the operator role, through the proxy
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<SessionController> m_sessions;
    LiveLink* m_link = nullptr;
    QStringList m_warnings;
    QStringList m_notices;

    Store::ServerSettings owner(int port) const
    {
        Store::ServerSettings s = m_settings;
        s.port = port;
        s.user = QStringLiteral("livelog");
        s.password = kOwnerPassword;
        return s;
    }

    // The club's database on a server: the owner's, its tables made by the
    // owner, and the operator role with the rights the README gives it.
    static void makeDatabase(const PrivatePgServer& server, const Store::ServerSettings& asOwner)
    {
        // A connection of this server's own (the names are process-wide).
        const QSqlDatabase admin = server.connection(QStringLiteral("admin-%1").arg(server.port()));
        PrivatePgServer::run(admin, QStringLiteral("DROP DATABASE IF EXISTS livelog WITH (FORCE)"));
        PrivatePgServer::run(admin, QStringLiteral("DROP ROLE IF EXISTS livelog_op"));
        PrivatePgServer::run(admin, QStringLiteral("DROP ROLE IF EXISTS livelog"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE livelog LOGIN PASSWORD '%1'").arg(kOwnerPassword));
        PrivatePgServer::run(admin,
                             QStringLiteral("CREATE ROLE livelog_op LOGIN PASSWORD '%1'").arg(kOperatorPassword));
        PrivatePgServer::run(admin, QStringLiteral("CREATE DATABASE livelog OWNER livelog"));
        prepare(asOwner);
    }

    static void prepare(const Store::ServerSettings& asOwner)
    {
        const QString name = QStringLiteral("preparing");
        Store::openSharedServer(name, asOwner);
        const Store::Connection db = Store::Connection::shared(name, kWhy);
        LoggingSchema::prepare(db);
        db.exec(
            QStringLiteral("GRANT USAGE ON SCHEMA public TO livelog_op; "
                           "GRANT SELECT ON skedlog_schema TO livelog_op; "
                           "GRANT SELECT, INSERT, UPDATE, DELETE ON members, nets, sessions, checkin TO livelog_op; "
                           "GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO livelog_op"),
            kWhy);
        Store::closeShared(name);
        Store::removeShared(name);
    }

    // The other copy's connection, (re)opened: the owner, straight to the server.
    void openOther() { Store::openSharedServer(kOther, owner(m_server.port())); }

    // Waits for the server to take connections again after a start.
    bool serverUp()
    {
        return QTest::qWaitFor([this] { return m_server.connection(QStringLiteral("admin")).isOpen(); }, 10000);
    }

    // This copy, started as the program starts (its data folder kept).
    bool startCopy()
    {
        m_dm = std::make_unique<Tdm>();
        m_sessions = std::make_unique<SessionController>(m_dm.get());
        connect(m_sessions.get(), &SessionController::warning, this, [this](const QString& t) { m_warnings << t; });
        connect(m_sessions.get(), &SessionController::notice, this, [this](const QString& t) { m_notices << t; });
        connect(m_sessions.get(), &SessionController::refused, this, [this](const QString& t) { m_notices << t; });
        m_link = LiveLink::attach(m_dm.get(), m_sessions.get());
        if (!m_link)
            return false;
        m_link->feed().setRetry(50, 300);
        m_link->setProbePause(100, 400);
        m_link->start();
        return true;
    }

    void stopCopy()
    {
        m_link = nullptr; // the data module's
        m_sessions.reset();
        m_dm.reset();
    }

    bool pauseServer(bool pause)
    {
        QFile pidFile(m_server.dir() + QStringLiteral("/data/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const QByteArray pid = pidFile.readLine().trimmed();
        const QString sig = pause ? QStringLiteral("-STOP") : QStringLiteral("-CONT");
        // The postmaster and every server process under it.
        return QProcess::execute(QStringLiteral("pkill"), {sig, QStringLiteral("-P"), QString::fromLatin1(pid)}) >= 0 &&
               QProcess::execute(QStringLiteral("kill"), {sig, QString::fromLatin1(pid)}) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_proxy.start(m_server.port()));
        m_settings.host = QStringLiteral("127.0.0.1");
        m_settings.port = m_proxy.port();
        m_settings.database = QStringLiteral("livelog");
        m_settings.user = QStringLiteral("livelog_op");
        m_settings.tlsMode = QStringLiteral("off");
    }

    void init()
    {
        // A test that failed half-way may have left the server stopped.
        if (!m_server.connection(QStringLiteral("admin")).isOpen())
            QVERIFY(m_server.start());
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QVERIFY(m_proxy.command(QStringLiteral("target %1").arg(m_server.port())));
        QVERIFY(serverUp());
        makeDatabase(m_server, owner(m_server.port()));
        m_env = std::make_unique<TestEnv>();
        LoggingDbSettings s;
        s.onServer = true;
        s.server = m_settings;
        s.operatorName = QStringLiteral("Ann");
        QDir().mkpath(DataFolder);
        s.save();
        SetServerPassword(kOperatorPassword);
        QVERIFY(startCopy());
        QTRY_VERIFY_WITH_TIMEOUT(m_link->reachable(), 5000);
        openOther();
        m_warnings.clear();
        m_notices.clear();
        // Roster entries both copies pick from.
        for (const auto& [call, name] :
             {std::pair{"W1ABC", "John Smith"}, std::pair{"K9XYZ", "Mary Jones"}, std::pair{"AA1A", "Bob"}})
            other(QStringLiteral("INSERT INTO members (callsign, name, location, current) VALUES (?, ?, 'Reno', 1)"),
                  {QString::fromLatin1(call), QString::fromLatin1(name)});
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->members->recordCount(), 3, 5000);
    }

    void cleanup()
    {
        stopCopy();
        Store::closeShared(kOther);
        Store::removeShared(kOther);
        m_env.reset();
        SetServerPassword({});
        pauseServer(false);
    }

    // A session started on another computer is open here within a second,
    // its check-ins show here, and its end ends it here.
    void followsTheOtherCopysSession()
    {
        QSignalSpy opened(m_sessions.get(), &SessionController::sessionOpened);
        QSignalSpy ended(m_sessions.get(), &SessionController::sessionEnded);
        const QString today = SessionController::SessionDateText(SysClock::now());
        other(QStringLiteral("INSERT INTO sessions (session, date, stime, control, netname) VALUES ('ABC12', ?, "
                             "'19:00', 'Bob', 'Weekly Net')"),
              {today});
        QTRY_VERIFY_WITH_TIMEOUT(m_sessions->SessionOpen(), 1000);
        QCOMPARE(m_sessions->CurrentSessionId(), QStringLiteral("ABC12"));
        QCOMPARE(opened.size(), 1);

        other(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, operator) VALUES "
                             "('K9XYZ', 'Mary Jones', ?, 'ABC12', '2024-03-05 19:01:00.000', 'Bob')"),
              {today});
        QTRY_COMPARE_WITH_TIMEOUT(m_sessions->checkinCount(), 1, 1000);
        // A check-in here goes to that session, with this copy's operator.
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(
            otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'ABC12' AND operator = 'Ann'")), 1);
        // A correction there shows here.
        other(QStringLiteral("UPDATE checkin SET location = 'Sparks' WHERE callsign = 'K9XYZ'"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_dm->checkins->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("location")},
                                   QVariantList{QStringLiteral("K9XYZ"), QStringLiteral("Sparks")}),
            1000);

        other(QStringLiteral("UPDATE sessions SET etime = '20:5' WHERE session = 'ABC12'"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_sessions->SessionOpen(), 1000);
        QCOMPARE(ended.size(), 1);
    }

    // A copy started while a session is open takes it as its own, and when
    // its link returns after an outage during which the others ended that
    // session and started another, it follows the new one: its next
    // check-in goes there, not to the ended one.
    void comesBackToTheClubsSession()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const QString first = m_sessions->CurrentSessionId();
        stopCopy();
        QVERIFY(startCopy()); // a restart: the session open on the server is taken up
        QTRY_VERIFY_WITH_TIMEOUT(m_link->reachable(), 5000);
        QVERIFY(m_sessions->SessionOpen());
        QCOMPARE(m_sessions->CurrentSessionId(), first);

        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        const QString today = SessionController::SessionDateText(SysClock::now());
        other(QStringLiteral("UPDATE sessions SET etime = '20:0' WHERE session = ?"), {first});
        other(QStringLiteral("INSERT INTO sessions (session, date, stime, netname) VALUES ('NEXT1', ?, '20:01', "
                             "'Late Net')"),
              {today});
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_VERIFY_WITH_TIMEOUT(m_link->reachable() && m_sessions->CurrentSessionId() == u"NEXT1", 10000);
        QVERIFY(m_sessions->SessionOpen());
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'NEXT1'")), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = ?"), {first}), 0);
    }

    // Enter typed just after another copy's End Session (before this copy
    // heard of it) stores nothing anywhere and says why; two New Sessions
    // at once leave one open session, which both follow.
    void sessionEndedOrStartedElsewhereMeanwhile()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const QString id = m_sessions->CurrentSessionId();
        other(QStringLiteral("UPDATE sessions SET etime = '20:0' WHERE session = ?"), {id});
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Refused);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin")), 0);
        QVERIFY2(m_notices.value(0).contains(QStringLiteral("ended on another computer")),
                 qPrintable(m_notices.join(QLatin1Char('|'))));
        QVERIFY(!m_sessions->SessionOpen());

        // The other copy's New Session got in first.
        const QString today = SessionController::SessionDateText(SysClock::now());
        other(QStringLiteral("INSERT INTO sessions (session, date, stime, netname) VALUES ('THEIRS', ?, '20:10', "
                             "'Their Net')"),
              {today});
        QVERIFY(!m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QVERIFY(m_sessions->SessionOpen());
        QCOMPARE(m_sessions->CurrentSessionId(), QStringLiteral("THEIRS"));
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM sessions WHERE coalesce(etime, '') = ''")), 1);
    }

    // The server stops (or dies) mid-net: check-ins typed meanwhile are
    // kept, shown marked and counted, a second pick of the same station is a
    // duplicate already here, and once the server is back each kept one is
    // stored once and shows as stored.
    void keptWhileAwayAndSentOnce_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("server stopped") << false;
        QTest::newRow("server crashed") << true;
    }
    void keptWhileAwayAndSentOnce()
    {
        QFETCH(bool, crash);
        m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann"));
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("K9XYZ=Mary Jones")),
                 SessionController::QuickAdd::Added);

        QVERIFY(crash ? m_server.kill() : m_server.stop());
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(m_link->waiting(), 1);
        QCOMPARE(m_sessions->checkinCount(), 2);
        DataTable* checkins = m_dm->checkins;
        QVERIFY(checkins->locate(QStringLiteral("callsign"), QStringLiteral("W1ABC")));
        QVERIFY(checkins->isKept(checkins->recNo()));
        QVERIFY(!checkins->isKept(0));
        QVERIFY(checkins->data(checkins->index(checkins->recNo(), 0), DataTable::KeptRole).toBool());
        // Not on the server yet: it cannot be corrected or deleted here.
        QVERIFY(errorOf([&] { checkins->edit(); }).contains(QStringLiteral("kept on this computer")));
        QVERIFY(errorOf([&] { checkins->deleteRecord(); }).contains(QStringLiteral("kept on this computer")));
        QCOMPARE(checkins->state(), DataTable::State::Browse);
        // The same station again: a duplicate here, nothing more kept.
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Duplicate);
        QCOMPARE(m_warnings, QStringList{QStringLiteral("Duplicate entry ignored")});
        QCOMPARE(m_link->waiting(), 1);
        // A stored check-in cannot be changed now: said plainly, nothing lost.
        QVERIFY(checkins->locate(QStringLiteral("callsign"), QStringLiteral("K9XYZ")));
        m_sessions->deleteCheckin();
        QVERIFY2(m_notices.value(0).contains(QStringLiteral("cannot be reached just now")),
                 qPrintable(m_notices.join(QLatin1Char('|'))));
        QCOMPARE(m_sessions->checkinCount(), 2);

        QVERIFY(m_server.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QVERIFY(serverUp());
        openOther();
        QVERIFY(m_link->reachable());
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin")), 2);
        QTRY_VERIFY_WITH_TIMEOUT(checkins->locate(QStringLiteral("callsign"), QStringLiteral("W1ABC")) &&
                                     !checkins->isKept(checkins->recNo()),
                                 5000);
        QCOMPARE(m_sessions->checkinCount(), 2);
        // With the server there, check-ins go straight to it again.
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("AA1A=Bob")), SessionController::QuickAdd::Added);
        QCOMPARE(m_link->waiting(), 0);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin")), 3);
    }

    // Whatever the server does, a check-in costs the window about a second
    // at most: a server whose processes are stopped, a peer holding a lock on
    // the check-ins, a network that drops everything. The check-in is kept
    // and sent once when the server can take it again.
    void neverWaitsLongOnTheServer_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("server paused") << "pause";
        QTest::newRow("table locked by a peer") << "lock";
        QTest::newRow("network hangs") << "hang";
    }
    void neverWaitsLongOnTheServer()
    {
        QFETCH(QString, trouble);
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QSqlDatabase locker = m_server.connection(QStringLiteral("locker"), QStringLiteral("livelog"));
        if (trouble == u"pause") {
            QVERIFY(pauseServer(true));
        } else if (trouble == u"lock") {
            QVERIFY(locker.transaction());
            PrivatePgServer::run(locker, QStringLiteral("LOCK TABLE checkin IN EXCLUSIVE MODE"));
        } else {
            QVERIFY(m_proxy.command(QStringLiteral("hang")));
        }
        QElapsedTimer took;
        took.start();
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        // Without a bound the wait lasts as long as the trouble (here, for good).
        QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(m_link->waiting(), 1);
        QVERIFY(!m_link->reachable());
        // The next one goes to the queue at once.
        took.restart();
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("K9XYZ=Mary Jones")),
                 SessionController::QuickAdd::Added);
        QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(m_link->waiting(), 2);

        if (trouble == u"pause")
            QVERIFY(pauseServer(false));
        else if (trouble == u"lock")
            QVERIFY(locker.commit());
        else
            QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 15000);
        QVERIFY(m_link->reachable());
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin")), 2);
        QVERIFY(m_warnings.isEmpty());
        QVERIFY(m_link->queue().refusals().isEmpty());
    }

    // The server stored the check-in but its answer never came back: the
    // copy keeps it and, once back, knows it as its own by its uid: stored
    // once, and no "Duplicate entry ignored" for the operator's own row.
    void lostAnswerIsKnownAsStored()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QVERIFY(m_proxy.command(QStringLiteral("deaf")));
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        QCOMPARE(m_link->waiting(), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('|'))));
        QVERIFY(m_link->queue().refusals().isEmpty());
    }

    // End Session while the server is away is kept after the check-ins kept
    // before it and applied when the server returns.
    void endSessionWhileAwayIsApplied()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const QString id = m_sessions->CurrentSessionId();
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        m_sessions->endSession();
        QVERIFY(!m_sessions->SessionOpen());
        QCOMPARE(m_link->waiting(), 2);
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = ?"), {id}), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM sessions WHERE session = ? AND etime <> ''"), {id}),
                 1);
        QVERIFY(!m_sessions->SessionOpen());
    }

    // The same new licensee entered here and by another copy at once is one
    // check-in and one roster row: the rule holds online and for a kept one.
    void oneLicenseeOneCheckin()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const QString id = m_sessions->CurrentSessionId();
        const QString date = m_dm->sess->asString(QStringLiteral("date"));
        license(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRNEW1', 'NEW LICENSEE', 'ELKO')"));
        // The other copy stored it a moment ago.
        other(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, operator) VALUES "
                             "('WRNEW1', 'New Licensee', ?, ?, '2026-01-01 20:00:00.000', 'Bob')"),
              {date, id});
        other(QStringLiteral("INSERT INTO members (callsign, name, location, current) VALUES ('WRNEW1', 'New "
                             "Licensee', 'Elko', 0)"));
        QCOMPARE(m_sessions->checkInCallSign(QStringLiteral("wrnew1")), SessionController::QuickAdd::Duplicate);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'WRNEW1'")), 1);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'WRNEW1'")), 1);

        // Kept while away and entered on another copy meanwhile: still one.
        license(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRNEW2', 'OTHER NEW', 'ELY')"));
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInCallSign(QStringLiteral("WRNEW2")), SessionController::QuickAdd::Added);
        other(QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, operator) VALUES "
                             "('WRNEW2', 'Other New', ?, ?, '2026-01-01 20:00:00.000', 'Bob')"),
              {date, id});
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'WRNEW2'")), 1);
        QCOMPARE(m_warnings, QStringList{QStringLiteral("Duplicate entry ignored")});
        // A licensee kept while away gets its roster row when delivered.
        license(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WRNEW3', 'THIRD NEW', 'ELY')"));
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInCallSign(QStringLiteral("WRNEW3")), SessionController::QuickAdd::Added);
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'WRNEW3'")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_dm->members->locate(QStringLiteral("callsign"), QStringLiteral("WRNEW3")), 5000);
    }

    // Anyone who may connect can send notices on the change channel: a flood
    // naming tables that do not exist, and one naming sessions, cost a few
    // statements and little memory, not one query (or one kept entry) per
    // notice.
    void noticeFloodIsBounded()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const qint64 statements = Store::serverStatements();
        const long memory = residentKb();
        QSignalSpy roster(m_link, &LiveLink::changed);
        other(QStringLiteral("SELECT pg_notify('skedlog_changes', 'nosuch' || n || ':INSERT:' || n) FROM "
                             "generate_series(1, 20000) n"));
        other(QStringLiteral("SELECT pg_notify('skedlog_changes', 'sessions:UPDATE:' || n) FROM "
                             "generate_series(1, 10000) n"));
        // A real change after the flood tells when it has all been heard.
        other(QStringLiteral("INSERT INTO members (callsign, name) VALUES ('W9END', 'Last One')"));
        QTRY_VERIFY_WITH_TIMEOUT(m_dm->members->locate(QStringLiteral("callsign"), QStringLiteral("W9END")), 20000);
        QTest::qWait(100);
        const qint64 ran = Store::serverStatements() - statements;
        QVERIFY2(ran < 20, qPrintable(QStringLiteral("%1 statements").arg(ran)));
        QVERIFY2(residentKb() - memory < 10 * 1024,
                 qPrintable(QStringLiteral("%1 kB more").arg(residentKb() - memory)));
        // Only notices naming the log's tables were passed on.
        for (const QList<QVariant>& c : std::as_const(roster))
            QVERIFY(!c.at(0).toString().startsWith(QStringLiteral("nosuch")));
        QVERIFY(m_sessions->SessionOpen());
    }

    // The club's database is dropped and made again, empty, while this copy
    // keeps check-ins: nothing kept is refused; the copy says the log on the
    // server is empty, tries again with a growing pause, and sends what it
    // kept once the owner has prepared the tables.
    void serverComesBackEmpty()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        Store::closeShared(kOther);
        const QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        PrivatePgServer::run(admin, QStringLiteral("DROP DATABASE livelog WITH (FORCE)"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE DATABASE livelog OWNER livelog"));
        QSignalSpy states(m_link, &LiveLink::stateChanged);
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LiveLink::State::Empty, 10000);
        QTest::qWait(1500);
        // Tried again now and then, not many times a second.
        QVERIFY2(states.size() < 12, qPrintable(QString::number(states.size())));
        QCOMPARE(m_link->waiting(), 1);
        QVERIFY(m_link->queue().refusals().isEmpty());

        prepare(owner(m_server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QVERIFY(m_link->reachable());
        openOther();
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QVERIFY(m_link->queue().refusals().isEmpty());
    }

    // Another server comes up at the club server's address: the check-ins
    // kept for the club's server are not sent to it (the copy says so); they
    // go once the club's server is back.
    void keptForTheirServerOnly()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);

        PrivatePgServer second{QStringLiteral("livesession-second"), 56};
        QVERIFY(second.start());
        QVERIFY(QTest::qWaitFor(
            [&] { return second.connection(QStringLiteral("admin-%1").arg(second.port())).isOpen(); }, 10000));
        makeDatabase(second, owner(second.port()));
        QVERIFY(m_proxy.command(QStringLiteral("target %1").arg(second.port())));
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->state(), LiveLink::State::OtherServer, 10000);
        QCOMPARE(m_link->waiting(), 1);
        QSqlDatabase theirs = second.connection(QStringLiteral("theirs"), QStringLiteral("livelog"));
        QCOMPARE(PrivatePgServer::run(theirs, QStringLiteral("SELECT count(*) FROM checkin")).toInt(), 0);

        QVERIFY(m_proxy.command(QStringLiteral("target %1").arg(m_server.port())));
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 15000);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1ABC'")), 1);
        QCOMPARE(PrivatePgServer::run(theirs, QStringLiteral("SELECT count(*) FROM checkin")).toInt(), 0);
        theirs.close();
        second.stop();
    }

    // Started again while the server cannot be reached, the copy goes on
    // with the session it was following: its kept check-ins shown and
    // counted, new ones kept too, all sent once when the server is back.
    void restartWhileAwayGoesOn()
    {
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        const QString id = m_sessions->CurrentSessionId();
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("K9XYZ=Mary Jones")),
                 SessionController::QuickAdd::Added);
        QVERIFY(m_proxy.command(QStringLiteral("cut")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_link->reachable(), 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
        stopCopy();

        QVERIFY(startCopy());
        QVERIFY(m_dm->loggingOffline());
        QVERIFY(m_sessions->SessionOpen());
        QCOMPARE(m_sessions->CurrentSessionId(), id);
        QCOMPARE(m_sessions->checkinCount(), 1); // the kept one; the stored one comes with the server
        QCOMPARE(m_link->waiting(), 1);
        // The roster comes with the server; a licensee is kept meanwhile.
        license(QStringLiteral("INSERT INTO EN (callsign, name, city) VALUES ('WROFF1', 'OFF LINE', 'ELY')"));
        QCOMPARE(m_sessions->checkInCallSign(QStringLiteral("WROFF1")), SessionController::QuickAdd::Added);
        QCOMPARE(m_link->waiting(), 2);
        QCOMPARE(m_sessions->checkinCount(), 2);

        QVERIFY(m_proxy.command(QStringLiteral("pass")));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->waiting(), 0, 10000);
        QVERIFY(!m_dm->loggingOffline());
        QTRY_COMPARE_WITH_TIMEOUT(m_sessions->checkinCount(), 3, 5000);
        QVERIFY(m_sessions->SessionOpen());
        QCOMPARE(m_sessions->CurrentSessionId(), id);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = ?"), {id}), 3);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'WROFF1'")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->members->recordCount(), 4, 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("AA1A=Bob")), SessionController::QuickAdd::Added);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin WHERE session = ?"), {id}), 4);
    }

    // A queue file that cannot be read (damaged, or made to run code of its
    // own) does not stop the program: it is set aside under a dated name, the
    // operator is told, and a new queue begins.
    void damagedQueueIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("this is no database at all, just text", 40000);
        QTest::newRow("a trigger of its own") << QByteArray("trigger");
    }
    void damagedQueueIsSetAside()
    {
        QFETCH(QByteArray, content);
        stopCopy();
        const QString file = CheckinQueue::defaultFile();
        QFile::remove(file);
        if (content == "trigger") {
            {
                CheckinQueue q(file);
            }
            Store::Connection db(file, Store::Access::ReadWrite, kWhy);
            db.exec(QStringLiteral("CREATE TRIGGER again AFTER DELETE ON pending BEGIN SELECT 1; END"), kWhy);
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QString notice;
        m_dm = std::make_unique<Tdm>();
        m_sessions = std::make_unique<SessionController>(m_dm.get());
        m_link = LiveLink::attach(m_dm.get(), m_sessions.get(), &notice);
        QVERIFY(m_link);
        QVERIFY2(notice.contains(QStringLiteral("moved aside")), qPrintable(notice));
        const QStringList aside =
            QDir(DataFolder).entryList({QStringLiteral("checkinqueue-*.damaged.db")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(notice.contains(aside.first()));
        QCOMPARE(m_link->waiting(), 0);
        m_link->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_link->reachable(), 5000);
        QVERIFY(m_sessions->newSession(QStringLiteral("Weekly Net"), QStringLiteral("Ann")));
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("W1ABC=John Smith")),
                 SessionController::QuickAdd::Added);
    }
};

QTEST_GUILESS_MAIN(TestLiveSession)
#include "tst_livesession.moc"
