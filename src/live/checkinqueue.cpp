/*
 * Holds check-ins in an SQLite file with three tables: pending, refused and known. The constructor
 * gets its connection from open(), which creates or upgrades the tables, and the non-static
 * methods all work through that one connection. A check-in enters pending through bindCheckin;
 * deliver() reads the head row back through readCheckin, hands it to the sender and, by the
 * answer, deletes the row, moves it to refused or leaves it. Both helpers depend on the column
 * order of kColumns. setAside() needs only a path, so it can be used on a file the constructor
 * threw on.
 */
#include "live/checkinqueue.h"

#include "data/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The order here is a contract: bindCheckin, readCheckin and kColumnCount follow it by position,
// so a new column means changing all of them, the CREATE statements and the list of added columns
// in open(). The columns a table has besides these (pos, cause, refusedat) are named where they
// are used.
const QString kColumns = QStringLiteral("uid, session, date, callsign, name, location, member, chkonly, traffic, "
                                        "fromroster, seq, operator, kind, etime, addroster, server, dbname");
constexpr int kColumnCount = 17;

QString context(const QString& file)
{
    return QStringLiteral("Cannot use the queue of check-ins %1").arg(file);
}

// Milliseconds are kept, as in 2025-03-01T19:05:07.250, and readCheckin parses seq with the same
// format; changing one side alone would make stored times unreadable.
QString stamp(const QDateTime& t)
{
    return t.toString(Qt::ISODateWithMs);
}

// These words are stored in the file. "checkin" is also the column default in open(), and
// readCheckin looks for "end", so other spellings would misread rows already queued.
QString kindText(QueuedCheckin::Kind k)
{
    return k == QueuedCheckin::Kind::EndSession ? QStringLiteral("end") : QStringLiteral("checkin");
}

// One placeholder per column of kColumns, "?,?,...,?" with 17 marks; a count that differs from the
// column list makes the INSERT in enqueue() invalid.
QString marks()
{
    QStringList m;
    for (int i = 0; i < kColumnCount; ++i)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

// Parameters count from 1 while readCheckin counts columns from 0: the call sign is parameter 4
// here and column first + 3 there.
void bindCheckin(Store::Statement& st, const QueuedCheckin& c)
{
    st.bind(1, c.uid);
    st.bind(2, c.session);
    st.bind(3, c.date);
    // The column is NOT NULL in pending, so a null call sign is stored as an empty text.
    st.bind(4, c.callsign.isNull() ? QString(QLatin1String("")) : c.callsign);
    st.bind(5, c.name);
    st.bind(6, c.location);
    st.bind(7, qint64(c.member));
    st.bind(8, qint64(c.chkonly));
    st.bind(9, qint64(c.traffic));
    st.bind(10, qint64(c.oneInSession));
    st.bind(11, stamp(c.seq));
    st.bind(12, c.operatorName);
    st.bind(13, kindText(c.kind));
    st.bind(14, c.etime);
    // An empty server is stored as NULL, not as an empty text, because kForServer tests for NULL:
    // such a row goes to whichever server is delivered to next.
    st.bind(15, qint64(c.addToRoster));
    st.bind(16, c.serverId.isEmpty() ? QVariant() : QVariant(c.serverId));
    st.bind(17, c.database.isEmpty() ? QVariant() : QVariant(c.database));
}

// The columns of kColumns from position first on.
QueuedCheckin readCheckin(const Store::Statement& st, int first = 0)
{
    QueuedCheckin c;
    c.uid = st.text(first);
    c.session = st.text(first + 1);
    c.date = st.text(first + 2);
    c.callsign = st.text(first + 3);
    c.name = st.text(first + 4);
    c.location = st.text(first + 5);
    c.member = st.int64(first + 6) != 0;
    c.chkonly = st.int64(first + 7) != 0;
    c.traffic = st.int64(first + 8) != 0;
    c.oneInSession = st.int64(first + 9) != 0;
    c.seq = QDateTime::fromString(st.text(first + 10), Qt::ISODateWithMs);
    c.operatorName = st.text(first + 11);
    // Whatever is not "end" reads as a plain check-in, which also covers refused rows from before
    // the kind column existed.
    c.kind = st.text(first + 12) == u"end" ? QueuedCheckin::Kind::EndSession : QueuedCheckin::Kind::CheckIn;
    c.etime = st.text(first + 13);
    c.addToRoster = st.int64(first + 14) != 0;
    c.serverId = st.text(first + 15);
    c.database = st.text(first + 16);
    return c;
}

QStringList columnsOf(const Store::Connection& db, const QString& table, const QString& why)
{
    QStringList out;
    Store::Statement info(db, QStringLiteral("PRAGMA table_info(%1)").arg(Store::quoted(table)), why);
    while (info.next())
        out << info.text(1);
    return out;
}

// What rows of one server are, in SQL: those recorded for it, and those an
// older version kept without saying.
const QString kForServer = QStringLiteral("(server IS NULL OR (server = ? AND dbname = ?))");

} // namespace

