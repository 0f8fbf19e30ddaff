#include "data/sessioncontroller.h"

#include "base/sysclock.h"
#include "base/textutil.h"
#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/livelink.h"
#include "data/store.h"
#include "data/transaction.h"

#include <QStringList>
#include <QVariantList>

SessionController::SessionController(Tdm* data, QObject* parent) : QObject(parent), m_dm(data) {}

void SessionController::setLiveLink(LiveLink* link)
{
    m_live = link;
    if (!link) {
        m_dm->checkins->setKeptRows({});
        return;
    }
    // The kept check-ins of the session shown, after its stored ones.
    // Either may go first when the program ends.
    m_dm->checkins->setKeptRows([self = QPointer<SessionController>(this), live = QPointer<LiveLink>(link)] {
        QList<QVariantMap> rows;
        if (!self || !live || !self->m_dm->sess->isOpen())
            return rows;
        const QString session = self->m_dm->sess->asString(QStringLiteral("session"));
        const QString date = self->m_dm->sess->asString(QStringLiteral("date"));
        for (const QueuedCheckin& c : live->waitingFor(session, date))
            rows << QVariantMap{{QStringLiteral("callsign"), c.callsign},
                                {QStringLiteral("name"), c.name},
                                {QStringLiteral("location"), c.location},
                                {QStringLiteral("date"), c.date},
                                {QStringLiteral("member"), c.member},
                                {QStringLiteral("session"), c.session},
                                {QStringLiteral("chkonly"), c.chkonly},
                                {QStringLiteral("traffic"), c.traffic},
                                {QStringLiteral("seq"), c.seq},
                                {QStringLiteral("operator"), c.operatorName},
                                {QStringLiteral("uid"), c.uid}};
        return rows;
    });
}

void SessionController::adopt(qint64 rowid)
{
    DataTable* sess = m_dm->sess;
    m_currentSessionId = sess->asString(QStringLiteral("session"));
    m_openSessionRow = rowid;
    m_sessionOpen = true;
    Q_EMIT sessionOpened(m_currentSessionId);
    Q_EMIT headerSaved();
    Q_EMIT checkinCountChanged(checkinCount());
    QString started = QStringLiteral("Session open");
    const QString net = sess->asString(QStringLiteral("netname"));
    const QString control = sess->asString(QStringLiteral("control"));
    if (!net.isEmpty())
        started += QStringLiteral(": ") + net;
    if (!control.isEmpty())
        started += QStringLiteral(", net control ") + control;
    Q_EMIT outcome(started);
}

void SessionController::followSession(qint64 rowid)
{
    DataTable* sess = m_dm->sess;
    if (!sess->isOpen() || sess->state() != DataTable::State::Browse)
        return;
    const qint64 shown = sess->currentRowId();
    if (sess->locateRowId(rowid)) {
        const bool ended = !sess->asString(QStringLiteral("etime")).isEmpty();
        if (m_sessionOpen && m_openSessionRow == rowid && ended) {
            const int count = m_dm->checkins->recordCount();
            setClosed();
            Q_EMIT outcome(QStringLiteral("Session ended, ") + CheckinCountText(count));
            return;
        }
        const QString today = SessionDateText(SysClock::now());
        if (!m_sessionOpen && !ended && sess->asString(QStringLiteral("date")) == today) {
            adopt(rowid);
            return;
        }
    }
    if (m_sessionOpen)
        showOpenSession();
    else if (shown != 0)
        sess->locateRowId(shown);
}

void SessionController::adoptOpenSession()
{
    DataTable* sess = m_dm->sess;
    if (m_sessionOpen || !sess->isOpen() || sess->state() != DataTable::State::Browse)
        return;
    const QString today = SessionDateText(SysClock::now());
    const int count = sess->recordCount();
    qint64 newest = 0;
    for (int row = 0; row < count; ++row) {
        if (sess->rowString(row, QStringLiteral("etime")).isEmpty() &&
            sess->rowString(row, QStringLiteral("date")) == today) {
            sess->moveTo(row);
            newest = std::max(newest, sess->currentRowId());
        }
    }
    if (newest != 0 && sess->locateRowId(newest))
        adopt(newest);
    else
        sess->first();
}

bool SessionController::serverGone(const QString& cause)
{
    if (!m_live)
        return false;
    bool answers = false;
    try {
        answers =
            Store::Connection::shared(m_dm->checkins->connectionName(), cause).tryExec(QStringLiteral("SELECT 1"));
    } catch (const DataError&) {
        answers = false;
    }
    if (answers)
        return false;
    m_live->serverLost(cause);
    return true;
}

