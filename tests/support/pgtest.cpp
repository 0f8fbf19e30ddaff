/*
 * Gives tests databases of their own on a PostgreSQL server that is already running. The
 * constructor only reads the address and superuser password from the env file, without connecting.
 * newDatabase() then makes a role and a database through admin(), which opens a superuser
 * connection for each statement, and returns settings that log in as the new role.
 */
#include "support/pgtest.h"

#include "store/dataerror.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString randomWord(int n)
{
    // sizeof counts the closing zero byte, 37 in all, so the bound is 36 and the index runs from 0
    // to 35.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < n; ++i)
        out += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return out;
}

} // namespace

PgTestServer::PgTestServer()
{
    const QString dir = qEnvironmentVariable("SKEDLOG_TEST_PG_DIR");
    if (dir.isEmpty()) {
        m_why = QStringLiteral("SKEDLOG_TEST_PG_DIR is not set (run through ctest, fixture pgserver)");
        return;
    }
    QFile env(dir + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly)) {
        m_why = QStringLiteral("%1: %2").arg(env.fileName(), env.errorString());
        return;
    }
    for (const QByteArray& line : env.readAll().split('\n')) {
        // Only the first = splits the line, so a value may hold more of them.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "PGHOST")
            m_host = value;
        else if (key == "PGPORT")
            m_port = value.toInt();
        else if (key == "SKEDLOG_TEST_PG_SUPERUSER_PASSWORD")
            m_superPassword = value;
    }
    // toInt() gives 0 for text that is no number, so a bad port counts as missing.
    m_ok = !m_host.isEmpty() && m_port > 0 && !m_superPassword.isEmpty();
    if (!m_ok)
        m_why = QStringLiteral("%1 is incomplete").arg(env.fileName());
}

void PgTestServer::admin(const QString& sql, const QString& dbName)
{
    const QString conn = QStringLiteral("pgtest-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setDatabaseName(dbName.isEmpty() ? QStringLiteral("postgres") : dbName);
        db.setUserName(QStringLiteral("postgres"));
        db.setPassword(m_superPassword);
        db.setConnectOptions(QStringLiteral("sslmode=disable"));
        QString error;
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
        }
        db.close();
        if (!error.isEmpty()) {
            QSqlDatabase::removeDatabase(conn);
            throw DataError(QStringLiteral("test server: %1: %2").arg(sql, error));
        }
    }
    QSqlDatabase::removeDatabase(conn);
}

Store::ServerSettings PgTestServer::newDatabase(const QString& prefix)
{
    // The name goes into the SQL unquoted, where PostgreSQL folds capitals to lower case, while
    // the settings keep it as built; prefix must therefore be a plain lower-case word.
    const QString name = prefix + QLatin1Char('_') + randomWord(10);
    const QString password = randomWord(20);
    // Names and the password are made here of letters and digits only.
    admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' NOSUPERUSER NOCREATEDB NOCREATEROLE").arg(name, password));
    // The role has to exist before it can be named as owner.
    admin(QStringLiteral("CREATE DATABASE %1 OWNER %1").arg(name));
    // Schema rights belong to a single database, so this runs inside the new one.
    admin(QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC"), name);
    Store::ServerSettings s;
    s.host = m_host;
    s.port = m_port;
    s.database = name;
    s.user = name;
    s.password = password;
    s.tlsMode = QStringLiteral("off");
    return s;
}