// Works by what the file holds: no tables means a new queue, the two or three known tables mean an
// existing one to bring up to date, anything else throws. An empty file left by a run that ended
// before the tables were committed therefore gets them on the next open.
Store::Connection CheckinQueue::open(const QString& file)
{
    // SQLite makes a database of an empty file; the layer never creates
    // files itself, so the empty file is made here, and only when none exists.
    if (!QFileInfo::exists(file)) {
        // Its owner's alone: what the operator kept is nobody else's.
        QString error;
        if (!CreatePrivateFile(file, &error))
            throw DataError(QStringLiteral("%1: %2").arg(context(file), error));
    }
    const QString why = context(file);
    // Anyone may have put a file here: nothing its maker wrote into it runs
    // (a trigger putting each sent check-in back, a view), and a file
    // holding anything but the queue's plain tables is refused untouched.
    const QStringList ours{QStringLiteral("known"), QStringLiteral("pending"), QStringLiteral("refused")};
    Store::Connection db = Store::Connection::untrusted(file, Store::Access::ReadWrite, why, ours);
    // Every committed check-in reaches the disk before enqueue returns.
    db.exec(QStringLiteral("PRAGMA synchronous=FULL"), why);

    // Sorted because the lists compared below are in alphabetical order and QStringList equality
    // depends on order. The comparison also relies on Store::tables leaving out sqlite_sequence,
    // the table SQLite adds by itself for AUTOINCREMENT.
    QStringList tables = Store::tables(db, why);
    tables.sort();
    const QStringList older{QStringLiteral("pending"), QStringLiteral("refused")};
    if (tables.isEmpty()) {
        Store::Transaction t(db, why, Store::Transaction::Lock::Immediate);
        // pos keeps the order typed; AUTOINCREMENT never reuses a number, so
        // a check-in queued after a delivery still sorts after the others.
        db.exec(QStringLiteral("CREATE TABLE pending (pos INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE, "
                               "session TEXT NOT NULL, date TEXT NOT NULL, callsign TEXT NOT NULL, name TEXT, "
                               "location TEXT, member INTEGER NOT NULL, chkonly INTEGER NOT NULL, traffic INTEGER NOT "
                               "NULL, fromroster INTEGER NOT NULL, seq TEXT NOT NULL, operator TEXT, kind TEXT NOT "
                               "NULL DEFAULT 'checkin', etime TEXT, addroster INTEGER NOT NULL DEFAULT 0, server "
                               "TEXT, dbname TEXT);"
                               "CREATE TABLE refused (pos INTEGER PRIMARY KEY, uid TEXT NOT NULL, session TEXT, date "
                               "TEXT, callsign TEXT, name TEXT, location TEXT, member INTEGER, chkonly INTEGER, "
                               "traffic INTEGER, fromroster INTEGER, seq TEXT, operator TEXT, cause TEXT NOT NULL, "
                               "refusedat TEXT NOT NULL, kind TEXT, etime TEXT, addroster INTEGER, server TEXT, "
                               "dbname TEXT);"
                               "CREATE TABLE known (key TEXT PRIMARY KEY, value TEXT);"),
                why);
        t.commit();
    } else if (tables == older || tables == ours) {
        // A queue of an older version gains what this one records; what it
        // kept stays and is sent as before.
        Store::Transaction t(db, why, Store::Transaction::Lock::Immediate);
        // SQLite adds a NOT NULL column to a table only with a non-null default, hence the
        // defaults for kind and addroster. Old pending rows thus become plain check-ins that are
        // not added to the roster, with a NULL server.
        const struct
        {
            const char* table;
            const char* column;
            const char* type;
        } added[] = {{"pending", "kind", "TEXT NOT NULL DEFAULT 'checkin'"},
                     {"pending", "etime", "TEXT"},
                     {"pending", "addroster", "INTEGER NOT NULL DEFAULT 0"},
                     {"pending", "server", "TEXT"},
                     {"pending", "dbname", "TEXT"},
                     {"refused", "kind", "TEXT"},
                     {"refused", "etime", "TEXT"},
                     {"refused", "addroster", "INTEGER"},
                     {"refused", "server", "TEXT"},
                     {"refused", "dbname", "TEXT"}};
        QHash<QString, QStringList> have;
        // Read inside the immediate transaction, so no other program can add a column between this
        // look and the ALTER TABLE below.
        for (const QString& table : older)
            have.insert(table, columnsOf(db, table, why));
        for (const auto& a : added)
            if (!have.value(QLatin1String(a.table)).contains(QLatin1String(a.column), Qt::CaseInsensitive))
                db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(QLatin1String(a.table), QLatin1String(a.column), QLatin1String(a.type)),
                        why);
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS known (key TEXT PRIMARY KEY, value TEXT)"), why);
        t.commit();
    } else {
        throw DataError(QStringLiteral("%1: the file is not a queue of check-ins (it holds the tables %2)")
                            .arg(why, tables.join(QStringLiteral(", "))));
    }
    return db;
}

