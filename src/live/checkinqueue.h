#pragma once

#include "data/checkinoutbox.h"
#include "store/store.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// Check-ins waiting for the club server, kept in an SQLite file in the data
// folder so that neither a lost server nor a killed program loses one.
//
// enqueue() returns only once the check-in is committed to the file, so what
// the operator sees accepted is on disk. deliver() sends the waiting check-ins
// of one server in the order they were typed and takes each out of the file
// only after the server answered for it; a crash in between sends it again,
// and the server stores a uid once, so every check-in arrives exactly once.
//
// What the server answers decides what happens to a check-in:
// - stored: it is on the server (also when its uid was there already); gone
//   from the queue.
// - duplicate: the server holds the same call sign and name in that session;
//   gone from the queue and handed back, so the operator is told "Duplicate
//   entry ignored". Final: sending it again cannot change the answer.
// - refused: the server refused the row itself (a rule of the table, a value
//   it cannot hold). Final: it leaves the queue for the list of refused
//   check-ins, with the cause, delivery stops there and the cause is handed
//   back for the operator; it is never sent again, the check-ins after it
//   stay queued for the next delivery.
// - unreachable: the server went away again or cannot do the work just now
//   (its tables missing, read-only, out of room, a lock held too long). Not
//   final: delivery stops, that check-in and the rest stay queued in order
//   and go with the next delivery.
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

    // Opens the queue file, making it when it does not exist; a queue
    // written by an older version gains what this one records. A file that
    // is not a queue (damaged, another kind of database, or one holding
    // views or triggers) is refused with its name and the reason and left as
    // it is.
    explicit CheckinQueue(const QString& file);

    // The queue file of this computer, in the data folder.
    static QString defaultFile();
    // A new uid for a check-in.
    static QString newUid();
    // Moves a queue file that cannot be opened out of the way, under a name
    // with the date and time; returns that name. Throws when it cannot.
    static QString setAside(const QString& file);

    const QString& fileName() const { return m_db.fileName(); }

    // Writes the check-in to the file (durably) after those queued before it,
    // giving it a uid when it has none; returns the uid.
    QString enqueue(QueuedCheckin checkin);
    // The waiting check-ins, oldest first: all of them, or those of one server.
    QList<QueuedCheckin> pending() const;
    QList<QueuedCheckin> pendingFor(const Store::ServerInfo& server) const;
    int count() const;
    int countFor(const Store::ServerInfo& server) const;
    bool contains(const QString& uid) const;

    // Sends the check-ins of this server, oldest first.
    Delivery deliver(const Store::ServerInfo& server, const Sender& send);

    // Check-ins the server refused, oldest first, kept for the record.
    QList<Refusal> refusals() const;

    // Small facts kept with the queue: the server this computer last used,
    // the session it was following.
    void remember(const QString& key, const QString& value);
    QString recall(const QString& key) const;

private:
    static Store::Connection open(const QString& file);

    Store::Connection m_db;
};
