#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/livelink.h"
#include "data/livesync.h"
#include "data/loggingdb.h"
#include "data/sessioncontroller.h"
#include "data/store.h"
#include "support/pgprivate.h"
#include "support/testenv.h"
#include "support/testutil.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A net on a club log shared by several copies, seen from one copy (the other
// copy writes through a connection of its own to the same real server):
// what the other copy does shows here, and what is typed here while the
// server is away is kept, shown as not yet on the server, and stored once
// when it returns.

namespace {

const QString kOther = QStringLiteral("othercopy");
const QString kWhy = QStringLiteral("the other copy");

void other(const QString& sql, const QVariantList& binds = {})
{
    Store::Statement st(Store::Connection::shared(kOther, kWhy), sql, kWhy);
    int i = 1;
    for (const QVariant& b : binds)
        st.bind(i++, b);
    st.exec();
}

qint64 otherCount(const QString& sql, const QVariantList& binds = {})
{
    Store::Statement st(Store::Connection::shared(kOther, kWhy), sql, kWhy);
    int i = 1;
    for (const QVariant& b : binds)
        st.bind(i++, b);
    return st.next() ? st.int64(0) : -1;
}

} // namespace

class TestLiveSession : public QObject
{
    Q_OBJECT

    PrivatePgServer m_server{QStringLiteral("livesession"), 55};
    Store::ServerSettings m_settings;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<SessionController> m_sessions;
    LiveLink* m_link = nullptr;
    QStringList m_warnings;

    void makeDatabase()
    {
        const QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        PrivatePgServer::run(admin, QStringLiteral("DROP DATABASE IF EXISTS livelog"));
        PrivatePgServer::run(admin, QStringLiteral("DROP ROLE IF EXISTS livelog"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE livelog LOGIN PASSWORD 'live-log-test-pw'"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE DATABASE livelog OWNER livelog"));
    }

    // The other copy's connection, (re)opened.
    void openOther()
    {
        Store::ServerSettings theirs = m_settings;
        theirs.password = QStringLiteral("live-log-test-pw");
        Store::openSharedServer(kOther, theirs);
    }

    // Waits for the server to take connections again after a start.
    bool serverUp()
    {
        return QTest::qWaitFor([this] { return m_server.connection(QStringLiteral("admin")).isOpen(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_settings.host = QStringLiteral("127.0.0.1");
        m_settings.port = m_server.port();
        m_settings.database = QStringLiteral("livelog");
        m_settings.user = QStringLiteral("livelog");
        m_settings.tlsMode = QStringLiteral("off");
    }

    void init()
    {
        QVERIFY(serverUp());
        makeDatabase();
        m_env = std::make_unique<TestEnv>();
        LoggingDbSettings s;
        s.onServer = true;
        s.server = m_settings;
        s.operatorName = QStringLiteral("Ann");
        QDir().mkpath(DataFolder);
        s.save();
        SetServerPassword(QStringLiteral("live-log-test-pw"));
        m_dm = std::make_unique<Tdm>();
        m_sessions = std::make_unique<SessionController>(m_dm.get());
        connect(m_sessions.get(), &SessionController::warning, this, [this](const QString& t) { m_warnings << t; });
        m_link = LiveLink::attach(m_dm.get(), m_sessions.get());
        QVERIFY(m_link);
        m_link->feed().setRetry(50, 300);
        QSignalSpy refreshed(m_link, &LiveLink::refreshNeeded);
        m_link->start();
        QVERIFY(refreshed.wait(5000));
        openOther();
        m_warnings.clear();
        // Roster entries both copies pick from.
        for (const auto& [call, name] : {std::pair{"W1ABC", "John Smith"}, std::pair{"K9XYZ", "Mary Jones"}})
            other(QStringLiteral("INSERT INTO members (callsign, name, location, current) VALUES (?, ?, 'Reno', 1)"),
                  {QString::fromLatin1(call), QString::fromLatin1(name)});
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->members->recordCount(), 2, 5000);
    }

    void cleanup()
    {
        m_link = nullptr; // the data module's
        m_sessions.reset();
        m_dm.reset();
        Store::closeShared(kOther);
        Store::removeShared(kOther);
        m_env.reset();
        SetServerPassword({});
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
        other(
            QStringLiteral("INSERT INTO members (callsign, name, location, current) VALUES ('AA1A', 'Bob', 'Ely', 0)"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->members->recordCount(), 3, 5000);
        QCOMPARE(m_sessions->checkInRosterEntry(QStringLiteral("AA1A=Bob")), SessionController::QuickAdd::Added);
        QCOMPARE(m_link->waiting(), 0);
        QCOMPARE(otherCount(QStringLiteral("SELECT count(*) FROM checkin")), 3);
    }
};

QTEST_GUILESS_MAIN(TestLiveSession)
#include "tst_livesession.moc"
