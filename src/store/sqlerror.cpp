/*
 * Both the raw handle and the Qt error are reduced to a result code plus text, and one switch on
 * the code picks the wording.
 */
#include "store/sqlerror.h"

#include <QSqlError>

#include <sqlite3.h>

QString SqliteCause(int code, const QString& sqliteText)
{
    const QString text = sqliteText.trimmed();
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ, 266, masks to 10,
    // SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the database is in use by another program");
    case SQLITE_CORRUPT:
        return QStringLiteral("the database file is damaged");
    case SQLITE_NOTADB:
        return QStringLiteral("it is not an SQLite database");
    case SQLITE_READONLY:
        return QStringLiteral("the database file is read-only");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the database file cannot be opened");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be read or written (%1)").arg(text);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("access to the database file is denied");
    default:
        return text.isEmpty() ? QStringLiteral("unknown database error %1").arg(code) : text;
    }
}

QString SqliteCause(sqlite3* handle)
{
    // Call this right after the failure, as a later call on the same handle can replace both code
    // and message.
    return SqliteCause(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)));
}

QString SqlCause(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // toInt gives 0 for a missing or non-numeric code, so the text is then returned alone,
    // possibly empty.
    return numeric ? SqliteCause(code, text) : text;
}
