#include "data/livelink.h"

#include "data/dataerror.h"

#include "data/datamodule.h"
#include "data/datatable.h"
#include "data/loggingdb.h"
#include "data/store.h"

#include <QTimer>

#include <optional>

LiveLink::LiveLink(ServerAddress address, const QString& queueFile, CheckinQueue::Sender send, QObject* parent)
    : QObject(parent), m_queue(queueFile), m_feed(std::make_unique<ChangeFeed>(std::move(address))),
      m_send(std::move(send))
{
    connect(m_feed.get(), &ChangeFeed::changed, this, &LiveLink::changed);
    connect(m_feed.get(), &ChangeFeed::connected, this, [this] {
        try {
            if (m_wasLost && reopenLogging)
                reopenLogging();
            m_wasLost = false;
            if (loggingBackend)
                m_feed->setOwnBackend(loggingBackend());
        } catch (const DataError& e) {
            m_feed->reportLost(e.message());
            return;
        }
        setReachable(true);
        deliver();
        // Changes made while the feed was away were not heard.
        Q_EMIT refreshNeeded();
    });
    connect(m_feed.get(), &ChangeFeed::lost, this, [this](const QString& cause) {
        m_wasLost = true;
        setReachable(false);
        Q_EMIT lost(cause);
    });
}

LiveLink::~LiveLink() = default;

std::unique_ptr<LiveLink> LiveLink::forLoggingData()
{
    const QString ndb = QString::fromLatin1(Tdm::NdbName);
    if (Store::sharedEngine(ndb) != Store::Engine::Postgres)
        return {};
    Store::ServerSettings server = LoggingDbSettings::load().server;
    server.password = ServerPassword();
    ServerAddress a;
    a.host = server.host;
    a.port = server.port;
    a.database = server.database;
    a.user = server.user;
    a.password = server.password;
    // "off" (allowed by the layer only for a server on this computer) is
    // libpq's "disable".
    a.sslMode = server.tlsMode == u"off" ? QStringLiteral("disable") : server.tlsMode;
    a.caFile = server.caFile;
    auto link = std::make_unique<LiveLink>(a, CheckinQueue::defaultFile(), layerSender(ndb));
    link->reopenLogging = [ndb, server] { Store::openSharedServer(ndb, server); };
    link->loggingBackend = [ndb] {
        const QString why = QStringLiteral("Cannot ask the club server");
        Store::Statement pid(Store::Connection::shared(ndb, why), QStringLiteral("SELECT pg_backend_pid()"), why);
        return pid.next() ? int(pid.int64(0)) : 0;
    };
    return link;
}

