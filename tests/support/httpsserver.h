#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

class QSslServer;
class QSslSocket;

// A small HTTPS server on 127.0.0.1 for tests of downloads. Its certificate is
// made at run time with the openssl program and is trusted by nobody but the
// test that asks for certificate().
class TestHttpsServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        Answer(int status_ = 200, QByteArray body_ = {}, bool withLength_ = true)
            : status(status_), body(std::move(body_)), withLength(withLength_)
        {
        }
        int status = 200;
        QByteArray body;
        // Without a length the end of the body is the end of the connection.
        bool withLength = true;
        QByteArray location; // for a redirect
        // Send this many bytes of the body, then nothing more, keeping the connection open.
        qint64 stallAfter = -1;
        QList<std::pair<QByteArray, QByteArray>> extraHeaders;
        // Sent as the Content-Length instead of the body's own size.
        QByteArray declaredLength;
        // The body sent over and over in chunks, never ending, for as long
        // as the client reads.
        bool endless = false;
        // The body sent one byte every this many milliseconds.
        int trickleMs = 0;
    };

    explicit TestHttpsServer(QObject* parent = nullptr);
    ~TestHttpsServer() override;

    // Makes the certificate and listens; false with error() set when that fails.
    bool start();
    QString error() const { return m_error; }
    quint16 port() const;
    // "127.0.0.1:port", as the FCC host setting takes it.
    QString authority() const;
    QString url(const QString& path) const;
    QSslCertificate certificate() const { return m_certificate; }

    void serve(const QString& path, const Answer& answer);
    void serve(const QString& path, const QByteArray& body) { serve(path, Answer{200, body}); }
    // "HEAD /path" and "GET /path", in the order they arrived.
    const QStringList& requests() const { return m_requests; }

private:
    void accept();
    void readRequest(QSslSocket* socket);

    QTemporaryDir m_dir;
    QSslServer* m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
    QString m_error;
};
