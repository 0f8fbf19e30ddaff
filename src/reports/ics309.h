#pragma once

#include <QDateTime>
#include <QString>

class TPrintObject;
struct SessionLog;
struct SessionLogEntry;

// A session's log on the communications log form used by emergency
// services (ICS 309): on every page the form's title, its header block and
// the column headings; one log line per check-in; the prepared-by block after
// the last line; "Page N of M" on every page.
namespace Ics309 {

// Prints the form on the engine's surface. The pages are counted first by
// laying the form out once on a surface that only measures, so M is known
// before the first page is finished. A job broken off by an error is
// abandoned and the error passed on.
void PrintCommunicationsLog(TPrintObject& engine, const SessionLog& log, const QString& station,
                            const QDateTime& prepared);

// "Check-in", or the check-in's flags: "Check-in only", "Traffic", or both
// joined by ", "; with withOperator, followed by ", logged by " and the
// operator who logged it (when known).
QString Subject(const SessionLogEntry& entry, bool withOperator = false);
// More than one operator logged check-ins of the session (a shared club log):
// then each line of the form says who logged it.
bool SeveralOperators(const SessionLog& log);
// Session date with its start and, once ended, end time: "03/05/2024 14:07 to 15:22".
QString OperationalPeriod(const SessionLog& log);

} // namespace Ics309