CheckinQueue::Sender LiveLink::layerSender(const QString& connectionName)
{
    return [connectionName](const QueuedCheckin& c) -> CheckinQueue::Answer {
        using O = CheckinQueue::Outcome;
        const QString why = QStringLiteral("Cannot send the check-in of %1 to the club server").arg(c.callsign);
        std::optional<Store::Connection> db;
        try {
            db.emplace(Store::Connection::shared(connectionName, why));
        } catch (const DataError& e) {
            return {O::Unreachable, e.message()};
        }
        // Stored as a post stores a check-in, in the same forms and under
        // the same rule: a check-in picked from the roster only when the
        // station is not in that session yet, the check and the insert one
        // step under the lock a post takes on the station's key.
        const FieldDef stamp{QStringLiteral("seq"), FieldKind::DateTime};
        const FieldDef flag{QStringLiteral("member"), FieldKind::Boolean};
        QString cause;
        qint64 stored = 0;
        try {
            Store::Transaction tx(*db, why, Store::Transaction::Lock::Immediate);
            if (c.fromRoster && db->engine() == Store::Engine::Postgres) {
                const QStringList key{QStringLiteral("checkin"), c.session, c.date, c.callsign.toUpper(),
                                      c.name.toUpper()};
                Store::Statement lock(*db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), why);
                lock.bind(1, key.join(QLatin1Char('\x1f')));
                lock.next();
            }
            QString sql = QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, "
                                         "chkonly, traffic, seq, operator, uid) SELECT ?,?,?,?,?,?,?,?,?,?,?");
            if (c.fromRoster)
                sql += QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM checkin WHERE session = ? AND date = ? AND "
                                      "upper(coalesce(callsign, '')) = upper(coalesce(?, '')) AND "
                                      "upper(coalesce(name, '')) = upper(coalesce(?, '')))");
            else
                sql += QStringLiteral(" WHERE true");
            sql += QStringLiteral(" ON CONFLICT DO NOTHING");
            Store::Statement ins(*db, sql, why);
            ins.bind(1, c.callsign);
            ins.bind(2, c.name);
            ins.bind(3, c.location);
            ins.bind(4, c.date);
            ins.bind(5, DataTable::toStorage(c.member, flag));
            ins.bind(6, c.session);
            ins.bind(7, DataTable::toStorage(c.chkonly, flag));
            ins.bind(8, DataTable::toStorage(c.traffic, flag));
            ins.bind(9, DataTable::toStorage(c.seq, stamp));
            ins.bind(10, c.operatorName);
            ins.bind(11, c.uid);
            if (c.fromRoster) {
                ins.bind(12, c.session);
                ins.bind(13, c.date);
                ins.bind(14, c.callsign);
                ins.bind(15, c.name);
            }
            if (!ins.tryExec(cause))
                throw DataError(cause);
            stored = db->changes();
            tx.commit();
        } catch (const DataError& e) {
            if (cause.isEmpty())
                cause = e.message();
            // A server that went away fails every statement; one that
            // refused this row still answers.
            if (!db->tryExec(QStringLiteral("SELECT 1")))
                return {O::Unreachable, cause};
            return {O::Refused, cause};
        }
        if (stored > 0)
            return {O::Stored, {}};
        // Nothing stored: either this very check-in is there already (sent
        // before a crash), or the station is checked in to that session.
        Store::Statement known(*db, QStringLiteral("SELECT 1 FROM checkin WHERE uid = ?"), why);
        known.bind(1, c.uid);
        return {known.next() ? O::Stored : O::Duplicate, {}};
    };
}

void LiveLink::start()
{
    m_feed->start();
}

int LiveLink::waiting() const
{
    return m_queue.count();
}

QString LiveLink::keep(const QueuedCheckin& checkin)
{
    const QString uid = m_queue.enqueue(checkin);
    Q_EMIT stateChanged(m_reachable, waiting());
    // Kept behind others while the server is there: send them all now.
    if (m_reachable)
        QTimer::singleShot(0, this, &LiveLink::deliver);
    return uid;
}

QList<QueuedCheckin> LiveLink::waitingFor(const QString& session, const QString& date) const
{
    QList<QueuedCheckin> out;
    for (const QueuedCheckin& c : m_queue.pending())
        if (c.session == session && c.date == date)
            out << c;
    return out;
}

void LiveLink::serverLost(const QString& cause)
{
    m_wasLost = true;
    m_feed->reportLost(cause);
    setReachable(false);
}

void LiveLink::setReachable(bool reachable)
{
    m_reachable = reachable;
    Q_EMIT stateChanged(m_reachable, waiting());
}

void LiveLink::deliver()
{
    // The signals below may open a message box, whose event loop can bring
    // another delivery here: one at a time.
    if (m_delivering || !m_reachable)
        return;
    m_delivering = true;
    CheckinQueue::Delivery d;
    try {
        d = m_queue.deliver(m_send);
    } catch (...) {
        m_delivering = false;
        Q_EMIT stateChanged(m_reachable, waiting());
        throw;
    }
    m_delivering = false;

    if (d.stoppedBy == CheckinQueue::Outcome::Unreachable) {
        serverLost(d.cause);
        return;
    }
    Q_EMIT stateChanged(m_reachable, waiting());
    for (const QueuedCheckin& c : d.duplicates)
        Q_EMIT duplicate(c);
    if (d.stoppedBy == CheckinQueue::Outcome::Refused) {
        Q_EMIT refused(d.refused, d.cause);
        // The operator has been told; the rest goes on its way.
        QTimer::singleShot(0, this, &LiveLink::deliver);
    }
}
