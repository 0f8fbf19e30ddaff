#include "data/sessioncontroller.h"

#include "base/sysclock.h"
#include "base/textutil.h"
#include "data/checkin.h"
#include "data/checkinoutbox.h"
#include "data/datamodule.h"
#include "data/radioservice.h"
#include "store/dataerror.h"
#include "store/store.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace {

const QString kSession = QStringLiteral("session");
const QString kDate = QStringLiteral("date");
const QString kEtime = QStringLiteral("etime");

} // namespace

SessionController::SessionController(Tdm* data, QObject* parent) : QObject(parent), m_dm(data)
{
    connect(m_dm->sess, &DataTable::stateChanged, this, [this](DataTable::State state) {
        if (state == DataTable::State::Insert)
            Q_EMIT commandsChanged(false, true);
        else if (state != DataTable::State::Inactive)
            Q_EMIT commandsChanged(!(m_outbox && m_sessionOpen), m_sessionOpen);
    });
}

void SessionController::setOutbox(CheckinOutbox* outbox)
{
    m_outbox = outbox;
    if (!outbox) {
        m_dm->checkins->setKeptRows({});
        return;
    }
    // The kept check-ins of the session shown, after its stored ones.
    // Either may go first when the program ends.
    m_dm->checkins->setKeptRows([self = QPointer<SessionController>(this)] {
        QList<QVariantMap> rows;
        if (!self || !self->m_outbox || !self->m_dm->sess->isOpen())
            return rows;
        const QString session = self->m_dm->sess->asString(kSession);
        const QString date = self->m_dm->sess->asString(kDate);
        for (const QueuedCheckin& c : self->m_outbox->waitingFor(session, date))
            rows << QVariantMap{{QStringLiteral("callsign"), c.callsign},
                                {QStringLiteral("name"), c.name},
                                {QStringLiteral("location"), c.location},
                                {kDate, c.date},
                                {QStringLiteral("member"), c.member},
                                {kSession, c.session},
                                {QStringLiteral("chkonly"), c.chkonly},
                                {QStringLiteral("traffic"), c.traffic},
                                {QStringLiteral("seq"), c.seq},
                                {QStringLiteral("operator"), c.operatorName},
                                {QStringLiteral("uid"), c.uid}};
        return rows;
    });
}

int SessionController::rowOf(const QString& session, const QString& date) const
{
    DataTable* sess = m_dm->sess;
    for (int row = 0; row < sess->rowCount(); ++row)
        if (sess->rowString(row, kSession) == session && sess->rowString(row, kDate) == date)
            return row;
    return -1;
}

void SessionController::opened(bool started)
{
    DataTable* sess = m_dm->sess;
    m_currentSessionId = m_open.session;
    m_sessionOpen = true;
    if (m_outbox)
        m_outbox->rememberSession(m_open.session, m_open.date, m_open.netname, m_open.control, m_open.stime);
    Q_EMIT sessionOpened(m_currentSessionId);
    Q_EMIT headerSaved();
    Q_EMIT checkinCountChanged(checkinCount());
    QString text = started ? QStringLiteral("Session started") : QStringLiteral("Session open");
    const QString net = sess->isOpen() ? sess->asString(QStringLiteral("netname")) : m_open.netname;
    const QString control = sess->isOpen() ? sess->asString(QStringLiteral("control")) : m_open.control;
    if (!net.isEmpty())
        text += QStringLiteral(": ") + net;
    if (!control.isEmpty())
        text += QStringLiteral(", net control ") + control;
    Q_EMIT outcome(text);
}

void SessionController::adoptRow(int row, bool started)
{
    DataTable* sess = m_dm->sess;
    sess->moveTo(row);
    m_open.rowid = sess->currentRowId();
    m_open.session = sess->asString(kSession);
    m_open.date = sess->asString(kDate);
    m_open.netname = sess->asString(QStringLiteral("netname"));
    m_open.control = sess->asString(QStringLiteral("control"));
    m_open.stime = sess->asString(QStringLiteral("stime"));
    opened(started);
}

