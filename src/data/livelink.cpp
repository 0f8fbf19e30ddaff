#include "data/livelink.h"

#include "data/dataerror.h"

#include "data/datatable.h"
#include "data/store.h"

#include <QTimer>

#include <optional>

LiveLink::LiveLink(ServerAddress address, const QString& queueFile, CheckinQueue::Sender send, QObject* parent)
    : QObject(parent), m_queue(queueFile), m_feed(std::make_unique<ChangeFeed>(std::move(address))),
      m_send(std::move(send))
{
    connect(m_feed.get(), &ChangeFeed::changed, this, &LiveLink::changed);
    connect(m_feed.get(), &ChangeFeed::connected, this, [this] {
        setReachable(true);
        deliver();
        // Changes made while the feed was away were not heard.
        Q_EMIT refreshNeeded();
    });
    connect(m_feed.get(), &ChangeFeed::lost, this, [this](const QString& cause) {
        setReachable(false);
        Q_EMIT lost(cause);
    });
}

LiveLink::~LiveLink() = default;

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
        // Stored as a post stores a check-in, and in the same forms.
        const FieldDef stamp{QStringLiteral("seq"), FieldKind::DateTime};
        const FieldDef flag{QStringLiteral("member"), FieldKind::Boolean};
        QString cause;
        {
            Store::Statement ins(*db,
                                 QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, "
                                                "session, chkonly, traffic, seq, operator, uid) VALUES "
                                                "(?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (uid) DO NOTHING"),
                                 why);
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
            if (!ins.tryExec(cause)) {
                // A server that went away fails every statement; one that
                // refused this row still answers.
                if (!db->tryExec(QStringLiteral("SELECT 1")))
                    return {O::Unreachable, cause};
                return {O::Refused, cause};
            }
        }
        if (db->changes() > 0)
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
