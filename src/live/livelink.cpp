#include "live/livelink.h"

#include "data/datamodule.h"
#include "data/loggingdb.h"
#include "data/sessioncontroller.h"
#include "live/livesync.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"

namespace {

const QString kServerKey = QStringLiteral("server");
const QString kDatabaseKey = QStringLiteral("database");
const QString kSessionKeys[] = {QStringLiteral("session"), QStringLiteral("session.date"),
                                QStringLiteral("session.netname"), QStringLiteral("session.control"),
                                QStringLiteral("session.stime")};

} // namespace

LiveLink::LiveLink(ServerAddress address, std::unique_ptr<CheckinQueue> queue, const Store::ServerInfo& known,
                   QObject* parent)
    : QObject(parent), m_queue(std::move(queue)), m_feed(std::make_unique<ChangeFeed>(std::move(address))),
      m_known(known)
{
    if (m_known.systemId.isEmpty()) {
        // Started without the server: the one this computer used last.
        m_known.systemId = m_queue->recall(kServerKey);
        m_known.database = m_queue->recall(kDatabaseKey);
        m_state = State::Away;
        m_needsReopen = true;
    } else {
        rememberServer();
    }
    m_probe.setSingleShot(true);
    connect(&m_probe, &QTimer::timeout, this, &LiveLink::connected);
    connect(m_feed.get(), &ChangeFeed::changed, this,
            [this](const QString& table, ChangeFeed::Operation op, qint64 rowid) {
                // Heard while the log cannot be used: read with everything else
                // once it can.
                if (m_state == State::Ready)
                    Q_EMIT changed(table, op, rowid);
            });
    connect(m_feed.get(), &ChangeFeed::connected, this, &LiveLink::connected);
    connect(m_feed.get(), &ChangeFeed::lost, this, [this](const QString& cause) {
        m_needsReopen = true;
        m_probe.stop();
        // A server that answers without the log's database is up: said as
        // what it is, and tried again with the feed's growing pause.
        const bool noDatabase = cause.contains(QLatin1String("database")) && cause.contains(QLatin1String("not exist"));
        setState(noDatabase ? State::Empty : State::Away, cause);
        Q_EMIT lost(cause);
    });
}

LiveLink::~LiveLink()
{
    Store::setTroubleHandler({});
}

std::unique_ptr<LiveLink> LiveLink::forLoggingData(Tdm* data, QString* notice)
{
    const QString ndb = QString::fromLatin1(Tdm::NdbName);
    if (Store::sharedEngine(ndb) != Store::Engine::Postgres && !data->loggingOffline())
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
    // libpq's "disable"; "require" asks the server to prove it knows the
    // password, as the logging connection does.
    a.sslMode = server.tlsMode == u"off" ? QStringLiteral("disable") : server.tlsMode;
    a.caFile = server.caFile;

    std::unique_ptr<CheckinQueue> queue;
    const QString file = CheckinQueue::defaultFile();
    try {
        queue = std::make_unique<CheckinQueue>(file);
    } catch (const DataError& e) {
        // A queue that cannot be read must not stop the net: it is kept
        // aside for whoever can mend it, and a new one begins.
        const QString aside = CheckinQueue::setAside(file);
        queue = std::make_unique<CheckinQueue>(file);
        if (notice)
            *notice = QStringLiteral("The check-ins kept on this computer could not be read (%1). The file was moved "
                                     "aside as %2 and a new one was begun; what it holds is not sent to the club "
                                     "server.")
                          .arg(e.message(), aside);
    }
    Store::ServerInfo known;
    if (Store::sharedEngine(ndb) == Store::Engine::Postgres)
        known = Store::Connection::shared(ndb, QStringLiteral("Cannot ask the club server")).serverInfo();
    auto link = std::make_unique<LiveLink>(a, std::move(queue), known);
    link->m_send = layerSender(ndb);
    link->reopenLogging = [data, server] { data->reconnectServer(server); };
    link->loggingServer = [ndb] {
        return Store::Connection::shared(ndb, QStringLiteral("Cannot ask the club server")).serverInfo();
    };
    link->checkLog = [ndb] {
        LoggingSchema::prepare(Store::Connection::shared(ndb, QStringLiteral("Cannot prepare the logging database")));
    };
    LiveLink* self = link.get();
    Store::setTroubleHandler([self, ndb](const QString& name, const Store::ServerUnavailable& trouble) {
        if (name == ndb)
            self->onTrouble(trouble.why(), trouble.message(), trouble.tablesMissing());
    });
    return link;
}

