/*
 * Gives code that works on the SQLite C interface one process setting, a binding for Qt values and
 * the raw handle beneath a Qt connection.
 */
#include "data/sqlitelib.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

void ConfigureSqliteLibrary()
{
    // Refused (harmlessly) once the library is in use.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void BindSqliteValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(st, i, v.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(st, i, v.toDouble());
        break;
    default: {
        const QByteArray text = v.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the array is gone when this block
        // ends.
        sqlite3_bind_text(st, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

sqlite3* SqliteHandle(const QString& connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const QVariant h = db.isOpen() ? db.driver()->handle() : QVariant();
    // The type name is compared before the cast below, which would otherwise read another driver's
    // handle as a sqlite3 pointer.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}
