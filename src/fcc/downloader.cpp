#include "fcc/downloader.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStorageInfo>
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

// Bytes the folder's disk has free for this user; -1 when it cannot tell.
qint64 freeSpace(const QString& target)
{
    const QStorageInfo disk(QFileInfo(target).absolutePath());
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

Downloader::Downloader(QObject* parent)
    : QObject(parent), m_net(new QNetworkAccessManager(this)), m_rateTimer(new QTimer(this))
{
    connect(m_rateTimer, &QTimer::timeout, this, &Downloader::checkRate);
}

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
    m_received = 0;
    m_abortReason.clear();
    Q_EMIT fileStarted(m_index + 1, total, m_queue.at(m_index).target);
    sendHead();
}

QNetworkReply* Downloader::send(bool head)
{
    QNetworkRequest request{QUrl(m_queue.at(m_index).url)};
    // Each redirect is looked at before it is followed (redirected()).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Counts from the request on and starts again with every arrival of
    // data, so it limits both the connect and the silence within a transfer.
    request.setTransferTimeout(m_timeout);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        ssl.setCaCertificates(m_trusted);
    request.setSslConfiguration(ssl);
    QNetworkReply* reply = head ? m_net->head(request) : m_net->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) { redirected(reply, to); });
    return reply;
}

void Downloader::redirected(QNetworkReply* reply, const QUrl& to)
{
    if (reply != m_reply)
        return;
    // Only the host the queue names is trusted with the file: a redirect to
    // another one, or away from https, is not followed.
    const QUrl from(m_queue.at(m_index).url);
    const bool sameHost = to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                          to.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                          defaultPort(to) == defaultPort(from);
    if (sameHost) {
        Q_EMIT reply->redirectAllowed();
        return;
    }
    abortWith(QStringLiteral("The server sent the download on to %1, which is not %2; it was not followed.")
                  .arg(to.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), from.authority()));
}

QString Downloader::sizeRefusal(qint64 bytes) const
{
    const QString name = QFileInfo(m_queue.at(m_index).target).fileName();
    if (bytes > m_maxSize)
        return QStringLiteral("%1 would be %2, more than the %3 a license archive can be; it was not downloaded.")
            .arg(name, SizeText(bytes), SizeText(m_maxSize));
    const qint64 free = freeSpace(m_queue.at(m_index).target);
    if (free >= 0 && bytes > free - DiskReserve)
        return QStringLiteral("Not enough disk space for %1: %2 needed, %3 free in %4.")
            .arg(name, SizeText(bytes), SizeText(qMax<qint64>(0, free)),
                 QDir::toNativeSeparators(QFileInfo(m_queue.at(m_index).target).absolutePath()));
    return {};
}

void Downloader::abortWith(const QString& reason)
{
    if (!m_reply || !m_abortReason.isEmpty())
        return;
    m_abortReason = reason;
    m_reply->abort();
}

void Downloader::checkRate()
{
    if (!m_reply || m_rateWindow <= 0 || m_minRate <= 0)
        return;
    const qint64 now = m_clock.elapsed();
    m_samples.append({now, m_received});
    // The oldest sample kept is the newest one a whole window back.
    while (m_samples.size() > 1 && m_samples.at(1).first <= now - m_rateWindow)
        m_samples.removeFirst();
    const auto [since, bytes] = m_samples.first();
    if (now - since < m_rateWindow)
        return;
    if ((m_received - bytes) * 1000 < m_minRate * (now - since))
        abortWith(QStringLiteral("The download from %1 was given up: less than %2 a second for %3 seconds.")
                      .arg(QUrl(m_queue.at(m_index).url).host(), SizeText(m_minRate),
                           QLocale().toString(m_rateWindow / 1000.0)));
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
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    reply->deleteLater();
    m_status = statusOf(reply);
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
        return;
    }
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
    // A size that cannot be stored is refused before a byte is fetched.
    if (const QString why = sizeRefusal(m_size); !why.isEmpty()) {
        fail(why);
        return;
    }
    sendGet();
}

void Downloader::sendGet()
{
    const QString& target = m_queue.at(m_index).target;
    // The target itself is replaced only by a complete file.
    m_file = new QSaveFile(target);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(target), m_file->errorString()));
        return;
    }
    QNetworkReply* reply = send(false);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // The GET's own length may differ from what HEAD said.
        if (reply != m_reply || statusOf(reply) != 200)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        if (const QString why = sizeRefusal(length.toLongLong()); !why.isEmpty())
            abortWith(why);
    });
    connect(reply, &QNetworkReply::readyRead, this, &Downloader::getDataArrived);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (m_reply && statusOf(m_reply) == 200)
            Q_EMIT progress(received, m_size);
    });
    connect(reply, &QNetworkReply::finished, this, &Downloader::getFinished);
    m_clock.start();
    m_samples = {{0, 0}};
    m_rateTimer->start(qMax(50, m_rateWindow / 12));
}

void Downloader::getDataArrived()
{
    // The body of an error page is not the file, nor is what comes after
    // the transfer was given up.
    if (!m_reply || statusOf(m_reply) != 200 || !m_file || !m_abortReason.isEmpty()) {
        if (m_reply)
            m_reply->readAll();
        return;
    }
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    m_received += data.size();
    const QString name = QFileInfo(m_queue.at(m_index).target).fileName();
    // A body without a length, or longer than its length said, is stopped
    // before it fills the disk.
    if (m_received > m_maxSize) {
        abortWith(QStringLiteral("%1 grew beyond %2, more than a license archive can be; the download was given up.")
                      .arg(name, SizeText(m_maxSize)));
        return;
    }
    const qint64 free = freeSpace(m_queue.at(m_index).target);
    if (free >= 0 && data.size() > free - DiskReserve) {
        abortWith(QStringLiteral("Not enough disk space for %1: the download was given up after %2, with %3 free in "
                                 "%4.")
                      .arg(name, SizeText(m_received - data.size()), SizeText(qMax<qint64>(0, free)),
                           QDir::toNativeSeparators(QFileInfo(m_queue.at(m_index).target).absolutePath())));
        return;
    }
    if (m_file->write(data) != data.size()) {
        // No use fetching the rest of a file that cannot be stored.
        abortWith(QStringLiteral("Cannot write %1: %2")
                      .arg(QDir::toNativeSeparators(m_queue.at(m_index).target), m_file->errorString()));
    }
}

void Downloader::getFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    reply->deleteLater();
    m_rateTimer->stop();
    m_status = statusOf(reply);
    const QString& target = m_queue.at(m_index).target;
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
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
    if (!m_abortReason.isEmpty()) {
        fail(m_abortReason);
        return;
    }
    // Only now does the file take the target's place.
    if (!m_file->commit()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), m_file->errorString()));
        return;
    }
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
    m_rateTimer->stop();
    // A file not committed takes its temporary file with it.
    delete m_file;
    m_file = nullptr;
    m_reply = nullptr;
    Q_EMIT fileDone(m_index + 1, int(m_queue.size()));
    QTimer::singleShot(0, this, &Downloader::nextFile);
}
