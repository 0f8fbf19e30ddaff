#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;
struct pg_conn;

// Where the club server is. The password, when the operator typed one, is
// kept here in memory only; without one, libpq looks in ~/.pgpass or the
// service file itself.
struct ServerAddress
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString sslMode; // empty for libpq's default, else "require" or "verify-full"
    QString caFile;  // the CA certificate for "verify-full"
    QString service; // a service of the service file instead of the fields above
};

// The changes other copies make to the club log, pushed by the server.
//
// The server's triggers send NOTIFY on channel skedlog_changes with the
// payload "<table>:<INSERT|UPDATE|DELETE>:<rowid>". The feed listens on a
// connection of its own, so the notifications arrive whatever the logging
// connection is doing, and watches that connection's socket: a server that
// stops or dies closes it and the feed says so at once (lost). It then
// connects again with a growing pause, listens again and says connected;
// changes made while it was away were not heard, so whoever listens reads
// its tables again on connected.
class ChangeFeed : public QObject
{
    Q_OBJECT

public:
    enum class Operation { Insert, Update, Delete };
    Q_ENUM(Operation)

    static constexpr char Channel[] = "skedlog_changes";

    explicit ChangeFeed(ServerAddress address, QObject* parent = nullptr);
    ~ChangeFeed() override;

    // Starts connecting; returns at once. The outcome comes as connected or lost.
    void start();
    bool isConnected() const { return m_state == State::Listening; }

    // The logging connection found the server gone (a statement failed for
    // want of it): drop the feed's connection too and connect again.
    void reportLost(const QString& cause);

    // Changes made by this server process (the logging connection's backend)
    // are this copy's own and are not passed on; 0 passes everything on.
    void setOwnBackend(int pid) { m_ownBackend = pid; }

    // The pause before the first new attempt after a loss, doubled up to the
    // longest pause; and how long one attempt may take.
    void setRetry(int firstMs, int longestMs);
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

    // A payload as the triggers write it; false when it is not one.
    static bool parse(const QString& payload, QString& table, Operation& op, qint64& rowid);

Q_SIGNALS:
    void changed(const QString& table, ChangeFeed::Operation op, qint64 rowid);
    // Listening (the first time and after every return of the server).
    void connected();
    // The server could not be reached or went away; said once per loss.
    void lost(const QString& cause);

private:
    enum class State { Idle, Connecting, Listening, Waiting };

    void attempt();
    void poll();
    void watch(int socket, bool forWrite);
    void readable();
    void fail(const QString& cause);
    void drop();
    void unwatch();

    ServerAddress m_address;
    State m_state = State::Idle;
    pg_conn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry;
    QTimer* m_timeout;
    int m_firstPauseMs = 100;
    int m_longestPauseMs = 2000;
    int m_pauseMs = 100;
    int m_connectTimeoutMs = 5000;
    int m_ownBackend = 0;
    bool m_told = false; // the current loss was said
};
