#include "data/loggingdb.h"

#include "data/dataerror.h"
#include "data/folders.h"

#include <QSettings>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

QString g_password;

const QString kGroup = QStringLiteral("LoggingDatabase");

} // namespace

QString LoggingDbSettingsPath()
{
    return DataFolder + QStringLiteral("skedlog.ini");
}

LoggingDbSettings LoggingDbSettings::load()
{
    const QSettings ini(LoggingDbSettingsPath(), QSettings::IniFormat);
    const auto get = [&ini](const char* key, const QVariant& fallback = {}) {
        return ini.value(kGroup + QLatin1Char('/') + QLatin1String(key), fallback);
    };
    LoggingDbSettings s;
    s.onServer = get("location").toString() == u"server";
    s.server.host = get("host").toString();
    bool portOk = false;
    const int port = get("port", 5432).toInt(&portOk);
    s.server.port = portOk && port > 0 && port < 65536 ? port : 5432;
    s.server.database = get("database").toString();
    s.server.user = get("user").toString();
    s.server.tlsMode = get("tls", QStringLiteral("verify-full")).toString();
    s.server.caFile = get("cafile").toString();
    s.operatorName = get("operator").toString();
    return s;
}

void LoggingDbSettings::save() const
{
    QSettings ini(LoggingDbSettingsPath(), QSettings::IniFormat);
    ini.beginGroup(kGroup);
    ini.setValue(QStringLiteral("location"), onServer ? QStringLiteral("server") : QStringLiteral("file"));
    ini.setValue(QStringLiteral("host"), server.host);
    ini.setValue(QStringLiteral("port"), server.port);
    ini.setValue(QStringLiteral("database"), server.database);
    ini.setValue(QStringLiteral("user"), server.user);
    ini.setValue(QStringLiteral("tls"), server.tlsMode);
    ini.setValue(QStringLiteral("cafile"), server.caFile);
    ini.setValue(QStringLiteral("operator"), operatorName);
    // No password key, ever: an old one someone typed in by hand goes too.
    ini.remove(QStringLiteral("password"));
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw DataError(QStringLiteral("Cannot write %1").arg(LoggingDbSettingsPath()));
    MakePrivate(LoggingDbSettingsPath());
}

QString LoggingDbSettings::effectiveOperator() const
{
    if (!operatorName.trimmed().isEmpty())
        return operatorName.trimmed();
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
#ifdef Q_OS_UNIX
    // A service or a bare shell may run without USER: the account says it.
    if (user.isEmpty())
        if (const passwd* account = getpwuid(getuid()))
            user = QString::fromLocal8Bit(account->pw_name);
#endif
    return user;
}

void SetServerPassword(const QString& password)
{
    g_password = password;
}

QString ServerPassword()
{
    return g_password;
}
