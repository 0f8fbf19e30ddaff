#include "fcc/downloader.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace {

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A quotient with at most two decimals, trailing zeros and a trailing
// separator dropped, in the user's locale ("0.##").
QString twoDecimals(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

Downloader::Downloader(QObject* parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {}

Downloader::~Downloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    delete m_file;
}

void Downloader::QueueFile(const QString& url, const QString& target)
{
    m_queue.append({url, target});
}

void Downloader::addTrustedCertificates(const QList<QSslCertificate>& certificates)
{
    // Reading the system's store is slow: once, not for every request.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (m_trusted.isEmpty())
        m_trusted = system;
    m_trusted += certificates;
}

QString Downloader::SizeText(qint64 bytes)
{
    constexpr qint64 KB = 1024;
    constexpr qint64 MB = KB * 1024;
    constexpr qint64 GB = MB * 1024;
    constexpr qint64 TB = GB * 1024;
    constexpr qint64 PB = TB * 1024;
    if (bytes < KB)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < MB)
        return twoDecimals(double(bytes) / KB) + QStringLiteral(" KB");
    if (bytes < GB)
        return twoDecimals(double(bytes) / MB) + QStringLiteral(" MB");
    if (bytes < TB)
        return twoDecimals(double(bytes) / GB) + QStringLiteral("GB");
    if (bytes < PB)
        return twoDecimals(double(bytes) / TB) + QStringLiteral(" TB");
    return {};
}

int Downloader::Percent(qint64 received, qint64 size)
{
    if (size <= 0 || received < 0)
        return 0;
    // Split so that nothing overflows: received = whole * size + part.
    const qint64 whole = received / size;
    const qint64 part = (received % size) * 100;
    qint64 percent = whole * 100 + part / size;
    const qint64 rest = part % size;
    if (2 * rest > size || (2 * rest == size && (percent & 1)))
        ++percent;
    return int(qMin<qint64>(percent, std::numeric_limits<int>::max()));
}

void Downloader::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    // Pending events run first, so a window over the run is painted.
    QTimer::singleShot(0, this, &Downloader::nextFile);
}

bool Downloader::run()
{
    start();
    if (!m_done) {
        QEventLoop loop;
        connect(this, &Downloader::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_failed.isEmpty();
}

void Downloader::nextFile()
{
    ++m_index;
    const int total = int(m_queue.size());
    if (m_index >= total) {
        m_running = false;
        m_done = true;
        Q_EMIT finished(m_failed.isEmpty());
        return;
    }
    m_size = 0;
    m_status = 0;
    m_writeError.clear();
    Q_EMIT fileStarted(m_index + 1, total, m_queue.at(m_index).target);
    sendHead();
}

QNetworkReply* Downloader::send(bool head)
{
    QNetworkRequest request{QUrl(m_queue.at(m_index).url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counts from the request on and starts again with every arrival of
    // data, so it limits both the connect and the silence within a transfer.
    request.setTransferTimeout(m_timeout);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        ssl.setCaCertificates(m_trusted);
    request.setSslConfiguration(ssl);
    m_reply = head ? m_net->head(request) : m_net->get(request);
    return m_reply;
}

void Downloader::sendHead()
{
    const QUrl url(m_queue.at(m_index).url);
    // Only TLS transfers: a plain address would fetch unchecked data.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("Not an https address: %1").arg(m_queue.at(m_index).url));
        return;
    }
    QNetworkReply* reply = send(true);
    connect(reply, &QNetworkReply::finished, this, &Downloader::headFinished);
}

void Downloader::headFinished()
{
    QNetworkReply* reply = m_reply;
    reply->deleteLater();
    m_status = statusOf(reply);
    // Any answer of the server will do; only a transfer that got none fails.
    if (reply->error() != QNetworkReply::NoError && m_status == 0) {
        fail(replyError(reply));
        return;
    }
    m_size = 0;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        if (name.toLower() != "content-length")
            continue;
        bool ok = false;
        const qint64 length = value.trimmed().toLongLong(&ok);
        if (!ok) {
            fail(QStringLiteral("\"%1\" is not a valid length").arg(QString::fromLatin1(value)));
            return;
        }
        m_size = length;
    }
    sendGet();
}

void Downloader::sendGet()
{
    const QString& target = m_queue.at(m_index).target;
    m_file = new QFile(target);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(target), m_file->errorString()));
        return;
    }
    QNetworkReply* reply = send(false);
    connect(reply, &QNetworkReply::readyRead, this, &Downloader::getDataArrived);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_reply && statusOf(m_reply) == 200)
            Q_EMIT progress(received, m_size);
    });
    connect(reply, &QNetworkReply::finished, this, &Downloader::getFinished);
}

void Downloader::getDataArrived()
{
    // The body of an error page is not the file.
    if (!m_reply || statusOf(m_reply) != 200 || !m_file->isOpen()) {
        if (m_reply)
            m_reply->readAll();
        return;
    }
    const QByteArray data = m_reply->readAll();
    if (m_file->write(data) != data.size()) {
        // No use fetching the rest of a file that cannot be stored.
        m_writeError = m_file->errorString();
        m_file->close();
        m_reply->abort();
    }
}

void Downloader::getFinished()
{
    QNetworkReply* reply = m_reply;
    reply->deleteLater();
    m_status = statusOf(reply);
    const QString& target = m_queue.at(m_index).target;
    if (!m_writeError.isEmpty()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), m_writeError));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(replyError(reply));
        return;
    }
    if (m_status != 200) {
        fail(QStringLiteral("The server answered %1 instead of 200").arg(m_status));
        return;
    }
    getDataArrived();
    if (!m_file->isOpen() || !m_file->flush()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), m_file->errorString()));
        return;
    }
    m_file->close();
    fileEnded();
}

QString Downloader::replyError(QNetworkReply* reply) const
{
    // The transfer time-out ends a reply as if it had been cancelled; the one
    // cancel of this object's own (a write error) is reported before this.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return QStringLiteral("Timed out: no data from %1 for %2 seconds")
            .arg(reply->url().host(), QLocale().toString(m_timeout / 1000.0));
    return reply->errorString();
}

void Downloader::fail(const QString& message)
{
    if (m_status > 399)
        Q_EMIT logLine(QStringLiteral("Status: %1").arg(m_status));
    Q_EMIT logLine(QStringLiteral("Error: ") + message);
    m_failed << m_queue.at(m_index).target;
    fileEnded();
}

void Downloader::fileEnded()
{
    delete m_file;
    m_file = nullptr;
    m_reply = nullptr;
    Q_EMIT fileDone(m_index + 1, int(m_queue.size()));
    QTimer::singleShot(0, this, &Downloader::nextFile);
}
