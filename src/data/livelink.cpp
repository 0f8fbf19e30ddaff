#include "data/livelink.h"

#include <QTimer>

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
