#include "data/datamodule.h"

#include "data/dataerror.h"
#include "data/folders.h"
#include "data/mainformlink.h"
#include "data/postrules.h"
#include "data/sqlerror.h"
#include "data/sqlitelib.h"
#include "data/sysclock.h"
#include "data/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <sqlite3.h>

Tdm* dm = nullptr;

namespace {

// Puts a whole copy of a template database at to, never a part of one. A
// file that cannot be replaced (write-protected, locked, in a read-only
// folder) is said here with its cause; left alone it would open later as an
// empty database and be refused for a missing table instead.
void copyOver(const QString& from, const QString& to)
{
    const auto fail = [&](const QString& cause) {
        return DataError(QStringLiteral("%1 could not be made from the template %2: %3")
                             .arg(QDir::toNativeSeparators(to), QDir::toNativeSeparators(from), cause));
    };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw fail(source.errorString());
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw fail(source.errorString());
    // What is there gives way to an empty database anyway, so removing it
    // first loses nothing, and a refused removal gives the system's cause.
    QFile old(to);
    if (old.exists() && !old.remove())
        throw fail(old.errorString());
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit())
        throw fail(target.errorString());
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

Tdm::Tdm(QObject* parent)
    : QObject(parent), compress(QString::fromLatin1(FedsName), QStringLiteral("vacuum;")),
      del(QString::fromLatin1(FedsName), QStringLiteral("delete from en;"))
{
    const QString ndb = QString::fromLatin1(NdbName);
    const QString feds = QString::fromLatin1(FedsName);
    members = new DataTable(ndb, QStringLiteral("members"), this);
    members->setOrder(QStringLiteral("callsign"));
    nets = new DataTable(ndb, QStringLiteral("nets"), this);
    nets->setOrder(QStringLiteral("name"));
    sess = new DataTable(ndb, QStringLiteral("sessions"), this);
    sess->setOrder(QStringLiteral("session"), Qt::DescendingOrder);
    checkins = new DataTable(ndb, QStringLiteral("checkin"), this);
    checkins->setOrder(QStringLiteral("seq"));
    checkins->setMasterLink(sess, {QStringLiteral("session"), QStringLiteral("date")},
                            {QStringLiteral("session"), QStringLiteral("date")});
    en = new DataTable(feds, QStringLiteral("EN"), this);
    en->setLazy(true);

    memsrc = new DataSource(members, this);
    netsrc = new DataSource(nets, this);
    sessrc = new DataSource(sess, this);
    chksrc = new DataSource(checkins, this);
    ensrc = new DataSource(en, this);
    ensrc->setAutoEdit(false);
    callsrc = new DataSource(nullptr, this);
    sqlcall = new QSqlQueryModel(this);

    wireEvents();

    // DataModuleCreate
    PrepareDatabases();
    opendb();
}

Tdm::~Tdm()
{
    // Closing the tables at the end must not reach back into a main window
    // that may be gone already.
    m_main = nullptr;
    try {
        closedb();
    } catch (...) {
        // Closing never matters more than ending the program.
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(NdbName));
    QSqlDatabase::removeDatabase(QString::fromLatin1(FedsName));
    if (dm == this)
        dm = nullptr;
}

QString Tdm::netDbPath()
{
    return DataFolder + QStringLiteral("net.db");
}

QString Tdm::fccDbPath()
{
    return DataFolder + QStringLiteral("fcc.db");
}

void Tdm::PrepareDatabases()
{
    disconnect(NdbName);
    disconnect(FedsName);
    if (!QFileInfo(DataFolder).isDir() && !QDir().mkpath(DataFolder))
        throw DataError(QStringLiteral("Unable to create directory %1").arg(DataFolder));
    const QFileInfo net(netDbPath());
    if (!net.exists() || net.size() == 0)
        copyOver(ProgramFile(QStringLiteral("net.db1")), netDbPath());
    if (!QFileInfo::exists(fccDbPath()))
        RestoreFccTemplate();
}

void Tdm::RestoreFccTemplate()
{
    copyOver(ProgramFile(QStringLiteral("fcc1.db")), fccDbPath());
}

void Tdm::connect(const char* name, const QString& file, const QString& templateFile)
{
    const QString conn = QString::fromLatin1(name);
    QSqlDatabase db = QSqlDatabase::contains(conn) ? QSqlDatabase::database(conn, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(file);
    // Never create a database file: a missing one is an error, not an empty database.
    if (!QFileInfo::exists(file))
        throw DataError(QStringLiteral("Cannot open database %1: the file does not exist").arg(file));
    if (!db.open())
        throw DataError(QStringLiteral("Cannot open database %1: %2").arg(file, SqlCause(db.lastError())));
    QString why;
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            why = SqlCause(check.lastError());
        else
            why = missingFromTemplate(db, templateFile);
    }
    if (!why.isEmpty()) {
        db.close();
        throw DataError(QStringLiteral("%1 cannot be used: %2").arg(file, why));
    }
}

// Every table and column of the template must be in the database, so a file
// from an older or foreign program is refused at start instead of failing
// half-way through the first write.
QString Tdm::missingFromTemplate(const QSqlDatabase& db, const QString& templateFile)
{
    if (templateFile.isEmpty())
        return {}; // without a template there is nothing to compare with
    sqlite3* tpl = nullptr;
    const QByteArray path = templateFile.toUtf8();
    if (sqlite3_open_v2(path.constData(), &tpl, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(tpl);
        return {}; // without a template there is nothing to compare with
    }
    struct Close
    {
        sqlite3* h;
        ~Close() { sqlite3_close(h); }
    } close{tpl};

    QList<QPair<QString, QStringList>> wanted;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(tpl, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1,
                           &st, nullptr) != SQLITE_OK)
        return {};
    while (sqlite3_step(st) == SQLITE_ROW)
        wanted.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), {}});
    sqlite3_finalize(st);
    for (auto& [table, columns] : wanted) {
        const QByteArray sql = QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8();
        if (sqlite3_prepare_v2(tpl, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return {};
        while (sqlite3_step(st) == SQLITE_ROW)
            columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
    }

    QSqlQuery q(db);
    for (const auto& [table, columns] : std::as_const(wanted)) {
        // The names are the template's own, not outside input.
        if (!q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
            return SqlCause(q.lastError());
        QStringList have;
        while (q.next())
            have << q.value(1).toString();
        if (have.isEmpty())
            return QStringLiteral("table %1 is missing").arg(table);
        for (const QString& c : columns)
            if (!have.contains(c, Qt::CaseInsensitive))
                return QStringLiteral("table %1 has no column %2").arg(table, c);
    }
    return {};
}

void Tdm::disconnect(const char* name)
{
    const QString conn = QString::fromLatin1(name);
    if (QSqlDatabase::contains(conn)) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        db.close();
    }
}

// Check-ins belong to a session by its id and date. When a session row gets
// another date (a corrected header), its check-ins move with it in the same
// statement; left behind they would belong to no session and vanish from the
// grid, the history and the printed log. A temporary trigger lives with the
// connection only, so the file itself is not changed.
void Tdm::keepCheckinsWithSession()
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(NdbName), false));
    if (!q.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS checkins_follow_session "
                               "AFTER UPDATE OF session, date ON main.sessions "
                               "WHEN OLD.session IS NOT NEW.session OR OLD.date IS NOT NEW.date BEGIN "
                               "UPDATE checkin SET session = NEW.session, date = NEW.date "
                               "WHERE session = OLD.session AND date = OLD.date; END")))
        throw DataError(QStringLiteral("Cannot prepare the logging database: %1").arg(SqlCause(q.lastError())));
}

