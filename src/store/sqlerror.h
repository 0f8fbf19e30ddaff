#pragma once

#include <QString>

class QSqlError;
struct sqlite3;

// The cause of a failed SQLite call in words an operator understands, with
// SQLite's own text in brackets where the words alone would say too little.
// Never the driver's "Unable to fetch row" tails.
QString SqliteCause(int code, const QString& sqliteText);
QString SqliteCause(sqlite3* handle);
QString SqlCause(const QSqlError& error);
