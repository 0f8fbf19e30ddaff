#pragma once

#include "data/checkinoutbox.h"
#include "live/changefeed.h"
#include "live/checkinqueue.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class SessionController;
class Tdm;

// This copy's tie to the club server during a net: the changes other copies
// make (the feed), and what is kept on this computer while the server cannot
// be used (the queue), sent as soon as it can be.
//
// While the server is away, and while kept check-ins are still waiting, new
// check-ins are kept too (mustKeep), so they reach the server in the order
// they were typed. When the feed is back, the logging connection is made
// again and checked (the same server? its tables there?) before the queue is
// delivered; the tables are then read again (refreshNeeded), since the changes
// of the other copies made meanwhile were not heard. A server that answers
// but cannot take the log (its tables gone, another server at the address)
// is tried again after a growing pause.
class LiveLink : public QObject, public CheckinOutbox
{
    Q_OBJECT

public:
    enum class State {
        Ready,       // connected, the queue goes out
        Away,        // cannot be reached, or does not answer in time
        Empty,       // answers, but the club log's tables are missing
        OtherServer, // another server answers at the address
        Unusable,    // answers, but cannot store check-ins just now (the cause says why)
    };
    Q_ENUM(State)

    // known: the server the logging connection talks to (empty when the
    // program started without reaching it); the queue's own memory is used
    // then.
    LiveLink(ServerAddress address, std::unique_ptr<CheckinQueue> queue, const Store::ServerInfo& known,
             QObject* parent = nullptr);
    ~LiveLink() override;

    void start();

    // Sends a kept check-in through the storage layer on the shared
    // connection of this name (the logging connection), stored once by its
    // uid under the same rules as one typed now.
    static CheckinQueue::Sender layerSender(const QString& connectionName);
    void setSender(CheckinQueue::Sender send) { m_send = std::move(send); }

    // The tie for the logging data as the data module opened it: on a club
    // server, one that sends through the logging connection, opens it again
    // after the server was away and keeps its queue in the data folder;
    // null on this computer's file. Not started. A queue file that cannot be
    // used is set aside under a dated name and a new one begins; notice then
    // says so.
    static std::unique_ptr<LiveLink> forLoggingData(Tdm* data, QString* notice = nullptr);
    // Ties the data module and the session controller to the club server of
    // the logging data, the one way it is done: the tie (owned by the data
    // module), the sync of what other copies change, the controller's
    // outbox, and the session to follow (the server's open one, or after a
    // start without the server the one followed last). Null on this
    // computer's file. Not started.
    static LiveLink* attach(Tdm* data, SessionController* sessions, QString* notice = nullptr);

    State state() const { return m_state; }
    bool reachable() const { return m_state == State::Ready; }
    // What stops the server from being used, in the operator's words.
    const QString& problem() const { return m_problem; }
    // Kept for the server in use, and kept for another one.
    int waiting() const;
    int waitingElsewhere() const;
    // The server check-ins are kept for.
    const Store::ServerInfo& server() const { return m_known; }

    // CheckinOutbox
    bool mustKeep() const override;
    void keep(QueuedCheckin item) override;
    QList<QueuedCheckin> waitingFor(const QString& session, const QString& date) const override;
    void serverTrouble(const QString& cause) override;
    void rememberSession(const QString& session, const QString& date, const QString& netname, const QString& control,
                         const QString& stime) override;

    struct Session
    {
        QString session;
        QString date;
        QString netname;
        QString control;
        QString stime;
    };
    // The session this computer followed last (empty when none).
    Session rememberedSession() const;

    // The logging connection found the server gone (a read or write failed
    // for want of it).
    void serverLost(const QString& cause);

    // Opens the logging connection again after the server was away (its old
    // connection died); throws when it cannot. Who it talks to. And checks
    // its tables (makes them when it may), throwing Store::ServerError when
    // the log cannot be used.
    std::function<void()> reopenLogging;
    std::function<Store::ServerInfo()> loggingServer;
    std::function<void()> checkLog;

    ChangeFeed& feed() { return *m_feed; }
    CheckinQueue& queue() { return *m_queue; }

    // The pause before trying a server that answered but could not take the
    // log again, doubled each time up to the longest.
    void setProbePause(int firstMs, int longestMs);

Q_SIGNALS:
    // State, waiting count or problem changed: the banner follows.
    void stateChanged();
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
    void connected();
    // Sends what is kept for this server; tellRefresh: say refreshNeeded
    // when something went (the caller does not say it anyway).
    void deliver(bool tellRefresh = true);
    void setState(State state, const QString& problem = {});
    void probeLater();
    void rememberServer();
    void onTrouble(Store::ServerUnavailable::Why why, const QString& cause, bool tablesMissing);

    std::unique_ptr<CheckinQueue> m_queue;
    std::unique_ptr<ChangeFeed> m_feed;
    CheckinQueue::Sender m_send;
    Store::ServerInfo m_known;
    State m_state = State::Ready;
    QString m_problem;
    bool m_delivering = false;
    bool m_needsReopen = false;
    QTimer m_probe;
    int m_probeFirstMs = 1000;
    int m_probeLongestMs = 60000;
    int m_probeMs = 1000;
};
