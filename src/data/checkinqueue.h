#pragma once

#include "data/store.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// A check-in taken while the club server could not be reached. It carries
// everything the server's check-in row needs, and its uid, which makes a
// second delivery of the same check-in store nothing new.
struct QueuedCheckin
{
    QString uid;
    QString session;
    QString date;
    QString callsign;
    QString name;
    QString location;
    bool member = false;
    bool chkonly = false;
    bool traffic = false;
    // Picked from the roster: the duplicate rule applies to it.
    bool fromRoster = false;
    QDateTime seq;
    QString operatorName;
};

// Check-ins waiting for the club server, kept in an SQLite file in the data
// folder so that neither a lost server nor a killed program loses one.
//
// enqueue() returns only once the check-in is committed to the file, so what
// the operator sees accepted is on disk. deliver() sends the waiting check-ins
// in the order they were typed and takes each out of the file only after the
// server answered for it; a crash in between sends it again, and the server
// stores a uid once, so every check-in arrives exactly once.
//
// What the server answers decides what happens to a check-in:
// - stored: it is on the server (also when its uid was there already); gone
//   from the queue.
// - duplicate: the server holds the same call sign and name in that session;
//   gone from the queue and handed back, so the operator is told "Duplicate
//   entry ignored". Final: sending it again cannot change the answer.
// - refused: the server refused the row itself (a rule, a missing right, a
//   session that is gone). Final: it leaves the queue for the list of
//   refused check-ins, with the cause, delivery stops there and the cause is
//   handed back for the operator; it is never sent again, the check-ins after
//   it stay queued for the next delivery.
// - unreachable: the server went away again. Not final: delivery stops, that
//   check-in and the rest stay queued in order and go with the next delivery.
class CheckinQueue
{
public:
    enum class Outcome { Stored, Duplicate, Refused, Unreachable };
    struct Answer
    {
        Outcome outcome = Outcome::Stored;
        QString cause; // why, for refused and unreachable
    };
    // Sends one check-in to the server and says how it went. A DataError it
    // throws stops delivery with that check-in still queued.
    using Sender = std::function<Answer(const QueuedCheckin&)>;

    struct Delivery
    {
        int stored = 0;
        QList<QueuedCheckin> duplicates;
        // Set when delivery stopped before the end of the queue.
        Outcome stoppedBy = Outcome::Stored;
        QString cause;
        QueuedCheckin refused; // the check-in that was refused, when one was
        bool finished() const { return stoppedBy == Outcome::Stored; }
    };

    struct Refusal
    {
        QueuedCheckin checkin;
        QString cause;
    };

    // Opens the queue file, making it when it does not exist. A file that is
    // not a queue (damaged, or another kind of database) is refused with its
    // name and the reason and left as it is.
    explicit CheckinQueue(const QString& file);

    // The queue file of this computer, in the data folder.
    static QString defaultFile();
    // A new uid for a check-in.
    static QString newUid();

    const QString& fileName() const { return m_db.fileName(); }

    // Writes the check-in to the file (durably) after those queued before it,
    // giving it a uid when it has none; returns the uid.
    QString enqueue(QueuedCheckin checkin);
    // The waiting check-ins, oldest first.
    QList<QueuedCheckin> pending() const;
    int count() const;
    bool contains(const QString& uid) const;

    Delivery deliver(const Sender& send);

    // Check-ins the server refused, oldest first, kept for the record.
    QList<Refusal> refusals() const;

private:
    static Store::Connection open(const QString& file);

    Store::Connection m_db;
};

Q_DECLARE_METATYPE(QueuedCheckin)
