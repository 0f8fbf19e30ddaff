/*
 * Runs the check-in queue against a small SQLite file that plays the club server. Check-ins are
 * built from short text specs, put in a queue file and handed by deliver() to a send function,
 * whose answer decides whether each one leaves the queue, is listed as a duplicate, is kept as
 * refused or goes on waiting. The tests then compare what is left in the queue with the rows on
 * the server. Reopening the queue file stands for a restart of the program, and renaming the
 * server file for a lost connection.
 */
#include "live/checkinqueue.h"
#include "store/store.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Check-ins kept on this computer while the club server is away: kept in the
// order typed, on disk before they count as taken, delivered once each, and a
// refusal told and never sent again.

namespace {

const QString kWhy = QStringLiteral("test server");

// The stand-in for the club server: an SQLite file with the server's rules
// (a uid is stored once, the same call sign and name once per session, and a
// session that is gone refuses check-ins). Taking the file away makes it
// unreachable.
class Server
{
public:
    // Starts with an empty server each time: opening the file for writing creates it or cuts it to
    // nothing, and SQLite accepts a file of zero length as a new database. The file has to be made
    // here because send() counts on a missing file failing to open.
    explicit Server(QString file) : m_file(std::move(file))
    {
        QFile(m_file).open(QIODevice::WriteOnly);
        Store::Connection db(m_file, Store::Access::ReadWrite, kWhy);
        db.exec(
            QStringLiteral("CREATE TABLE checkin (uid TEXT UNIQUE, session TEXT NOT NULL CHECK (session <> 'gone'), "
                           "callsign TEXT, name TEXT, operator TEXT)"),
            kWhy);
    }

    void goAway() { QFile::rename(m_file, m_file + QStringLiteral(".away")); }
    void comeBack() { QFile::rename(m_file + QStringLiteral(".away"), m_file); }

    // Answers as the server would, in a fixed order: reachable, uid already known, same station
    // already in the session, then the insert. It opens a new connection on each call, so goAway()
    // and comeBack() take effect at the next check-in.
    CheckinQueue::Answer send(const QueuedCheckin& c) const
    {
        using O = CheckinQueue::Outcome;
        std::unique_ptr<Store::Connection> db;
        try {
            // After goAway() there is no file under this name, and the error from opening it
            // becomes the Unreachable answer with its message as the cause.
            db = std::make_unique<Store::Connection>(m_file, Store::Access::ReadWrite, kWhy);
        } catch (const DataError& e) {
            return {O::Unreachable, e.message()};
        }
        // Taking the write lock before the lookups keeps them and the insert together, so no other
        // writer can add the same row in between. The early returns below leave without a commit,
        // having written nothing.
        Store::Transaction t(*db, kWhy, Store::Transaction::Lock::Immediate);
        // The uid has to be looked up before the call sign and name. A check-in sent a second time
        // would otherwise match its own row and be answered as a duplicate instead of as stored.
        Store::Statement known(*db, QStringLiteral("SELECT 1 FROM checkin WHERE uid = ?"), kWhy);
        known.bind(1, c.uid);
        if (known.next())
            return {O::Stored, {}};
        // Upper-casing both sides makes "Mary Jones" match "MARY JONES". The same station may
        // still check in to another session, and a check-in without this flag skips the test.
        if (c.oneInSession) {
            Store::Statement dup(*db,
                                 QStringLiteral("SELECT 1 FROM checkin WHERE session = ? AND upper(callsign) = "
                                                "upper(?) AND upper(name) = upper(?)"),
                                 kWhy);
            dup.bind(1, c.session);
            dup.bind(2, c.callsign);
            dup.bind(3, c.name);
            if (dup.next())
                return {O::Duplicate, {}};
        }
        // The statement names no columns, so the values must follow the order of the CREATE TABLE
        // above.
        Store::Statement ins(*db, QStringLiteral("INSERT INTO checkin VALUES (?,?,?,?,?)"), kWhy);
        ins.bind(1, c.uid);
        ins.bind(2, c.session);
        ins.bind(3, c.callsign);
        ins.bind(4, c.name);
        ins.bind(5, c.operatorName);
        QString cause;
        // A session named 'gone' breaks the CHECK rule of the table; the database's own message is
        // passed on as the cause.
        if (!ins.tryExec(cause))
            return {O::Refused, cause};
        t.commit();
        return {O::Stored, {}};
    }

