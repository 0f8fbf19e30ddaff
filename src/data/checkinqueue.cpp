/*
 * Keeps check-ins in an SQLite file until a server has answered for them, using a table of waiting
 * rows and a table of refused ones. Opening the file checks or creates both tables before the
 * object exists, so the other methods rely on them being there. New rows go in at the tail, and
 * delivery reads the head row, hands it to the caller's function and removes or moves it according
 * to the answer. State lives in the file rather than in memory, so each call queries it afresh.
 */
#include "data/checkinqueue.h"

#include "data/folders.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// The order here is a contract: bindCheckin, readCheckin and the twelve placeholders in enqueue
// all follow it by position. A new column has to be added in each of those and in both CREATE
// TABLE statements.
const QString kColumns =
    QStringLiteral("uid, session, date, callsign, name, location, member, chkonly, traffic, fromroster, seq, operator");

QString context(const QString& file)
{
    return QStringLiteral("Cannot use the queue of check-ins %1").arg(file);
}

// Milliseconds are kept, and readCheckin parses seq with the same format, so the two must change
// together.
QString stamp(const QDateTime& t)
{
    return t.toString(Qt::ISODateWithMs);
}

// Parameters count from 1 while result columns count from 0, so uid is bound at 1 here and read at
// first + 0.
void bindCheckin(Store::Statement& st, const QueuedCheckin& c)
{
    st.bind(1, c.uid);
    st.bind(2, c.session);
    st.bind(3, c.date);
    st.bind(4, c.callsign);
    st.bind(5, c.name);
    st.bind(6, c.location);
    st.bind(7, qint64(c.member));
    st.bind(8, qint64(c.chkonly));
    st.bind(9, qint64(c.traffic));
    st.bind(10, qint64(c.fromRoster));
    st.bind(11, stamp(c.seq));
    st.bind(12, c.operatorName);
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
    c.fromRoster = st.int64(first + 9) != 0;
    c.seq = QDateTime::fromString(st.text(first + 10), Qt::ISODateWithMs);
    c.operatorName = st.text(first + 11);
    return c;
}

} // namespace

// Ends in one of three ways: no tables, so both are created; exactly the two expected, so the file
// is used as it is; anything else throws.
Store::Connection CheckinQueue::open(const QString& file)
{
    // SQLite makes a database of an empty file; the layer never creates
    // files itself, so the empty file is made here, and only when none exists.
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        // NewOnly fails if the file has appeared since the check above, so an existing file is
        // never truncated here.
        if (!f.open(QIODevice::NewOnly))
            throw DataError(QStringLiteral("%1: %2").arg(context(file), f.errorString()));
    }
    Store::Connection db(file, Store::Access::ReadWrite, context(file));
    // Every committed check-in reaches the disk before enqueue returns.
    db.exec(QStringLiteral("PRAGMA synchronous=FULL"), context(file));

    // A file holding other tables is someone else's: refuse it untouched.
    QStringList tables;
    {
        // Leaving out sqlite_ names matters because AUTOINCREMENT makes SQLite add its own
        // sqlite_sequence table; counted, it would make a queue created here look foreign at its
        // next opening.
        Store::Statement st(
            db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
            context(file));
        while (st.next())
            tables << st.text(0);
    }
    // The comparison below depends on order, so the names found are sorted to match the
    // alphabetical list in ours.
    tables.sort();
    const QStringList ours{QStringLiteral("pending"), QStringLiteral("refused")};
    if (tables.isEmpty()) {
        // Both tables appear together or not at all; a file left with only one of them would be
        // refused at the next opening.
        Store::Transaction t(db, context(file), Store::Transaction::Lock::Immediate);
        // pos keeps the order typed; AUTOINCREMENT never reuses a number, so
        // a check-in queued after a delivery still sorts after the others.
        db.exec(QStringLiteral("CREATE TABLE pending (pos INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE, "
                               "session TEXT NOT NULL, date TEXT NOT NULL, callsign TEXT NOT NULL, name TEXT, "
                               "location TEXT, member INTEGER NOT NULL, chkonly INTEGER NOT NULL, traffic INTEGER NOT "
                               "NULL, fromroster INTEGER NOT NULL, seq TEXT NOT NULL, operator TEXT);"
                               "CREATE TABLE refused (pos INTEGER PRIMARY KEY, uid TEXT NOT NULL, session TEXT, date "
                               "TEXT, callsign TEXT, name TEXT, location TEXT, member INTEGER, chkonly INTEGER, "
                               "traffic INTEGER, fromroster INTEGER, seq TEXT, operator TEXT, cause TEXT NOT NULL, "
                               "refusedat TEXT NOT NULL);"),
                db.fileName());
        t.commit();
    } else if (tables != ours) {
        throw DataError(QStringLiteral("%1: the file is not a queue of check-ins (it holds the tables %2)")
                            .arg(context(file), tables.join(QStringLiteral(", "))));
    }
    return db;
}

