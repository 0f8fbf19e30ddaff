#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Data set-up shared by the benchmarks: license databases filled from ULS
// files and logging databases of a chosen size, all made from copies of the
// templates the build produces. Writes go through the SQLite C library in one
// transaction each, so a million rows take seconds, not minutes. Every
// failure throws DataError.
namespace BenchData {

// The GMRS call sign the synthetic ULS generator gives license number i
// (W + R/Q/S + two letters + three digits), so a roster can name licensees
// that exist in a generated EN.dat.
QString callsign(qint64 i);

// Session id of a session started at moment: month, day, hour, minute,
// second and millisecond joined as decimal digits, read as one number and
// written in upper-case hexadecimal.
QString sessionId(const QDateTime& moment);

struct EnLoad
{
    qint64 rows = 0;    // rows inserted
    qint64 skipped = 0; // lines the database refused
};

// Copies templateDb to outDb (replacing it) and inserts one EN row per line
// of enDat. The first 23 fields of a line fill dbtype..frn; status, code,
// issued and expires come from fields 6-9 of the same line of hdDat (line i
// belongs to line i, the shorter file ends the load), or, without hdDat, from
// the next four fields of the EN line. Values are bound as text, missing
// fields as empty text. maxRows < 0 loads every line.
EnLoad loadEn(const QString& templateDb, const QString& outDb, const QString& enDat, const QString& hdDat = {},
              qint64 maxRows = -1);

struct NetShape
{
    int roster = 5000;    // rows of members
    int checkins = 50000; // rows of checkin, spread over the sessions
    int sessions = 0;     // 0: one session per 100 check-ins
    // Roster call signs are spread over the first licenseSpace licenses of
    // the generator, so they exist in an EN.dat of at least that many lines.
    qint64 licenseSpace = 1000000;
    quint32 seed = 1;
};

// Copies templateDb to outDb (replacing it) and fills members, sessions and
// checkin. Sessions are a week apart; every check-in belongs to one of them
// (same session id and date). About one check-in in ten is a station that is
// not on the roster.
void makeNetDb(const QString& templateDb, const QString& outDb, const NetShape& shape);

// Writes a complete settings record (net.cfg) into dataFolder, with the
// organization filled in and the three folders set to dataFolder and two
// folders below it, so the program starts without asking for its settings.
// dataFolder ends with the path separator.
void writeConfig(const QString& dataFolder);

// Copies from to to (replacing it), writable by its owner however the source
// was made.
void copyFile(const QString& from, const QString& to);

// Rows of a table of a database file, or -1 where they cannot be counted.
qint64 countRows(const QString& file, const QString& table);

// Points the program's folders at local (as LOCALAPPDATA, the data folder
// being its Skedlog folder) and at program, which holds the templates.
void useFolders(const QString& local, const QString& program);

// Makes to the same file as from: a hard link where the file system allows
// one (a million-row license database need not be copied for every data
// folder), else a copy. Replaces to.
void linkOrCopy(const QString& from, const QString& to);

// A private data folder for one run of a benchmark, made below parent and
// removed with the object.
class RunFolder
{
public:
    // Throws DataError when the folder cannot be made.
    RunFolder(const QString& parent, const QString& prefix);

    // What LOCALAPPDATA points at while the run uses the folder.
    QString local() const { return m_dir.path(); }
    // The program's data folder in it, ending with the separator.
    QString folder() const { return local() + QStringLiteral("/Skedlog/"); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Makes a logging database of the given shape from the template in
    // templates, writes the settings record and points the program's folders
    // at this folder and at templates.
    void useNetDb(const QString& templates, const NetShape& shape);

private:
    QTemporaryDir m_dir;
};

} // namespace BenchData
