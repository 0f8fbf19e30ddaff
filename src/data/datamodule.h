#pragma once

#include "data/datasource.h"
#include "data/datatable.h"
#include "data/loggingdb.h"
#include "data/sqlscript.h"

#include <QObject>
#include <QString>

#include <functional>

class MainFormLink;
class QSqlQueryModel;

namespace Store {
class Connection;
}

// The data module: both database connections, one table object per table,
// the data sources the windows bind to, and the table events that normalise
// what is stored and keep the main window in step.
class Tdm : public QObject
{
    Q_OBJECT

public:
    // Prepares the data folder and opens both databases and every table.
    explicit Tdm(QObject* parent = nullptr);
    ~Tdm() override;

    static constexpr const char* NdbName = "ndb";
    static constexpr const char* FedsName = "feds";

    void setMainForm(MainFormLink* mainForm) { m_main = mainForm; }
    MainFormLink* mainForm() const { return m_main; }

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
    // Runs before the logging data is opened on a server: may ask for the
    // password or turn the settings to this computer's file for this run;
    // false when the operator gave up. Set by the program's start-up.
    static inline std::function<bool(LoggingDbSettings&)> settleServer;

    // The operator name stored with each check-in of this copy.
    const QString& operatorName() const { return m_operator; }
    static QString fccDbPath();

    // Sets the check-in counter of the main window.
    void refreshCounter();
    // Fills the quick-search list from the roster; the roster keeps its
    // current row.
    void rebuildQuickSearch();
    // Finds a call sign in the license table, ignoring letter case; leaves
    // en on the license when found.
    bool LicenseExists(const QString& call);

    // "callsign=Name" for every roster row, in roster order.
    QStringList quickSearchEntries() const;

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
    bool mainShowing() const;

    MainFormLink* m_main = nullptr;
    QString m_operator;
    // The check-in being posted is a new one (not a correction).
    bool m_checkinAdded = false;
};

// The program-wide instance, created by the main window.
extern Tdm* dm;
