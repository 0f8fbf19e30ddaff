#pragma once

#include "data/datasource.h"
#include "data/datatable.h"
#include "data/loggingdb.h"
#include "data/quicksearchlist.h"
#include "store/sqlscript.h"

#include <QObject>
#include <QString>

#include <functional>

class QSqlQueryModel;

namespace Store {
class Connection;
class ServerError;
} // namespace Store

// The data module: both database connections, one table object per table,
// the data sources the windows bind to, and the table events that normalise
// what is stored. It never calls a window: what the windows show of it comes
// as signals they connect.
class Tdm : public QObject
{
    Q_OBJECT

public:
    // Prepares the data folder and opens both databases and every table.
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    static constexpr const char* NdbName = "ndb";
    static constexpr const char* FedsName = "feds";

    void PrepareDatabases();
    void RestoreFccTemplate();
    void opendb();
    void closedb();
    // Disconnects the license database alone (the FCC import replaces it).
    void disconnectFeds();
    // Connects the license database again; the caller opens en itself.
    void connectFeds();

    // True when SQLite could open net.db for reading only (a write-protected
    // file): nothing the operator enters can be stored.
    bool netDbReadOnly() const;

    static QString netDbPath();
    // The stand-in of the club log while the program runs without its
    // server (started while it could not be reached): an empty log of the
    // template's tables, made anew at each such start.
    static QString standInPath();

    // This computer kept check-ins for a club server before (its queue knows
    // one): a start that cannot reach it goes on without it.
    static bool serverUsedBefore();
    // What stops the club server at start is no reason to give it up: it
    // cannot be reached, and this computer used it before.
    static bool startsAway(const Store::ServerError& e);
    // Started without the club server: the tables show the stand-in until
    // the server returns.
    bool loggingOffline() const { return m_offline; }
    // The club server is back after a loss (or after a start without it):
    // the logging connection is made again, and the tables read from it when
    // they showed the stand-in until now. Throws when it cannot be made.
    void reconnectServer(const Store::ServerSettings& server);
    // Shows a session in the stand-in (the one this computer followed when
    // it last ran), so its kept check-ins show under it.
    void standInSession(const QString& session, const QString& date, const QString& netname, const QString& control,
                        const QString& stime);
    // Runs before the logging data is opened on a server: may ask for the
    // password, turn the settings to this computer's file for this run, or
    // say to start without the server (startAway); false when the operator
    // gave up. Set by the program's start-up.
    static inline std::function<bool(LoggingDbSettings&)> settleServer;

    // The operator name stored with each check-in of this copy.
    const QString& operatorName() const { return m_operator; }
    static QString fccDbPath();

    // Says how many check-ins the session shown has (checkinCountChanged).
    void refreshCounter();
    // Fills the quick-search list from the roster; the roster keeps its
    // current row.
    void rebuildQuickSearch();
    // Finds a call sign in the license table, ignoring letter case; leaves
    // en on the license when found.
    bool LicenseExists(const QString& call);

    // A roster row stored outside the table (a licensee checked in): shown
    // without reading the roster again, and in the quick-search list.
    void rosterRowStored(qint64 rowid, const QString& callsign, const QString& name, const QString& location,
                         bool current);

    // "callsign=Name" for every roster row, in roster order.
    QuickSearchList quickSearchEntries() const;

Q_SIGNALS:
    // What the windows show of the data, told as it changes: the count of
    // the shown session's check-ins, the quick-search entries
    // ("callsign=Name", one per roster row, in roster order), and a change
    // typed into the session header (Save Changes has something to do).
    void checkinCountChanged(int count);
    void quickSearchEntriesChanged(const QuickSearchList& entries);
    void sessionHeaderEdited();

public:
    DataTable* members;
    DataTable* nets;
    DataTable* sess;
    DataTable* checkins;
    DataTable* en;

    DataSource* memsrc;
    DataSource* netsrc;
    DataSource* sessrc;
    DataSource* chksrc;
    DataSource* ensrc;
    DataSource* callsrc;

    // Query on the license database; its SQL is set by the license lookup.
    QSqlQueryModel* sqlcall;
    SqlScript compress;
    SqlScript del;

private:
    // Points the shared connection name at file and checks it against its
    // template; throws, the connection closed, when the file cannot be used.
    static void openConnection(const char* name, const QString& file, const QString& templateFile);
    static QString missingFromTemplate(const Store::Connection& db, const QString& templateFile);
    // Opens ndb on this computer's net.db or on the club's server, as the
    // Logging Database settings say, and brings its tables up to date.
    void openLogging();
    static void closeConnection(const char* name);
    void wireEvents();

    QString m_operator;
    bool m_offline = false;
};

// The program-wide instance, created by the main window.
extern Tdm* dm;
