/*
 * Reads and writes the choice between a local file and a club server in one group of an ini file,
 * and holds the typed password in memory apart from it. load() fills in a default for whatever is
 * absent, and save() writes the settings back but never the password. A second key, written once a
 * server has been reached, records that server's place and identifier, and usedBefore() later
 * compares the loaded settings with it.
 */
#include "data/loggingdb.h"

#include "data/folders.h"
#include "store/dataerror.h"

#include <QSettings>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// One value for the whole process; save() never reads it, so it is gone when the program ends.
QString g_password;

const QString kGroup = QStringLiteral("LoggingDatabase");

} // namespace

QString LoggingDbSettingsPath()
{
    return DataFolder + QStringLiteral("skedlog.ini");
}

namespace {

// Where a server is, as the settings name it.
QString whereIs(const Store::ServerSettings& s)
{
    // Host db, port 5432 and database net give "db:5432/net".
    return QStringLiteral("%1:%2/%3").arg(s.host).arg(s.port).arg(s.database);
}

} // namespace

void LoggingDbSettings::rememberServer(const Store::ServerSettings& server, const QString& systemId)
{
    if (DataFolder.isEmpty())
        return; // no data folder of the program's (a test of the tie alone)
    QSettings ini(LoggingDbSettingsPath(), QSettings::IniFormat);
    const QString key = kGroup + QStringLiteral("/used");
    // The space ends the place, which usedBefore() relies on to match it whole. There is one key,
    // so a new server replaces the one remembered before.
    const QString value = whereIs(server) + QLatin1Char(' ') + systemId;
    if (ini.value(key).toString() != value)
        ini.setValue(key, value);
}

bool LoggingDbSettings::usedBefore() const
{
    const QSettings ini(LoggingDbSettingsPath(), QSettings::IniFormat);
    // With the space in the prefix, a database "net" does not match a remembered "net2".
    return onServer &&
           ini.value(kGroup + QStringLiteral("/used")).toString().startsWith(whereIs(server) + QLatin1Char(' '));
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
    // Text that is no number, 0 or 70000 all fall back to 5432.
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
    // QSettings may put off writing; sync() forces it now, so that status() tells whether this
    // save failed.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw DataError(QStringLiteral("Cannot write %1").arg(LoggingDbSettingsPath()));
    MakePrivate(LoggingDbSettingsPath());
}

QString LoggingDbSettings::effectiveOperator() const
{
    // A name of white space only counts as empty and falls through to the computer's user name.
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
