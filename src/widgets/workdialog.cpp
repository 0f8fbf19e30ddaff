/*
 * Both ways of becoming active end in FormActivate(), while m_running, changed only through
 * setRunning(), makes closeEvent() and reject() turn away attempts to leave.
 */
#include "widgets/workdialog.h"

#include "widgets/windowkit.h"

#include <QCloseEvent>
#include <QShowEvent>

void WorkDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Not every platform activates a window as it is shown.
    if (WindowKit::centreOnShow(this, event))
        FormActivate();
}

void WorkDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // ActivationChange also arrives when the window loses activation; isActiveWindow() limits the
    // refresh to gaining it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void WorkDialog::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WorkDialog::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

void WorkDialog::setRunning(bool running)
{
    m_running = running;
    enableButtons(!running);
}
