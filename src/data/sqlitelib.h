#pragma once

class QString;
class QVariant;
struct sqlite3;
struct sqlite3_stmt;

// Settings of the SQLite library for the whole process; call once, before
// any database is opened. The library keeps statistics of its memory use
// behind a lock on every allocation; the program never reads them, and
// without them grouped reads over the check-in history run a quarter faster.
void ConfigureSqliteLibrary();

// Binds a value to parameter i (from 1) of a prepared statement: null as
// NULL, booleans and whole numbers as integers, doubles as reals, anything
// else as UTF-8 text.
void BindSqliteValue(sqlite3_stmt* st, int i, const QVariant& v);

// The SQLite handle of an open Qt SQL connection, or nullptr when the
// connection is closed or is not SQLite.
sqlite3* SqliteHandle(const QString& connectionName);
