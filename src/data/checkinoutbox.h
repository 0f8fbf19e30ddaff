#pragma once

#include "data/checkin.h"
#include "store/store.h"

#include <QList>
#include <QMetaType>
#include <QString>

// What is kept on this computer for the club server while it cannot be
// used: a check-in (everything the server's row needs, and its uid, which
// makes a second delivery store nothing new), or the end of a session. Each
// belongs to the server it was taken for (its system identifier and
// database) and is only ever sent there.
struct QueuedCheckin : Checkin
{
    enum class Kind { CheckIn, EndSession };
    Kind kind = Kind::CheckIn;
    QString etime; // of an EndSession
    // The server it belongs to; empty when kept by an older version, which
    // did not record it (sent to the server of the settings).
    QString serverId;
    QString database;

    bool belongsTo(const Store::ServerInfo& server) const
    {
        return serverId.isEmpty() || (serverId == server.systemId && database == server.database);
    }
};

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

Q_DECLARE_METATYPE(QueuedCheckin)
