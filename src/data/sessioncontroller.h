#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

enum class RadioService;
class CheckinOutbox;
struct Checkin;
class Tdm;

// The net session as the operator runs it: New Session, Save Changes, End
// Session, the open session's row, and the check-ins added, corrected and
// deleted during it. The one place where session state changes; the main
// window only shows what the signals tell it, so all of this runs without a
// window.
//
// On a club server the session is the club's: a copy that starts, restarts
// or comes back after an outage follows the session open on the server (the
// newest, if several), a session ended elsewhere is ended here, and a
// check-in goes to the session on screen or is refused, never to another.
class SessionController : public QObject
{
    Q_OBJECT

public:
    // What a quick add did; the texts for the operator come as signals.
    enum class QuickAdd {
        Added,
        AddedToRoster, // a licensee checked in and added to the roster
        Duplicate,     // the station is checked in to this session already
        NotFound,      // no license with that call sign
        NotAdded,      // found, but not a call sign that is added
        NotInRoster,   // the entry is no longer a roster row
        Refused,       // no session to take it (ended elsewhere a moment ago)
    };
    Q_ENUM(QuickAdd)

    explicit SessionController(Tdm* data, QObject* parent = nullptr);

    // Where check-ins go when the log is on a club server, which may be
    // away (null for this computer's file): kept on this computer and shown
    // as such until they are on the server.
    void setOutbox(CheckinOutbox* outbox);
    bool onServer() const { return m_outbox != nullptr; }

    // On a club server: brings this copy in step with the sessions as read
    // (after a start, a return of the server, or another copy's change): the
    // session open here but ended or gone there is ended here, and the
    // newest open one there is followed. Only with the sessions at rest.
    void followServer();
    // Another copy's changes were read: follows the server's sessions and
    // tells the count.
    void logRead();
    // Started while the club server could not be reached: goes on with the
    // session this computer followed last (its check-ins are kept).
    void resumeSession(const QString& session, const QString& date, const QString& netname, const QString& control,
                       const QString& stime);

    bool SessionOpen() const { return m_sessionOpen; }
    // Id of the open session, or of the one most recently open in this run.
    const QString& CurrentSessionId() const { return m_currentSessionId; }
    // rowid of the open session's row, 0 without one.
    qint64 openSessionRow() const { return m_sessionOpen ? m_open.rowid : 0; }
    int checkinCount() const;

    // Stores a new session of the net picked in the net selector, ending the
    // one still open first. On a club server a session started elsewhere a
    // moment ago is followed instead (false then, with a notice). Throws the
    // data layer's error when the row is refused; then nothing of it is left
    // pending.
    bool newSession(const QString& netName, const QString& netControl);
    // Stores a pending header change of the current session row.
    void saveChanges();
    // Stamps the open session's end time. Throws when the database refuses;
    // the session then stays open so End Session can be pressed again. On a
    // club server that is away, the end is kept and sent when it returns.
    void endSession();
    // Shows the open session again after the history moved the shared
    // sessions table; ends the session state when its row was deleted.
    void showOpenSession();
    // Re-reads the sessions and check-ins from the database and tells what
    // changed, as when another copy of the program changed the log.
    void refresh();

    // Checks in a quick-search entry "callsign=Name" of the roster.
    QuickAdd checkInRosterEntry(const QString& entry);
    // Checks in a call sign typed by hand: looked up in the license data of
    // the service the session's net uses and, when found, added to the
    // roster as well. A GMRS net takes call signs beginning with W; an
    // amateur net any active amateur license. A license of the other service
    // is not checked in and said as such.
    QuickAdd checkInCallSign(const QString& typed);
    // Stores a pending check-in correction, or drops one the database refused.
    void settlePendingCheckin();
    // Stores a correction of the current check-in typed in the grid.
    void postCorrection();
    // Deletes the current check-in (the caller has asked the operator).
    void deleteCheckin();

    static QString NewSessionId(const QDateTime& moment);
    static QString SessionDateText(const QDateTime& moment);
    static QString StartTimeText(const QDateTime& moment);
    static QString EndTimeText(const QDateTime& moment);
    // "1 check-in", "3 check-ins": the counter as the operator hears it.
    static QString CheckinCountText(int count);

Q_SIGNALS:
    void sessionOpened(const QString& id);
    void sessionEnded();
    // The session row was taken into entry or editing, or put back: New
    // Session and End Session may be pressed now or not. (Entering a row:
    // End only. Otherwise End while a session is open, and New Session too
    // on this computer's file; on a club server not while one is open.)
    void commandsChanged(bool canStart, bool canEnd);
    // No header change is pending any more (Save Changes has nothing to do).
    void headerSaved();
    void checkinCountChanged(int count);
    // What a step did, in words for the screen reader.
    void outcome(const QString& text);
    // A notice the operator confirms ("... license not found.").
    void notice(const QString& text);
    // A warning shown in the warning dialog ("Duplicate entry ignored").
    void warning(const QString& text);
    // A stored correction was refused; the text is the data layer's.
    void refused(const QString& text);
    // A licensee was added to the roster; entry is "callsign=Name".
    void rosterEntryAdded(const QString& entry);
    // Emitted before the check-ins are changed, so that a correction still
    // being typed into a grid cell reaches the table first.
    void aboutToChangeCheckins();

private:
    struct OpenSession
    {
        qint64 rowid = 0;
        QString session;
        QString date;
        QString netname;
        QString control;
        QString stime;
    };

    void setClosed(bool moveToFirst);
    void adoptRow(int row, bool started);
    void opened(bool started);
    // The session row a check-in typed now goes to, the sessions table on
    // it; false (the operator told) when there is none.
    bool targetSession(const QString& call, QString& session, QString& date, bool& mustBeOpen);
    // Stores a quick check-in, or keeps it while the server is away.
    QuickAdd store(Checkin c, bool mustBeOpen, const QString& rosterEntry);
    void keep(const Checkin& c);
    void checkedIn(const QString& call, const QString& name, bool kept);
    // The net of the session a typed call sign goes to, and its service.
    QString checkinNetName() const;
    RadioService netService(const QString& netName) const;
    // Moves the license table to the first license of the call sign in the
    // service; false when the service has none.
    bool locateLicense(const QString& call, RadioService service);
    // A correction or deletion cannot reach the server now: said plainly.
    bool refuseWhileAway(const QString& what, const QString& call);
    int rowOf(const QString& session, const QString& date) const;

    Tdm* m_dm;
    CheckinOutbox* m_outbox = nullptr;
    bool m_sessionOpen = false;
    QString m_currentSessionId;
    // The session this copy runs or follows, known by its id and date (a
    // rowid means nothing on another server), so End Session ends that one
    // whichever row the sessions table shows by then.
    OpenSession m_open;
};