CheckinQueue::CheckinQueue(const QString& file) : m_db(open(file)) {}

QString CheckinQueue::defaultFile()
{
    return DataFolder + QStringLiteral("checkinqueue.db");
}

QString CheckinQueue::newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The check-in is taken by value, so a generated uid is set only on this copy and reaches the
// caller through the return value. A uid already waiting breaks the UNIQUE constraint and adds no
// row.
QString CheckinQueue::enqueue(QueuedCheckin checkin)
{
    if (checkin.uid.isEmpty())
        checkin.uid = newUid();
    const QString why = QStringLiteral("Cannot keep the check-in of %1 on this computer").arg(checkin.callsign);
    Store::Statement st(m_db, QStringLiteral("INSERT INTO pending (%1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)").arg(kColumns),
                        why);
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

int CheckinQueue::count() const
{
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, so the result
    // of next() needs no check.
    Store::Statement st(m_db, QStringLiteral("SELECT count(*) FROM pending"), context(m_db.fileName()));
    st.next();
    return int(st.int64(0));
}

// Looks at waiting rows only: a check-in that was delivered or refused gives false.
bool CheckinQueue::contains(const QString& uid) const
{
    Store::Statement st(m_db, QStringLiteral("SELECT 1 FROM pending WHERE uid = ?"), context(m_db.fileName()));
    st.bind(1, uid);
    return st.next();
}

// With A, B and C waiting and the answers Stored then Refused, A is deleted, B moves to the
// refused table and C stays; the result has stored = 1 and B in refused, and finished() is false.
CheckinQueue::Delivery CheckinQueue::deliver(const Sender& send)
{
    Delivery d;
    const QString why = context(m_db.fileName());
    // One at a time from the head of the file, so a check-in queued while
    // this runs (a nested event loop in the sender) still goes in its turn.
    for (;;) {
        QueuedCheckin c;
        {
            Store::Statement head(m_db, QStringLiteral("SELECT %1 FROM pending ORDER BY pos LIMIT 1").arg(kColumns),
                                  why);
            // With the queue empty, stoppedBy still has its default of Stored, which is what
            // finished() tests.
            if (!head.next())
                return d;
            c = readCheckin(head);
        }
        // The row is still in the file during this call. If send throws, the counts gathered in d
        // are lost to the caller, but rows answered earlier are already gone from the queue.
        const Answer a = send(c);
        switch (a.outcome) {
        case Outcome::Stored:
        case Outcome::Duplicate: {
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
            // The row is copied inside the database, so this must run before the delete or the
            // SELECT would find nothing. pos is not copied: the refused table numbers its own
            // rows, in order of refusal.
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
        // Nothing is written, so the same row is at the head again for the next delivery.
        case Outcome::Unreachable:
            d.stoppedBy = Outcome::Unreachable;
            d.cause = a.cause;
            return d;
        }
    }
}

QList<CheckinQueue::Refusal> CheckinQueue::refusals() const
{
    // cause comes first as column 0, which shifts the check-in to columns 1 to 12; hence the 1
    // passed to readCheckin.
    Store::Statement st(m_db, QStringLiteral("SELECT cause, %1 FROM refused ORDER BY pos").arg(kColumns),
                        context(m_db.fileName()));
    QList<Refusal> out;
    while (st.next())
        out << Refusal{readCheckin(st, 1), st.text(0)};
    return out;
}
