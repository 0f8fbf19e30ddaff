#include "live/changefeed.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <libpq-fe.h>

#include <utility>
#include <vector>

namespace {

QString libpqCause(const PGconn* conn, const QString& fallback)
{
    const QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace

ChangeFeed::ChangeFeed(ServerAddress address, QObject* parent)
    : QObject(parent), m_address(std::move(address)), m_retry(new QTimer(this)), m_timeout(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_timeout->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &ChangeFeed::attempt);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the server did not answer within %1 seconds").arg(m_connectTimeoutMs / 1000.0));
    });
}

ChangeFeed::~ChangeFeed()
{
    drop();
}

void ChangeFeed::setRetry(int firstMs, int longestMs)
{
    m_firstPauseMs = firstMs;
    m_longestPauseMs = longestMs;
    m_pauseMs = firstMs;
}

void ChangeFeed::start()
{
    if (m_state != State::Idle)
        return;
    // From the event loop, so no outcome is said before start returns.
    m_state = State::Waiting;
    m_retry->start(0);
}

void ChangeFeed::reportLost(const QString& cause)
{
    if (m_state == State::Listening)
        fail(cause);
}

void ChangeFeed::unwatch()
{
    // Often called from the notifier's own signal: let it go afterwards, and
    // stop it now, before libpq closes or replaces its socket.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
}

void ChangeFeed::drop()
{
    unwatch();
    m_timeout->stop();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

void ChangeFeed::attempt()
{
    drop();
    m_state = State::Connecting;

    // Keywords and values as libpq takes them; the texts live in bytes.
    std::vector<QByteArray> bytes;
    std::vector<const char*> keys;
    auto add = [&](const char* key, const QString& value) {
        if (value.isEmpty())
            return;
        bytes.push_back(value.toUtf8());
        keys.push_back(key);
    };
    add("service", m_address.service);
    add("host", m_address.host);
    if (m_address.port > 0)
        add("port", QString::number(m_address.port));
    add("dbname", m_address.database);
    add("user", m_address.user);
    add("password", m_address.password);
    add("sslmode", m_address.sslMode);
    add("sslrootcert", m_address.caFile);
    add("application_name", QStringLiteral("Skedlog change feed"));
    // A cable pulled without the server saying goodbye shows within seconds.
    add("keepalives", QStringLiteral("1"));
    add("keepalives_idle", QStringLiteral("5"));
    add("keepalives_interval", QStringLiteral("2"));
    add("keepalives_count", QStringLiteral("2"));
    std::vector<const char*> values;
    for (const QByteArray& b : bytes)
        values.push_back(b.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);

    m_conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        fail(libpqCause(m_conn, QStringLiteral("out of memory")));
        return;
    }
    // The server's notices (its goodbye when it shuts down) are not for the
    // terminal; the loss they announce is said through lost.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    m_timeout->start(m_connectTimeoutMs);
    poll();
}

void ChangeFeed::watch(int socket, bool forWrite)
{
    m_notifier = new QSocketNotifier(socket, forWrite ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (m_state == State::Connecting)
            poll();
        else
            readable();
    });
}

void ChangeFeed::poll()
{
    // The socket can change between steps (another address of the host).
    unwatch();
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        watch(PQsocket(m_conn), false);
        return;
    case PGRES_POLLING_WRITING:
        watch(PQsocket(m_conn), true);
        return;
    case PGRES_POLLING_FAILED:
        fail(libpqCause(m_conn, QStringLiteral("the connection failed")));
        return;
    case PGRES_POLLING_OK:
    default:
        break;
    }
    m_timeout->stop();
    // The connection is fresh and the server just answered, so this is quick.
    PGresult* r = PQexec(m_conn, (QByteArrayLiteral("LISTEN ") + Channel).constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        fail(libpqCause(m_conn, QStringLiteral("the server refused to send changes")));
        return;
    }
    m_state = State::Listening;
    m_told = false;
    m_pauseMs = m_firstPauseMs;
    watch(PQsocket(m_conn), false);
    Q_EMIT connected();
}

void ChangeFeed::readable()
{
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
        fail(libpqCause(m_conn, QStringLiteral("the server closed the connection")));
        return;
    }
    // Pass the changes on only after reading them all: a slot may run a
    // nested event loop that brings this back.
    std::vector<std::pair<int, QString>> got;
    while (PGnotify* n = PQnotifies(m_conn)) {
        got.emplace_back(n->be_pid, QString::fromUtf8(n->extra));
        PQfreemem(n);
    }
    // A command's result can come with the closing of the connection.
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
    // Anyone who may connect can send notices on the channel: only those
    // naming a table of the log are passed on, and nothing is kept of the rest.
    static const QStringList logTables{QStringLiteral("members"), QStringLiteral("nets"), QStringLiteral("sessions"),
                                       QStringLiteral("checkin")};
    for (const auto& [pid, payload] : got) {
        if (m_ownBackend != 0 && pid == m_ownBackend)
            continue;
        QString table;
        Operation op;
        qint64 rowid = 0;
        if (parse(payload, table, op, rowid) && logTables.contains(table))
            Q_EMIT changed(table, op, rowid);
    }
}

void ChangeFeed::fail(const QString& cause)
{
    drop();
    m_state = State::Waiting;
    m_retry->start(m_pauseMs);
    m_pauseMs = qMin(m_pauseMs * 2, m_longestPauseMs);
    if (!m_told) {
        m_told = true;
        Q_EMIT lost(cause);
    }
}

bool ChangeFeed::parse(const QString& payload, QString& table, Operation& op, qint64& rowid)
{
    const QStringList parts = payload.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0].isEmpty())
        return false;
    for (const QChar c : parts[0])
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            return false;
    if (parts[1] == QLatin1String("INSERT"))
        op = Operation::Insert;
    else if (parts[1] == QLatin1String("UPDATE"))
        op = Operation::Update;
    else if (parts[1] == QLatin1String("DELETE"))
        op = Operation::Delete;
    else
        return false;
    bool ok = false;
    rowid = parts[2].toLongLong(&ok);
    if (!ok || rowid <= 0)
        return false;
    table = parts[0];
    return true;
}
