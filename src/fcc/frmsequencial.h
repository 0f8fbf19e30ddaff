#pragma once

#include <QDialog>

class Downloader;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

// "File Downloads": fetches a batch of files one after another and shows
// which file it is on, how many are done and how far the current one has got.
// Made for one batch: fill it with QueueFile, show it modally; it runs the
// queue, cannot be closed before the last file has been tried, then closes
// and destroys itself. exec() returns Accepted when every file arrived.
class TfrmSequencial : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSequencial(QWidget* parent = nullptr);

    void QueueFile(const QString& url, const QString& target);
    // The engine under the window, for its time-out and trusted certificates.
    Downloader* downloader() const { return m_dl; }
    bool isDone() const { return m_done; }

    QLabel* lblTop;
    QLabel* lblDownloads;
    QProgressBar* pbDownloads;
    QLabel* lblBytes;
    QProgressBar* pbBytes;
    QLabel* Label1;
    QPlainTextEdit* slog;

    void FormActivate();
    // Appends a line to the status memo.
    void log(const QString& text);

    // Escape does nothing while files are still coming.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // FormCloseQuery: only a finished run lets the window close.
    void closeEvent(QCloseEvent* event) override;

private:
    void fileStarted(int number, int total, const QString& target);
    void progress(qint64 received, qint64 size);
    void runFinished(bool allArrived);

    Downloader* m_dl;
    bool m_started = false;
    bool m_done = false;
};
