/*
 * Turns the state of the club server into one text and decides when to say it aloud. setState()
 * compares the new state with the stored one and then replaces it; textFor() works from its
 * arguments alone, so it can rebuild the old text as well as the new. An empty text hides the
 * strip.
 */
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
    // Matches the initial members: reachable with nothing waiting gives an empty text.
    hide();
}

QString ServerBanner::textFor(bool reachable, int waiting, const QString& why, int elsewhere)
{
    QString text;
    if (!reachable)
        text = QStringLiteral("%1: check-ins are kept on this computer and sent when it returns (%2 waiting)")
                   .arg(why.isEmpty() ? QStringLiteral("The club server cannot be reached") : why)
                   .arg(waiting);
    else if (waiting > 0)
        text = QStringLiteral("The club server is back: sending %1 kept on this computer").arg(checkins(waiting));
    // Added to either text above or standing alone: reachable, 0 waiting and 1 elsewhere gives
    // just this sentence, beginning "1 check-in kept".
    if (elsewhere > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(". ");
        text +=
            QStringLiteral("%1 kept on this computer for another club server stay here and are not sent to this one")
                .arg(checkins(elsewhere));
    }
    return text;
}

void ServerBanner::setState(bool reachable, int waiting, const QString& why, int elsewhere)
{
    // Worked out before the members are overwritten, since it needs the old state.
    const bool wasShown = !textFor(m_reachable, m_waiting, m_why, m_elsewhere).isEmpty();
    const bool wentAway = m_reachable && !reachable;
    const bool cameBack = !m_reachable && reachable;
    // While the server stays away, a new reason is said again but a new count is not.
    const bool reasonChanged = !reachable && why != m_why;
    m_reachable = reachable;
    m_waiting = waiting;
    m_why = why;
    m_elsewhere = elsewhere;

    const QString text = textFor(reachable, waiting, why, elsewhere);
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    // Said when the state changes, not with every count: each check-in is
    // said on its own already.
    if (wentAway || reasonChanged || (cameBack && !text.isEmpty()))
        Announce::say(this, text);
    else if (wasShown && text.isEmpty())
        Announce::say(this, QStringLiteral("The club server is back: every check-in is on it"));
}
