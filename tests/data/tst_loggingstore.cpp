/*
 * Checks that the logging tables behave alike when kept in a local file and when kept in a
 * PostgreSQL database. openLog sets up either engine and opens the same data under two connection
 * names, so a test can write as one copy of the program and look at the result as another. Tests
 * that apply to both engines get the engine from a data table, while the rest set up a file or a
 * server database themselves. Each run starts with a fresh environment from init, and cleanup
 * closes the shared connections before that environment goes.
 */
#include "data/checkin.h"
#include "data/datatable.h"
#include "live/changefeed.h"
#include "reports/attendance.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"
#include "support/pgtest.h"
#include "support/testenv.h"
#include "support/testutil.h"
#include "support/writeprotect.h"
#include "transfer/dbmerge.h"
#include "transfer/exportfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The logging data's contract, the same on both engines: this computer's
// file and a club's server. Each test's _data table has the engine as its
// first column.

namespace {

// The shared connections are registered and looked up by these names. Helpers take a name rather
// than a connection, so the same query can be put to either copy.
const QString kLog = QStringLiteral("lg");
const QString kOther = QStringLiteral("lg2"); // another copy of the program
const QString kContext = QStringLiteral("Cannot do the test's work");

// Gives the first column of the first row, or -1 when there is no row, which no expected count can
// equal by accident. It also serves to fetch a single rowid. Parameters are numbered from 1 but
// result columns from 0.
qint64 count(const QString& conn, const QString& sql, const QVariantList& binds = {})
{
    Store::Statement st(Store::Connection::shared(conn, kContext), sql, kContext);
    int i = 1;
    for (const QVariant& b : binds)
        st.bind(i++, b);
    return st.next() ? st.int64(0) : -1;
}

// Runs on the shared connection of that name, so a statement sent while a transaction is open
// there becomes part of it. transactionsRollBack depends on this.
void exec(const QString& conn, const QString& sql, const QVariantList& binds = {})
{
    Store::Statement st(Store::Connection::shared(conn, kContext), sql, kContext);
    int i = 1;
    for (const QVariant& b : binds)
        st.bind(i++, b);
    st.exec();
}

// Keeps the rows in the order the table object holds them, so comparing two of these lists checks
// the sorting as well as the values.
QStringList column(const DataTable& t, const QString& field)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.rowString(r, field);
    return out;
}

// A check-in as picked from the roster: once per station and session;
// without roster, any number of times.
void addCheckin(DataTable& t, const QString& call, const QString& name, const QString& session, const QString& uid = {},
                bool roster = true)
{
    // The roster path stores past the table object and the other path goes through append and
    // post. In the roster path an outcome other than Stored becomes a DuplicateEntry for the
    // caller. An id sent again still counts as Stored, with the rowid of the earlier row, which
    // duplicateRuleAndIds checks.
    if (roster) {
        // Stored by the one-check-in rule, as a quick check-in is.
        Checkin c;
        c.callsign = call;
        c.name = name;
        c.date = QStringLiteral("12/16/2026");
        c.session = session;
        // The time is the same for every check-in added here, so two of them never differ by their
        // time.
        c.seq = QDateTime(QDate(2026, 12, 16), QTime(19, 0));
        // A fresh id by default means that a repeated station can only be refused for its call
        // sign, name and session, not for its id. Tests of the id rule pass one of their own.
        c.uid = uid.isEmpty() ? Checkin::newUid() : uid;
        c.oneInSession = true;
        const CheckinStore::Result r =
            CheckinStore::store(Store::Connection::shared(t.connectionName(), QStringLiteral("test")), c, false);
        if (r.outcome != CheckinStore::Outcome::Stored)
            throw DuplicateEntry();
        // The row was written behind the table's back, so the rows are read again before the new
        // one is made current. Callers rely on that position: changesAreAnnounced goes on to edit
        // and delete the current row.
        t.refresh();
        t.locateRowId(r.rowid);
        return;
    }
    // Nothing on this path asks for one check-in per session, so the same station can be added to
    // S1 twice.
    t.append();
    t.setValue(QStringLiteral("callsign"), call);
    t.setValue(QStringLiteral("name"), name);
    t.setValue(QStringLiteral("date"), QStringLiteral("12/16/2026"));
    t.setValue(QStringLiteral("session"), session);
    t.setValue(QStringLiteral("seq"), QDateTime(QDate(2026, 12, 16), QTime(19, 0)));
    if (!uid.isEmpty())
        t.setValue(QStringLiteral("uid"), uid);
    t.post();
}

