#include "store/loggingschema.h"

#include "store/dataerror.h"
#include "store/store.h"

#include <QFile>

// Outside any namespace, as Qt wants it: the schema files built into the core.
static void initSchemaResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace LoggingSchema {

namespace {

const QString kContext = QStringLiteral("Cannot prepare the logging database");

bool hasColumn(const Store::Connection& db, const QString& table, const QString& column)
{
    for (const Store::ColumnInfo& c : Store::columns(db, table, kContext))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void prepareFile(const Store::Connection& db)
{
    if (!db.isReadOnly()) {
        // Files written before check-ins named their operator and carried an
        // id of their own gain both columns; old rows keep NULL there.
        Store::Transaction tx(db, kContext, Store::Transaction::Lock::Immediate);
        if (!hasColumn(db, QStringLiteral("checkin"), QStringLiteral("operator")))
            db.exec(QStringLiteral("ALTER TABLE checkin ADD COLUMN operator TEXT"), kContext);
        if (!hasColumn(db, QStringLiteral("checkin"), QStringLiteral("uid")))
            db.exec(QStringLiteral("ALTER TABLE checkin ADD COLUMN uid TEXT"), kContext);
        // Nets made before they said which service their stations use are
        // GMRS nets: NULL there.
        if (!hasColumn(db, QStringLiteral("nets"), QStringLiteral("service")))
            db.exec(QStringLiteral("ALTER TABLE nets ADD COLUMN service VARCHAR(10)"), kContext);
        // The same uid sent twice is stored once: what lets a queued
        // check-in be sent again without doubling it.
        db.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS checkin_uid ON checkin (uid)"), kContext);
        // The duplicate rule finds a station in its session by this index.
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkin_station ON checkin (session, date, callsign COLLATE "
                               "NOCASE, name COLLATE NOCASE)"),
                kContext);
        tx.commit();
    }
    // A rule of this connection only (a temporary trigger), so the file
    // itself and its exports keep their shape.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS checkins_follow_session "
                           "AFTER UPDATE OF session, date ON main.sessions "
                           "WHEN OLD.session IS NOT NEW.session OR OLD.date IS NOT NEW.date BEGIN "
                           "UPDATE checkin SET session = NEW.session, date = NEW.date "
                           "WHERE session = OLD.session AND date = OLD.date; END"),
            kContext);
}

// The schema files as shipped for the admin (share/skedlog/), built into the
// program too.
QString schemaFile(const QString& name)
{
    QFile file(QStringLiteral(":/schema/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("%1: the schema %2 is missing from the program").arg(kContext, name));
    return QString::fromUtf8(file.readAll());
}

int serverVersion(const Store::Connection& db)
{
    Store::Statement q(db, QStringLiteral("SELECT max(version) FROM skedlog_schema"), kContext);
    return q.next() && !q.isNull(0) ? int(q.int64(0)) : 0;
}

// What the admin runs to do what this user may not.
QString byTheOwner(const QString& file)
{
    return QStringLiteral("A club admin does this once: start Skedlog as the database's owner, or run %1 (in "
                          "Skedlog's share/skedlog folder, such as /usr/share/skedlog/%1) with psql as the owner.")
        .arg(file);
}

void prepareServerTables(const Store::Connection& db)
{
    const Store::ServerInfo me = db.serverInfo();
    Store::Transaction tx(db, kContext);
    // Two copies starting on an empty database at once: one builds, the
    // other waits and then finds the tables.
    db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('skedlog schema'))"), kContext);
    const QStringList have = Store::tables(db, kContext);
    if (have.contains(QStringLiteral("skedlog_schema"))) {
        const int version = serverVersion(db);
        if (version > Version)
            throw Store::ServerError(Store::ServerProblem::ForeignTables,
                                     QStringLiteral("The %1 was made by a newer version of Skedlog (schema %2); "
                                                    "this version knows schema %3. Update Skedlog on this computer.")
                                         .arg(db.fileName())
                                         .arg(version)
                                         .arg(Version));
        for (const QString& t : tableNames())
            if (!have.contains(t))
                throw Store::ServerError(Store::ServerProblem::ForeignTables,
                                         QStringLiteral("The %1 is missing its table %2.").arg(db.fileName(), t));
        if (version < Version) {
            // Only the owner changes tables; the club's computers never try.
            if (!me.owner)
                throw Store::ServerError(Store::ServerProblem::NotPrepared,
                                         QStringLiteral("The %1 holds the Skedlog tables of an older version "
                                                        "(schema %2, this version needs %3), and user %4 may not "
                                                        "bring them up to date. %5")
                                             .arg(db.fileName())
                                             .arg(version)
                                             .arg(Version)
                                             .arg(me.user, byTheOwner(QStringLiteral("clublog-upgrade-2.sql"))));
            db.exec(schemaFile(QStringLiteral("clublog-upgrade-2.sql")), kContext);
        }
        // A column the program does without (its nets are GMRS nets then),
        // so the version stays and the club's computers need not wait for
        // the owner: the owner adds it at the next connect.
        if (me.owner && !hasColumn(db, QStringLiteral("nets"), QStringLiteral("service")))
            db.exec(schemaFile(QStringLiteral("clublog-upgrade-service.sql")), kContext);
        tx.commit();
        return;
    }
    if (!have.isEmpty())
        throw Store::ServerError(
            Store::ServerProblem::ForeignTables,
            QStringLiteral("The %1 holds another program's tables (%2), not a Skedlog log. Choose an empty "
                           "database or one made by Skedlog.")
                .arg(db.fileName(), have.mid(0, 5).join(QStringLiteral(", "))));
    if (!me.owner)
        throw Store::ServerError(Store::ServerProblem::NotPrepared,
                                 QStringLiteral("The %1 has no Skedlog tables yet, and user %2 may not make them. %3")
                                     .arg(db.fileName(), me.user, byTheOwner(QStringLiteral("clublog.sql"))));
    db.exec(schemaFile(QStringLiteral("clublog.sql")), kContext);
    tx.commit();
}

void prepareServer(const Store::Connection& db)
{
    try {
        prepareServerTables(db);
    } catch (const Store::ServerUnavailable& e) {
        // A user without the rights on the log's rows: said as what it is.
        if (e.sqlState() != u"42501")
            throw;
        throw Store::ServerError(Store::ServerProblem::NotPrepared,
                                 QStringLiteral("User %1 has no rights on the club log in the %2. A club admin gives "
                                                "them once with clublog-grants.sql (in Skedlog's share/skedlog "
                                                "folder), run with psql as the database's owner.")
                                     .arg(db.serverInfo().user, db.fileName()));
    }
}

} // namespace

QStringList addedColumns(const QString& table)
{
    if (table.compare(u"checkin", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("operator"), QStringLiteral("uid")};
    if (table.compare(u"nets", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("service")};
    return {};
}

QStringList tableNames()
{
    return {QStringLiteral("members"), QStringLiteral("nets"), QStringLiteral("sessions"), QStringLiteral("checkin")};
}

void prepare(const Store::Connection& db)
{
    if (db.engine() == Store::Engine::Postgres) {
        initSchemaResources();
        prepareServer(db);
    } else {
        prepareFile(db);
    }
}

} // namespace LoggingSchema
