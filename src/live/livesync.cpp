#include "live/livesync.h"

#include "data/datamodule.h"
#include "data/sessioncontroller.h"
#include "live/livelink.h"
#include "store/dataerror.h"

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
    return t->isOpen() && t->state() == DataTable::State::Browse && !t->readsHeld();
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
    for (DataTable* t : {m_dm->members, m_dm->nets, m_dm->sess, m_dm->checkins}) {
        connect(t, &DataTable::stateChanged, this, [this](DataTable::State s) {
            if (s == DataTable::State::Browse && !m_dirty.isEmpty())
                schedule();
        });
        connect(t, &DataTable::readsReleased, this, [this] {
            if (!m_dirty.isEmpty())
                schedule();
        });
    }
    // Kept check-ins show, and go when they are on the server.
    connect(link, &LiveLink::stateChanged, this, [this] {
        if (atRest(m_dm->checkins))
            m_dm->checkins->showKeptRows();
    });
}

void LiveSync::changed(const QString& table, ChangeFeed::Operation, qint64 rowid)
{
    // The feed passes on rows of the log's tables only.
    if (table != kMembers && table != kNets && table != kSessions && table != kCheckins)
        return;
    Dirty& d = m_dirty[table];
    if (!d.whole) {
        d.rows.insert(rowid);
        if (d.rows.size() > RowLimit) {
            d.whole = true;
            d.rows.clear();
        }
    }
    schedule();
}

void LiveSync::everything()
{
    for (const QString& t : {kMembers, kNets, kSessions, kCheckins})
        m_dirty[t] = Dirty{true, {}};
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
    const auto read = [this](DataTable* t, const QString& name) {
        const Dirty d = m_dirty.take(name);
        if (d.whole)
            t->refresh();
        else
            t->refreshRows(d.rows.values());
    };
    try {
        if (m_dirty.contains(kMembers) && atRest(m_dm->members)) {
            read(m_dm->members, kMembers);
            m_dm->rebuildQuickSearch();
            Q_EMIT rosterChanged();
        }
        if (m_dirty.contains(kNets) && atRest(m_dm->nets))
            read(m_dm->nets, kNets);
        const bool sessions = m_dirty.contains(kSessions);
        const bool checkins = m_dirty.contains(kCheckins);
        if ((sessions || checkins) && atRest(m_dm->sess) && atRest(m_dm->checkins)) {
            if (sessions)
                read(m_dm->sess, kSessions);
            if (checkins)
                read(m_dm->checkins, kCheckins);
            m_sessions->logRead();
        }
    } catch (const DataError& e) {
        // A read that fails for want of the server: the link says so and
        // everything is read again when it is back.
        m_link->serverLost(e.message());
    }
}
