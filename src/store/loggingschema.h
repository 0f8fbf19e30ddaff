#pragma once

#include <QString>
#include <QStringList>

namespace Store {
class Connection;
}

// The logging data's tables on either engine: what an older net.db gains on
// open, what an empty server database gets on first use, and the rules the
// database itself keeps (one check-in per station and session, check-ins
// moving with a corrected session, changes announced to the other copies).
namespace LoggingSchema {

// The version written to skedlog_schema on a server.
constexpr int Version = 2;
// The channel on which a server announces every change of a logging row, as
// "<table>:<INSERT|UPDATE|DELETE>:<rowid>".
constexpr const char* ChangeChannel = "skedlog_changes";

// The logging tables, as the program names them.
QStringList tableNames();

// The columns of a logging table that files of older versions gain on open
// (a server log may lack the nets' service until its owner connects).
QStringList addedColumns(const QString& table);

// Brings the logging database on db up to what this program needs. A file
// gains the check-in's operator and uid columns and the nets' service
// (unless it is read-only) and the connection's own rules; a server database
// with no tables gets them all and one of an older version is brought up to
// date, when the user owns the database (ServerProblem::NotPrepared, saying
// what the admin must do, when it does not: the club's computers never
// change tables); one holding other tables but not ours is refused
// (ServerError with ServerProblem::ForeignTables), as is one written by a
// newer program. The owner also adds the nets' service to a server log made
// without it; the program does without it meanwhile (every net a GMRS net),
// so the schema version stays.
void prepare(const Store::Connection& db);

} // namespace LoggingSchema
