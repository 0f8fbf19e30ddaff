// The main window on a club log shared through a server: the tie to the
// server, the banner that says when it is away, and what the other copies
// change showing here.
#include "app/mainfrm.h"

#include "data/datamodule.h"
#include "data/livelink.h"
#include "data/livesync.h"
#include "data/sessioncontroller.h"
#include "widgets/notices.h"
#include "widgets/serverbanner.h"
#include "widgets/warnfrm.h"

void Tmainfrm::wireLiveNet()
{
    if (m_live) {
        m_session->setLiveLink(nullptr);
        delete m_live; // its sync and feed go with it
        m_live = nullptr;
        serverbanner->setState(true, 0);
    }
    m_live = LiveLink::forLoggingData().release();
    if (!m_live)
        return;
    m_live->setParent(m_dm);
    m_session->setLiveLink(m_live);
    auto* sync = new LiveSync(m_dm, m_session, m_live, m_live);
    Q_UNUSED(sync);

    serverbanner->setState(true, m_live->waiting());
    connect(m_live, &LiveLink::stateChanged, this,
            [this](bool reachable, int waiting) { serverbanner->setState(reachable, waiting); });
    connect(m_live, &LiveLink::duplicate, this, [](const QueuedCheckin&) {
        // Entered on another computer while this one kept it.
        warnfrm->inform(QStringLiteral("Duplicate entry ignored"));
    });
    connect(m_live, &LiveLink::refused, this, [](const QueuedCheckin& c, const QString& cause) {
        Notices::error(QStringLiteral("The club server refused the check-in of %1 %2 kept on this computer, so it is "
                                      "not in the log: %3")
                           .arg(c.callsign, c.name, cause));
    });
    m_session->adoptOpenSession();
    m_live->start();
}