    // "CALL=Name" of every stored row, in the order stored.
    QStringList rows() const
    {
        Store::Connection db(m_file, Store::Access::ReadOnly, kWhy);
        // The rowid grows with each insert, so this order shows whether the queue delivered in the
        // order typed. Columns are read from 0, while bound parameters count from 1.
        Store::Statement st(db, QStringLiteral("SELECT callsign || '=' || name FROM checkin ORDER BY rowid"), kWhy);
        QStringList out;
        while (st.next())
            out << st.text(0);
        return out;
    }

private:
    QString m_file;
};

// "CALL=Name", or "CALL=Name@session" for another session than S1.
QueuedCheckin checkin(const QString& spec)
{
    // "K9XYZ=Mary Jones@gone" gives session gone, call sign K9XYZ and name Mary Jones; without an
    // @ the session is S1. The uid stays empty, which leaves it to enqueue() to give one.
    QueuedCheckin c;
    const QString who = spec.section(QLatin1Char('@'), 0, 0);
    c.session = spec.contains(QLatin1Char('@')) ? spec.section(QLatin1Char('@'), 1) : QStringLiteral("S1");
    c.date = QStringLiteral("03/05/2024");
    c.callsign = who.section(QLatin1Char('='), 0, 0);
    c.name = who.section(QLatin1Char('='), 1);
    c.oneInSession = true;
    // The time is 14:07:09.045. The odd milliseconds make a loss of precision show when the field
    // is compared after reopening.
    c.seq = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    c.operatorName = QStringLiteral("Ann");
    return c;
}

// Turns check-ins back into the spec form without the session, so that lists can be compared as
// plain text and a failure is readable.
QStringList calls(const QList<QueuedCheckin>& list)
{
    QStringList out;
    for (const QueuedCheckin& c : list)
        out << c.callsign + QLatin1Char('=') + c.name;
    return out;
}

} // namespace

