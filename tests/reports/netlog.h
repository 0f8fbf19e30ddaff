#pragma once

#include "data/datamodule.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTest>

// Sessions and check-ins written straight into net.db for the export and
// attendance tests, values bound as the program binds them.
namespace NetLog {

struct Checkin
{
    QString callsign;
    QString name;
    QString location;
    QDateTime seq;
    bool member = false;
    bool chkonly = false;
    bool traffic = false;
};

inline bool run(QSqlQuery& q)
{
    if (q.exec())
        return true;
    qWarning("%s", qPrintable(q.lastError().text()));
    return false;
}

// A session dated date (MM/DD/YYYY).
inline bool addSession(const QString& id, const QString& date, const QString& net, const QString& stime = "19:30",
                       const QString& etime = "20:45", const QString& control = "Jane Roe")
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    q.prepare(QStringLiteral(
        "INSERT INTO sessions (session, date, stime, etime, control, netname) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const QString& v : {id, date, stime, etime, control, net})
        q.addBindValue(v);
    return run(q);
}

inline bool addCheckin(const QString& session, const QString& date, const Checkin& c)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    q.prepare(QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, traffic, "
                             "seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(c.callsign);
    q.addBindValue(c.name);
    q.addBindValue(c.location);
    q.addBindValue(date);
    q.addBindValue(c.member ? 1 : 0);
    q.addBindValue(session);
    q.addBindValue(c.chkonly ? 1 : 0);
    q.addBindValue(c.traffic ? 1 : 0);
    q.addBindValue(c.seq.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    return run(q);
}

// Brings the data module's tables in step with what was written.
inline void reread(Tdm& d)
{
    d.sess->refresh();
    d.checkins->refresh();
    d.nets->refresh();
}

} // namespace NetLog
