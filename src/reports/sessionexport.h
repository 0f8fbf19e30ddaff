#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Tdm;

// One check-in as the exports hand it on.
struct SessionLogEntry
{
    QString callsign;
    QString name;
    QString location;
    QDateTime seq; // the moment of the check-in, local time
    bool member = false;
    bool chkonly = false;
    bool traffic = false;
    QString operatorName; // who logged it (empty in files from before it was kept)
};

// One session with its check-ins in check-in order, read once so that an
// export never moves the tables the windows show.
struct SessionLog
{
    QString session; // id
    QString date;    // MM/DD/YYYY, as stored
    QString stime;
    QString etime;
    QString control;
    QString netname;
    QList<SessionLogEntry> entries;
};

namespace SessionExport {

// The session on which data.sess stands, with its stored check-ins ordered by
// seq. A sessions table without rows gives a log without a session id.
SessionLog ReadCurrentSession(Tdm& data);
// The session with this id and date, read through the logging connection.
SessionLog ReadSession(const QString& connectionName, const QString& session, const QString& date);

// A field quoted as RFC 4180 asks: in double quotes, its quotes doubled, when
// it holds a comma, a quote or a line break; as it is otherwise. A text
// starting with =, +, -, @ or their full-width forms (after any white space),
// or with a tab or a line break, gets a leading apostrophe first, so a
// spreadsheet shows it instead of running it as a formula. Every CSV file the
// program writes goes through here.
QString CsvField(const QString& text);
// Lines of fields, each line ended by CR LF, as UTF-8.
QByteArray CsvLines(const QList<QStringList>& lines);
// Header line, then one line per check-in in check-in order.
QByteArray SessionCsv(const SessionLog& log);

// Local time of day as HH:MM:SS; empty for no time.
QString TimeOfDay(const QDateTime& moment);
QString YesNo(bool value);

// The date of an MM/DD/YYYY text (one-digit month and day accepted); an
// invalid date when the text is no such date.
QDate SessionDate(const QString& text);
// A stored start or end time ("9:5", "14:07") as HH:MM; other texts as they are.
QString ClockTime(const QString& stored);

// text with every character that a file name may not hold on any of the
// platforms (path separators, : * ? " < > | and control characters) replaced
// by "_", without the controls that reverse the reading order of text
// (U+202A-U+202E, U+2066-U+2069), and without spaces or dots at either end.
QString SafeFileName(const QString& text);
// "<net name> <yyyy-mm-dd>.<extension>", made safe as a file name.
QString ProposedFileName(const SessionLog& log, const QString& extension);
// folder joined with name; DataFolder when folder is empty.
QString ProposedPath(const QString& folder, const QString& name);

// Writes bytes to path as a whole: a failure leaves any file that was there
// as it was and throws DataError naming the file and the reason.
void WriteFile(const QString& path, const QByteArray& bytes);

} // namespace SessionExport