class TestCheckinQueue : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Valid only between init() and cleanup(), while the directory exists.
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so every run starts without a queue
    // or server file from the one before.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    // Every field comes back as written, in the order typed, from a file
    // reopened after the program was gone without closing it.
    void keepsOrderAndFieldsAcrossAKill()
    {
        QueuedCheckin first = checkin(QStringLiteral("W1ABC=John Smith"));
        first.location = QString::fromUtf8("Sainte-Anne-des-Plaines, Québec");
        first.member = true;
        first.traffic = true;
        // The helper sets this flag to true; turning it off here makes sure that both values are
        // stored and read back.
        first.oneInSession = false;
        first.operatorName = QString::fromUtf8("Jörg");
        QueuedCheckin second = checkin(QStringLiteral("K9XYZ=Mary Jones@S2"));
        second.chkonly = true;
        // With 999 milliseconds, rounding up would move the time into the next second.
        second.seq = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 999));
        QueuedCheckin third = checkin(QStringLiteral("AA1A=Bob"));
        third.uid = QStringLiteral("given-uid");

        // Never closed, as when the program is killed.
        auto* killed = new CheckinQueue(path(QStringLiteral("q.db")));
        // enqueue() returns the uid under which the check-in is kept. It is noted here so that the
        // fields read back can be compared with it.
        first.uid = killed->enqueue(first);
        second.uid = killed->enqueue(second);
        // A uid that the caller already set is kept, not replaced.
        QCOMPARE(killed->enqueue(third), QStringLiteral("given-uid"));
        QVERIFY(!first.uid.isEmpty());
        QVERIFY(first.uid != second.uid);

        // The first queue object still has the file open, so everything read here must have
        // reached the file by the time enqueue() returned.
        const CheckinQueue reopened(path(QStringLiteral("q.db")));
        const QList<QueuedCheckin> back = reopened.pending();
        QCOMPARE(reopened.count(), 3);
        QCOMPARE(calls(back), (QStringList{QStringLiteral("W1ABC=John Smith"), QStringLiteral("K9XYZ=Mary Jones"),
                                           QStringLiteral("AA1A=Bob")}));
        const QList<QueuedCheckin> written{first, second, third};
        // Call sign and name were compared through calls() above, so the loop covers the other
        // fields.
        for (int i = 0; i < 3; ++i) {
            const QueuedCheckin& a = back[i];
            const QueuedCheckin& b = written[i];
            QCOMPARE(a.uid, b.uid);
            QCOMPARE(a.session, b.session);
            QCOMPARE(a.date, b.date);
            QCOMPARE(a.location, b.location);
            QCOMPARE(a.member, b.member);
            QCOMPARE(a.chkonly, b.chkonly);
            QCOMPARE(a.traffic, b.traffic);
            QCOMPARE(a.oneInSession, b.oneInSession);
            QCOMPARE(a.seq, b.seq);
            QCOMPARE(a.operatorName, b.operatorName);
        }
        QVERIFY(reopened.contains(second.uid));
        Q_UNUSED(killed); // left open on purpose
    }

    // What the server answers decides what leaves the queue; the second
    // delivery (with the server there) finishes the job and never sends a
    // refused check-in again.
    void deliver_data()
    {
        QTest::addColumn<QStringList>("elsewhere"); // stored by another copy first
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("serverAway");
        // The columns from here to "left" and "onServer" describe the state after the first
        // delivery; "finallyOnServer" is the state after the second. Outcomes travel as int so
        // that QCOMPARE can handle them without further registration.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QStringList>("duplicates");
        QTest::addColumn<int>("stoppedBy");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("onServer");
        QTest::addColumn<QStringList>("finallyOnServer");

        const QString a = QStringLiteral("W1ABC=John Smith");
        const QString b = QStringLiteral("K9XYZ=Mary Jones");
        const QString c = QStringLiteral("AA1A=Bob");
        const int stored = int(CheckinQueue::Outcome::Stored);
        const int refused = int(CheckinQueue::Outcome::Refused);
        const int away = int(CheckinQueue::Outcome::Unreachable);

        QTest::newRow("all stored, in order")
            << QStringList{} << QStringList{a, b, c} << false << 3 << QStringList{} << stored << QStringList{}
            << QStringList{a, b, c} << QStringList{a, b, c};
        // The server already has K9XYZ in capitals, so b is a duplicate: it leaves the queue
        // without being stored, two others are stored, and the server keeps the spelling that came
        // first.
        QTest::newRow("entered on another copy meanwhile")
            << QStringList{QStringLiteral("K9XYZ=MARY JONES")} << QStringList{a, b, c} << false << 2 << QStringList{b}
            << stored << QStringList{} << QStringList{QStringLiteral("K9XYZ=MARY JONES"), a, c}
            << QStringList{QStringLiteral("K9XYZ=MARY JONES"), a, c};
        // Both entries get their own uid from enqueue(), so the second is recognised by call sign
        // and name, not by uid.
        QTest::newRow("picked twice while away") << QStringList{} << QStringList{a, a} << false << 1 << QStringList{a}
                                                 << stored << QStringList{} << QStringList{a} << QStringList{a};
        // a is stored, b is refused for its session, and c is not sent at all. Only c is left
        // pending, and the second delivery brings it to the server after a.
        QTest::newRow("refused stops, the rest waits")
            << QStringList{} << QStringList{a, b + QStringLiteral("@gone"), c} << false << 1 << QStringList{} << refused
            << QStringList{c} << QStringList{a} << QStringList{a, c};
        // An unreachable server takes nothing out of the queue; both check-ins go through once it
        // is back.
        QTest::newRow("server away again") << QStringList{} << QStringList{a, b} << true << 0 << QStringList{} << away
                                           << QStringList{a, b} << QStringList{} << QStringList{a, b};
    }
    void deliver()
    {
        QFETCH(QStringList, elsewhere);
        QFETCH(QStringList, typed);
        QFETCH(bool, serverAway);
        QFETCH(int, stored);
        QFETCH(QStringList, duplicates);
        QFETCH(int, stoppedBy);
        QFETCH(QStringList, left);
        QFETCH(QStringList, onServer);
        QFETCH(QStringList, finallyOnServer);

        Server server(path(QStringLiteral("server.db")));
        for (const QString& e : elsewhere) {
            // This one goes to the server directly, not through a queue, so it needs a uid made by
            // hand.
            QueuedCheckin other = checkin(e);
            other.uid = CheckinQueue::newUid();
            QCOMPARE(int(server.send(other).outcome), int(CheckinQueue::Outcome::Stored));
        }
        CheckinQueue queue(path(QStringLiteral("q.db")));
        for (const QString& t : typed)
            queue.enqueue(checkin(t));
        if (serverAway)
            server.goAway();

        auto send = [&server](const QueuedCheckin& c) { return server.send(c); };
        const CheckinQueue::Delivery d = queue.deliver({}, send);
        QCOMPARE(d.stored, stored);
        QCOMPARE(calls(d.duplicates), duplicates);
        QCOMPARE(int(d.stoppedBy), stoppedBy);
        // Stored as the stopping outcome means that nothing stopped the delivery. Duplicates do
        // not stop it either, and a cause is given just when it did not finish.
        QCOMPARE(d.finished(), stoppedBy == int(CheckinQueue::Outcome::Stored));
        QCOMPARE(d.cause.isEmpty(), d.finished());
        QCOMPARE(calls(queue.pending()), left);
        // rows() opens the server file by its usual name, so the file has to be back before the
        // rows can be read.
        if (serverAway)
            server.comeBack();
        QCOMPARE(server.rows(), onServer);
        if (stoppedBy == int(CheckinQueue::Outcome::Refused)) {
            QCOMPARE(calls({d.refused}), QStringList{QStringLiteral("K9XYZ=Mary Jones")});
            // The refused check-in has left the pending list but is kept in a list of its own with
            // the server's reason, so it can still be shown.
            QCOMPARE(queue.refusals().size(), 1);
            QCOMPARE(queue.refusals().first().cause, d.cause);
            QVERIFY2(d.cause.contains(QStringLiteral("CHECK constraint")), qPrintable(d.cause));
        } else {
            QVERIFY(queue.refusals().isEmpty());
        }

        // The server is reachable by now. If the refused check-in were sent again, its session
        // would be refused once more and this delivery would not finish.
        const CheckinQueue::Delivery again = queue.deliver({}, send);
        QVERIFY(again.finished());
        QCOMPARE(queue.count(), 0);
        QCOMPARE(server.rows(), finallyOnServer);
        QCOMPARE(queue.refusals().size(), stoppedBy == int(CheckinQueue::Outcome::Refused) ? 1 : 0);
    }

    // The program dies after the server stored a check-in but before the
    // queue let go of it: the next start sends it again and the server still
    // holds it once.
    void crashAfterTheServerStoredItDeliversOnce()
    {
        Server server(path(QStringLiteral("server.db")));
        {
            CheckinQueue queue(path(QStringLiteral("q.db")));
            queue.enqueue(checkin(QStringLiteral("W1ABC=John Smith")));
            queue.enqueue(checkin(QStringLiteral("K9XYZ=Mary Jones")));
            const QString err = errorOf([&] {
                // The check-in reaches the server, but the exception keeps the answer from the
                // queue. deliver() has to let it through, which ends the run at the first
                // check-in.
                queue.deliver({}, [&server](const QueuedCheckin& c) -> CheckinQueue::Answer {
                    server.send(c);
                    throw DataError(QStringLiteral("killed"));
                });
            });
            QCOMPARE(err, QStringLiteral("killed"));
            // Both are still pending, although the server already holds the first: a check-in may
            // leave the queue only after its answer has arrived.
            QCOMPARE(queue.count(), 2);
        }
        CheckinQueue restarted(path(QStringLiteral("q.db")));
        const CheckinQueue::Delivery d =
            restarted.deliver({}, [&server](const QueuedCheckin& c) { return server.send(c); });
        QVERIFY(d.finished());
        // The first check-in is answered as stored because its uid is known, so it counts here
        // without adding a second row. This works only if the uid survives the restart.
        QCOMPARE(d.stored, 2);
        QCOMPARE(server.rows(), (QStringList{QStringLiteral("W1ABC=John Smith"), QStringLiteral("K9XYZ=Mary Jones")}));
    }

    // A file that is not a queue is refused by name and reason, untouched.
    void refusesAFileThatIsNotAQueue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << QByteArray(4096, 'x') << QStringLiteral("not an SQLite database");
        // Empty bytes mark the row whose file is made by the test itself: a sound SQLite database
        // whose table, checkin, does not belong to a queue.
        QTest::newRow("another database")
            << QByteArray() << QStringLiteral("which is not one of known, pending, refused");
    }
    void refusesAFileThatIsNotAQueue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("q.db"));
        if (bytes.isEmpty()) {
            Server other(file); // an SQLite file with a table of its own
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Takes the content of the new database as the expected bytes, so that both rows end
            // in the same comparison.
            bytes = f.readAll();
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // The check happens while the queue is being opened, so constructing it is enough to get
        // the error. The message must name the file as well as the reason.
        const QString err = errorOf([&] { CheckinQueue q(file); });
        QVERIFY2(err.contains(file) && err.contains(reason), qPrintable(err));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing every byte shows that the refusal came before anything was written, such as
        // tables added to someone else's database.
        QCOMPARE(f.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(TestCheckinQueue)
#include "tst_checkinqueue.moc"
