#pragma once

#include <QDateTime>
#include <QString>

namespace Store {
class Connection;
}

// One check-in as it is stored, whichever way it comes: a quick check-in of
// a roster entry or a licensee, a check-in kept on this computer while the
// club server was away, the Add Checkin window, a merge.
struct Checkin
{
    // Its own id: sending the same check-in twice stores it once.
    QString uid;
    QString session;
    QString date;
    QString callsign;
    QString name;
    QString location;
    bool member = false;
    bool chkonly = false;
    bool traffic = false;
    QDateTime seq;
    QString operatorName;
    // A quick check-in: at most one per station (call sign and name, letter
    // case aside) and session, however many computers enter it.
    bool oneInSession = false;
    // A licensee found in the license data: added to the roster with it,
    // once, when the roster has no entry of that call sign and name.
    bool addToRoster = false;

    // The one form every check-in is stored in: call sign upper case, name
    // and location proper case.
    void normalise();
    static void normalise(QString& callsign, QString& name, QString& location);
    static QString newUid();
};

// The one way a check-in is stored, on either engine.
namespace CheckinStore {

enum class Outcome {
    Stored,
    // The station is checked in to that session already (the one-check-in
    // rule): nothing was stored.
    Duplicate,
    // The session was ended (or removed) on another computer just now:
    // nothing was stored.
    SessionClosed,
};

struct Result
{
    Outcome outcome = Outcome::Stored;
    // The stored row (also when this very check-in was stored before).
    qint64 rowid = 0;
    // The roster row added with it, 0 when none was.
    qint64 rosterRowid = 0;
};

// Stores c in one transaction: the duplicate check and the insert are one
// statement, under a lock on the station's key on a server, so two copies
// cannot both store it; a licensee's roster row goes in the same
// transaction. openSession: the session must still be open (a check-in typed
// now), else only its rules apply (one kept while the server was away).
// Throws the data layer's error when the row is refused, and
// Store::ServerUnavailable when the server cannot be used just now.
Result store(const Store::Connection& db, const Checkin& c, bool openSession);

// Stamps the end time of a session that has none yet.
void endSession(const Store::Connection& db, const QString& session, const QString& date, const QString& etime);

} // namespace CheckinStore
