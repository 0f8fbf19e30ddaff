#include "data/datamodule.h"

#include "base/sysclock.h"
#include "base/textutil.h"
#include "data/checkin.h"
#include "data/folders.h"
#include "data/loggingdb.h"
#include "data/postrules.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQueryModel>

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
    // The roster's phone numbers are no one else's to read.
    MakePrivate(to);
}

// The license table's columns that a file of an earlier version gains at
// its next import: the amateur operator class.
QStringList licenseColumnsAddedLater(const QString& table)
{
    if (table.compare(u"EN", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("class")};
    return {};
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
    // Messages name a field as the operator's windows caption it.
    members->setCaption(QStringLiteral("callsign"), QStringLiteral("Callsign"));
    checkins->setCaption(QStringLiteral("callsign"), QStringLiteral("Callsign"));
    nets->setCaption(QStringLiteral("name"), QStringLiteral("Net Name"));
    nets->setCaption(QStringLiteral("Sced"), QStringLiteral("Schedule"));
    nets->setCaption(QStringLiteral("purp"), QStringLiteral("Net Purpose"));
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
    try {
        closedb();
    } catch (...) {
        // Closing never matters more than ending the program.
    }
    Store::removeShared(QString::fromLatin1(NdbName));
    Store::removeShared(QString::fromLatin1(FedsName));
    if (dm == this)
        dm = nullptr;
}

QString Tdm::netDbPath()
{
    return DataFolder + QStringLiteral("net.db");
}

bool Tdm::startsAway(const Store::ServerError& e)
{
    return e.problem() == Store::ServerProblem::Unreachable && serverUsedBefore();
}

bool Tdm::serverUsedBefore()
{
    return LoggingDbSettings::load().usedBefore();
}

QString Tdm::standInPath()
{
    return DataFolder + QStringLiteral("clublog-standin.db");
}

void Tdm::reconnectServer(const Store::ServerSettings& server)
{
    const QString ndb = QString::fromLatin1(NdbName);
    // The feed has just reached the server: a connection that takes longer
    // than the window may wait counts as the server still away.
    Store::openSharedServer(ndb, server, Store::currentBudget().answerMs);
    if (!m_offline)
        return;
    // The tables showed the stand-in: they are read from the server now, as
    // at a start with it.
    m_offline = false;
    LoggingSchema::prepare(Store::Connection::shared(ndb, QStringLiteral("Cannot prepare the logging database")));
    for (DataTable* t : {checkins, sess, members, nets})
        t->close();
    for (DataTable* t : {sess, checkins, members, nets})
        t->open();
    QFile::remove(standInPath());
}

void Tdm::standInSession(const QString& session, const QString& date, const QString& netname, const QString& control,
                         const QString& stime)
{
    if (!m_offline || session.isEmpty())
        return;
    const QString why = QStringLiteral("Cannot show the session %1").arg(session);
    Store::Statement add(Store::Connection::shared(QString::fromLatin1(NdbName), why),
                         QStringLiteral("INSERT INTO sessions (session, date, netname, control, stime) VALUES "
                                        "(?, ?, ?, ?, ?)"),
                         why);
    add.bind(1, session);
    add.bind(2, date);
    add.bind(3, netname);
    add.bind(4, control);
    add.bind(5, stime);
    add.exec();
    sess->refresh();
}

QString Tdm::fccDbPath()
{
    return DataFolder + QStringLiteral("fcc.db");
}

void Tdm::PrepareDatabases()
{
    closeConnection(NdbName);
    closeConnection(FedsName);
    if (!PrepareDataFolder().isEmpty())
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

void Tdm::openConnection(const char* name, const QString& file, const QString& templateFile)
{
    const QString conn = QString::fromLatin1(name);
    Store::openShared(conn, file);
    QString why;
    try {
        const QString context = QStringLiteral("%1 cannot be used").arg(file);
        const Store::Connection db = Store::Connection::shared(conn, context);
        // SQLite reads a file only when asked: this is where a damaged or
        // foreign file shows.
        Store::Statement check(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), context);
        check.next();
        why = missingFromTemplate(db, templateFile);
    } catch (...) {
        Store::closeShared(conn);
        throw;
    }
    if (!why.isEmpty()) {
        Store::closeShared(conn);
        throw DataError(QStringLiteral("%1 cannot be used: %2").arg(file, why));
    }
}

// Every table and column of the template must be in the database, so a file
// from an older or foreign program is refused at start instead of failing
// half-way through the first write. A template that is there but cannot be
// read stops the check with its cause rather than letting the file through.
QString Tdm::missingFromTemplate(const Store::Connection& db, const QString& templateFile)
{
    if (templateFile.isEmpty())
        return {}; // without a template there is nothing to compare with
    const QString tplContext = QStringLiteral("Cannot read the template %1").arg(templateFile);
    const Store::Connection tpl(templateFile, Store::Access::ReadOnly, tplContext);
    QList<QPair<QString, QStringList>> wanted;
    {
        Store::Statement tables(
            tpl, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"),
            tplContext);
        while (tables.next())
            wanted.append({tables.text(0), {}});
    }
    // The names are the template's own, not outside input.
    const auto columnsOf = [](const Store::Connection& on, const QString& table, const QString& context) {
        Store::Statement info(on, QStringLiteral("PRAGMA table_info(%1)").arg(Store::quoted(table)), context);
        QStringList columns;
        while (info.next())
            columns << info.text(1);
        return columns;
    };
    for (auto& [table, columns] : wanted)
        columns = columnsOf(tpl, table, tplContext);

    const QString context = QStringLiteral("%1 cannot be used").arg(db.fileName());
    for (const auto& [table, columns] : std::as_const(wanted)) {
        const QStringList have = columnsOf(db, table, context);
        if (have.isEmpty())
            return QStringLiteral("table %1 is missing").arg(table);
        // Columns that files of older versions gain on open (or, in the
        // license table, at the next update) are no reason to refuse one
        // that has not gained them yet.
        const QStringList gained = LoggingSchema::addedColumns(table) + licenseColumnsAddedLater(table);
        for (const QString& c : columns)
            if (!have.contains(c, Qt::CaseInsensitive) && !gained.contains(c, Qt::CaseInsensitive))
                return QStringLiteral("table %1 has no column %2").arg(table, c);
    }
    return {};
}

void Tdm::closeConnection(const char* name)
{
    Store::closeShared(QString::fromLatin1(name));
}

void Tdm::openLogging()
{
    const QString ndb = QString::fromLatin1(NdbName);
    LoggingDbSettings settings = LoggingDbSettings::load();
    if (settings.onServer && settleServer && !settleServer(settings))
        throw DataError(QStringLiteral("The logging database was not opened: the club server could not be used."));
    m_operator = settings.effectiveOperator();
    m_offline = false;
    // An empty log of the right tables stands in for the club's until the
    // server returns; what is entered meanwhile is kept in the queue.
    const auto openStandIn = [this] {
        copyOver(ProgramFile(QStringLiteral("net.db1")), standInPath());
        openConnection(NdbName, standInPath(), FindProgramFile(QStringLiteral("net.db1")));
        m_offline = true;
    };
    if (settings.onServer && settings.startAway) {
        openStandIn();
    } else if (settings.onServer) {
        Store::ServerSettings server = settings.server;
        server.password = ServerPassword();
        try {
            Store::openSharedServer(ndb, server);
        } catch (const Store::ServerError& e) {
            if (!startsAway(e))
                throw;
            openStandIn();
        }
    } else {
        openConnection(NdbName, netDbPath(), FindProgramFile(QStringLiteral("net.db1")));
    }
    try {
        LoggingSchema::prepare(Store::Connection::shared(ndb, QStringLiteral("Cannot prepare the logging database")));
    } catch (...) {
        Store::closeShared(ndb);
        throw;
    }
}

bool Tdm::netDbReadOnly() const
{
    const QString ndb = QString::fromLatin1(NdbName);
    return Store::isSharedOpen(ndb) && Store::Connection::shared(ndb, QString()).isReadOnly();
}

void Tdm::opendb()
{
    // The whole log is read at start: a large one over a slow line may take
    // longer than a statement during the net may.
    Store::LongWork reading;
    openLogging();
    openConnection(FedsName, fccDbPath(), FindProgramFile(QStringLiteral("fcc1.db")));
    sess->open();
    checkins->open();
    // The whole roster is read while the windows are made: the first thing
    // that needs it (the quick-search list at the latest) waits for it.
    members->openInBackground();
    nets->open();
    en->open();
}

void Tdm::closedb()
{
    // The check-ins before their sessions: a closing master would have them
    // read again, from a server that may be gone.
    members->close();
    nets->close();
    checkins->close();
    sess->close();
    en->close();
    sqlcall->clear();
    closeConnection(NdbName);
    closeConnection(FedsName);
}

void Tdm::disconnectFeds()
{
    en->close();
    sqlcall->clear();
    closeConnection(FedsName);
}

void Tdm::connectFeds()
{
    openConnection(FedsName, fccDbPath(), FindProgramFile(QStringLiteral("fcc1.db")));
}

void Tdm::refreshCounter()
{
    Q_EMIT checkinCountChanged(checkins->recordCount());
}

bool Tdm::LicenseExists(const QString& call)
{
    return en->locate(QStringLiteral("callsign"), call, true);
}

QuickSearchList Tdm::quickSearchEntries() const
{
    const int call = members->fieldIndex(QStringLiteral("callsign"));
    const int name = members->fieldIndex(QStringLiteral("Name"));
    const DataTable::State state = members->state();
    const int pending = state == DataTable::State::Insert || state == DataTable::State::Edit ? members->recNo() : -1;
    const int rows = members->rowCount();
    // Made straight from the stored UTF-8 of the two fields into one text,
    // room made for a call sign and a name of common length.
    QuickSearchList entries;
    entries.reserve(rows, qsizetype(rows) * 24);
    for (int r = 0; r < rows; ++r) {
        if (r == pending) {
            if (state == DataTable::State::Edit)
                entries.append(members->rowString(r, call) + QLatin1Char('=') + members->rowString(r, name));
            continue;
        }
        entries.append(members->rowUtf8(r, call), members->rowUtf8(r, name));
    }
    return entries;
}

void Tdm::rosterRowStored(qint64 rowid, const QString& callsign, const QString& name, const QString& location,
                          bool current)
{
    members->addStoredRow(rowid,
                          {{QStringLiteral("callsign"), callsign},
                           {QStringLiteral("Name"), name},
                           {QStringLiteral("location"), location},
                           {QStringLiteral("current"), current},
                           {QStringLiteral("arrl"), false}},
                          false);
    rebuildQuickSearch();
}

void Tdm::rebuildQuickSearch()
{
    // The roster stays on its current row: a post (a tick in a check box, a
    // Save) rebuilds the list, and the boxes and grids bound to the roster
    // must go on showing the person the operator was working on.
    Q_EMIT quickSearchEntriesChanged(quickSearchEntries());
}

void Tdm::wireEvents()
{
    const QString kCall = QStringLiteral("callsign");

    sess->afterEdit = [this](DataTable&) { Q_EMIT sessionHeaderEdited(); };
    // The session's own row, as its bound boxes stored what was typed.
    sess->beforePost = [](DataTable& t) {
        QString control = t.asString(QStringLiteral("control"));
        QString netname = t.asString(QStringLiteral("netname"));
        NormaliseSession(control, netname);
        t.setValue(QStringLiteral("control"), control);
        t.setValue(QStringLiteral("netname"), netname);
    };

    checkins->beforePost = [this, kCall](DataTable& t) {
        if (!t.asString(kCall).isEmpty()) {
            QString call = t.asString(kCall);
            QString name = t.asString(QStringLiteral("name"));
            QString location = t.asString(QStringLiteral("location"));
            Checkin::normalise(call, name, location);
            t.setValue(kCall, call);
            t.setValue(QStringLiteral("name"), name);
            t.setValue(QStringLiteral("location"), location);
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
            // Who logged it, and an id of its own that makes sending it a
            // second time harmless. A read-only older file has neither column.
            if (t.fieldIndex(QStringLiteral("operator")) >= 0 && t.asString(QStringLiteral("operator")).isEmpty())
                t.setValue(QStringLiteral("operator"), m_operator);
            if (t.fieldIndex(QStringLiteral("uid")) >= 0 && t.asString(QStringLiteral("uid")).isEmpty())
                t.setValue(QStringLiteral("uid"), Checkin::newUid());
        }
    };
    // A new check-in is stored in its place in the order of seq and is the
    // current row; a correction keeps its row, so the operator keeps their
    // place. Nothing is read again.
    checkins->afterPost = [this](DataTable&) { refreshCounter(); };
    // The check-ins of another session shown (the history moved the
    // sessions), or read again.
    connect(checkins, &QAbstractItemModel::modelReset, this, &Tdm::refreshCounter);

    members->beforePost = [kCall](DataTable& t) {
        QString call = t.asString(kCall);
        // A blank call sign is refused, the row left for the operator to
        // mend: dropping it would pass for a stored person.
        if (FieldCodec::isBlankText(call))
            throw DataError(t.requiredMessage(kCall));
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
