#pragma once

#include "data/checkinqueue.h"

#include <QList>
#include <QString>

// Where the session controller sends what it stores when the log is on a
// club server, which may be away: the live side of the log (the queue on this
// computer, the tie to the server) implements it.
class CheckinOutbox
{
public:
    virtual ~CheckinOutbox() = default;

    // What is stored now goes to this computer's queue rather than to the
    // server: the server is away, or kept check-ins still wait (so they reach
    // it in the order typed).
    virtual bool mustKeep() const = 0;
    // Keeps a check-in (or the end of a session) on this computer, durably,
    // for the server now in use; sent when it can be.
    virtual void keep(QueuedCheckin item) = 0;
    // The check-ins of one session waiting here, oldest first.
    virtual QList<QueuedCheckin> waitingFor(const QString& session, const QString& date) const = 0;
    // A write found the server away or unable to do the work.
    virtual void serverTrouble(const QString& cause) = 0;
    // The session this computer follows, remembered so that a restart while
    // the server is away goes on with it (empty session: none).
    virtual void rememberSession(const QString& session, const QString& date, const QString& netname,
                                 const QString& control, const QString& stime) = 0;
};
