#include "fcc/fccserver.h"

#include "data/folders.h"
#include "fcc/fccfiles.h"
#include "store/dataerror.h"

#include <QSettings>
#include <QUrl>

namespace {

const QString DefaultHost = QStringLiteral("data.fcc.gov");
const QString HostKey = QStringLiteral("fcc/host");

// The setting names a host and nothing else: it must not be able to change
// the scheme or the path of the files fetched.
QString fccUrl(const QString& path)
{
    const QString host = FccHost();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || host.contains(QLatin1Char('/')))
        throw DataError(
            QStringLiteral("The FCC server setting \"%1\" in %2 is not a host name.").arg(host, FccSettingsPath()));
    url.setPath(path);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QString FccSettingsPath()
{
    return DataFolder + QStringLiteral("skedlog.ini");
}

QString FccHost()
{
    const QSettings settings(FccSettingsPath(), QSettings::IniFormat);
    const QString host = settings.value(HostKey).toString().trimmed();
    return host.isEmpty() ? DefaultHost : host;
}

void SetFccHost(const QString& host)
{
    QSettings settings(FccSettingsPath(), QSettings::IniFormat);
    settings.setValue(HostKey, host.trimmed());
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DataError(QStringLiteral("Cannot write %1").arg(FccSettingsPath()));
    MakePrivate(FccSettingsPath());
}

QString FccDailyUrl(const QString& day)
{
    return fccUrl(FccFiles::dailyUrlPath(day));
}

QString FccCompleteUrl()
{
    return fccUrl(FccFiles::completeUrlPath());
}
