/*
 * Answers HTTPS requests on a loopback port from a table of prepared answers. start() makes a key
 * and certificate and listens; from then on Qt signals drive the work, so events must be processed
 * for a client to be served. accept() ties each new socket to readRequest(), which gathers bytes
 * until the header is complete, logs the request and writes the one answer that connection gets.
 * The answer decides whether the body goes out whole, endlessly, byte by byte or only in part.
 */
#include "support/httpsserver.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

const QByteArray RequestEnd = "\r\n\r\n";

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

TestHttpsServer::TestHttpsServer(QObject* parent) : QObject(parent), m_server(new QSslServer(this))
{
    // QSslServer queues a connection once its TLS handshake is done, so accept() gets sockets that
    // are already encrypted.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::accept);
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::start()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        m_error = QStringLiteral("the openssl program is not installed");
        return false;
    }
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    // The key is written without a passphrase (-nodes), as QSslKey is given none below. Clients
    // match the host of the URL with the subjectAltName entries, so these must cover the address
    // authority() returns.
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        m_error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(make.readAllStandardError());
        return false;
    }
    QFile certFile(cert);
    QFile keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the certificate made by openssl");
        return false;
    }
    // Neither constructor reports an error; unreadable data gives a null object, which the check
    // below catches. The key algorithm must be Ec to fit the curve asked for above.
    m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        m_error = QStringLiteral("the certificate made by openssl does not load");
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_certificate);
    config.setPrivateKey(m_key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    m_server->setSslConfiguration(config);
    // With no port given the system picks a free one, so servers running side by side do not
    // collide.
    if (!m_server->listen(QHostAddress::LocalHost)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 TestHttpsServer::port() const
{
    // Zero until the server listens, so URLs are to be built after start().
    return m_server->serverPort();
}

QString TestHttpsServer::authority() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString TestHttpsServer::url(const QString& path) const
{
    return QStringLiteral("https://") + authority() + path;
}

void TestHttpsServer::serve(const QString& path, const Answer& answer)
{
    // Replaces an earlier answer for the path. The key must equal the request target as sent,
    // query included: a request for /a?b=1 does not find /a.
    m_answers.insert(path, answer);
}

void TestHttpsServer::accept()
{
    while (m_server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the connect above had no slot to announce them to, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void TestHttpsServer::readRequest(QSslSocket* socket)
{
    // A request may come in pieces, so the part received so far is kept as a property of the
    // socket.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains(RequestEnd) || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray method = words.value(0);
    const QString path = QString::fromLatin1(words.value(1));
    // Logged before the lookup, so requests that end in a 404 are listed too.
    m_requests << QString::fromLatin1(method) + QLatin1Char(' ') + path;

    const Answer answer = m_answers.value(path, Answer{404, "no such file"});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    if (!answer.location.isEmpty())
        head += "Location: " + answer.location + "\r\n";
    // A declared length wins over the real one: "10" with a plain body of 3 bytes ends the
    // connection 7 bytes short.
    if (!answer.declaredLength.isEmpty())
        head += "Content-Length: " + answer.declaredLength + "\r\n";
    else if (answer.withLength && !answer.endless)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (answer.endless)
        head += "Transfer-Encoding: chunked\r\n";
    for (const auto& [name, value] : answer.extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    // A chunk is its size in hex, a line end, the data and a line end, so 16 bytes are announced
    // as "10". The body must not be empty, because a chunk of size 0 ends the transfer.
    if (answer.endless) {
        // A chunk more whenever the client has taken most of the last.
        const QByteArray chunk = QByteArray::number(answer.body.size(), 16) + "\r\n" + answer.body + "\r\n";
        // Stops once four chunks are waiting, which bounds the memory used when the client reads
        // slowly.
        const auto more = [socket, chunk] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
                socket->write(chunk);
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        more();
        return;
    }
    if (answer.trickleMs > 0) {
        auto* timer = new QTimer(socket);
        // The count must outlive this function and change from tick to tick, so the lambda holds a
        // shared pointer to it.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = answer.body] {
            // The close comes one tick after the last byte: 3 bytes at 10 ms go out at about 10,
            // 20 and 30, and the connection ends at 40.
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(answer.trickleMs);
        return;
    }
    // Zero stalls too, right after the header; the default of -1 means no stall.
    if (answer.stallAfter >= 0) {
        socket->write(answer.body.left(answer.stallAfter));
        return; // and stays silent until the client gives up
    }
    socket->write(answer.body);
    // Qt sends what is still buffered before it closes, so the body is not cut off.
    socket->disconnectFromHost();
}
