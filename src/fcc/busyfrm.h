#pragma once

#include "fcc/fccimport.h"

#include <QDialog>

class QLabel;
class QProgressBar;

// "System Busy": shown without waiting while the FCC import stores the
// licenses, with how far it has got. It keeps every other window of the
// program out of reach meanwhile and cannot be closed before the import ends.
class Tbusyfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tbusyfrm(QWidget* parent = nullptr);

    QLabel* Label1;
    // The step of the import, and the lines done of the total.
    QLabel* steplbl;
    QProgressBar* progbar;

    // Shows the window and lets pending events run once, so that it is
    // painted before the work starts.
    void FormShow();
    // Closes it once the import has ended, whichever way.
    void finish();

    void showProgress(FccImport::Phase phase, qint64 done, qint64 total);

    // Escape does nothing while the import runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_busy = false;
};

extern Tbusyfrm* busyfrm;