bool Tdm::netDbReadOnly() const
{
    sqlite3* handle = SqliteHandle(QString::fromLatin1(NdbName));
    return handle && sqlite3_db_readonly(handle, "main") == 1;
}

void Tdm::opendb()
{
    connect(NdbName, netDbPath(), FindProgramFile(QStringLiteral("net.db1")));
    keepCheckinsWithSession();
    connect(FedsName, fccDbPath(), FindProgramFile(QStringLiteral("fcc1.db")));
    sess->open();
    checkins->open();
    members->open();
    nets->open();
    en->open();
}

void Tdm::closedb()
{
    members->close();
    nets->close();
    sess->close();
    checkins->close();
    en->close();
    sqlcall->clear();
    disconnect(NdbName);
    disconnect(FedsName);
}

void Tdm::disconnectFeds()
{
    en->close();
    sqlcall->clear();
    disconnect(FedsName);
}

void Tdm::connectFeds()
{
    connect(FedsName, fccDbPath(), FindProgramFile(QStringLiteral("fcc1.db")));
}

bool Tdm::mainShowing() const
{
    return m_main && m_main->isShowing();
}

void Tdm::refreshCounter()
{
    if (m_main)
        m_main->setCheckinCount(checkins->recordCount());
}

bool Tdm::LicenseExists(const QString& call)
{
    return en->locate(QStringLiteral("callsign"), call, true);
}

