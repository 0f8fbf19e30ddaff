#pragma once

#include "data/changefeed.h"
#include "data/checkinqueue.h"

#include <QObject>

#include <functional>
#include <memory>

// This copy's tie to the club server during a net: the changes other copies
// make (the feed), and the check-ins kept on this computer while the server
// is away (the queue), sent as soon as it returns.
//
// While the server is away, and while kept check-ins are still waiting, new
// check-ins are kept too (mustKeep), so they reach the server in the order
// they were typed. When the feed is back, the queue is delivered; the tables
// are then read again (refreshNeeded), since the changes of the other copies
// made meanwhile were not heard.
class LiveLink : public QObject
{
    Q_OBJECT

public:
    LiveLink(ServerAddress address, const QString& queueFile, CheckinQueue::Sender send, QObject* parent = nullptr);
    ~LiveLink() override;

    void start();

    // Sends a kept check-in through the storage layer on the shared
    // connection of this name (the logging connection): stored once by its
    // uid, the database's one-check-in-per-station rule deciding duplicates;
    // a failure on a connection that no longer answers is "unreachable",
    // any other is the database refusing the row.
    static CheckinQueue::Sender layerSender(const QString& connectionName);

    // The tie for the logging data as the data module opened it: on a club
    // server, one that sends through the logging connection, opens it again
    // after the server was away and keeps its queue in the data folder;
    // null on this computer's file. Not started.
    static std::unique_ptr<LiveLink> forLoggingData();

    bool reachable() const { return m_reachable; }
    int waiting() const;
    // A new check-in goes to the queue rather than straight to the server.
    bool mustKeep() const { return !m_reachable || waiting() > 0; }

    // Keeps a check-in on this computer (durably) and sends it when it can.
    QString keep(const QueuedCheckin& checkin);
    // The waiting check-ins of one session, oldest first.
    QList<QueuedCheckin> waitingFor(const QString& session, const QString& date) const;

    // The logging connection found the server gone: a write failed for want
    // of it.
    void serverLost(const QString& cause);

    // Opens the logging connection again after the server was away (its old
    // connection died with the server); throws when it cannot. And the
    // server process of the logging connection, whose own changes need not
    // come back through the feed.
    std::function<void()> reopenLogging;
    std::function<int()> loggingBackend;

    ChangeFeed& feed() { return *m_feed; }
    CheckinQueue& queue() { return m_queue; }

Q_SIGNALS:
    void stateChanged(bool reachable, int waiting);
    void changed(const QString& table, ChangeFeed::Operation op, qint64 rowid);
    // The server is back and what was kept is sent: read the tables again.
    void refreshNeeded();
    // A kept check-in the server holds already (same call sign and name in
    // that session): the operator is told "Duplicate entry ignored".
    void duplicate(const QueuedCheckin& checkin);
    // A kept check-in the server refused; it is not sent again.
    void refused(const QueuedCheckin& checkin, const QString& cause);
    void lost(const QString& cause);

private:
    void deliver();
    void setReachable(bool reachable);

    CheckinQueue m_queue;
    std::unique_ptr<ChangeFeed> m_feed;
    CheckinQueue::Sender m_send;
    bool m_reachable = true; // the logging connection was just opened
    bool m_delivering = false;
    bool m_wasLost = false;
};
