#pragma once

#include "store/store.h"

#include <QString>

// The tests' private PostgreSQL server (tests/support/pg_server.sh, started by
// the ctest fixture "pgserver"): its folder comes in SKEDLOG_TEST_PG_DIR, and
// DIR/env says where it listens and the superuser's password.
class PgTestServer
{
public:
    // Reads DIR/env; ok() false (with why()) when there is no server.
    PgTestServer();
    bool ok() const { return m_ok; }
    const QString& why() const { return m_why; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // A fresh database owned by a fresh login role with a random password;
    // the settings reach it over TCP (TLS off: the server is on 127.0.0.1).
    // Throws DataError when the server refuses.
    Store::ServerSettings newDatabase(const QString& prefix);
    // Runs SQL as the superuser in database db (empty: postgres).
    void admin(const QString& sql, const QString& db = {});

private:
    bool m_ok = false;
    QString m_why;
    QString m_host;
    int m_port = 0;
    QString m_superPassword;
};
