#include "data/livesync.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/livelink.h"
#include "data/sessioncontroller.h"

namespace {

// Changes that come together are read together; short enough that the other
// operator's check-in shows well within a second.
constexpr int kGatherMs = 30;

const QString kMembers = QStringLiteral("members");
const QString kNets = QStringLiteral("nets");
const QString kSessions = QStringLiteral("sessions");
const QString kCheckins = QStringLiteral("checkin");

bool atRest(const DataTable* t)
{
    return t->isOpen() && t->state() == DataTable::State::Browse;
}

} // namespace

LiveSync::LiveSync(Tdm* data, SessionController* sessions, LiveLink* link, QObject* parent)
    : QObject(parent), m_dm(data), m_sessions(sessions), m_link(link)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kGatherMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveSync::flush);
    connect(link, &LiveLink::changed, this, &LiveSync::changed);
    connect(link, &LiveLink::refreshNeeded, this, &LiveSync::everything);
    // What waited for a row being typed is read once the row is settled.
    for (DataTable* t : {m_dm->members, m_dm->nets, m_dm->sess, m_dm->checkins})
        connect(t, &DataTable::stateChanged, this, [this](DataTable::State s) {
            if (s == DataTable::State::Browse && !m_dirty.isEmpty())
                schedule();
        });
    // Kept check-ins show, and go when they are on the server.
    connect(link, &LiveLink::stateChanged, this, [this] {
        if (atRest(m_dm->checkins))
            m_dm->checkins->showKeptRows();
    });
}

void LiveSync::changed(const QString& table, ChangeFeed::Operation op, qint64 rowid)
{
    m_dirty << table;
    if (table == kSessions && op != ChangeFeed::Operation::Delete)
        m_sessionRows << rowid;
    schedule();
}

void LiveSync::everything()
{
    m_dirty << kMembers << kNets << kSessions << kCheckins;
    schedule();
}

void LiveSync::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void LiveSync::flush()
{
    m_timer.stop();
    // The server is away: nothing can be read; all is read when it returns.
    if (!m_link->reachable())
        return;
    try {
        if (m_dirty.contains(kMembers) && atRest(m_dm->members)) {
            m_dm->members->refresh();
            m_dirty.remove(kMembers);
            m_dm->rebuildQuickSearch();
            Q_EMIT rosterChanged();
        }
        if (m_dirty.contains(kNets) && atRest(m_dm->nets)) {
            m_dm->nets->refresh();
            m_dirty.remove(kNets);
        }
        if ((m_dirty.contains(kSessions) || m_dirty.contains(kCheckins)) && atRest(m_dm->sess) &&
            atRest(m_dm->checkins)) {
            m_dirty.remove(kSessions);
            m_dirty.remove(kCheckins);
            m_sessions->refresh();
            const QList<qint64> rows = std::exchange(m_sessionRows, {});
            for (qint64 row : rows)
                m_sessions->followSession(row);
        }
    } catch (const DataError& e) {
        // A read that fails for want of the server: the feed says so and
        // everything is read again when it is back.
        m_link->serverLost(e.message());
    }
}