void SessionController::keep(const QString& call, const QString& name, const QString& location, bool member,
                             bool fromRoster)
{
    DataTable* sess = m_dm->sess;
    QueuedCheckin c;
    // As the check-in's before-post would store it.
    c.callsign = UpperText(call);
    c.name = ProperCase(name);
    c.location = ProperCase(location);
    c.member = member;
    c.fromRoster = fromRoster;
    c.session = sess->asString(QStringLiteral("session"));
    c.date = sess->asString(QStringLiteral("date"));
    c.seq = SysClock::now();
    c.operatorName = m_dm->operatorName();
    if (c.session.isEmpty())
        throw DataError(QStringLiteral("Cannot keep the check-in of %1: no session is shown").arg(c.callsign));
    m_live->keep(c);
    m_dm->checkins->showKeptRows();
    const int count = m_dm->checkins->recordCount();
    Q_EMIT checkinCountChanged(count);
    Q_EMIT outcome(c.callsign + QLatin1Char(' ') + c.name + QStringLiteral(" checked in, kept on this computer, ") +
                   CheckinCountText(count));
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

void SessionController::newSession(const QString& netName, const QString& netControl)
{
    // Every session that was opened gets its end time, also when the next one
    // is started without End Session.
    if (m_sessionOpen)
        endSession();
    DataTable* sess = m_dm->sess;
    const QString id = NewSessionId(SysClock::now());
    const QDateTime now = SysClock::now();
    try {
        sess->append();
        sess->setValue(QStringLiteral("control"), netControl);
        sess->setValue(QStringLiteral("netname"), netName);
        sess->setValue(QStringLiteral("session"), id);
        sess->setValue(QStringLiteral("date"), SessionDateText(now));
        sess->setValue(QStringLiteral("stime"), StartTimeText(now));
        sess->post();
    } catch (...) {
        // A session the database refused is dropped: no check-in may take
        // its id, and nothing posts it behind the operator's back.
        sess->cancel();
        throw;
    }
    m_currentSessionId = id;
    m_openSessionRow = sess->currentRowId();
    m_sessionOpen = true;
    Q_EMIT sessionOpened(id);
    Q_EMIT headerSaved();
    QString started = QStringLiteral("Session started");
    if (!netName.isEmpty())
        started += QStringLiteral(": ") + sess->asString(QStringLiteral("netname"));
    if (!netControl.isEmpty())
        started += QStringLiteral(", net control ") + sess->asString(QStringLiteral("control"));
    Q_EMIT outcome(started);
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
    if (m_openSessionRow != 0) {
        // A header edit pending on the open session is stored with its end
        // time; one pending on another row is settled first.
        const bool editingOpenRow = sess->state() == DataTable::State::Edit && sess->currentRowId() == m_openSessionRow;
        if (!editingOpenRow) {
            sess->checkBrowseMode();
            if (sess->locateRowId(m_openSessionRow))
                sess->edit();
        }
        if (sess->state() == DataTable::State::Edit) {
            sess->setValue(QStringLiteral("etime"), EndTimeText(now));
            try {
                sess->postOrCancel();
            } catch (...) {
                // Refused (a locked database): nothing is left pending, and the
                // session stays open so End Session can be pressed again.
                Q_EMIT headerSaved();
                throw;
            }
        }
    }
    const bool ended = m_sessionOpen;
    const int count = m_dm->checkins->recordCount();
    m_sessionOpen = false;
    m_openSessionRow = 0;
    sess->first();
    // End Session's own edit is no header change of the operator's.
    Q_EMIT sessionEnded();
    Q_EMIT headerSaved();
    if (ended)
        Q_EMIT outcome(QStringLiteral("Session ended, ") + CheckinCountText(count));
}

void SessionController::setClosed()
{
    m_sessionOpen = false;
    m_openSessionRow = 0;
    m_dm->sess->first();
    Q_EMIT sessionEnded();
    Q_EMIT headerSaved();
}

void SessionController::showOpenSession()
{
    // Browsing the history during a net moves the shared sessions table; the
    // open session is shown again, so the next check-in goes to the net on
    // the air, not to the one last looked at.
    DataTable* sess = m_dm->sess;
    if (!m_sessionOpen || m_openSessionRow == 0 || !sess->isOpen() || sess->state() != DataTable::State::Browse ||
        sess->currentRowId() == m_openSessionRow)
        return;
    if (sess->locateRowId(m_openSessionRow))
        return;
    // The open session was deleted: there is nothing left to end.
    setClosed();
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
    // The open session is shown again; deleted elsewhere, it is no longer open.
    showOpenSession();
    Q_EMIT checkinCountChanged(checkinCount());
}

void SessionController::checkedIn(const QString& call, const QString& name)
{
    const int count = m_dm->checkins->recordCount();
    Q_EMIT checkinCountChanged(count);
    Q_EMIT outcome(call + QLatin1Char(' ') + name + QStringLiteral(" checked in, ") + CheckinCountText(count));
}

SessionController::QuickAdd SessionController::checkInRosterEntry(const QString& entry)
{
    DataTable* checkins = m_dm->checkins;
    DataTable* members = m_dm->members;
    settlePendingCheckin();
    QString rest = entry;
    const QString C = SplitFirst(rest, QLatin1Char('='));
    const QString N = rest;
    if (checkins->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("name")}, QVariantList{C, N})) {
        Q_EMIT warning(QStringLiteral("Duplicate entry ignored"));
        return QuickAdd::Duplicate;
    }
    if (!members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")}, QVariantList{C, N}))
        return QuickAdd::NotInRoster;
    const QString location = members->asString(QStringLiteral("location"));
    const bool current = members->asBool(QStringLiteral("current"));
    // Kept here while the server is away, and while others kept still wait,
    // so they reach it in the order typed.
    if (m_live && m_live->mustKeep()) {
        keep(C, N, location, current, true);
        return QuickAdd::Added;
    }
    checkins->append();
    checkins->setValue(QStringLiteral("callsign"), C);
    checkins->setValue(QStringLiteral("name"), N);
    checkins->setValue(QStringLiteral("location"), location);
    checkins->setValue(QStringLiteral("date"), m_dm->sess->asString(QStringLiteral("date")));
    checkins->setValue(QStringLiteral("member"), current);
    checkins->setValue(QStringLiteral("session"), m_currentSessionId);
    checkins->setValue(QStringLiteral("seq"), SysClock::now());
    // A refused check-in is dropped at once: it must not be posted later by
    // whatever the operator does next. Another copy on the same log may have
    // checked the station in a moment ago: the database says so.
    checkins->requireUnique({QStringLiteral("session"), QStringLiteral("date")},
                            {QStringLiteral("callsign"), QStringLiteral("name")});
    try {
        checkins->postOrCancel();
    } catch (const DuplicateEntry& e) {
        Q_EMIT warning(e.message());
        return QuickAdd::Duplicate;
    } catch (const DataError& e) {
        // Not refused but not sent: the server went away just now.
        if (!serverGone(e.message()))
            throw;
        keep(C, N, location, current, true);
        return QuickAdd::Added;
    }
    checkedIn(C, N);
    return QuickAdd::Added;
}