// open() throws out of the constructor, so a queue object that exists has its three tables with
// the columns used here.
CheckinQueue::CheckinQueue(const QString& file) : m_db(open(file)) {}

QString CheckinQueue::defaultFile()
{
    // Joined without a separator, so DataFolder has to end in one.
    return DataFolder + QStringLiteral("checkinqueue.db");
}

QString CheckinQueue::newUid()
{
    return Checkin::newUid();
}

// For checkinqueue.db the new name is like checkinqueue-20250301-190507.damaged.db; if that is
// taken, -2, -3 and so on follows the time. The journal files have to move too: a journal left at
// the old name could be applied by SQLite to the new queue made there, and a moved database would
// lack what its -wal file still held.
QString CheckinQueue::setAside(const QString& file)
{
    const QFileInfo info(file);
    const QString stampText = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = info.dir().filePath(QStringLiteral("%1-%2.damaged.db").arg(info.completeBaseName(), stampText));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside =
            info.dir().filePath(QStringLiteral("%1-%2-%3.damaged.db").arg(info.completeBaseName(), stampText).arg(n));
    // QFile::rename does not overwrite an existing file, so an earlier file set aside is not lost
    // even if the name gets taken after the check above.
    QFile f(file);
    if (!f.rename(aside))
        throw DataError(
            QStringLiteral("The queue of check-ins %1 cannot be moved aside: %2").arg(file, f.errorString()));
    // What SQLite left beside it belongs with it.
    for (const char* tail : {"-journal", "-wal", "-shm"})
        QFile::rename(file + QLatin1String(tail), aside + QLatin1String(tail));
    return aside;
}

// Taken by value so that a missing uid can be filled in. The INSERT runs outside an explicit
// transaction, so SQLite commits it by itself as it finishes. A uid that is already waiting breaks
// the UNIQUE rule and is not queued twice.
QString CheckinQueue::enqueue(QueuedCheckin checkin)
{
    if (checkin.uid.isEmpty())
        checkin.uid = newUid();
    const QString why = QStringLiteral("Cannot keep the check-in of %1 on this computer").arg(checkin.callsign);
    Store::Statement st(m_db, QStringLiteral("INSERT INTO pending (%1) VALUES (%2)").arg(kColumns, marks()), why);
    bindCheckin(st, checkin);
    st.exec();
    return checkin.uid;
}

QList<QueuedCheckin> CheckinQueue::pending() const
{
    Store::Statement st(m_db, QStringLiteral("SELECT %1 FROM pending ORDER BY pos").arg(kColumns),
                        context(m_db.fileName()));
    QList<QueuedCheckin> out;
    while (st.next())
        out << readCheckin(st);
    return out;
}

// Uses the filter and order of deliver(), so the list shows what would be sent, in that sequence.
// Rows without a server appear for every server asked about.
QList<QueuedCheckin> CheckinQueue::pendingFor(const Store::ServerInfo& server) const
{
    Store::Statement st(m_db, QStringLiteral("SELECT %1 FROM pending WHERE %2 ORDER BY pos").arg(kColumns, kForServer),
                        context(m_db.fileName()));
    st.bind(1, server.systemId);
    st.bind(2, server.database);
    QList<QueuedCheckin> out;
    while (st.next())
        out << readCheckin(st);
    return out;
}

int CheckinQueue::count() const
{
    Store::Statement st(m_db, QStringLiteral("SELECT count(*) FROM pending"), context(m_db.fileName()));
    // count(*) without grouping gives exactly one row, even for an empty table, so the result of
    // next() needs no check.
    st.next();
    return int(st.int64(0));
}

// Counts of several servers can add up to more than count(): with 2 rows for A, 2 for B and 1
// without a server, each server counts 3 while the queue holds 5.
int CheckinQueue::countFor(const Store::ServerInfo& server) const
{
    Store::Statement st(m_db, QStringLiteral("SELECT count(*) FROM pending WHERE %1").arg(kForServer),
                        context(m_db.fileName()));
    st.bind(1, server.systemId);
    st.bind(2, server.database);
    st.next();
    return int(st.int64(0));
}

