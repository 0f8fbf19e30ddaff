#pragma once

#include "store/store.h"

#include <QString>

// Where the logging data lives: this computer's net.db (the default) or a
// club's server. Kept in skedlog.ini beside net.cfg, group LoggingDatabase.
// The password is never among them: libpq finds it in ~/.pgpass or the
// service file, or the operator types it at start (serverPassword, held in
// memory only for this run).
struct LoggingDbSettings
{
    bool onServer = false;
    Store::ServerSettings server; // its password is never saved
    // Who logs the check-ins of this copy; empty: the computer's user name.
    QString operatorName;
    // For this run only, never saved: the server this computer used before
    // cannot be reached at start, so the program starts without it and
    // keeps what is entered until it returns.
    bool startAway = false;

    static LoggingDbSettings load();
    // Throws DataError when the file cannot be written.
    void save() const;
    // The name stored with each check-in.
    QString effectiveOperator() const;

    // The club server this computer used with these settings (its system
    // identifier), remembered once it was reached: a start that cannot
    // reach it goes on without it rather than giving it up.
    static void rememberServer(const Store::ServerSettings& server, const QString& systemId);
    bool usedBefore() const;
};

QString LoggingDbSettingsPath();

// The password typed at start, for this run only.
void SetServerPassword(const QString& password);
QString ServerPassword();
