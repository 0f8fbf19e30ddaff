/*
 * Shows how far a long import has got and refuses to be closed while it runs. FormShow() sets the
 * busy flag and resets the display, showProgress() updates the step text and bar, and finish()
 * clears the flag and hides the window. The flag is what reject() and closeEvent() go by, so each
 * FormShow() needs a finish(), on failure too.
 */
#include "fcc/busyfrm.h"

#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <limits>

Tbusyfrm* busyfrm = nullptr;

// With CustomizeWindowHint only the hints named here apply; the title is asked for but no close
// button.
Tbusyfrm::Tbusyfrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("busyfrm"));
    setWindowTitle(QStringLiteral("System Busy"));
    setProperty("helpContext", HelpContext::FccImport);
    // Nothing else may be clicked while the license database is away.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(460, 266);

    Label1 =
        new QLabel(QStringLiteral("Database import in progress. This may take up to 20 minutes for a full national "
                                  "database import depending upon your computer speed. State database or weekly "
                                  "databases are much faster. This dialog will close once the operation is "
                                  "complete."),
                   this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setCursor(Qt::WaitCursor);
    Label1->setGeometry(24, 16, 414, 184);

    steplbl = new QLabel(this);
    steplbl->setObjectName(QStringLiteral("steplbl"));
    steplbl->setAlignment(Qt::AlignCenter);
    steplbl->setAccessibleDescription(QStringLiteral("Step"));
    steplbl->setGeometry(24, 202, 414, 26);

    progbar = new QProgressBar(this);
    progbar->setObjectName(QStringLiteral("progbar"));
    progbar->setAccessibleName(QStringLiteral("Lines imported"));
    progbar->setTextVisible(false);
    progbar->setGeometry(24, 232, 414, 20);
}

void Tbusyfrm::FormShow()
{
    // Set before any event is processed, so a close request arriving in processEvents() below is
    // already refused.
    m_busy = true;
    // A window that is already up stays where it is and is only raised and reset.
    if (!isVisible()) {
        show();
        WindowKit::centreOnScreen(this);
    }
    raise();
    WindowKit::showValue(steplbl, QString());
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show the moving busy bar
    // instead.
    progbar->setRange(0, 1);
    progbar->setValue(0);
    QCoreApplication::processEvents();
}

void Tbusyfrm::finish()
{
    m_busy = false;
    hide();
}

void Tbusyfrm::showProgress(FccImport::Phase phase, qint64 done, qint64 total)
{
    QString text = FccImport::phaseText(phase);
    if (total > 0)
        text += QStringLiteral(": %1 of %2 lines").arg(done).arg(total);
    WindowKit::showValue(steplbl, text);
    if (total > 0) {
        // A bar counts in int; a file of more lines than that is scaled down.
        const qint64 scale = total / std::numeric_limits<int>::max() + 1;
        // For 3000000000 lines the scale is 3000000000 / 2147483647 + 1 = 2, giving a range of
        // 1500000000; any total below 2147483647 keeps scale 1.
        progbar->setRange(0, int(total / scale));
        // done is held to total, so a count that runs past the expected lines leaves the bar full
        // rather than out of range.
        progbar->setValue(int(qMin(done, total) / scale));
    } else {
        // Nothing to count: the bar shows that work goes on.
        progbar->setRange(0, 0);
    }
}

void Tbusyfrm::reject()
{
    // QDialog sends Escape here, so the flag has to be checked apart from closeEvent().
    if (!m_busy)
        QDialog::reject();
}

void Tbusyfrm::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
