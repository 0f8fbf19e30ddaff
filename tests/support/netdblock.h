#pragma once

#include "data/folders.h"

#include <QSqlDatabase>
#include <QSqlQuery>

// A second connection holding the write lock of net.db for as long as it
// lives, as another program writing to the file would.
class NetDbLock
{
public:
    NetDbLock()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("netdblock"));
        db.setDatabaseName(DataFolder + QStringLiteral("net.db"));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~NetDbLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("netdblock"));
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("netdblock"));
    }
    NetDbLock(const NetDbLock&) = delete;
    NetDbLock& operator=(const NetDbLock&) = delete;
};
