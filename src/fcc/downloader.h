#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches a queue of files over HTTPS, one after another: a HEAD request for
// the size, then a GET into the target file. It runs on the event loop, so a
// window over it stays painted, and a caller without a window can wait for it
// with run(). A file that fails is logged ("Status: 404", "Error: ...") and the
// run goes on with the next one.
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

    explicit Downloader(QObject* parent = nullptr);
    ~Downloader() override;

    // Appends a file to the queue; call before start().
    void QueueFile(const QString& url, const QString& target);
    const QList<QueuedFile>& queue() const { return m_queue; }

    // Milliseconds allowed to connect and, later, between two arrivals of data.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    int timeout() const { return m_timeout; }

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

    QList<QueuedFile> m_queue;
    // The system's certificates and the added ones; empty: the system's alone.
    QList<QSslCertificate> m_trusted;
    QNetworkAccessManager* m_net;
    QPointer<QNetworkReply> m_reply;
    QFile* m_file = nullptr;
    int m_timeout = DefaultTimeout;
    int m_index = -1;
    int m_status = 0;
    qint64 m_size = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_done = false;
    QStringList m_failed;
    QString m_writeError;
};