// Looks at pending only: a check-in that was delivered or refused is no longer contained.
bool CheckinQueue::contains(const QString& uid) const
{
    Store::Statement st(m_db, QStringLiteral("SELECT 1 FROM pending WHERE uid = ?"), context(m_db.fileName()));
    st.bind(1, uid);
    return st.next();
}

// With A, B and C waiting and the answers stored, duplicate and unreachable, the result has stored
// = 1, B in duplicates and stoppedBy = Unreachable, and C stays at the head. An empty queue
// returns at once as finished. An exception from send passes straight through before the row is
// touched.
CheckinQueue::Delivery CheckinQueue::deliver(const Store::ServerInfo& server, const Sender& send)
{
    Delivery d;
    const QString why = context(m_db.fileName());
    // One at a time from the head of the file, so a check-in queued while
    // this runs (a nested event loop in the sender) still goes in its turn.
    // The head is read anew each time, and a row that does not leave the
    // file ends the delivery, so nothing in the file can make it go round
    // for ever.
    QString lastUid;
    for (;;) {
        QueuedCheckin c;
        {
            // The inner block ends this SELECT before send runs, so no read of the file stays open
            // during a slow call or the deletion that follows.
            Store::Statement head(
                m_db, QStringLiteral("SELECT %1 FROM pending WHERE %2 ORDER BY pos LIMIT 1").arg(kColumns, kForServer),
                why);
            head.bind(1, server.systemId);
            head.bind(2, server.database);
            if (!head.next())
                return d;
            c = readCheckin(head);
        }
        // Comparing with the previous uid is enough, because a row that stayed has the lowest pos
        // and is the head again. The check comes before send, so that row is not sent a second
        // time in this run.
        if (c.uid == lastUid)
            throw DataError(QStringLiteral("%1: the check-in of %2 does not leave the queue").arg(why, c.callsign));
        lastUid = c.uid;
        const Answer a = send(c);
        switch (a.outcome) {
        case Outcome::Stored:
        case Outcome::Duplicate: {
            // Deleted by uid rather than as the current head, since the queue may have changed
            // while send ran.
            Store::Statement del(m_db, QStringLiteral("DELETE FROM pending WHERE uid = ?"), why);
            del.bind(1, c.uid);
            del.exec();
            if (a.outcome == Outcome::Stored)
                ++d.stored;
            else
                d.duplicates << c;
            break;
        }
        case Outcome::Refused: {
            // Moved in one transaction: the refusal is never lost and never
            // sent again.
            Store::Transaction t(m_db, why, Store::Transaction::Lock::Immediate);
            // Copies the row inside the database, so its values, NULLs included, arrive as stored.
            // Parameters 1 and 2 are the cause and time in the SELECT list, 3 is the uid. pos is
            // left out, so refused numbers the row itself and its order is that of the refusals.
            Store::Statement keep(m_db,
                                  QStringLiteral("INSERT INTO refused (%1, cause, refusedat) SELECT %1, ?, ? FROM "
                                                 "pending WHERE uid = ?")
                                      .arg(kColumns),
                                  why);
            keep.bind(1, a.cause);
            keep.bind(2, stamp(QDateTime::currentDateTime()));
            keep.bind(3, c.uid);
            keep.exec();
            Store::Statement del(m_db, QStringLiteral("DELETE FROM pending WHERE uid = ?"), why);
            del.bind(1, c.uid);
            del.exec();
            t.commit();
            d.stoppedBy = Outcome::Refused;
            d.cause = a.cause;
            d.refused = c;
            return d;
        }
        case Outcome::Unreachable:
            d.stoppedBy = Outcome::Unreachable;
            d.cause = a.cause;
            return d;
        }
    }
}

QList<CheckinQueue::Refusal> CheckinQueue::refusals() const
{
    // The cause is column 0, which is why readCheckin starts at 1 here.
    Store::Statement st(m_db, QStringLiteral("SELECT cause, %1 FROM refused ORDER BY pos").arg(kColumns),
                        context(m_db.fileName()));
    QList<Refusal> out;
    while (st.next())
        out << Refusal{readCheckin(st, 1), st.text(0)};
    return out;
}

void CheckinQueue::remember(const QString& key, const QString& value)
{
    // key is the primary key, so OR REPLACE overwrites the earlier value and each key has one row.
    Store::Statement st(m_db, QStringLiteral("INSERT OR REPLACE INTO known (key, value) VALUES (?, ?)"),
                        context(m_db.fileName()));
    st.bind(1, key);
    st.bind(2, value);
    st.exec();
}

QString CheckinQueue::recall(const QString& key) const
{
    Store::Statement st(m_db, QStringLiteral("SELECT value FROM known WHERE key = ?"), context(m_db.fileName()));
    st.bind(1, key);
    // An unknown key gives a null string rather than an error.
    return st.next() ? st.text(0) : QString();
}
