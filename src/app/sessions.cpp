// The session commands and the check-in commands of the main window. What
// they change is the session controller's; the window shows its outcome.
#include "app/mainfrm.h"

#include "app/checkinentry.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "data/sessioncontroller.h"
#include "nets/netselfrm.h"
#include "sessions/histfrm.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"

#include <QLabel>
#include <QPushButton>

void Tmainfrm::wireSession()
{
    SessionController* s = m_session;
    connect(s, &SessionController::sessionOpened, this, [this] {
        newbtn->setEnabled(false);
        endbtn->setEnabled(true);
    });
    connect(s, &SessionController::sessionEnded, this, [this] {
        newbtn->setEnabled(true);
        endbtn->setEnabled(false);
    });
    connect(s, &SessionController::headerSaved, this, [this] { savebtn->setEnabled(false); });
    connect(s, &SessionController::commandsChanged, this, [this](bool canStart, bool canEnd) {
        // Before the window is first shown its buttons are set when it is.
        if (!m_showing)
            return;
        newbtn->setEnabled(canStart);
        endbtn->setEnabled(canEnd);
    });
    // The counter follows the session's check-ins (the data module tells
    // when they are read; the controller when it adds or removes one).
    connect(s, &SessionController::checkinCountChanged, this, [this](int count) {
        if (chknum->text() != QString::number(count))
            setCheckinCount(count);
    });
    connect(s, &SessionController::outcome, this, [this](const QString& text) { Announce::say(this, text); });
    connect(s, &SessionController::notice, this, [this](const QString& text) { Notices::info(this, text); });
    connect(s, &SessionController::warning, this, [](const QString& text) { warnfrm->inform(text); });
    connect(s, &SessionController::refused, this, [](const QString& text) { Notices::error(text); });
    // A correction still being typed in the grid reaches the table before
    // anything else happens to the check-ins.
    connect(s, &SessionController::aboutToChangeCheckins, this, [this] { chkgrid->commitPendingEdit(); });
}

void Tmainfrm::newbtnClick()
{
    if (!netselfrm)
        return;
    if (netselfrm->exec() != QDialog::Accepted)
        return;
    const Tnetselfrm::NetChoice net = netselfrm->selectedNet();
    // The open session is ended as End Session ends it, its last correction
    // in the grid included.
    if (m_session->SessionOpen())
        endbtnClick();
    m_session->newSession(net.name, net.controller);
}

void Tmainfrm::savebtnClick()
{
    m_session->saveChanges();
    Announce::say(this, QStringLiteral("Session changes saved"));
    focusQuickSearch();
}

void Tmainfrm::endbtnClick()
{
    m_session->endSession();
}

void Tmainfrm::findbtnClick()
{
    // Earlier sessions can be looked up between nets; during a session the
    // button does nothing.
    if (m_session->SessionOpen() || !histfrm)
        return;
    histfrm->exec();
}

void Tmainfrm::netnametxtChange()
{
    if (m_showing)
        followSessionNet();
}

void Tmainfrm::QuickAddCheckin()
{
    srcbox->QuickAddCheckin();
}

void Tmainfrm::srcboxClick()
{
    focusQuickSearch();
}

void Tmainfrm::chkgridKeyPress()
{
    m_session->postCorrection();
}

void Tmainfrm::delchkmnuClick()
{
    DataTable* checkins = m_dm->checkins;
    if (checkins->isEmpty())
        return;
    const QString call = checkins->asString(QStringLiteral("callsign"));
    if (warnfrm->ask(QStringLiteral("Delete ") + call + QLatin1Char('?')))
        m_session->deleteCheckin();
    focusQuickSearch();
}
