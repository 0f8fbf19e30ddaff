/*
 * Builds the https addresses of the license downloads from a configurable host and remembers which
 * radio services were imported. Both settings live in one INI file that each function opens anew,
 * so nothing is held here between calls. The host is stored unchecked and judged only when an
 * address is built, so a bad one surfaces as a DataError at that point.
 */
#include "fcc/fccserver.h"

#include "data/folders.h"
#include "fcc/fccfiles.h"
#include "store/dataerror.h"

#include <QSettings>
#include <QUrl>

namespace {

const QString DefaultHost = QStringLiteral("data.fcc.gov");
const QString HostKey = QStringLiteral("fcc/host");
const QString ServicesKey = QStringLiteral("fcc/services");

// The setting names a host and nothing else: it must not be able to change
// the scheme or the path of the files fetched.
QString fccUrl(const QString& path)
{
    const QString host = FccHost();
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    // A port may stay, so "localhost:8443" passes, while "user@localhost" is refused for its user
    // part.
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
    // A blank setting counts as unset, so storing an empty host brings the default back.
    return host.isEmpty() ? DefaultHost : host;
}

void SetFccHost(const QString& host)
{
    QSettings settings(FccSettingsPath(), QSettings::IniFormat);
    settings.setValue(HostKey, host.trimmed());
    // Writes the change out now, so that the status tested next tells whether it reached the file.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DataError(QStringLiteral("Cannot write %1").arg(FccSettingsPath()));
    MakePrivate(FccSettingsPath());
}

QString FccDailyUrl(const QString& day, RadioService service)
{
    return fccUrl(FccFiles::dailyUrlPath(day, service));
}

QString FccCompleteUrl(RadioService service)
{
    return fccUrl(FccFiles::completeUrlPath(service));
}

bool ImportedServicesKnown()
{
    return QSettings(FccSettingsPath(), QSettings::IniFormat).contains(ServicesKey);
}

QList<RadioService> ImportedServices()
{
    const QSettings settings(FccSettingsPath(), QSettings::IniFormat);
    // A missing key yields GMRS, but a key that is there without a known service yields an empty
    // list.
    if (!settings.contains(ServicesKey))
        return {RadioService::Gmrs};
    const QStringList keys = settings.value(ServicesKey).toStringList();
    QList<RadioService> services;
    // This loop sets the order of the result, whatever order the setting lists.
    for (const RadioService s : {RadioService::Gmrs, RadioService::Amateur}) {
        if (keys.contains(RadioServices::key(s), Qt::CaseInsensitive))
            services << s;
    }
    return services;
}

void RememberImportedService(RadioService service)
{
    QSettings settings(FccSettingsPath(), QSettings::IniFormat);
    QStringList keys;
    // Carries over the recognised entries in lower case, dropping unknown ones and repeats.
    for (const QString& k : settings.value(ServicesKey).toStringList()) {
        if (RadioServices::fromText(k) && !keys.contains(k, Qt::CaseInsensitive))
            keys << k.toLower();
    }
    // Nothing is written when the service is already listed, so the tidied list is then not saved
    // either.
    if (keys.contains(RadioServices::key(service)))
        return;
    keys << RadioServices::key(service);
    settings.setValue(ServicesKey, keys);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DataError(QStringLiteral("Cannot write %1").arg(FccSettingsPath()));
    MakePrivate(FccSettingsPath());
}