LiveLink* LiveLink::attach(Tdm* data, SessionController* sessions, QString* notice)
{
    LiveLink* link = forLoggingData(data, notice).release();
    if (!link)
        return nullptr;
    link->setParent(data);
    sessions->setOutbox(link);
    new LiveSync(data, sessions, link, link);
    if (data->loggingOffline()) {
        // Started without the server: the session followed last goes on,
        // its check-ins kept here until the server is back.
        const Session s = link->rememberedSession();
        data->standInSession(s.session, s.date, s.netname, s.control, s.stime);
        sessions->resumeSession(s.session, s.date, s.netname, s.control, s.stime);
        data->checkins->showKeptRows();
    } else {
        sessions->followServer();
    }
    return link;
}

CheckinQueue::Sender LiveLink::layerSender(const QString& connectionName)
{
    return [connectionName](const QueuedCheckin& c) -> CheckinQueue::Answer {
        using O = CheckinQueue::Outcome;
        try {
            const Store::Connection db = Store::Connection::shared(
                connectionName, QStringLiteral("Cannot send the check-in of %1 to the club server").arg(c.callsign));
            if (c.kind == QueuedCheckin::Kind::EndSession) {
                CheckinStore::endSession(db, c.session, c.date, c.etime);
                return {O::Stored, {}};
            }
            // Stored as one typed now is, under the same rules; only the
            // session need not be open any more: it was when it was typed.
            const CheckinStore::Result r = CheckinStore::store(db, c, false);
            return {r.outcome == CheckinStore::Outcome::Stored ? O::Stored : O::Duplicate, {}};
        } catch (const Store::ServerUnavailable& e) {
            return {O::Unreachable, e.message()};
        } catch (const DataError& e) {
            // Not open is not a verdict on the row: it goes when the
            // connection is back.
            if (!Store::isSharedOpen(connectionName))
                return {O::Unreachable, e.message()};
            return {O::Refused, e.message()};
        }
    };
}

void LiveLink::start()
{
    if (m_state != State::Ready)
        Q_EMIT stateChanged();
    m_feed->start();
}

int LiveLink::waiting() const
{
    return m_queue->countFor(m_known);
}

int LiveLink::waitingElsewhere() const
{
    return m_queue->count() - waiting();
}

bool LiveLink::mustKeep() const
{
    return m_state != State::Ready || waiting() > 0;
}

void LiveLink::keep(QueuedCheckin item)
{
    if (item.serverId.isEmpty()) {
        item.serverId = m_known.systemId;
        item.database = m_known.database;
    }
    m_queue->enqueue(item);
    Q_EMIT stateChanged();
    // Kept behind others while the server is there: send them all now.
    if (m_state == State::Ready)
        QTimer::singleShot(0, this, [this] { deliver(); });
}

QList<QueuedCheckin> LiveLink::waitingFor(const QString& session, const QString& date) const
{
    QList<QueuedCheckin> out;
    for (const QueuedCheckin& c : m_queue->pendingFor(m_known))
        if (c.kind == QueuedCheckin::Kind::CheckIn && c.session == session && c.date == date)
            out << c;
    return out;
}

void LiveLink::rememberSession(const QString& session, const QString& date, const QString& netname,
                               const QString& control, const QString& stime)
{
    const QString values[] = {session, date, netname, control, stime};
    try {
        for (int i = 0; i < 5; ++i)
            m_queue->remember(kSessionKeys[i], values[i]);
    } catch (const DataError&) {
        // Only a help for a restart while the server is away.
    }
}

LiveLink::Session LiveLink::rememberedSession() const
{
    Session s;
    QString* fields[] = {&s.session, &s.date, &s.netname, &s.control, &s.stime};
    for (int i = 0; i < 5; ++i)
        *fields[i] = m_queue->recall(kSessionKeys[i]);
    return s;
}

void LiveLink::serverTrouble(const QString& cause)
{
    serverLost(cause);
}

void LiveLink::serverLost(const QString& cause)
{
    onTrouble(Store::ServerUnavailable::Why::Lost, cause, false);
}

void LiveLink::onTrouble(Store::ServerUnavailable::Why why, const QString& cause, bool tablesMissing)
{
    if (why == Store::ServerUnavailable::Why::Unusable) {
        // The server answers: its connection stays; the log is tried again
        // after a pause.
        if (m_state == State::Away)
            return;
        setState(tablesMissing ? State::Empty : State::Unusable, cause);
        probeLater();
        return;
    }
    m_needsReopen = true;
    m_probe.stop();
    const bool wasReady = m_state == State::Ready;
    setState(State::Away, cause);
    m_feed->reportLost(cause);
    if (wasReady)
        Q_EMIT lost(cause);
}

