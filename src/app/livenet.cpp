// The main window on a club log shared through a server: the tie to the
// server, the banner that says when it cannot be used, and what the other
// copies change showing here.
#include "app/mainfrm.h"

#include "data/datamodule.h"
#include "data/sessioncontroller.h"
#include "live/livelink.h"
#include "widgets/notices.h"
#include "widgets/serverbanner.h"
#include "widgets/warnfrm.h"

#include <QTimer>

namespace {

// The banner's first words for what stops the server from being used.
QString bannerReason(const LiveLink& link)
{
    switch (link.state()) {
    case LiveLink::State::Ready:
        return {};
    case LiveLink::State::Away:
        return QStringLiteral("The club server cannot be reached or does not answer in time");
    case LiveLink::State::Empty:
        if (link.problem().contains(QLatin1String("database")) && link.problem().contains(QLatin1String("not exist")))
            return QStringLiteral("The club log on the server is missing (its database does not exist)");
        return QStringLiteral("The club log on the server is empty (its tables are missing)");
    case LiveLink::State::OtherServer:
        return QStringLiteral("Another server answers at the club server's address");
    case LiveLink::State::Unusable:
        return QStringLiteral("The club server cannot store check-ins just now (%1)").arg(link.problem());
    }
    return {};
}

} // namespace

void Tmainfrm::wireLiveNet()
{
    if (m_live) {
        m_session->setOutbox(nullptr);
        delete m_live; // its sync and feed go with it
        m_live = nullptr;
        serverbanner->setState(true, 0);
    }
    QString notice;
    m_live = LiveLink::attach(m_dm, m_session, &notice);
    if (!notice.isEmpty())
        QTimer::singleShot(0, this, [notice] { Notices::error(notice); });
    if (!m_live)
        return;

    const auto showState = [this] {
        if (!m_live)
            return;
        serverbanner->setState(m_live->reachable(), m_live->waiting(), bannerReason(*m_live),
                               m_live->waitingElsewhere());
    };
    showState();
    connect(m_live, &LiveLink::stateChanged, this, showState);
    connect(m_live, &LiveLink::duplicate, this, [](const QueuedCheckin&) {
        // Entered on another computer while this one kept it.
        warnfrm->inform(QStringLiteral("Duplicate entry ignored"));
    });
    connect(m_live, &LiveLink::refused, this, [](const QueuedCheckin& c, const QString& cause) {
        Notices::error(QStringLiteral("The club server refused the check-in of %1 %2 kept on this computer, so it is "
                                      "not in the log: %3")
                           .arg(c.callsign, c.name, cause));
    });
    m_live->start();
}
