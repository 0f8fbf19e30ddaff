#pragma once

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// A PostgreSQL server of one test's own (its folder in the build's test
// folder, its port the build's first test port plus portOffset), for tests
// that stop and kill it; tests/support/pg_server.sh runs it.
class PrivatePgServer
{
public:
    PrivatePgServer(const QString& name, int portOffset)
        : m_dir(QStringLiteral(SKEDLOG_TEST_TMP "/pg-") + name), m_port(SKEDLOG_TEST_PORT_BASE + portOffset)
    {
    }
    ~PrivatePgServer() { stop(); }

    int port() const { return m_port; }
    const QString& dir() const { return m_dir; }

    // A server left running by an interrupted run is stopped first.
    bool start() { return stop() && run({QStringLiteral("start"), m_dir, QString::number(m_port)}); }
    bool stop() { return run({QStringLiteral("stop"), m_dir}); }
    // As a crash would: no goodbye to the clients.
    bool kill() { return run({QStringLiteral("kill"), m_dir}); }

    // The superuser's password, from the file the script writes.
    QString password() const
    {
        QFile env(m_dir + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : env.readAll().split('\n'))
            if (line.startsWith("SKEDLOG_TEST_PG_SUPERUSER_PASSWORD="))
                return QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        return {};
    }

    // A Qt connection as the superuser, opened (or reopened) under name.
    QSqlDatabase connection(const QString& name, const QString& database = QStringLiteral("postgres")) const
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setDatabaseName(database);
        db.setUserName(QStringLiteral("postgres"));
        db.setPassword(password());
        // A connection from before a restart of the server is dead.
        if (db.isOpen() && !QSqlQuery(db).exec(QStringLiteral("SELECT 1")))
            db.close();
        if (!db.isOpen() && !db.open())
            qWarning("cannot connect to the test server: %s", qPrintable(db.lastError().text()));
        return db;
    }

    // Runs sql; the first column of the first row.
    static QVariant run(const QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.next() ? q.value(0) : QVariant();
    }

private:
    bool run(const QStringList& args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral(SKEDLOG_FIXTURES "/../support/pg_server.sh")} + args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning("pg_server.sh %s: %s", qPrintable(args.join(QLatin1Char(' '))),
                     p.readAllStandardOutput().constData());
            return false;
        }
        return true;
    }

    QString m_dir;
    int m_port;
};
