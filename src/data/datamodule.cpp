#include "data/datamodule.h"

#include "data/dataerror.h"
#include "data/folders.h"
#include "data/mainformlink.h"
#include "data/sysclock.h"
#include "data/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

Tdm* dm = nullptr;

namespace {

void copyOver(const QString& from, const QString& to)
{
    // The result is not checked here: a missing template shows when the
    // database is opened.
    if (QFile::exists(to))
        QFile::remove(to);
    QFile::copy(from, to);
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
        copyOver(ProgramFolder + QStringLiteral("net.db1"), netDbPath());
    if (!QFileInfo::exists(fccDbPath()))
        RestoreFccTemplate();
}

void Tdm::RestoreFccTemplate()
{
    copyOver(ProgramFolder + QStringLiteral("fcc1.db"), fccDbPath());
}

void Tdm::connect(const char* name, const QString& file)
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
        throw DataError(QStringLiteral("Cannot open database %1: %2").arg(file, db.lastError().text().trimmed()));
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QString why = check.lastError().text().trimmed();
        check.finish();
        db.close();
        throw DataError(QStringLiteral("%1 cannot be used: it is not an SQLite database (%2)").arg(file, why));
    }
}

void Tdm::disconnect(const char* name)
{
    const QString conn = QString::fromLatin1(name);
    if (QSqlDatabase::contains(conn)) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        db.close();
    }
}

void Tdm::opendb()
{
    connect(NdbName, netDbPath());
    connect(FedsName, fccDbPath());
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
    connect(FedsName, fccDbPath());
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

void Tdm::rebuildQuickSearch(bool selectFirst)
{
    const QStringList entries = quickSearchEntries();
    members->first();
    if (m_main)
        m_main->setQuickSearchEntries(entries, selectFirst);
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
        const QString control = m_main ? m_main->controlText() : t.asString(QStringLiteral("control"));
        const QString netname = m_main ? m_main->netNameText() : t.asString(QStringLiteral("netname"));
        t.setValue(QStringLiteral("control"), ProperCase(control));
        t.setValue(QStringLiteral("netname"), ProperCase(netname));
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
        const QString call = t.asString(kCall);
        if (call.isEmpty() || call.contains(QStringLiteral("uninitialized")))
            DataTable::abortPost();
        t.setValue(kCall, UpperText(call));
        t.setValue(QStringLiteral("Name"), ProperCase(t.asString(QStringLiteral("Name"))));
        t.setValue(QStringLiteral("location"), ProperCase(t.asString(QStringLiteral("location"))));
    };
    members->afterPost = [this](DataTable& t) {
        t.refresh();
        rebuildQuickSearch(true);
    };
    members->afterDelete = [this](DataTable&) { rebuildQuickSearch(true); };
    members->fieldChanged = [this](DataTable& t, const QString& name) {
        // A tick in the roster grid's check-box columns is saved at once,
        // but a row being inserted waits for its Save.
        if ((name == QStringLiteral("current") || name == QStringLiteral("arrl")) &&
            memsrc->state() == DataTable::State::Edit)
            t.post();
    };
}