void SessionController::followServer()
{
    DataTable* sess = m_dm->sess;
    if (!m_outbox || !sess->isOpen() || sess->state() != DataTable::State::Browse)
        return;
    // The newest open session is the one created last on the server.
    int newest = -1;
    qint64 newestId = 0;
    for (int row = 0; row < sess->rowCount(); ++row) {
        if (sess->isKept(row) || !sess->rowString(row, kEtime).isEmpty())
            continue;
        sess->moveTo(row);
        if (sess->currentRowId() > newestId) {
            newestId = sess->currentRowId();
            newest = row;
        }
    }
    if (m_sessionOpen) {
        const int mine = rowOf(m_open.session, m_open.date);
        if (mine >= 0 && mine == newest) {
            sess->moveTo(mine);
            m_open.rowid = sess->currentRowId();
            return;
        }
        // Ended or removed elsewhere (or another one is the club's now).
        if (mine >= 0)
            sess->moveTo(mine);
        const int count = m_dm->checkins->recordCount();
        setClosed(false);
        Q_EMIT outcome(QStringLiteral("Session ended, ") + CheckinCountText(count));
    }
    if (newest >= 0)
        adoptRow(newest, false);
}

void SessionController::logRead()
{
    followServer();
    showOpenSession();
    Q_EMIT checkinCountChanged(checkinCount());
}

void SessionController::resumeSession(const QString& session, const QString& date, const QString& netname,
                                      const QString& control, const QString& stime)
{
    if (session.isEmpty() || m_sessionOpen)
        return;
    m_open = OpenSession{0, session, date, netname, control, stime};
    const int row = rowOf(session, date);
    if (row >= 0) {
        m_dm->sess->moveTo(row);
        m_open.rowid = m_dm->sess->currentRowId();
    }
    opened(false);
}

int SessionController::checkinCount() const
{
    return m_dm->checkins->isOpen() ? m_dm->checkins->recordCount() : 0;
}

