#pragma once

#include <QDialog>

// A dialog that runs long work (an import, a merge) from one of its buttons.
// It brings what it shows up to date (FormActivate) each time it is shown or
// becomes the active window, and refuses to close while the work runs: half
// an import cannot be walked away from; it ends on its own.
class WorkDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

    virtual void FormActivate() = 0;

    bool isRunning() const { return m_running; }

    // Escape ends the window like Close, so not while the work runs either.
    void reject() override;

protected:
    // Marks the work running for its lifetime, also when the work throws.
    class Running
    {
    public:
        explicit Running(WorkDialog* dialog) : m_dialog(dialog) { m_dialog->setRunning(true); }
        ~Running() { m_dialog->setRunning(false); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        WorkDialog* m_dialog;
    };

    // Enables the window's own buttons, or disables them while the work runs.
    virtual void enableButtons(bool enabled) = 0;

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setRunning(bool running);

    bool m_running = false;
};
