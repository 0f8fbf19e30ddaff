#include "widgets/serverbanner.h"

#include "widgets/announce.h"

namespace {

QString checkins(int n)
{
    return n == 1 ? QStringLiteral("1 check-in") : QStringLiteral("%1 check-ins").arg(n);
}

} // namespace

ServerBanner::ServerBanner(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("serverbanner"));
    setProperty("role", QStringLiteral("alert"));
    setWordWrap(true);
    setAccessibleDescription(QStringLiteral("Club server"));
    setFocusPolicy(Qt::NoFocus);
    hide();
}

QString ServerBanner::textFor(bool reachable, int waiting)
{
    if (!reachable)
        return QStringLiteral("The club server cannot be reached: check-ins are kept on this computer and sent when it "
                              "returns (%1 waiting)")
            .arg(waiting);
    if (waiting > 0)
        return QStringLiteral("The club server is back: sending %1 kept on this computer").arg(checkins(waiting));
    return {};
}

void ServerBanner::setState(bool reachable, int waiting)
{
    const bool wasShown = !textFor(m_reachable, m_waiting).isEmpty();
    const bool wentAway = m_reachable && !reachable;
    const bool cameBack = !m_reachable && reachable;
    m_reachable = reachable;
    m_waiting = waiting;

    const QString text = textFor(reachable, waiting);
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    // Said when the state changes, not with every count: each check-in is
    // said on its own already.
    if (wentAway || (cameBack && !text.isEmpty()))
        Announce::say(this, text);
    else if (wasShown && text.isEmpty())
        Announce::say(this, QStringLiteral("The club server is back: every check-in is on it"));
}
