// The session commands of the main window: New Session, Save Changes, End
// Session, the net name box and the find button.
#include "app/mainfrm.h"

#include "data/config.h"
#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "data/sysclock.h"
#include "data/textutil.h"
#include "roster/histfrm.h"
#include "roster/netselfrm.h"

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
    DataTable* sess = m_dm->sess;
    sess->append();
    const QString id = NewSessionId(SysClock::now());
    const QDateTime now = SysClock::now();
    sess->setValue(QStringLiteral("control"), SelectedController);
    sess->setValue(QStringLiteral("netname"), SelectedNetName);
    sess->setValue(QStringLiteral("session"), id);
    sess->setValue(QStringLiteral("date"), SessionDateText(now));
    sess->setValue(QStringLiteral("stime"), StartTimeText(now));
    CurrentSessionId = id;
    sess->post();
    g_openSessionRow = sess->currentRowId();
    newbtn->setEnabled(false);
    endbtn->setEnabled(true);
    SessionOpen = true;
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
    // A header edit still pending belongs to the session being ended.
    sess->checkBrowseMode();
    if (g_openSessionRow != 0 && sess->locateRowId(g_openSessionRow)) {
        sess->edit();
        sess->setValue(QStringLiteral("etime"), EndTimeText(now));
        sess->post();
    }
    newbtn->setEnabled(true);
    endbtn->setEnabled(false);
    m_dm->checkins->cancel();
    SessionOpen = false;
    g_openSessionRow = 0;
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
    if (!m_showing || !m_dm->nets->isOpen() || !m_dm->sess->isOpen())
        return;
    m_dm->nets->locate(QStringLiteral("name"), m_dm->sess->asString(QStringLiteral("netname")));
}
