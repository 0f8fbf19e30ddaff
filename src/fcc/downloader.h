#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;
class QUrl;

// Fetches a queue of files over HTTPS, one after another: a HEAD request for
// the size, then a GET into the target file. It runs on the event loop, so a
// window over it stays painted, and a caller without a window can wait for it
// with run(). A file that fails is logged ("Status: 404", "Error: ...") and the
// run goes on with the next one.
//
// A file arrives whole or not at all: it is written to a temporary file that
// replaces the target only once complete, so a failed transfer leaves the
// last good copy as it was. A transfer is refused, or ended, when the file is
// larger than maximumSize() or than the free space of its folder allows, and
// when data comes slower than minimumRate() for rateWindow(). Redirects are
// followed only to the host (and port) of the queued address, over https.
class Downloader : public QObject
{
    Q_OBJECT

public:
    struct QueuedFile
    {
        QString url;
        QString target; // complete path: folder and file name
    };

    static constexpr int DefaultTimeout = 10000;
    // The complete license archive is about 53 MB: ten times that is room
    // enough for its growth, and no disk is filled by a server gone wrong.
    static constexpr qint64 DefaultMaximumSize = qint64(512) * 1024 * 1024;
    // Slower than 1 KB a second for a whole minute is a transfer that would
    // never end in useful time.
    static constexpr qint64 DefaultMinimumRate = 1024;
    static constexpr int DefaultRateWindow = 60000;
    // What a download leaves free on its disk.
    static constexpr qint64 DiskReserve = qint64(256) * 1024;

    explicit Downloader(QObject* parent = nullptr);
    ~Downloader() override;

    // Appends a file to the queue; call before start().
    void QueueFile(const QString& url, const QString& target);
    const QList<QueuedFile>& queue() const { return m_queue; }

    // Milliseconds allowed to connect and, later, between two arrivals of data.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    int timeout() const { return m_timeout; }
    // Largest file accepted, in bytes.
    void setMaximumSize(qint64 bytes) { m_maxSize = bytes; }
    qint64 maximumSize() const { return m_maxSize; }
    // Bytes a second a transfer must reach, measured over window milliseconds.
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_minRate = bytesPerSecond;
        m_rateWindow = windowMs;
    }
    qint64 minimumRate() const { return m_minRate; }
    int rateWindow() const { return m_rateWindow; }

    // Certificates trusted in addition to the system's, for a server whose
    // certificate the caller made itself. Verification always stays on.
    void addTrustedCertificates(const QList<QSslCertificate>& certificates);

    // Starts the run on the event loop; a second call does nothing.
    void start();
    // Starts the run and waits for its end; true when every file arrived.
    bool run();
    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    // Targets of the files that did not arrive in this run.
    const QStringList& failedTargets() const { return m_failed; }
    // Size of the file being fetched; 0 while unknown.
    qint64 size() const { return m_size; }

    // A byte count as the progress label shows it: "512 B", "1.5 KB", "117.74 MB", "1GB".
    static QString SizeText(qint64 bytes);
    // received as a whole percent of size, a half rounded to the even neighbour; 0 while the size is unknown.
    static int Percent(qint64 received, qint64 size);

Q_SIGNALS:
    // number counts from 1.
    void fileStarted(int number, int total, const QString& target);
    void progress(qint64 received, qint64 size);
    void logLine(const QString& text);
    // done files, arrived or not, of total.
    void fileDone(int done, int total);
    void finished(bool allArrived);

private:
    void nextFile();
    void sendHead();
    void headFinished();
    void sendGet();
    void getDataArrived();
    void getFinished();
    void fail(const QString& message);
    void fileEnded();
    QNetworkReply* send(bool head);
    QString replyError(QNetworkReply* reply) const;
    // Why a file of this many bytes cannot be taken; empty when it can.
    QString sizeRefusal(qint64 bytes) const;
    // Ends the transfer under way; its failure is logged with reason.
    void abortWith(const QString& reason);
    void redirected(QNetworkReply* reply, const QUrl& to);
    void checkRate();

    QList<QueuedFile> m_queue;
    // The system's certificates and the added ones; empty: the system's alone.
    QList<QSslCertificate> m_trusted;
    QNetworkAccessManager* m_net;
    QPointer<QNetworkReply> m_reply;
    // The temporary file a GET writes; the target once committed.
    QSaveFile* m_file = nullptr;
    QTimer* m_rateTimer;
    QElapsedTimer m_clock;
    // (milliseconds since the GET, bytes received): the last window's worth.
    QList<std::pair<qint64, qint64>> m_samples;
    qint64 m_received = 0;
    qint64 m_maxSize = DefaultMaximumSize;
    qint64 m_minRate = DefaultMinimumRate;
    int m_rateWindow = DefaultRateWindow;
    int m_timeout = DefaultTimeout;
    int m_index = -1;
    int m_status = 0;
    qint64 m_size = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_done = false;
    QStringList m_failed;
    // Set when this object ended the transfer: what the log says of it.
    QString m_abortReason;
};