// Every row of a logging table, rowid first, each value as text ("~" for
// NULL), with the columns named (the server keeps their names in lower case).
QStringList dumpTable(const Store::Connection& db, const QString& table, const QStringList& columns)
{
    // The rowid comes first so that a comparison of two dumps also fails when a row was kept under
    // another id.
    QStringList names{QStringLiteral("rowid")};
    // PostgreSQL takes a quoted name letter for letter, so "Name" would not find a column stored
    // as name. The file's spelling is lowered for the server and left alone for the file.
    for (const QString& c : columns)
        names << Store::quoted(db.engine() == Store::Engine::Postgres ? c.toLower() : c);
    // Without the ORDER BY the two engines could give the same rows in different orders, and equal
    // tables would compare as different.
    Store::Statement q(
        db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(names.join(u','), Store::tableRef(db, table)),
        kContext);
    QStringList out;
    while (q.next()) {
        QStringList values;
        // A NULL turned into text would be an empty string. The mark keeps the two apart, so a
        // blank call sign shows as nothing between the bars and a missing location as "~".
        for (int i = 0; i < names.size(); ++i)
            values << (q.isNull(i) ? QStringLiteral("~") : q.value(i).toString());
        // The table name in front lets one list hold the rows of several tables and still be
        // filtered by table, as with "checkin:" in the export test.
        out << table + QLatin1Char(':') + values.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// Qt Test calls each private slot as a test, once for every row of its _data table. A run may
// therefore not count on rows left by the run before it, since the environment and the database
// are new each time.
class TestLoggingStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Lives as long as the test object, so one server serves all tests that need it. They check
    // ok() first and report why() when it is not usable.
    PgTestServer m_server;
    // Filled by openLog for the server engine only. Tests that read it must have opened a server
    // log in the same run, because after a file run it still has whatever was there before.
    Store::ServerSettings m_settings;

    // Opens the logging database on the engine as kLog, and the same data as
    // another copy would as kOther.
    void openLog(const QString& engine)
    {
        // Both names open the same path, which makes two separate users of one file. QFile::copy
        // does not overwrite an existing target, so this works just once per environment.
        if (engine == u"file") {
            const QString file = m_env->dataFolder() + QStringLiteral("net.db");
            QDir().mkpath(m_env->dataFolder());
            QVERIFY(QFile::copy(m_env->programFolder() + QStringLiteral("net.db1"), file));
            // A copy takes over the permissions of its source, and a write-protected template
            // would give a log that cannot be written.
            QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            Store::openShared(kLog, file);
            Store::openShared(kOther, file);
        } else {
            QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
            // A new database for each call keeps the tests apart although they share the server.
            // Both connections use the same settings and so meet in the same tables.
            m_settings = m_server.newDatabase(QStringLiteral("sk_store"));
            Store::openSharedServer(kLog, m_settings);
            Store::openSharedServer(kOther, m_settings);
        }
        // Both copies prepare, as two running programs would. On an empty server database the
        // first call creates the tables and the second must accept them as they are.
        LoggingSchema::prepare(Store::Connection::shared(kLog, kContext));
        LoggingSchema::prepare(Store::Connection::shared(kOther, kContext));
    }

    // A net.db as versions before the check-in's operator and id wrote it.
    void makeOlderFile(const QString& file)
    {
        QVERIFY(QFile::copy(m_env->programFolder() + QStringLiteral("net.db1"), file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // This connection belongs to the helper alone and ends with it, so the caller can open or
        // write-protect the file afterwards.
        const Store::Connection db(file, Store::Access::ReadWrite, kContext);
        // The index goes before the column it covers, since an engine such as SQLite refuses to
        // drop a column that an index still uses.
        db.exec(QStringLiteral("DROP INDEX checkin_uid; ALTER TABLE checkin DROP COLUMN uid; "
                               "ALTER TABLE checkin DROP COLUMN operator"),
                kContext);
    }

    // Shared by the _data slots of the tests that run on both engines. The column name must match
    // the QFETCH in each test, and the row names let one engine be picked when running by hand, as
    // in attendanceCounts:server.
    static void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("server") << QStringLiteral("server");
    }

private Q_SLOTS:
    // Called before every data row and not just once per test function, so the file run and the
    // server run of one test do not share a folder.
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        // Connections are closed before the environment is dropped because the file engine's
        // database lies in its folder. This also runs after tests that opened only one of the
        // names or closed one themselves, so closing must put up with a name that is not open.
        for (const QString& c : {kLog, kOther}) {
            Store::closeShared(c);
            Store::removeShared(c);
        }
        m_env.reset();
    }

    // Rows written, read back, changed and removed through the table object
    // come back as they were stored, seen by the other copy too, and the
    // table keeps its order after a post exactly as a re-read gives it.
    void rowsThroughTheTable_data() { engines(); }
    void rowsThroughTheTable()
    {
        QFETCH(QString, engine);
        openLog(engine);
        DataTable members(kLog, QStringLiteral("members"));
        members.setOrder(QStringLiteral("callsign"));
        members.open();
        // The call signs are given out of order and one is in lower case. The expected order puts
        // a1z last, after W3C, because capitals sort before small letters by character code. A
        // server sorting by language rules would put a1z first and fail here.
        const QStringList calls{QStringLiteral("W3C"), QStringLiteral("a1z"), QStringLiteral("W1A"),
                                QStringLiteral("KB2Q")};
        for (const QString& call : calls) {
            members.append();
            members.setValue(QStringLiteral("callsign"), call);
            members.setValue(QStringLiteral("Name"), QStringLiteral("N ") + call);
            members.setValue(QStringLiteral("current"), call == u"W1A");
            // The 678 milliseconds show whether an engine cuts a time to whole seconds when
            // storing it.
            members.setValue(QStringLiteral("mod"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)));
            members.post();
            QVERIFY(members.postedRowId() > 0);
        }
        // Taken before any re-read, this is the order the table worked out itself while posting.
        // It is compared with the expected list and then with the order after refresh.
        const QStringList posted = column(members, QStringLiteral("callsign"));
        QCOMPARE(posted, (QStringList{QStringLiteral("KB2Q"), QStringLiteral("W1A"), QStringLiteral("W3C"),
                                      QStringLiteral("a1z")}));
        members.refresh();
        QCOMPARE(column(members, QStringLiteral("callsign")), posted);

        QVERIFY(members.locate(QStringLiteral("callsign"), QStringLiteral("W1A")));
        QCOMPARE(members.asBool(QStringLiteral("current")), true);
        QCOMPARE(members.asDateTime(QStringLiteral("mod")), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)));
        members.edit();
        members.setValue(QStringLiteral("location"), QStringLiteral("Springfield"));
        members.post();

        // Opened only after the edit was posted, so it reads what the database holds and owes
        // nothing to the first table's memory.
        DataTable other(kOther, QStringLiteral("members"));
        other.open();
        QCOMPARE(other.recordCount(), 4);
        QVERIFY(other.locate(QStringLiteral("callsign"), QStringLiteral("W1A")));
        QCOMPARE(other.asString(QStringLiteral("location")), QStringLiteral("Springfield"));
        QCOMPARE(other.asString(QStringLiteral("Name")), QStringLiteral("N W1A"));
        QCOMPARE(other.asBool(QStringLiteral("current")), true);

        // The current row is still W1A, found by locate above and kept through the edit. The other
        // copy must no longer find it, and three of the four rows remain.
        members.deleteRecord();
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE callsign = ?"), {"W1A"}), 0);
        QCOMPARE(members.recordCount(), 3);
    }

    // A transaction rolled back leaves nothing behind, and one inside
    // another undoes only its own part.
    void transactionsRollBack_data() { engines(); }
    void transactionsRollBack()
    {
        QFETCH(QString, engine);
        openLog(engine);
        // This is the connection that exec looks up by the name kLog, so the inserts below fall
        // inside the transactions opened on it.
        const Store::Connection db = Store::Connection::shared(kLog, kContext);
        const QString insert = QStringLiteral("INSERT INTO nets (name, sced, purp) VALUES (?, 'Mon', 'Club')");
        {
            Store::Transaction outer(db, kContext);
            exec(kLog, insert, {"Kept"});
            {
                // Goes out of scope without a commit, which undoes "Undone" but leaves the outer
                // transaction open and "Kept" in it.
                Store::Transaction inner(db, kContext);
                exec(kLog, insert, {"Undone"});
                QVERIFY(db.inTransaction());
            } // rolled back
            outer.commit();
        }
        QVERIFY(!db.inTransaction());
        {
            // An outermost transaction without a commit: "Never" must vanish with the closing
            // brace.
            Store::Transaction tx(db, kContext);
            exec(kLog, insert, {"Never"});
        }
        // Read through the other connection, which sees committed rows only. Of the three inserts,
        // one is left.
        DataTable nets(kOther, QStringLiteral("nets"));
        nets.setOrder(QStringLiteral("name"));
        nets.open();
        QCOMPARE(column(nets, QStringLiteral("name")), QStringList{QStringLiteral("Kept")});
    }

    // One check-in per station and session, letter case aside, kept by the
    // database: the second insert stores nothing and says "duplicate"; the
    // same id sent again stores nothing either. Other sessions and other
    // names are not duplicates.
    void duplicateRuleAndIds_data() { engines(); }
    void duplicateRuleAndIds()
    {
        QFETCH(QString, engine);
        openLog(engine);
        DataTable checkins(kLog, QStringLiteral("checkin"));
        checkins.open();
        QVERIFY(checkins.fieldIndex(QStringLiteral("operator")) >= 0);
        QVERIFY(checkins.fieldIndex(QStringLiteral("uid")) >= 0);
        addCheckin(checkins, QStringLiteral("W1ABC"), QStringLiteral("John Smith"), QStringLiteral("S1"),
                   QStringLiteral("uid-1"));

        bool duplicate = false;
        try {
            // No id is passed, so this check-in gets a new one and the refusal can come only from
            // the station and session rule. Call sign and name differ from the stored row in
            // letter case alone.
            addCheckin(checkins, QStringLiteral("w1abc"), QStringLiteral("JOHN SMITH"), QStringLiteral("S1"));
        } catch (const DuplicateEntry& e) {
            duplicate = true;
            QCOMPARE(e.message(), QStringLiteral("Duplicate entry ignored"));
        }
        QVERIFY(duplicate);
        checkins.cancel();
        // Another copy meets the same rule.
        DataTable other(kOther, QStringLiteral("checkin"));
        other.open();
        QVERIFY_THROWS_EXCEPTION(DuplicateEntry, addCheckin(other, QStringLiteral("W1ABC"),
                                                            QStringLiteral("john smith"), QStringLiteral("S1")));
        other.cancel();
        // Not picked from the roster (the Add Checkin window): stored again.
        addCheckin(checkins, QStringLiteral("W1ABC"), QStringLiteral("John Smith"), QStringLiteral("S1"), {}, false);

        // These two each change one part of the rule, first the session and then the name, so both
        // are stored. With the first check-in and the one added without roster that makes the 4
        // rows counted at the end.
        addCheckin(checkins, QStringLiteral("W1ABC"), QStringLiteral("John Smith"), QStringLiteral("S2"));
        addCheckin(checkins, QStringLiteral("W1ABC"), QStringLiteral("Jane Smith"), QStringLiteral("S1"));
        // The same id again (a queued check-in sent twice, its first answer
        // lost) stores nothing and is known as the row stored before.
        const qint64 first = count(kOther, QStringLiteral("SELECT rowid FROM checkin WHERE uid = ?"), {"uid-1"});
        // Call sign and name differ from the stored row, so only the id can tie them together. The
        // call must not throw, and it must leave the table on the old row instead of adding K9Q.
        addCheckin(checkins, QStringLiteral("K9Q"), QStringLiteral("Other"), QStringLiteral("S1"),
                   QStringLiteral("uid-1"));
        QCOMPARE(checkins.currentRowId(), first);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM checkin")), 4);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM checkin WHERE uid = ?"), {"uid-1"}), 1);
    }

    // A row another copy deleted while it was being edited here is not
    // written anywhere: the post says so, and nothing is stored.
    void rowDeletedElsewhere_data() { engines(); }
    void rowDeletedElsewhere()
    {
        QFETCH(QString, engine);
        openLog(engine);
        exec(kLog, QStringLiteral("INSERT INTO members (callsign, name) VALUES ('W1A', 'Ann'), ('W2B', 'Bob')"));
        DataTable members(kLog, QStringLiteral("members"));
        members.setOrder(QStringLiteral("callsign"));
        members.open();
        QVERIFY(members.locate(QStringLiteral("callsign"), QStringLiteral("W1A")));
        // The edit has to begin before the other copy deletes the row. The deletion goes through a
        // different connection, so this table learns of it only when it posts.
        members.edit();
        exec(kOther, QStringLiteral("DELETE FROM members WHERE callsign = 'W1A'"));
        members.setValue(QStringLiteral("location"), QStringLiteral("Here"));
        const QString error = errorOf([&] { members.post(); });
        QVERIFY2(error.contains(QStringLiteral("deleted by another operator")), qPrintable(error));
        // The failed post leaves the table in edit, so what was typed is still there until cancel
        // gives it up.
        QCOMPARE(members.state(), DataTable::State::Edit);
        members.cancel();
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members")), 1);
        // Rules out that the new location landed on the remaining row W2B or on a row added in
        // place of the lost one.
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE location IS NOT NULL")), 0);
        members.refresh();
        QCOMPARE(column(members, QStringLiteral("callsign")), QStringList{QStringLiteral("W2B")});
    }

    // A session header moved to another date takes its check-ins along.
    void checkinsFollowTheSession_data() { engines(); }
    void checkinsFollowTheSession()
    {
        QFETCH(QString, engine);
        openLog(engine);
        exec(kLog, QStringLiteral("INSERT INTO sessions (session, date) VALUES ('S1', '12/16/2026')"));
        DataTable checkins(kLog, QStringLiteral("checkin"));
        checkins.open();
        addCheckin(checkins, QStringLiteral("W1A"), QStringLiteral("Ann"), QStringLiteral("S1"));
        // The statement names only sessions, and nothing here updates checkin, so the move of the
        // check-in is the database's own doing. The added check-in carries the old date,
        // 12/16/2026, which makes the count of 1 proof of a change.
        exec(kOther, QStringLiteral("UPDATE sessions SET date = '12/17/2026' WHERE session = 'S1'"));
        QCOMPARE(count(kLog, QStringLiteral("SELECT count(*) FROM checkin WHERE date = '12/17/2026'")), 1);
    }

    // Attendance counts the same log the same way on both engines: stations
    // once whatever their letter case, the latest name and member flag, the
    // sessions of one net picked by its name in any case, and the net names
    // listed once in order.
    void attendanceCounts_data() { engines(); }
    void attendanceCounts()
    {
        QFETCH(QString, engine);
        openLog(engine);
        const QString session = QStringLiteral("INSERT INTO sessions (session, date, netname) VALUES (?, ?, ?)");
        // S1 and S2 belong to the same net spelled in two ways, and S3 to another. "Ares" below
        // has no session at all, so it can reach the list of net names only from the nets table.
        exec(kLog, session, {"S1", "12/01/2026", "Weekly Net"});
        exec(kLog, session, {"S2", "12/08/2026", "weekly net"});
        exec(kLog, session, {"S3", "12/09/2026", "Swap Net"});
        exec(kLog, QStringLiteral("INSERT INTO nets (name, sced, purp) VALUES ('Ares', 'Mon', 'Club')"));
        const QString checkin = QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq, member) "
                                               "VALUES (?, ?, ?, ?, ?, ?)");
        // W1A and w1a are one station with two check-ins. The later one by seq, on 12/08, supplies
        // the name "Ann B" and the member flag, while the call sign is reported in capitals.
        exec(kLog, checkin, {"W1A", "Ann", "12/01/2026", "S1", "2026-12-01 19:00:00.000", 0});
        exec(kLog, checkin, {"w1a", "Ann B", "12/08/2026", "S2", "2026-12-08 19:00:00.000", 1});
        exec(kLog, checkin, {"K2B", "Bob", "12/09/2026", "S3", "2026-12-09 19:00:00.000", 0});

        // A fixed day keeps the result independent of the computer's clock.
        const QDate today(2026, 12, 16);
        // An empty net name picks the sessions of every net, hence 3 sessions and two stations.
        // K2B comes before W1A although it has fewer check-ins, so the rows are not ordered by how
        // often a station came.
        const Attendance::Result all = Attendance::Query(kLog, Attendance::Period::All, QString(), today);
        QCOMPARE(all.sessions, 3);
        QCOMPARE(all.rows.size(), 2);
        QCOMPARE(all.rows.at(0).callsign, QStringLiteral("K2B"));
        QCOMPARE(all.rows.at(1).callsign, QStringLiteral("W1A"));
        QCOMPARE(all.rows.at(1).checkins, 2);
        QCOMPARE(all.rows.at(1).sessions, 2);
        QCOMPARE(all.rows.at(1).name, QStringLiteral("Ann B"));
        QCOMPARE(all.rows.at(1).member, true);
        QCOMPARE(all.rows.at(1).first, QDate(2026, 12, 1));
        QCOMPARE(all.rows.at(1).last, QDate(2026, 12, 8));

        // Picks S1 and S2 in a third spelling. K2B checked in only at S3, so its row drops out and
        // W1A keeps both check-ins.
        const Attendance::Result weekly =
            Attendance::Query(kLog, Attendance::Period::All, QStringLiteral("WEEKLY NET"), today);
        QCOMPARE(weekly.sessions, 2);
        QCOMPARE(weekly.rows.size(), 1);
        QCOMPARE(weekly.rows.at(0).checkins, 2);

        QCOMPARE(Attendance::NetNames(kLog),
                 (QStringList{QStringLiteral("Ares"), QStringLiteral("Swap Net"), QStringLiteral("Weekly Net")}));
    }

    // A file written before check-ins had an operator and an id gains both
    // on open, keeps its rows, and opens again unchanged; a write-protected
    // one still opens, without them.
    void olderFileGainsColumns()
    {
        const QString file = m_env->root() + QStringLiteral("/old.db");
        makeOlderFile(file);
        // The file is opened without openLog because that would prepare it at once. The row has to
        // be stored while the two columns are still missing.
        Store::openShared(kLog, file);
        exec(kLog, QStringLiteral("INSERT INTO checkin (callsign, name, date, session, seq) "
                                  "VALUES ('W1A', 'Ann', '12/16/2026', 'S1', '2026-12-16 19:00:00.000')"));
        // Asks the database anew at each call through kLog, so the same function shows the columns
        // before and after the change and later those of the write-protected file.
        const auto names = [] {
            QStringList out;
            for (const auto& c :
                 Store::columns(Store::Connection::shared(kLog, kContext), QStringLiteral("checkin"), kContext))
                out << c.name;
            return out;
        };
        QVERIFY(!names().contains(QStringLiteral("uid")));
        // The first pass adds the columns and the second must find them there and do nothing,
        // since adding a column twice is an error.
        for (int run = 0; run < 2; ++run)
            LoggingSchema::prepare(Store::Connection::shared(kLog, kContext));
        QVERIFY(names().contains(QStringLiteral("operator")));
        QVERIFY(names().contains(QStringLiteral("uid")));
        // The old row is still there and its uid stays NULL: rows from before the change are not
        // given an id.
        QCOMPARE(count(kLog, QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1A' AND uid IS NULL")), 1);
        // Frees the name kLog, which is opened on a second file below.
        Store::closeShared(kLog);

        const QString locked = m_env->root() + QStringLiteral("/locked.db");
        // Taking the columns out writes to the file, so it is done before the protection goes on.
        makeOlderFile(locked);
        WriteProtect protect(locked);
        if (!protect.active())
            QSKIP("this user cannot write-protect a file");
        // Neither opening nor preparing may throw here. The missing uid afterwards shows that the
        // file was used as it was.
        Store::openShared(kLog, locked);
        LoggingSchema::prepare(Store::Connection::shared(kLog, kContext));
        QVERIFY(!names().contains(QStringLiteral("uid")));
    }

    // An empty database gets the tables and the schema version on first
    // use; the copy that comes second finds them and changes nothing.
    void emptyServerDatabaseGetsTables()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
        openLog(QStringLiteral("server"));
        // openLog has prepared this database twice, once for each copy, and yet there is one
        // version row. A second prepare that wrote its own row would make it 2.
        QCOMPARE(count(kLog, QStringLiteral("SELECT count(*) FROM skedlog_schema")), 1);
        QCOMPARE(count(kLog, QStringLiteral("SELECT max(version) FROM skedlog_schema")), LoggingSchema::Version);
        const QStringList tables = Store::tables(Store::Connection::shared(kLog, kContext), kContext);
        // Looks for each logging table by name instead of comparing the whole list, because the
        // database also holds skedlog_schema.
        for (const QString& t : LoggingSchema::tableNames())
            QVERIFY2(tables.contains(t), qPrintable(t));
        // The columns read back as the file's kinds.
        DataTable checkins(kLog, QStringLiteral("checkin"));
        checkins.open();
        QCOMPARE(checkins.field(QStringLiteral("member")).kind, FieldKind::Boolean);
        QCOMPARE(checkins.field(QStringLiteral("seq")).kind, FieldKind::DateTime);
        QCOMPARE(checkins.field(QStringLiteral("mod")).kind, FieldKind::Double);
        QCOMPARE(checkins.field(QStringLiteral("callsign")).size, 15);
        QVERIFY(checkins.field(QStringLiteral("callsign")).required);
    }

    // What stops a server from being used is said in plain words, with a
    // kind the window can offer this computer's file for, and nothing is
    // created on a database that holds another program's tables.
    void serverRefusals_data()
    {
        // Each row names the fault to put into good settings, the kind of problem expected and a
        // piece of the message. The kind travels as an int, so the enum needs no registration as a
        // Qt meta type.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("words");
        QTest::newRow("wrong password") << "password" << int(Store::ServerProblem::LoginRefused) << "refused the login";
        QTest::newRow("no password") << "nopassword" << int(Store::ServerProblem::PasswordNeeded) << "wants a password";
        QTest::newRow("unknown user") << "user" << int(Store::ServerProblem::LoginRefused) << "refused the login";
        QTest::newRow("nothing listening") << "port" << int(Store::ServerProblem::Unreachable) << "cannot be reached";
        QTest::newRow("no TLS to another computer")
            << "tls" << int(Store::ServerProblem::Tls) << "only to a server on this computer";
        QTest::newRow("another program's tables")
            << "foreign" << int(Store::ServerProblem::ForeignTables) << "holds another program's tables";
    }
    void serverRefusals()
    {
        QFETCH(QString, fault);
        QFETCH(int, problem);
        QFETCH(QString, words);
        QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
        Store::ServerSettings s = m_server.newDatabase(QStringLiteral("sk_refuse"));
        // Kept before the faults below change or clear it, for the search through the error
        // message and for the later login.
        const QString goodPassword = s.password;
        // Exactly one setting is spoiled per row, so the error can have one cause only. The wrong
        // password has the good one inside it, which means a message repeating either of them is
        // caught below. The host in the "tls" case is from a range reserved for documentation and
        // is not this computer.
        if (fault == u"password")
            s.password = QStringLiteral("not-") + s.password;
        else if (fault == u"nopassword")
            s.password.clear();
        else if (fault == u"user")
            s.user += QStringLiteral("x");
        else if (fault == u"port")
            s.port = 1;
        else if (fault == u"tls")
            s.host = QStringLiteral("192.0.2.1");
        else if (fault == u"foreign") {
            // Created by the administrator and then handed to the user of the settings, so the
            // foreign table belongs to the same user who tries to open the log.
            m_server.admin(QStringLiteral("CREATE TABLE invoices (id integer)"), s.database);
            m_server.admin(QStringLiteral("ALTER TABLE invoices OWNER TO %1").arg(s.user), s.database);
        }
        // The PostgreSQL client library looks for a password in the user's password file when none
        // is given. Pointing it to a file that does not exist keeps the "no password" row from
        // logging in with one found there.
        qputenv("PGPASSFILE", QFile::encodeName(m_env->root() + QStringLiteral("/no-pgpass")));
        try {
            // Both calls are in the try because a refusal may come while connecting or only when
            // the tables are looked at. Reaching the next step at all is a failure.
            Store::openSharedServer(kLog, s);
            LoggingSchema::prepare(Store::Connection::shared(kLog, kContext));
            QFAIL("the server was used");
        } catch (const Store::ServerError& e) {
            QVERIFY2(e.message().contains(words), qPrintable(e.message()));
            QCOMPARE(int(e.problem()), problem);
            QVERIFY2(!e.message().contains(goodPassword), "the password is in the message");
        }
        // Looks at the database again through a second connection. The list must be exactly the
        // one foreign table, so a logging table made before the refusal would show up here.
        if (fault == u"foreign") {
            Store::ServerSettings owner = s;
            owner.password = goodPassword;
            Store::openSharedServer(kOther, owner);
            QCOMPARE(Store::tables(Store::Connection::shared(kOther, kContext), kContext),
                     QStringList{QStringLiteral("invoices")});
        }
    }

    // Every change of a logging row is announced to the other copies as
    // table:operation:key.
    void changesAreAnnounced()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
        openLog(QStringLiteral("server"));
        // Heard as another copy hears them: through a change feed of its own.
        ServerAddress address;
        address.host = m_settings.host;
        address.port = m_settings.port;
        address.database = m_settings.database;
        address.user = m_settings.user;
        address.password = m_settings.password;
        address.sslMode = QStringLiteral("disable");
        ChangeFeed feed(address);
        // The spies are attached before start, so no signal from the feed can be missed.
        QSignalSpy up(&feed, &ChangeFeed::connected);
        QSignalSpy spy(&feed, &ChangeFeed::changed);
        feed.start();
        // PostgreSQL delivers a notification only to sessions that are listening when it is sent.
        // A row stored before the feed is up would never be announced to it.
        QVERIFY(up.wait(10000));
        DataTable checkins(kLog, QStringLiteral("checkin"));
        checkins.open();
        addCheckin(checkins, QStringLiteral("W1A"), QStringLiteral("Ann"), QStringLiteral("S1"));
        // Read while the row is still current, because it is deleted below and its key is needed
        // to build the expected texts.
        const qint64 key = checkins.currentRowId();
        checkins.edit();
        checkins.setValue(QStringLiteral("traffic"), true);
        checkins.post();
        checkins.deleteRecord();
        QStringList payloads;
        // The macro evaluates the block again and again until it is true or ten seconds have
        // passed. Each pass moves the signals caught so far from the spy into payloads, so the
        // list grows over the passes and nothing is counted twice.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The second argument is the operation as an enum value. Its key name in capitals
                // gives texts such as "checkin:INSERT:1".
                for (; !spy.isEmpty(); spy.removeFirst())
                    payloads << QStringLiteral("%1:%2:%3")
                                    .arg(spy.first().at(0).toString(),
                                         QString::fromLatin1(QMetaEnum::fromType<ChangeFeed::Operation>().valueToKey(
                                                                 spy.first().at(1).value<int>()))
                                             .toUpper(),
                                         spy.first().at(2).toString());
                return payloads.size() >= 3;
            }(),
            10000);
        const QString k = QString::number(key);
        // The whole list is compared, so the order counts and a surplus announcement among those
        // collected fails the test as well.
        QCOMPARE(payloads, (QStringList{QStringLiteral("checkin:INSERT:") + k, QStringLiteral("checkin:UPDATE:") + k,
                                        QStringLiteral("checkin:DELETE:") + k}));
    }

    // This computer's log goes to the server and back by the merge rules:
    // rows are added once, a second copy adds nothing, and a copy that fails
    // half-way leaves the receiving side as it was.
    void logMovesBothWays()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.why()));
        openLog(QStringLiteral("server"));
        const QString file = m_env->root() + QStringLiteral("/mine.db");
        QVERIFY(QFile::copy(m_env->programFolder() + QStringLiteral("net.db1"), file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            // The block closes this connection before MoveLog works on the same file.
            const Store::Connection mine(file, Store::Access::ReadWrite, kContext);
            mine.exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W1A', 'Ann'), ('W2B', 'Bob');"
                                     "INSERT INTO sessions (session, date, netname, mod) "
                                     "VALUES ('S1', '12/16/2026', 'Club', 1.5);"
                                     "INSERT INTO checkin (callsign, name, date, session, seq, mod) VALUES "
                                     "('W1A', 'Ann', '12/16/2026', 'S1', '2026-12-16 19:00:00.000', 1.5)"),
                      kContext);
        }
        using DbMerge::Direction;
        // The result has one set of counts for each table, indexed by the step that copied it.
        DbMerge::Counts counts = DbMerge::MoveLog(Direction::FileToServer, file, kLog);
        QCOMPARE(counts[size_t(DbMerge::Step::Members)].added, 2);
        QCOMPARE(counts[size_t(DbMerge::Step::Checkins)].added, 1);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE name = 'Ann'")), 1);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM checkin WHERE session = 'S1'")), 1);
        // The same file again, unchanged: both members are recognised as already there, so none is
        // added and the server still has 2.
        counts = DbMerge::MoveLog(Direction::FileToServer, file, kLog);
        QCOMPARE(counts[size_t(DbMerge::Step::Members)].added, 0);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members")), 2);

        // A row only the server has, so the way back to the file has exactly one net to add.
        exec(kOther, QStringLiteral("INSERT INTO nets (name, sced, purp) VALUES ('Late', 'Tue', 'Club')"));
        counts = DbMerge::MoveLog(Direction::ServerToFile, file, kLog);
        QCOMPARE(counts[size_t(DbMerge::Step::Nets)].added, 1);
        {
            const Store::Connection mine(file, Store::Access::ReadOnly, kContext);
            Store::Statement q(mine, QStringLiteral("SELECT count(*) FROM nets WHERE name = 'Late'"), kContext);
            QVERIFY(q.next());
            QCOMPARE(q.int64(0), 1);
        }

        // A row the server refuses (a net without its schedule) stops the
        // copy; what the server had stays, nothing of the copy remains.
        {
            // W3C is a good row that could be copied, and the net with an empty schedule is the
            // one refused. The member count staying at 2 afterwards shows that good rows of a
            // failed copy are taken back too.
            const Store::Connection mine(file, Store::Access::ReadWrite, kContext);
            mine.exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('W3C', 'Cy');"
                                     "INSERT INTO nets (name, Sced, purp) VALUES ('Broken', '', 'x')"),
                      kContext);
        }
        const QString error = errorOf([&] { DbMerge::MoveLog(Direction::FileToServer, file, kLog); });
        QVERIFY2(error.endsWith(QStringLiteral("Nothing was copied.")), qPrintable(error));
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members")), 2);
        // A transaction left open on the program's own connection would swallow whatever the
        // program stored next and keep it from the other copies.
        QVERIFY(!Store::Connection::shared(kLog, kContext).inTransaction());

        // Export Database from the server writes the usual archive.
        const QString out = m_env->root() + QStringLiteral("/export/");
        QVERIFY(QDir().mkpath(out));
        ExportFile::Write(kLog, out);
        // Takes the folder that was written to and gives the path of the unpacked database, where
        // an empty path means there was nothing to use.
        const QString unpacked = ExportFile::PrepareImport(out);
        QVERIFY(!unpacked.isEmpty());
        const Store::Connection exported(unpacked, Store::Access::ReadOnly, kContext);
        Store::Statement q(exported,
                           QStringLiteral("SELECT (SELECT count(*) FROM members), (SELECT count(*) FROM nets), "
                                          "(SELECT count(*) FROM checkin WHERE callsign = 'W1A')"),
                           kContext);
        // The archive must match the server and not the local file: two members without W3C, and
        // the net "Late" without "Broken".
        QVERIFY(q.next());
        QCOMPARE(q.int64(0), 2);
        QCOMPARE(q.int64(1), 1);
        QCOMPARE(q.int64(2), 1);
    }

    // Export Database writes the log as it is, on either engine: every
    // column the file has (who logged each check-in and its id too), every
    // row (two alike, one that an older program let through with a blank
    // call sign), under the same row ids.
    void exportKeepsEveryRowAndColumn_data() { engines(); }
    void exportKeepsEveryRowAndColumn()
    {
        QFETCH(QString, engine);
        openLog(engine);
        if (engine == u"server")
            // A log kept before the server refused a blank call sign.
            exec(kLog, QStringLiteral("DO $$ DECLARE c record; BEGIN FOR c IN SELECT conname FROM pg_constraint "
                                      "WHERE conrelid = 'checkin'::regclass AND contype = 'c' LOOP EXECUTE "
                                      "format('ALTER TABLE checkin DROP CONSTRAINT %I', c.conname); END LOOP; END $$"));
        const QString member = QStringLiteral("INSERT INTO members (callsign, name, location, current, phone, handle, "
                                              "mod, arrl) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // The two rows share call sign and name and differ in the other columns. The empty
        // variants are stored as NULL, so the export has to carry missing values as well as filled
        // ones.
        exec(kLog, member, {"W1A", "Ann", "Mesa", 1, "555-0100", "Annie", "2026-01-02 03:04:05.000", 0});
        exec(kLog, member, {"W1A", "Ann", "Reno", 0, QVariant(), QVariant(), QVariant(), 1});
        exec(kLog, QStringLiteral("INSERT INTO nets (name, sced, purp, script, controller) VALUES ('Club', 'Mon', "
                                  "'news', 'Good evening', 'Al')"));
        exec(kLog, QStringLiteral("INSERT INTO sessions (session, date, stime, etime, control, netname, mod) VALUES "
                                  "('S1', '12/16/2026', '19:00', '20:00', 'Al', 'Club', 46007.5)"));
        const QString checkin = QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, "
                                               "chkonly, traffic, seq, mod, operator, uid) VALUES "
                                               "(?, ?, ?, '12/16/2026', ?, 'S1', ?, ?, ?, ?, ?, ?)");
        // Written as plain SQL, past the rule that addCheckin applies, so W1A is in S1 twice. The
        // mod values 46007.25 and 46007.5 have exact binary forms and come back as the same text
        // from both engines.
        exec(kLog, checkin, {"W1A", "Ann", "Mesa", 1, 0, 1, "2026-12-16 19:01:00.000", 46007.25, "Lee", "uid-1"});
        exec(kLog, checkin, {"W1A", "Ann", "Mesa", 1, 1, 0, "2026-12-16 19:02:00.000", QVariant(), "Kim", "uid-2"});
        exec(kLog, checkin,
             {"", "", QVariant(), 0, 0, 0, "2026-12-16 19:03:00.000", QVariant(), QVariant(), QVariant()});

        const QString out = m_env->root() + QStringLiteral("/export/");
        QVERIFY(QDir().mkpath(out));
        ExportFile::Write(kLog, out);
        const QString unpacked = ExportFile::PrepareImport(out);
        QVERIFY(!unpacked.isEmpty());
        const Store::Connection exported(unpacked, Store::Access::ReadOnly, kContext);
        const Store::Connection source = Store::Connection::shared(kLog, kContext);
        QStringList copied, held;
        // The column names are taken from the exported file and used for both dumps. dumpTable
        // lowers them when it reads from a server, so the same list fits either source.
        for (const QString& table : LoggingSchema::tableNames()) {
            QStringList names;
            for (const Store::ColumnInfo& c : Store::columns(exported, table, kContext))
                names << c.name;
            copied << dumpTable(exported, table, names);
            held << dumpTable(source, table, names);
        }
        QCOMPARE(copied, held);
        // Two empty dumps would also be equal, so the number of rows is checked separately. The
        // search for "|Lee|uid-1" makes sure that operator and id are among the columns compared.
        QCOMPARE(copied.filter(QStringLiteral("checkin:")).size(), 3);
        QVERIFY2(copied.filter(QStringLiteral("|Lee|uid-1")).size() == 1, qPrintable(copied.join(u'\n')));
        QCOMPARE(copied.filter(QStringLiteral("members:")).size(), 2);
    }

    // Import Database merges into the log in use, on either engine, in one
    // transaction with its progress told; a merge stopped half-way leaves
    // the log as it was. On a server it runs apart from the program's own
    // connection: what the program stores there meanwhile stays stored.
    void importMergesIntoTheLog_data() { engines(); }
    void importMergesIntoTheLog()
    {
        QFETCH(QString, engine);
        openLog(engine);
        const bool server = engine == u"server";
        const QString import = m_env->root() + QStringLiteral("/SLexport.db");
        QVERIFY(QFile::copy(m_env->programFolder() + QStringLiteral("net.db1"), import));
        QFile(import).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        {
            // The imported file spells W1A and its name in small letters, while the log has them
            // in capitals with a location. K7NEW exists only in the import, so a merge has one
            // member to match and one to add.
            const Store::Connection other(import, Store::Access::ReadWrite, kContext);
            other.exec(QStringLiteral("INSERT INTO members (callsign, Name) VALUES ('w1a', 'ann'), ('K7NEW', 'Kay');"
                                      "INSERT INTO nets (name, Sced, purp) VALUES ('Club', 'Mon', 'news');"
                                      "INSERT INTO sessions (session, date, netname, mod) "
                                      "VALUES ('S1', '12/16/2026', 'Club', 1.5);"
                                      "INSERT INTO checkin (callsign, name, date, session, seq) VALUES "
                                      "('w1a', 'Ann', '12/16/2026', 'S1', '2026-12-16 19:00:00.000')"),
                       kContext);
        }
        exec(kLog, QStringLiteral("INSERT INTO members (callsign, name, location) VALUES ('W1A', 'Ann', 'Mesa')"));
        // Wraps the two merge calls so that the tests below are the same for both engines. The
        // server merge is given settings and makes its own connection, and the file merge gets the
        // path of the open log.
        const auto merge = [&](const DbMerge::Progress& progress) {
            if (server)
                return DbMerge::MergeIntoServer(import, m_settings, progress);
            return DbMerge::MergeDatabase(import, Store::Connection::shared(kLog, kContext).fileName(), progress);
        };

        // Stopped in the last table, after the program stored a row of its own.
        const QString error = errorOf([&] {
            // The callback runs inside the merge. When the nets begin, the members have already
            // been gone through, and on a server the program's own connection then stores W9LIVE.
            // The throw at the check-ins comes after three tables have been handled, so there is
            // work to undo.
            merge([&](DbMerge::Step step, qint64 read) {
                if (server && step == DbMerge::Step::Nets && read == 0)
                    exec(kLog, QStringLiteral("INSERT INTO members (callsign, name) VALUES ('W9LIVE', 'Live')"));
                if (step == DbMerge::Step::Checkins)
                    throw DataError(QStringLiteral("stopped"));
            });
        });
        // The callback's own message is kept, and the statement that nothing was imported is added
        // to it.
        QCOMPARE(error, QStringLiteral("stopped. Nothing was imported."));
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'K7NEW'")), 0);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM nets")), 0);
        // W9LIVE was committed on another connection, so undoing the merge must not touch it. On
        // the file engine the row was never inserted, hence 0.
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'W9LIVE'")),
                 server ? 1 : 0);

        // A second merge of the same file, this time to the end. A count of 0 marks the start of a
        // table, so the list shows each table begun once, with the sessions ahead of their
        // check-ins.
        QList<DbMerge::Step> begun;
        const DbMerge::Counts counts = merge([&](DbMerge::Step step, qint64 read) {
            if (read == 0)
                begun << step;
        });
        QCOMPARE(begun, (QList<DbMerge::Step>{DbMerge::Step::Members, DbMerge::Step::Nets, DbMerge::Step::Sessions,
                                              DbMerge::Step::Checkins}));
        // w1a is matched with the log's W1A and counted as updated, and K7NEW is counted as added.
        QCOMPARE(counts[size_t(DbMerge::Step::Members)].updated, 1);
        QCOMPARE(counts[size_t(DbMerge::Step::Members)].added, 1);
        QCOMPARE(counts[size_t(DbMerge::Step::Checkins)].added, 1);
        // One row for W1A means the spelling in small letters did not become a second member. The
        // check-in that the import holds as w1a is likewise found under W1A.
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM members WHERE callsign = 'W1A'")), 1);
        QCOMPARE(count(kOther, QStringLiteral("SELECT count(*) FROM checkin WHERE callsign = 'W1A'")), 1);
        QVERIFY(!Store::Connection::shared(kLog, kContext).inTransaction());
    }
};

// Starts the tests with a core application: signals and timers work but no display is needed. The
// moc include after it is required because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestLoggingStore)
#include "tst_loggingstore.moc"
