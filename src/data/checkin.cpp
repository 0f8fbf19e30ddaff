#include "data/checkin.h"

#include "base/textutil.h"
#include "data/fieldcodec.h"
#include "store/store.h"

#include <QStringList>
#include <QUuid>

#include <optional>

void Checkin::normalise()
{
    normalise(callsign, name, location);
}

void Checkin::normalise(QString& callsign, QString& name, QString& location)
{
    callsign = UpperText(callsign);
    name = ProperCase(name);
    location = ProperCase(location);
}

QString Checkin::newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace CheckinStore {

namespace {

const FieldDef kStamp{QStringLiteral("seq"), FieldKind::DateTime};
const FieldDef kFlag{QStringLiteral("member"), FieldKind::Boolean};

// A lock on a key of values for the rest of the transaction, on a server;
// SQLite's write lock already keeps everyone else out.
void lockKey(const Store::Connection& db, const QStringList& key, const QString& why)
{
    if (db.engine() == Store::Engine::Postgres)
        db.execWithNext(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {key.join(QLatin1Char('\x1f'))},
                        why);
}

qint64 firstId(Store::Statement& st)
{
    return st.next() ? st.int64(0) : 0;
}

} // namespace

Result store(const Store::Connection& db, const Checkin& c, bool openSession)
{
    const QString why = QStringLiteral("Cannot store the check-in of %1").arg(c.callsign);
    Result result;
    QString sql = QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                 "traffic, seq, operator, uid) SELECT ?,?,?,?,?,?,?,?,?,?,? WHERE true");
    if (c.oneInSession)
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM checkin WHERE %1)").arg(Store::sameStationInSession(db));
    if (openSession)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM sessions WHERE session = ? AND date = ? AND "
                              "coalesce(etime, '') = '')");
    sql += QStringLiteral(" ON CONFLICT DO NOTHING RETURNING rowid");
    Store::Statement ins(db, sql, why);
    int pos = 1;
    for (const QVariant& v : {QVariant(c.callsign), QVariant(c.name), QVariant(c.location), QVariant(c.date),
                              FieldCodec::toStorage(c.member, kFlag), QVariant(c.session),
                              FieldCodec::toStorage(c.chkonly, kFlag), FieldCodec::toStorage(c.traffic, kFlag),
                              FieldCodec::toStorage(c.seq, kStamp), QVariant(c.operatorName), QVariant(c.uid)})
        ins.bind(pos++, v);
    if (c.oneInSession)
        for (const QString& v : {c.session, c.date, c.callsign, c.name})
            ins.bind(pos++, v);
    if (openSession)
        for (const QString& v : {c.session, c.date})
            ins.bind(pos++, v);
    // The licensee's roster row only with its check-in (this one, stored
    // now or before), and only when the roster has no such entry.
    std::optional<Store::Statement> add;
    if (c.addToRoster) {
        add.emplace(db,
                    QStringLiteral("INSERT INTO members (callsign, name, location, current) SELECT ?,?,?,? WHERE "
                                   "EXISTS (SELECT 1 FROM checkin WHERE uid = ?) AND NOT EXISTS (SELECT 1 FROM "
                                   "members WHERE upper(callsign) = upper(?) AND upper(coalesce(name, '')) = "
                                   "upper(coalesce(?, ''))) RETURNING rowid"),
                    why);
        add->bind(1, c.callsign);
        add->bind(2, c.name);
        add->bind(3, c.location);
        add->bind(4, FieldCodec::toStorage(c.member, kFlag));
        add->bind(5, c.uid);
        add->bind(6, c.callsign);
        add->bind(7, c.name);
    }
    {
        // The whole transaction goes at once: on a server one round trip,
        // its commit included, so a check-in the server stored is stored
        // even when its answer is lost on the way back.
        Store::Transaction tx(db, why, Store::Transaction::Lock::Immediate);
        // Both keys first, always in this order, so two copies never wait on
        // each other crosswise.
        if (c.oneInSession)
            lockKey(db, {QStringLiteral("checkin"), c.session, c.date, c.callsign.toUpper(), c.name.toUpper()}, why);
        if (c.addToRoster)
            lockKey(db, {QStringLiteral("members"), c.callsign.toUpper(), c.name.toUpper()}, why);
        ins.runWithNext();
        if (add)
            add->runWithNext();
        tx.commit();
    }
    result.rowid = firstId(ins);
    if (add)
        result.rosterRowid = firstId(*add);
    if (result.rowid != 0)
        return result;
    // Nothing stored: this very check-in may be there already (its answer
    // was lost on the way back), else the rules turned it away.
    Store::Statement mine(db, QStringLiteral("SELECT rowid FROM checkin WHERE uid = ?"), why);
    mine.bind(1, c.uid);
    result.rowid = firstId(mine);
    if (result.rowid != 0)
        return result;
    result.outcome = Outcome::Duplicate;
    if (openSession) {
        Store::Statement open(db,
                              QStringLiteral("SELECT 1 FROM sessions WHERE session = ? AND date = ? AND "
                                             "coalesce(etime, '') = ''"),
                              why);
        open.bind(1, c.session);
        open.bind(2, c.date);
        if (!open.next())
            result.outcome = Outcome::SessionClosed;
    }
    return result;
}

void endSession(const Store::Connection& db, const QString& session, const QString& date, const QString& etime)
{
    const QString why = QStringLiteral("Cannot end the session %1").arg(session);
    Store::Statement end(db,
                         QStringLiteral("UPDATE sessions SET etime = ? WHERE session = ? AND date = ? AND "
                                        "coalesce(etime, '') = ''"),
                         why);
    end.bind(1, etime);
    end.bind(2, session);
    end.bind(3, date);
    end.exec();
}

} // namespace CheckinStore