void LiveLink::rememberServer()
{
    m_queue->remember(kServerKey, m_known.systemId);
    m_queue->remember(kDatabaseKey, m_known.database);
    // A start that cannot reach it goes on without it.
    LoggingDbSettings::rememberServer(LoggingDbSettings::load().server, m_known.systemId);
}

void LiveLink::setProbePause(int firstMs, int longestMs)
{
    m_probeFirstMs = firstMs;
    m_probeLongestMs = longestMs;
    m_probeMs = firstMs;
}

void LiveLink::probeLater()
{
    if (m_probe.isActive())
        return;
    m_probe.start(m_probeMs);
    m_probeMs = std::min(m_probeMs * 2, m_probeLongestMs);
}

void LiveLink::setState(State state, const QString& problem)
{
    if (state == m_state && problem == m_problem) {
        Q_EMIT stateChanged();
        return;
    }
    m_state = state;
    m_problem = problem;
    Q_EMIT stateChanged();
}

void LiveLink::connected()
{
    if (!m_feed->isConnected())
        return; // the feed's return brings us back here
    // The server cannot be reached or does not answer as it should: the
    // connection is made again at the next try.
    const auto goneAway = [this](const QString& why) {
        m_needsReopen = true;
        setState(State::Away, why);
        m_feed->reportLost(why);
    };
    try {
        if (m_needsReopen && reopenLogging)
            reopenLogging();
        m_needsReopen = false;
        const Store::ServerInfo now = loggingServer ? loggingServer() : m_known;
        // Check-ins kept for one server never go to another that answers
        // at the same address: the operator is told, and they stay.
        if (!m_known.systemId.isEmpty() && !(now == m_known)) {
            setState(State::OtherServer,
                     QStringLiteral("another server answers at the club server's address (%1, not the %2 this "
                                    "computer was using)")
                         .arg(now.text(), m_known.text()));
            probeLater();
            return;
        }
        if (m_known.systemId.isEmpty()) {
            m_known = now;
            rememberServer();
        }
        m_known.backendPid = now.backendPid;
        if (checkLog)
            checkLog();
        m_feed->setOwnBackend(now.backendPid);
    } catch (const Store::ServerError& e) {
        if (e.problem() == Store::ServerProblem::NotPrepared || e.problem() == Store::ServerProblem::ForeignTables) {
            // The tables gone is the log emptied; older tables, another
            // program's, or no rights on them are said as what they are.
            setState(e.message().contains(QLatin1String("no Skedlog tables")) ? State::Empty : State::Unusable,
                     e.message());
            probeLater();
            return;
        }
        goneAway(e.message());
        return;
    } catch (const Store::ServerUnavailable& e) {
        if (e.why() == Store::ServerUnavailable::Why::Unusable) {
            setState(e.tablesMissing() ? State::Empty : State::Unusable, e.message());
            probeLater();
            return;
        }
        goneAway(e.message());
        return;
    } catch (const DataError& e) {
        goneAway(e.message());
        return;
    }
    m_probeMs = m_probeFirstMs;
    setState(State::Ready);
    deliver(false);
    // Changes made while the log could not be used were not heard.
    if (m_state == State::Ready)
        Q_EMIT refreshNeeded();
}

void LiveLink::deliver(bool tellRefresh)
{
    // The signals below may open a message box, whose event loop can bring
    // another delivery here: one at a time.
    if (m_delivering || m_state != State::Ready)
        return;
    m_delivering = true;
    CheckinQueue::Delivery d;
    try {
        d = m_queue->deliver(m_known, m_send);
    } catch (...) {
        m_delivering = false;
        Q_EMIT stateChanged();
        throw;
    }
    m_delivering = false;

    if (d.stoppedBy == CheckinQueue::Outcome::Unreachable) {
        // The trouble was told already when the layer met it; a sender of
        // another kind says it here.
        if (m_state == State::Ready)
            serverLost(d.cause);
        return;
    }
    Q_EMIT stateChanged();
    if (tellRefresh && (d.stored > 0 || !d.duplicates.isEmpty()))
        Q_EMIT refreshNeeded();
    for (const QueuedCheckin& c : d.duplicates)
        Q_EMIT duplicate(c);
    if (d.stoppedBy == CheckinQueue::Outcome::Refused) {
        Q_EMIT refused(d.refused, d.cause);
        // The operator has been told; the rest goes on its way.
        QTimer::singleShot(0, this, [this] { deliver(); });
    }
}