QStringList Tdm::quickSearchEntries() const
{
    QStringList entries;
    entries.reserve(members->rowCount());
    const int call = members->fieldIndex(QStringLiteral("callsign"));
    const int name = members->fieldIndex(QStringLiteral("Name"));
    const int pending = members->state() == DataTable::State::Insert ? members->recNo() : -1;
    for (int r = 0; r < members->rowCount(); ++r) {
        if (r != pending)
            entries << members->rowString(r, call) + QLatin1Char('=') + members->rowString(r, name);
    }
    return entries;
}

void Tdm::rebuildQuickSearch()
{
    const QStringList entries = quickSearchEntries();
    members->first();
    if (m_main)
        m_main->setQuickSearchEntries(entries);
}

void Tdm::wireEvents()
{
    const QString kCall = QStringLiteral("callsign");

    sess->afterEdit = [this](DataTable&) {
        if (m_main)
            m_main->setSaveChangesEnabled(true);
        refreshCounter();
    };
    sess->beforePost = [this](DataTable& t) {
        QString control = m_main ? m_main->controlText() : t.asString(QStringLiteral("control"));
        QString netname = m_main ? m_main->netNameText() : t.asString(QStringLiteral("netname"));
        NormaliseSession(control, netname);
        t.setValue(QStringLiteral("control"), control);
        t.setValue(QStringLiteral("netname"), netname);
    };
    sess->afterPost = [this](DataTable& t) {
        // Re-read, keeping the posted row current: it is the session the
        // operator is working on, whatever the sort order of ids.
        t.refresh();
        refreshCounter();
    };
    QObject::connect(sessrc, &DataSource::stateChange, this, [this](DataTable::State state) {
        if (!mainShowing())
            return;
        if (state == DataTable::State::Insert) {
            m_main->setNewSessionEnabled(false);
            m_main->setEndSessionEnabled(true);
        } else {
            m_main->setEndSessionEnabled(m_main->sessionOpen());
            m_main->setNewSessionEnabled(true);
        }
        refreshCounter();
    });

    checkins->beforePost = [this, kCall](DataTable& t) {
        if (!t.asString(kCall).isEmpty()) {
            t.setValue(kCall, UpperText(t.asString(kCall)));
            t.setValue(QStringLiteral("name"), ProperCase(t.asString(QStringLiteral("name"))));
            t.setValue(QStringLiteral("location"), ProperCase(t.asString(QStringLiteral("location"))));
        }
        if (t.state() == DataTable::State::Insert) {
            // A check-in belongs to a stored session row, never to one that is
            // still being entered or to none at all.
            if (sess->state() == DataTable::State::Insert)
                throw DataError(QStringLiteral("The check-in cannot be stored: the new session is not saved yet."));
            if (sess->recNo() < 0)
                throw DataError(
                    QStringLiteral("The check-in cannot be stored: there is no session. Start a New Session first."));
            t.setValue(QStringLiteral("session"), sess->value(QStringLiteral("session")));
            t.setValue(QStringLiteral("seq"), SysClock::now());
        }
    };
    checkins->afterPost = [this](DataTable& t) {
        t.refresh();
        t.last();
        refreshCounter();
    };
    QObject::connect(chksrc, &DataSource::dataChange, this, [this] {
        if (mainShowing())
            refreshCounter();
    });

    members->beforePost = [kCall](DataTable& t) {
        QString call = t.asString(kCall);
        if (!MemberStorable(call))
            DataTable::abortPost();
        QString name = t.asString(QStringLiteral("Name"));
        QString location = t.asString(QStringLiteral("location"));
        NormaliseMember(call, name, location);
        t.setValue(kCall, call);
        t.setValue(QStringLiteral("Name"), name);
        t.setValue(QStringLiteral("location"), location);
    };
    members->afterPost = [this](DataTable& t) {
        t.refresh();
        rebuildQuickSearch();
    };
    members->afterDelete = [this](DataTable&) { rebuildQuickSearch(); };
    members->fieldChanged = [this](DataTable& t, const QString& name) {
        // A tick in the roster grid's check-box columns is saved at once,
        // but a row being inserted waits for its Save.
        if ((name == QStringLiteral("current") || name == QStringLiteral("arrl")) &&
            memsrc->state() == DataTable::State::Edit)
            t.post();
    };
}
