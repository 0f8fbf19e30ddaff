#include "data/datatable.h"
#include "live/changefeed.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "support/pgprivate.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// The club server as a service on the network: a server that only poses as
// the club's gets no password, the TLS modes check what they say, and the
// club's computers work with a role that may change rows but not tables,
// whatever defaults that role was given.

namespace {

const QString kLog = QStringLiteral("clublog");
const QString kContext = QStringLiteral("Cannot do the test's work");

// Runs a program to its end; its standard output, or why it failed.
QString runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, bool* ok)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

class TestClubServer : public QObject
{
    Q_OBJECT

    PrivatePgServer m_server{QStringLiteral("clubserver"), 36};
    std::unique_ptr<TestEnv> m_env;

    int m_serial = 0;

    // A database owned by a role of its own (both named prefix and a number
    // of this run); the settings log in as the owner.
    Store::ServerSettings newDatabase(const QString& prefix)
    {
        // The server's folder outlives a run: the names are new each run.
        const QString name =
            QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++m_serial);
        QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'owner-pw-%1'").arg(name));
        PrivatePgServer::run(admin, QStringLiteral("CREATE DATABASE %1 OWNER %1").arg(name));
        QSqlDatabase db = m_server.connection(QStringLiteral("admin-") + name, name);
        PrivatePgServer::run(db, QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC"));
        PrivatePgServer::run(db, QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(name));
        Store::ServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server.port();
        s.database = name;
        s.user = name;
        s.password = QStringLiteral("owner-pw-") + name;
        s.tlsMode = QStringLiteral("off");
        return s;
    }

