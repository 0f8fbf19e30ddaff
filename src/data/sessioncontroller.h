#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class LiveLink;
class Tdm;

// The net session as the operator runs it: New Session, Save Changes, End
// Session, the open session's row, and the check-ins added, corrected and
// deleted during it. The one place where session state changes; the main
// window only shows what the signals tell it, so all of this runs without a
// window (and can later be driven by another copy of the program through
// refresh()).
class SessionController : public QObject
{
    Q_OBJECT

public:
    // What a quick add did; the texts for the operator come as signals.
    enum class QuickAdd {
        Added,
        AddedToRoster, // a licensee checked in and added to the roster
        Duplicate,     // the roster entry is checked in to this session already
        NotFound,      // no license with that call sign
        NotAdded,      // found, but not a call sign that is added
        NotInRoster,   // the entry is no longer a roster row
    };
    Q_ENUM(QuickAdd)

    explicit SessionController(Tdm* data, QObject* parent = nullptr);

    // The tie to the club server when the log lives on one (null for this
    // computer's file): while the server is away, check-ins are kept on this
    // computer and shown as such until they are on the server.
    void setLiveLink(LiveLink* link);
    // Another copy changed this sessions row: a session started there (today,
    // not ended) is open here too, one ended there is ended here.
    void followSession(qint64 rowid);
    // On a club log at start: the session started today and not yet ended
    // (by this or another copy) is the open one.
    void adoptOpenSession();

    // Set by New Session, cleared by End Session and when the open session
    // is gone from the log.
    bool SessionOpen() const { return m_sessionOpen; }
    // Id of the session most recently started in this run (empty before).
    const QString& CurrentSessionId() const { return m_currentSessionId; }
    // rowid of the open session's row, 0 without one.
    qint64 openSessionRow() const { return m_openSessionRow; }
    int checkinCount() const;

    // Stores a new session of the net picked in the net selector, ending the
    // one still open first. Throws the data layer's error when the row is
    // refused; then nothing of it is left pending.
    void newSession(const QString& netName, const QString& netControl);
    // Stores a pending header change of the current session row.
    void saveChanges();
    // Stamps the open session's end time. Throws when the database refuses;
    // the session then stays open so End Session can be pressed again.
    void endSession();
    // Shows the open session again after the history moved the shared
    // sessions table; ends the session state when its row was deleted.
    void showOpenSession();
    // Re-reads the sessions and check-ins from the database and tells what
    // changed, as when another copy of the program changed the log.
    void refresh();

    // Checks in a quick-search entry "callsign=Name" of the roster.
    QuickAdd checkInRosterEntry(const QString& entry);
    // Checks in a call sign typed by hand: looked up in the license data and,
    // when found, added to the roster as well.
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
    void setClosed();
    void checkedIn(const QString& call, const QString& name);
    void adopt(qint64 rowid);
    // Keeps a check-in of the current session on this computer.
    void keep(const QString& call, const QString& name, const QString& location, bool member, bool fromRoster);
    // After a failed write: whether the club server went away (then it is
    // told so), as opposed to refusing the row.
    bool serverGone(const QString& cause);

    Tdm* m_dm;
    QPointer<LiveLink> m_live;
    bool m_sessionOpen = false;
    QString m_currentSessionId;
    // The row New Session stored, so End Session ends that one whichever row
    // the sessions table shows by then.
    qint64 m_openSessionRow = 0;
};
