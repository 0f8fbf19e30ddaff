// The session commands of the main window: New Session, Save Changes, End
// Session, the net name box and the find button.
#include "app/mainfrm.h"

#include "base/sysclock.h"
#include "base/textutil.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "nets/netselfrm.h"
#include "sessions/histfrm.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"

#include <QPushButton>

namespace {
// rowid of the session New Session started, so End Session ends that one
// whichever row the sessions table shows by then.
qint64 g_openSessionRow = 0;
} // namespace

QString Tmainfrm::NewSessionId(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    QString digits;
    for (int part : {d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        digits += QString::number(part);
    return QString::number(digits.toULongLong(), 16).toUpper();
}

QString Tmainfrm::SessionDateText(const QDateTime& moment)
{
    return moment.date().toString(QStringLiteral("MM/dd/")) + QString::number(moment.date().year());
}

QString Tmainfrm::StartTimeText(const QDateTime& moment)
{
    return QStringLiteral("%1:%2").arg(moment.time().hour()).arg(moment.time().minute(), 2, 10, QLatin1Char('0'));
}

QString Tmainfrm::EndTimeText(const QDateTime& moment)
{
    return QStringLiteral("%1:%2").arg(moment.time().hour()).arg(moment.time().minute());
}

void Tmainfrm::newbtnClick()
{
    if (!netselfrm)
        return;
    netselfrm->exec();
    if (DialogResult != 1)
        return;
    // Every session that was opened gets its end time, also when the next one
    // is started without End Session.
    if (SessionOpen)
        endbtnClick();
    DataTable* sess = m_dm->sess;
    const QString id = NewSessionId(SysClock::now());
    const QDateTime now = SysClock::now();
    try {
        sess->append();
        sess->setValue(QStringLiteral("control"), SelectedController);
        sess->setValue(QStringLiteral("netname"), SelectedNetName);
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
    CurrentSessionId = id;
    g_openSessionRow = sess->currentRowId();
    newbtn->setEnabled(false);
    endbtn->setEnabled(true);
    savebtn->setEnabled(false);
    SessionOpen = true;
    QString started = QStringLiteral("Session started");
    if (!SelectedNetName.isEmpty())
        started += QStringLiteral(": ") + sess->asString(QStringLiteral("netname"));
    if (!SelectedController.isEmpty())
        started += QStringLiteral(", net control ") + sess->asString(QStringLiteral("control"));
    Announce::say(this, started);
}

void Tmainfrm::savebtnClick()
{
    DataTable* sess = m_dm->sess;
    if (sess->state() == DataTable::State::Insert) {
        sess->setValue(QStringLiteral("control"), ProperCase(sess->asString(QStringLiteral("control"))));
        sess->setValue(QStringLiteral("mod"), SysClock::toDayNumber(SysClock::now()));
        sess->post();
        savebtn->setEnabled(false);
    } else if (sess->state() == DataTable::State::Edit) {
        sess->post();
        savebtn->setEnabled(false);
    }
    focusQuickSearch();
}

void Tmainfrm::endbtnClick()
{
    DataTable* sess = m_dm->sess;
    const QDateTime now = SysClock::now();
    // A grid correction typed but not yet confirmed belongs to this session.
    settlePendingCheckin();
    if (g_openSessionRow != 0) {
        // A header edit pending on the open session is stored with its end
        // time; one pending on another row is settled first.
        const bool editingOpenRow = sess->state() == DataTable::State::Edit && sess->currentRowId() == g_openSessionRow;
        if (!editingOpenRow) {
            sess->checkBrowseMode();
            if (sess->locateRowId(g_openSessionRow))
                sess->edit();
        }
        if (sess->state() == DataTable::State::Edit) {
            sess->setValue(QStringLiteral("etime"), EndTimeText(now));
            try {
                sess->postOrCancel();
            } catch (...) {
                // Refused (a locked database): nothing is left pending, and the
                // session stays open so End Session can be pressed again.
                savebtn->setEnabled(false);
                throw;
            }
        }
    }
    newbtn->setEnabled(true);
    endbtn->setEnabled(false);
    // End Session's own edit is no header change of the operator's.
    savebtn->setEnabled(false);
    const bool ended = SessionOpen;
    const int count = m_dm->checkins->recordCount();
    SessionOpen = false;
    g_openSessionRow = 0;
    sess->first();
    if (ended)
        Announce::say(this, QStringLiteral("Session ended, ") + CheckinCountText(count));
}

void Tmainfrm::returnToOpenSession()
{
    // Browsing the history during a net moves the shared sessions table; back
    // in the main window the open session is shown again, so the next
    // check-in goes to the net on the air, not to the one last looked at.
    DataTable* sess = m_dm->sess;
    if (!SessionOpen || g_openSessionRow == 0 || !sess->isOpen() || sess->state() != DataTable::State::Browse ||
        sess->currentRowId() == g_openSessionRow)
        return;
    if (sess->locateRowId(g_openSessionRow))
        return;
    // The open session was deleted in the history: there is nothing left to
    // end, so the buttons say so instead of offering End Session for it.
    SessionOpen = false;
    g_openSessionRow = 0;
    newbtn->setEnabled(true);
    endbtn->setEnabled(false);
    savebtn->setEnabled(false);
    sess->first();
}

void Tmainfrm::findbtnClick()
{
    // Earlier sessions can be looked up between nets; during a session the
    // button does nothing.
    if (SessionOpen || !histfrm)
        return;
    histfrm->exec();
}

void Tmainfrm::netnametxtChange()
{
    if (m_showing)
        followSessionNet();
}