    // The operator role of the README, given its rights with the shipped
    // grants file through psql, as an admin would.
    Store::ServerSettings newOperator(const Store::ServerSettings& owner)
    {
        const QString role = owner.database + QStringLiteral("_op");
        QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        PrivatePgServer::run(admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'op-pw'").arg(role));
        PrivatePgServer::run(
            admin, QStringLiteral("REVOKE CONNECT, TEMPORARY ON DATABASE %1 FROM PUBLIC").arg(owner.database));
        PrivatePgServer::run(admin, QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(owner.database, role));
        Store::ServerSettings s = owner;
        s.user = role;
        s.password = QStringLiteral("op-pw");
        return s;
    }

    bool grant(const Store::ServerSettings& owner, const QString& role, QString* out)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), owner.password);
        bool ok = false;
        *out =
            runProgram(QStringLiteral("psql"),
                       {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), owner.host,
                        QStringLiteral("-p"), QString::number(owner.port), QStringLiteral("-U"), owner.user,
                        QStringLiteral("-d"), owner.database, QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                        QStringLiteral("-v"), QStringLiteral("operator=") + role, QStringLiteral("-f"),
                        QStringLiteral(SKEDLOG_FIXTURES "/../../resources/schema/clublog-grants.sql")},
                       env, &ok);
        return ok;
    }

    void openLog(const Store::ServerSettings& s)
    {
        Store::openSharedServer(kLog, s);
        LoggingSchema::prepare(Store::Connection::shared(kLog, kContext));
    }

    // A self-signed certificate of no CA the program knows.
    bool selfSigned(const QString& cert, const QString& key)
    {
        bool ok = false;
        runProgram(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key,
                    QStringLiteral("-out"), cert},
                   QProcessEnvironment::systemEnvironment(), &ok);
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        // No password from the tester's own files.
        qputenv("PGPASSFILE", QFile::encodeName(m_env->root() + QStringLiteral("/no-pgpass")));
        QVERIFY(m_server.start());
    }

    void cleanup()
    {
        Store::closeShared(kLog);
        Store::removeShared(kLog);
    }

    void cleanupTestCase() { m_server.stop(); }

    // With "require" the certificate is not checked, so a server that asks
    // for the password in clear must not get it: the login needs channel
    // binding, which only a server holding the password's secret completes.
    // A plain client with the same mode gives the password away, which shows
    // the impostor is a real one.
    void impostorGetsNoPassword()
    {
        const QString dir = m_env->root();
        QVERIFY(selfSigned(dir + QStringLiteral("/fake.crt"), dir + QStringLiteral("/fake.key")));
        const QString portFile = dir + QStringLiteral("/fake.port");
        const QString log = dir + QStringLiteral("/fake.log");
        QProcess fake;
        fake.start(QStringLiteral("python3"),
                   {QStringLiteral(SKEDLOG_FIXTURES "/../support/fake_pg_server.py"), portFile, log,
                    dir + QStringLiteral("/fake.crt"), dir + QStringLiteral("/fake.key")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile), 10000);
        QFile pf(portFile);
        QVERIFY(pf.open(QIODevice::ReadOnly));
        const int port = pf.readAll().toInt();
        const auto said = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       : QStringList();
        };

        Store::ServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.database = QStringLiteral("clublog");
        s.user = QStringLiteral("skedlog");
        s.password = QStringLiteral("the-club-secret");
        s.tlsMode = QStringLiteral("require");
        try {
            Store::openSharedServer(kLog, s);
            QFAIL("the impostor was taken for the club server");
        } catch (const Store::ServerError& e) {
            QCOMPARE(int(e.problem()), int(Store::ServerProblem::Tls));
            QVERIFY2(e.message().contains(QStringLiteral("channel binding")), qPrintable(e.message()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(said(), QStringList{QStringLiteral("no password")}, 5000);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), s.password);
        bool ok = false;
        runProgram(QStringLiteral("psql"),
                   {QStringLiteral("host=127.0.0.1 port=%1 dbname=clublog user=skedlog sslmode=require").arg(port),
                    QStringLiteral("-c"), QStringLiteral("SELECT 1")},
                   env, &ok);
        QTRY_COMPARE_WITH_TIMEOUT(said().value(1), QStringLiteral("password the-club-secret"), 5000);
        fake.kill();
        fake.waitForFinished();
    }

    // Each mode checks what the window says it checks, against the real
    // server with a certificate for 127.0.0.1 from the test's own CA.
    void tlsModesOnTheRealServer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("connects");
        QTest::newRow("require") << "require"
                                 << "" << true;
        QTest::newRow("require, the club's CA") << "require"
                                                << "club" << true;
        QTest::newRow("require, another CA") << "require"
                                             << "other" << false;
        QTest::newRow("verify-full, the club's CA") << "verify-full"
                                                    << "club" << true;
        QTest::newRow("verify-full, another CA") << "verify-full"
                                                 << "other" << false;
    }
    void tlsModesOnTheRealServer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, ca);
        QFETCH(bool, connects);
        Store::ServerSettings s = newDatabase(QStringLiteral("sk_tls"));
        s.tlsMode = mode;
        if (ca == u"club") {
            s.caFile = m_server.dir() + QStringLiteral("/ca.crt");
        } else if (ca == u"other") {
            s.caFile = m_env->root() + QStringLiteral("/other-ca.crt");
            QVERIFY(QFile::exists(s.caFile) || selfSigned(s.caFile, m_env->root() + QStringLiteral("/other-ca.key")));
        }
        try {
            openLog(s);
            QVERIFY2(connects, "connected through a certificate of another CA");
            Store::Statement ssl(Store::Connection::shared(kLog, kContext),
                                 QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), kContext);
            QVERIFY(ssl.next());
            QCOMPARE(ssl.int64(0), 1);
        } catch (const Store::ServerError& e) {
            QVERIFY2(!connects, qPrintable(e.message()));
            QCOMPARE(int(e.problem()), int(Store::ServerProblem::Tls));
        }
    }

    // The club's computers log in as a role that may read and write rows and
    // nothing more: the program works fully with it on a prepared database,
    // never tries to change tables with it, and says plainly what an owner
    // must do when the tables are missing or older.
    void operatorRole()
    {
        const Store::ServerSettings owner = newDatabase(QStringLiteral("sk_roles"));
        const Store::ServerSettings op = newOperator(owner);

        // Not prepared yet: the operator cannot make the tables, and says so.
        try {
            openLog(op);
            QFAIL("the operator role prepared the database");
        } catch (const Store::ServerError& e) {
            QCOMPARE(int(e.problem()), int(Store::ServerProblem::NotPrepared));
            QVERIFY2(e.message().contains(QStringLiteral("no Skedlog tables yet")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("clublog.sql")), qPrintable(e.message()));
        }
        cleanup();
        openLog(owner); // the owner makes them
        cleanup();
        QString out;
        QVERIFY2(grant(owner, op.user, &out), qPrintable(out));

        openLog(op);
        {
            DataTable checkins(kLog, QStringLiteral("checkin"));
            checkins.open();
            checkins.append();
            checkins.setValue(QStringLiteral("callsign"), QStringLiteral("W1OPS"));
            checkins.setValue(QStringLiteral("name"), QStringLiteral("Op Role"));
            checkins.setValue(QStringLiteral("session"), QStringLiteral("S1"));
            checkins.setValue(QStringLiteral("date"), QStringLiteral("12/19/2026"));
            checkins.setValue(QStringLiteral("seq"), QDateTime::currentDateTime());
            checkins.post();
            checkins.refresh();
            QCOMPARE(checkins.recordCount(), 1);
            checkins.deleteRecord();
            QCOMPARE(checkins.recordCount(), 0);
        }
        // What a computer of the club must not do is refused by the server.
        const Store::Connection db = Store::Connection::shared(kLog, kContext);
        // A check-in always names its station, however it is written.
        QVERIFY(!db.tryExec(QStringLiteral("INSERT INTO checkin (callsign, date, session, seq) VALUES ('  ', "
                                           "'12/19/2026', 'S1', '2026-12-19 20:00:00.000')")));
        QVERIFY2(db.cause().contains(QStringLiteral("checkin_callsign_given")), qPrintable(db.cause()));
        for (const QString& sql :
             {QStringLiteral("DROP TABLE checkin"), QStringLiteral("UPDATE skedlog_schema SET version = 99"),
              QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(owner.database),
              QStringLiteral("ALTER ROLE %1 PASSWORD 'taken-over'").arg(owner.user),
              QStringLiteral("CREATE OR REPLACE FUNCTION skedlog_notify() RETURNS trigger LANGUAGE plpgsql AS $$ "
                             "BEGIN RETURN NULL; END $$"),
              QStringLiteral("CREATE TABLE mine (x integer)")}) {
            QVERIFY2(!db.tryExec(sql), qPrintable(sql));
            QVERIFY2(db.cause().contains(QStringLiteral("no right")),
                     qPrintable(sql + QStringLiteral(": ") + db.cause()));
        }
        cleanup();

        // Older tables: the operator asks for an owner instead of upgrading.
        QSqlDatabase asOwner = m_server.connection(QStringLiteral("admin-") + owner.database, owner.database);
        PrivatePgServer::run(asOwner, QStringLiteral("ALTER TABLE checkin DROP CONSTRAINT checkin_callsign_given"));
        PrivatePgServer::run(asOwner, QStringLiteral("UPDATE skedlog_schema SET version = 1"));
        try {
            openLog(op);
            QFAIL("the operator role used older tables");
        } catch (const Store::ServerError& e) {
            QCOMPARE(int(e.problem()), int(Store::ServerProblem::NotPrepared));
            QVERIFY2(e.message().contains(QStringLiteral("older version")), qPrintable(e.message()));
        }
        cleanup();
        openLog(owner);
        QCOMPARE(PrivatePgServer::run(asOwner, QStringLiteral("SELECT version FROM skedlog_schema")).toInt(),
                 LoggingSchema::Version);
        cleanup();
        openLog(op);
    }

    // A role's own defaults (which any role may change for itself) do not
    // change what the program stores or where it looks for the tables.
    void roleDefaultsChangeNothing()
    {
        const Store::ServerSettings owner = newDatabase(QStringLiteral("sk_defaults"));
        openLog(owner);
        cleanup();
        QSqlDatabase admin = m_server.connection(QStringLiteral("admin"));
        for (const char* setting :
             {"search_path = nowhere", "standard_conforming_strings = off", "TimeZone = 'Pacific/Kiritimati'",
              "default_transaction_read_only = on", "lock_timeout = 0"})
            PrivatePgServer::run(admin, QStringLiteral("ALTER ROLE %1 SET %2").arg(owner.user, QLatin1String(setting)));
        openLog(owner);
        DataTable members(kLog, QStringLiteral("members"));
        members.open();
        members.append();
        const QString name = QStringLiteral(R"(O'Brien \ Back\slash)");
        members.setValue(QStringLiteral("callsign"), QStringLiteral("W1BS"));
        members.setValue(QStringLiteral("Name"), name);
        members.post();
        QSqlDatabase asOwner = m_server.connection(QStringLiteral("admin-") + owner.database, owner.database);
        QCOMPARE(PrivatePgServer::run(asOwner, QStringLiteral("SELECT name FROM members")).toString(), name);
        members.refresh();
        QCOMPARE(members.asString(QStringLiteral("Name")), name);
    }
};

QTEST_GUILESS_MAIN(TestClubServer)
#include "tst_clubserver.moc"