QString SessionController::NewSessionId(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    QString digits;
    for (int part : {d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        digits += QString::number(part);
    return QString::number(digits.toULongLong(), 16).toUpper();
}

QString SessionController::SessionDateText(const QDateTime& moment)
{
    return moment.date().toString(QStringLiteral("MM/dd/")) + QString::number(moment.date().year());
}

QString SessionController::StartTimeText(const QDateTime& moment)
{
    return QStringLiteral("%1:%2").arg(moment.time().hour()).arg(moment.time().minute(), 2, 10, QLatin1Char('0'));
}

QString SessionController::EndTimeText(const QDateTime& moment)
{
    return QStringLiteral("%1:%2").arg(moment.time().hour()).arg(moment.time().minute());
}

QString SessionController::CheckinCountText(int count)
{
    return count == 1 ? QStringLiteral("1 check-in") : QStringLiteral("%1 check-ins").arg(count);
}

bool SessionController::newSession(const QString& netName, const QString& netControl)
{
    // Every session that was opened gets its end time, also when the next one
    // is started without End Session.
    if (m_sessionOpen)
        endSession();
    DataTable* sess = m_dm->sess;
    if (m_outbox && m_outbox->mustKeep())
        throw DataError(QStringLiteral("A new session cannot be started while the club server cannot be reached; "
                                       "start it once the server is back."));
    const QString why = QStringLiteral("Cannot start a new session");
    const Store::Connection db = Store::Connection::shared(sess->connectionName(), why);
    const QString id = NewSessionId(SysClock::now());
    const QDateTime now = SysClock::now();
    try {
        Store::Transaction tx(db, why, Store::Transaction::Lock::Immediate);
        if (m_outbox) {
            // Two copies pressing New Session at once leave one open
            // session, which both follow: the second finds the first's.
            db.execWithNext(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('skedlog new session'))"), {}, why);
            Store::Statement open(db,
                                  QStringLiteral("SELECT rowid FROM sessions WHERE coalesce(etime, '') = '' "
                                                 "ORDER BY rowid DESC LIMIT 1"),
                                  why);
            if (open.next()) {
                tx.rollback();
                sess->refresh();
                followServer();
                Q_EMIT notice(QStringLiteral("A session was started on another computer a moment ago; this computer "
                                             "follows it."));
                return false;
            }
        }
        sess->append();
        sess->setValue(QStringLiteral("control"), netControl);
        sess->setValue(QStringLiteral("netname"), netName);
        sess->setValue(kSession, id);
        sess->setValue(kDate, SessionDateText(now));
        sess->setValue(QStringLiteral("stime"), StartTimeText(now));
        sess->post();
        tx.commit();
    } catch (...) {
        // A session the database refused is dropped: no check-in may take
        // its id, and nothing posts it behind the operator's back.
        sess->cancel();
        if (sess->postedRowId() != 0)
            sess->refresh();
        throw;
    }
    m_open.rowid = sess->currentRowId();
    m_open.session = id;
    m_open.date = sess->asString(kDate);
    m_open.netname = sess->asString(QStringLiteral("netname"));
    m_open.control = sess->asString(QStringLiteral("control"));
    m_open.stime = sess->asString(QStringLiteral("stime"));
    opened(true);
    return true;
}

void SessionController::saveChanges()
{
    DataTable* sess = m_dm->sess;
    if (sess->state() == DataTable::State::Insert) {
        sess->setValue(QStringLiteral("control"), ProperCase(sess->asString(QStringLiteral("control"))));
        sess->setValue(QStringLiteral("mod"), SysClock::toDayNumber(SysClock::now()));
        sess->post();
        Q_EMIT headerSaved();
    } else if (sess->state() == DataTable::State::Edit) {
        sess->post();
        Q_EMIT headerSaved();
    }
}

void SessionController::endSession()
{
    DataTable* sess = m_dm->sess;
    const QDateTime now = SysClock::now();
    // A correction typed but not yet confirmed belongs to this session.
    settlePendingCheckin();
    const bool ended = m_sessionOpen;
    if (ended && m_outbox && m_outbox->mustKeep()) {
        // The server is away: the end is kept and sent after the check-ins
        // kept before it; here the session ends now.
        sess->checkBrowseMode();
        QueuedCheckin end;
        end.kind = QueuedCheckin::Kind::EndSession;
        end.session = m_open.session;
        end.date = m_open.date;
        end.etime = EndTimeText(now);
        end.seq = now;
        end.uid = Checkin::newUid();
        m_outbox->keep(end);
        const int count = m_dm->checkins->recordCount();
        setClosed(false);
        Q_EMIT outcome(QStringLiteral("Session ended, ") + CheckinCountText(count) +
                       QStringLiteral("; the club server is told when it can be reached"));
        return;
    }
    if (ended) {
        // A header edit pending on the open session is stored with its end
        // time; one pending on another row is settled first.
        const int row = rowOf(m_open.session, m_open.date);
        const bool editingOpenRow = sess->state() == DataTable::State::Edit && sess->recNo() == row;
        if (!editingOpenRow) {
            sess->checkBrowseMode();
            if (row >= 0) {
                sess->moveTo(row);
                sess->edit();
            }
        }
        if (sess->state() == DataTable::State::Edit) {
            sess->setValue(kEtime, EndTimeText(now));
            try {
                sess->postOrCancel();
            } catch (const Store::ServerUnavailable& e) {
                // Not refused but not stored either: kept and sent later.
                if (!m_outbox)
                    throw;
                m_outbox->serverTrouble(e.message());
                endSession();
                return;
            } catch (...) {
                // Refused (a locked database): nothing is left pending, and the
                // session stays open so End Session can be pressed again.
                Q_EMIT headerSaved();
                throw;
            }
        }
    }
    const int count = m_dm->checkins->recordCount();
    // On a server the ended session stays on screen; the file's shows the
    // first session of the history, as it always did.
    setClosed(!m_outbox);
    if (ended)
        Q_EMIT outcome(QStringLiteral("Session ended, ") + CheckinCountText(count));
}

void SessionController::setClosed(bool moveToFirst)
{
    m_sessionOpen = false;
    m_open = OpenSession{};
    if (m_outbox)
        m_outbox->rememberSession({}, {}, {}, {}, {});
    if (moveToFirst && m_dm->sess->isOpen() && m_dm->sess->state() == DataTable::State::Browse)
        m_dm->sess->first();
    // End Session's own edit is no header change of the operator's.
    Q_EMIT sessionEnded();
    Q_EMIT headerSaved();
}

void SessionController::showOpenSession()
{
    // Browsing the history during a net moves the shared sessions table; the
    // open session is shown again, so the next check-in goes to the net on
    // the air, not to the one last looked at.
    DataTable* sess = m_dm->sess;
    if (!m_sessionOpen || !sess->isOpen() || sess->state() != DataTable::State::Browse)
        return;
    if (sess->recNo() >= 0 && sess->asString(kSession) == m_open.session && sess->asString(kDate) == m_open.date)
        return;
    const int row = rowOf(m_open.session, m_open.date);
    if (row >= 0) {
        sess->moveTo(row);
        m_open.rowid = sess->currentRowId();
        return;
    }
    // Started while the server could not be reached: its row comes when the
    // server does.
    if (m_open.rowid == 0 && m_outbox && m_outbox->mustKeep())
        return;
    // The open session was deleted: there is nothing left to end.
    setClosed(!m_outbox);
}

void SessionController::refresh()
{
    // Only tables at rest are re-read: a row the operator is typing stays.
    DataTable* sess = m_dm->sess;
    DataTable* checkins = m_dm->checkins;
    if (sess->isOpen() && sess->state() == DataTable::State::Browse)
        sess->refresh();
    if (checkins->isOpen() && checkins->state() == DataTable::State::Browse)
        checkins->refresh();
    if (m_outbox)
        followServer();
    // The open session is shown again; deleted elsewhere, it is no longer open.
    showOpenSession();
    Q_EMIT checkinCountChanged(checkinCount());
}

void SessionController::checkedIn(const QString& call, const QString& name, bool kept)
{
    const int count = m_dm->checkins->recordCount();
    Q_EMIT checkinCountChanged(count);
    Q_EMIT outcome(call + QLatin1Char(' ') + name +
                   (kept ? QStringLiteral(" checked in, kept on this computer, ") : QStringLiteral(" checked in, ")) +
                   CheckinCountText(count));
}

bool SessionController::targetSession(const QString& call, QString& session, QString& date, bool& mustBeOpen)
{
    DataTable* sess = m_dm->sess;
    mustBeOpen = false;
    if (m_sessionOpen && m_outbox) {
        // The session on screen is the one on the air: the check-in goes
        // there and only while it is still open on the server.
        showOpenSession();
        if (!m_sessionOpen) {
            Q_EMIT notice(call + QStringLiteral(" was not checked in: the session was ended on another computer."));
            return false;
        }
        session = m_open.session;
        date = m_open.date;
        mustBeOpen = m_open.rowid != 0;
        return true;
    }
    // The session shown, open or not, as the file has always done.
    if (sess->state() == DataTable::State::Insert)
        throw DataError(QStringLiteral("The check-in cannot be stored: the new session is not saved yet."));
    if (!sess->isOpen() || sess->recNo() < 0)
        throw DataError(
            QStringLiteral("The check-in cannot be stored: there is no session. Start a New Session first."));
    session = sess->asString(kSession);
    date = sess->asString(kDate);
    return true;
}

void SessionController::keep(const Checkin& c)
{
    QueuedCheckin q;
    static_cast<Checkin&>(q) = c;
    m_outbox->keep(q);
    m_dm->checkins->showKeptRows();
    checkedIn(c.callsign, c.name, true);
}

SessionController::QuickAdd SessionController::store(Checkin c, bool mustBeOpen, const QString& rosterEntry)
{
    DataTable* checkins = m_dm->checkins;
    c.normalise();
    c.seq = SysClock::now();
    c.operatorName = m_dm->operatorName();
    // Its id before the first attempt: whatever happens on the way, a later
    // delivery of the same check-in is known as this one.
    c.uid = Checkin::newUid();
    // Kept here while the server is away, and while others kept still wait,
    // so they reach it in the order typed.
    if (m_outbox && m_outbox->mustKeep()) {
        keep(c);
        return QuickAdd::Added;
    }
    CheckinStore::Result r;
    try {
        r = CheckinStore::store(
            Store::Connection::shared(checkins->connectionName(),
                                      QStringLiteral("Cannot store the check-in of %1").arg(c.callsign)),
            c, mustBeOpen);
    } catch (const Store::ServerUnavailable& e) {
        // Not refused but not stored: the server went away just now (or the
        // answer was lost after it stored it, which its uid tells later).
        if (!m_outbox)
            throw;
        m_outbox->serverTrouble(e.message());
        keep(c);
        return QuickAdd::Added;
    }
    switch (r.outcome) {
    case CheckinStore::Outcome::Duplicate:
        // Another copy checked the station in a moment ago: shown here too.
        if (checkins->state() == DataTable::State::Browse)
            checkins->refresh();
        Q_EMIT warning(QStringLiteral("Duplicate entry ignored"));
        return QuickAdd::Duplicate;
    case CheckinStore::Outcome::SessionClosed:
        refresh();
        Q_EMIT notice(c.callsign + QStringLiteral(" was not checked in: the session was ended on another computer."));
        return QuickAdd::Refused;
    case CheckinStore::Outcome::Stored:
        break;
    }
    checkins->addStoredRow(r.rowid, {{QStringLiteral("callsign"), c.callsign},
                                     {QStringLiteral("name"), c.name},
                                     {QStringLiteral("location"), c.location},
                                     {kDate, c.date},
                                     {QStringLiteral("member"), c.member},
                                     {kSession, c.session},
                                     {QStringLiteral("chkonly"), c.chkonly},
                                     {QStringLiteral("traffic"), c.traffic},
                                     {QStringLiteral("seq"), c.seq},
                                     {QStringLiteral("operator"), c.operatorName},
                                     {QStringLiteral("uid"), c.uid}});
    checkedIn(c.callsign, c.name, false);
    if (r.rosterRowid == 0)
        return QuickAdd::Added;
    m_dm->rosterRowStored(r.rosterRowid, c.callsign, c.name, c.location, c.member);
    Q_EMIT rosterEntryAdded(rosterEntry);
    Q_EMIT notice(QStringLiteral("Added new User ") + c.name);
    return QuickAdd::AddedToRoster;
}

SessionController::QuickAdd SessionController::checkInRosterEntry(const QString& entry)
{
    DataTable* checkins = m_dm->checkins;
    DataTable* members = m_dm->members;
    settlePendingCheckin();
    QString rest = entry;
    const QString C = SplitFirst(rest, QLatin1Char('='));
    const QString N = rest;
    Checkin c;
    bool mustBeOpen = false;
    if (!targetSession(C, c.session, c.date, mustBeOpen))
        return QuickAdd::Refused;
    if (checkins->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("name")}, QVariantList{C, N})) {
        Q_EMIT warning(QStringLiteral("Duplicate entry ignored"));
        return QuickAdd::Duplicate;
    }
    if (!members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")}, QVariantList{C, N}))
        return QuickAdd::NotInRoster;
    c.callsign = C;
    c.name = N;
    c.location = members->asString(QStringLiteral("location"));
    c.member = members->asBool(QStringLiteral("current"));
    // Another copy on the same log may have checked the station in a
    // moment ago: the database says so.
    c.oneInSession = true;
    return store(c, mustBeOpen, {});
}

SessionController::QuickAdd SessionController::checkInCallSign(const QString& typed)
{
    DataTable* checkins = m_dm->checkins;
    DataTable* en = m_dm->en;
    settlePendingCheckin();
    const QString C = UpperText(typed);
    if (!m_dm->LicenseExists(C)) {
        Q_EMIT notice(C + QStringLiteral(" license not found."));
        return QuickAdd::NotFound;
    }
    // The net's stations use one service: a license of the other is not
    // theirs, and is said as what it is.
    const RadioService service = netService(checkinNetName());
    if (!locateLicense(C, service)) {
        checkins->cancel();
        Q_EMIT notice(service == RadioService::Amateur ? C + QStringLiteral(" is a GMRS license, not amateur")
                                                       : C + QStringLiteral(" is an amateur license, not GMRS"));
        return QuickAdd::NotAdded;
    }
    if (service == RadioService::Gmrs && !C.startsWith(QLatin1Char('W'))) {
        checkins->cancel();
        // Nothing is shown; the operator still hears why nothing happened.
        Q_EMIT outcome(C + QStringLiteral(" not checked in: only call signs beginning with W are added"));
        return QuickAdd::NotAdded;
    }
    // Amateur call signs begin with A, K, N or W: an active license is what
    // makes a station one of the net's.
    if (service == RadioService::Amateur && en->asString(QStringLiteral("status")) != QLatin1String("A")) {
        checkins->cancel();
        Q_EMIT notice(C + QStringLiteral(" not checked in: the amateur license is not active."));
        return QuickAdd::NotAdded;
    }
    Checkin c;
    bool mustBeOpen = false;
    if (!targetSession(C, c.session, c.date, mustBeOpen))
        return QuickAdd::Refused;
    c.callsign = en->asString(QStringLiteral("callsign"));
    c.name = en->asString(QStringLiteral("name"));
    c.location = en->asString(QStringLiteral("city"));
    c.normalise();
    // One station is one check-in, whoever types it and wherever; on a
    // club server the same rule holds for a licensee as for a roster entry.
    c.oneInSession = m_outbox != nullptr;
    c.addToRoster = true;
    return store(c, mustBeOpen, c.callsign + QLatin1Char('=') + c.name);
}

QString SessionController::checkinNetName() const
{
    // The session a typed call sign goes to (targetSession): the one on the
    // air on a club server, else the one shown.
    if (m_sessionOpen && m_outbox)
        return m_open.netname;
    const DataTable* sess = m_dm->sess;
    if (sess->isOpen() && sess->recNo() >= 0)
        return sess->asString(QStringLiteral("netname"));
    return {};
}

RadioService SessionController::netService(const QString& netName) const
{
    // A club log whose server has no service column yet: every net is a
    // GMRS net, as before there was a choice.
    const DataTable* nets = m_dm->nets;
    if (!nets->isOpen() || nets->fieldIndex(QStringLiteral("service")) < 0)
        return RadioService::Gmrs;
    for (int row = 0; row < nets->rowCount(); ++row) {
        if (nets->rowString(row, QStringLiteral("name")).compare(netName, Qt::CaseInsensitive) == 0)
            return RadioServices::ofNet(nets->rowString(row, QStringLiteral("service")));
    }
    return RadioService::Gmrs;
}

bool SessionController::locateLicense(const QString& call, RadioService service)
{
    // The first row of the call sign in the service, in table order, as the
    // look-up shows a license.
    const QString context = QStringLiteral("Cannot look up the license of %1").arg(call);
    Store::Statement find(
        Store::Connection::shared(m_dm->en->connectionName(), context),
        QStringLiteral("SELECT rowid FROM EN WHERE callsign = ? COLLATE NOCASE AND %1 ORDER BY rowid LIMIT 1")
            .arg(RadioServices::sqlCondition(service)),
        context);
    find.bind(1, call);
    return find.next() && m_dm->en->locateRowId(find.int64(0));
}

bool SessionController::refuseWhileAway(const QString& what, const QString& call)
{
    if (!m_outbox || !m_outbox->mustKeep())
        return false;
    Q_EMIT refused(QStringLiteral("The club server cannot be reached just now, so the %1 of %2 was not stored. Make "
                                  "it again once the server is back (the banner at the top goes).")
                       .arg(what, call));
    return true;
}

void SessionController::settlePendingCheckin()
{
    Q_EMIT aboutToChangeCheckins();
    DataTable* checkins = m_dm->checkins;
    if (checkins->state() != DataTable::State::Insert && checkins->state() != DataTable::State::Edit)
        return;
    // A correction is stored before anything else happens to the table. One
    // the database refused was shown when it was refused and is dropped, so
    // the next check-in is never held up by it.
    if (checkins->postRefused() || !checkins->isModified()) {
        checkins->cancel();
        return;
    }
    if (refuseWhileAway(QStringLiteral("correction"), checkins->asString(QStringLiteral("callsign")))) {
        checkins->cancel();
        return;
    }
    try {
        checkins->post();
    } catch (const DataError& e) {
        checkins->cancel();
        Q_EMIT refused(e.message());
    }
}

void SessionController::postCorrection()
{
    DataTable* checkins = m_dm->checkins;
    if (checkins->state() != DataTable::State::Edit)
        return;
    if (refuseWhileAway(QStringLiteral("correction"), checkins->asString(QStringLiteral("callsign")))) {
        checkins->cancel();
        return;
    }
    checkins->post();
}

void SessionController::deleteCheckin()
{
    DataTable* checkins = m_dm->checkins;
    if (checkins->isEmpty())
        return;
    const QString call = checkins->asString(QStringLiteral("callsign"));
    if (refuseWhileAway(QStringLiteral("deletion"), call))
        return;
    checkins->deleteRecord();
    const int count = checkins->recordCount();
    Q_EMIT checkinCountChanged(count);
    Q_EMIT outcome(call + QStringLiteral(" deleted, ") + CheckinCountText(count));
}