SessionController::QuickAdd SessionController::checkInCallSign(const QString& typed)
{
    DataTable* checkins = m_dm->checkins;
    DataTable* members = m_dm->members;
    DataTable* en = m_dm->en;
    settlePendingCheckin();
    const QString C = UpperText(typed);
    if (!m_dm->LicenseExists(C)) {
        Q_EMIT notice(C + QStringLiteral(" license not found."));
        return QuickAdd::NotFound;
    }
    if (!C.startsWith(QLatin1Char('W'))) {
        checkins->cancel();
        // Nothing is shown; the operator still hears why nothing happened.
        Q_EMIT outcome(C + QStringLiteral(" not checked in: only call signs beginning with W are added"));
        return QuickAdd::NotAdded;
    }
    const QString call = UpperText(en->asString(QStringLiteral("callsign")));
    const QString licensee = ProperCase(en->asString(QStringLiteral("name")));
    const QString city = ProperCase(en->asString(QStringLiteral("city")));
    QString name;
    bool addedUser = false;
    // Away from the server the check-in is kept; the roster row waits until
    // the station is entered again with the server there.
    if (m_live && m_live->mustKeep()) {
        keep(call, licensee, city, false, false);
        return QuickAdd::Added;
    }
    // The check-in and the new roster row are stored together or not at all.
    RunInTransaction({checkins, members}, [&] {
        checkins->append();
        checkins->setValue(QStringLiteral("callsign"), call);
        checkins->setValue(QStringLiteral("name"), licensee);
        checkins->setValue(QStringLiteral("location"), city);
        checkins->setValue(QStringLiteral("member"), false);
        checkins->setValue(QStringLiteral("date"), m_dm->sess->asString(QStringLiteral("date")));
        checkins->setValue(QStringLiteral("session"), m_currentSessionId);
        checkins->setValue(QStringLiteral("seq"), SysClock::now());
        name = checkins->asString(QStringLiteral("name"));
        const QString location = checkins->asString(QStringLiteral("location"));
        const bool member = checkins->asBool(QStringLiteral("member"));
        checkins->post();
        checkins->last();

        if (!members->locate(QStringList{QStringLiteral("callsign"), QStringLiteral("Name")},
                             QVariantList{call, name})) {
            members->append();
            members->setValue(QStringLiteral("Name"), name);
            members->setValue(QStringLiteral("callsign"), call);
            members->setValue(QStringLiteral("location"), location);
            members->setValue(QStringLiteral("current"), member);
            members->post();
            addedUser = true;
        }
    });
    checkedIn(call, name);
    if (!addedUser)
        return QuickAdd::Added;
    Q_EMIT rosterEntryAdded(call + QLatin1Char('=') + name);
    Q_EMIT notice(QStringLiteral("Added new User ") + name);
    return QuickAdd::AddedToRoster;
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
    try {
        checkins->post();
    } catch (const DataError& e) {
        checkins->cancel();
        Q_EMIT refused(e.message());
    }
}

void SessionController::postCorrection()
{
    if (m_dm->checkins->state() == DataTable::State::Edit)
        m_dm->checkins->post();
}

void SessionController::deleteCheckin()
{
    DataTable* checkins = m_dm->checkins;
    if (checkins->isEmpty())
        return;
    const QString call = checkins->asString(QStringLiteral("callsign"));
    checkins->deleteRecord();
    const int count = checkins->recordCount();
    Q_EMIT checkinCountChanged(count);
    Q_EMIT outcome(call + QStringLiteral(" deleted, ") + CheckinCountText(count));
}
