/*
 * Builds the data the benchmarks run on by copying a template database and filling the copy
 * through the SQLite C library. Loading follows one path: copyTemplate replaces the output, Db
 * opens it, bulkPragmas tunes the connection, and a prepared Stmt is bound and stepped once per
 * row between BEGIN and COMMIT. License rows come from split text lines, while logging rows come
 * from one seeded random generator. RunFolder ties the parts together: it owns a temporary folder,
 * fills it with a logging database and a settings record, then points the program's folders there.
 */
#include "benchdata.h"

#include "data/config.h"
#include "data/folders.h"
#include "store/dataerror.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Columns 1 to 23 are filled from the EN line and the remaining 27 - 23 = 4 from the HD line, or
// from EN fields 24 to 27 when there is no HD file.
constexpr int kEnColumns = 27;
constexpr int kEnFieldsFromEn = 23;
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Owns one SQLite connection. A Stmt made on it must be destroyed first, because sqlite3_close
// refuses a connection with unfinalized statements; declaring the Db before its statements in a
// scope gives that order.
class Db
{
public:
    explicit Db(const QString& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails. The message belongs to
            // that handle, so it is copied before the close, and the close is done here because a
            // throwing constructor never reaches the destructor.
            const QString why = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
            sqlite3_close(m_db);
            throw DataError(QStringLiteral("Cannot open %1: %2").arg(file, why));
        }
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The text is copied into a QString first because sqlite3_free releases the buffer it
            // came from.
            const QString why = QString::fromUtf8(err ? err : "error");
            sqlite3_free(err);
            throw DataError(QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(sql), why));
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// One prepared statement, used for many rows. Bindings survive the reset in step(), so a position
// that is not bound again keeps the value of the previous row; the loaders therefore bind every
// position for every row.
class Stmt
{
public:
    Stmt(Db& db, const QString& sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw DataError(QStringLiteral("Cannot prepare %1: %2").arg(sql, db.error()));
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    sqlite3_stmt* handle() const { return m_stmt; }

    // SQLITE_STATIC: the caller keeps the bytes alive until step().
    void bindView(int pos, std::string_view v)
    {
        // A default string_view has a null data pointer, and SQLite would store NULL for it.
        // Passing "" stores empty text instead.
        sqlite3_bind_text(m_stmt, pos, v.empty() ? "" : v.data(), int(v.size()), SQLITE_STATIC);
    }
    void bind(int pos, const QString& v)
    {
        const QByteArray b = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because b is gone when this
        // function returns, before the step.
        sqlite3_bind_text(m_stmt, pos, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    void bind(int pos, qint64 v) { sqlite3_bind_int64(m_stmt, pos, v); }
    void bind(int pos, double v) { sqlite3_bind_double(m_stmt, pos, v); }
    void bindNull(int pos) { sqlite3_bind_null(m_stmt, pos); }

    // Runs the statement once and makes it ready for the next row.
    bool step()
    {
        // The result is kept before the reset, which rewinds the statement. Because of that rewind
        // this method cannot walk through a result set: each call would start again at the first
        // row.
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    void stepOrThrow()
    {
        if (!step())
            throw DataError(QStringLiteral("Insert failed: %1").arg(m_db.error()));
    }

private:
    // A reference, so the Db must outlive the statement; it is also where the error text is read
    // from.
    Db& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void copyTemplate(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        throw DataError(QStringLiteral("Template %1 not found").arg(from));
    BenchData::copyFile(from, to);
}

// Fields of a '|' separated line; a field the line does not have is empty.
class Fields
{
public:
    // Cuts at every bar and keeps empty fields: "a||b" gives "a", "" and "b", "a|" gives "a" and
    // "", and an empty line gives one empty field. The views point into the caller's line, so they
    // hold only until that string changes or is read into again.
    void split(std::string_view line)
    {
        m_fields.clear();
        size_t start = 0;
        while (true) {
            const size_t bar = line.find('|', start);
            if (bar == std::string_view::npos) {
                m_fields.push_back(line.substr(start));
                break;
            }
            m_fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
    }
    // 1-based, as the ULS file definitions count.
    std::string_view at(int n) const
    {
        // The lower bound is tested before the cast, since a negative n turned into size_t would
        // become a huge index.
        return n >= 1 && size_t(n) <= m_fields.size() ? m_fields[size_t(n - 1)] : std::string_view();
    }

private:
    std::vector<std::string_view> m_fields;
};

bool readLine(std::ifstream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    // The files are opened in binary mode, so a CR LF line end leaves its CR here. Left in place,
    // it would become part of the last field.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::ifstream openText(const QString& file)
{
    std::ifstream in(QFile::encodeName(file).toStdString(), std::ios::binary);
    if (!in)
        throw DataError(QStringLiteral("Cannot read %1").arg(file));
    return in;
}

// Loads go faster without a journal; neither setting outlives the connection.
void bulkPragmas(Db& db)
{
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    // A negative cache size counts KiB rather than pages: 131072 KiB is 128 MiB, whatever the page
    // size.
    db.exec("PRAGMA cache_size = -131072");
}

QString quoted(const QString& name)
{
    // Doubling inner quotes is SQL's escape for identifiers: a"b becomes "a""b". The work is done
    // on a copy because replace() changes the string in place.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The first 27 columns of EN by position, so a template that gains columns
// at the end still loads.
QStringList enColumns(Db& db)
{
    Stmt info(db, QStringLiteral("PRAGMA table_info(\"EN\")"));
    QStringList names;
    // Steps the raw handle because Stmt::step() resets after each call and would return the first
    // column for ever. Result column 1 of table_info is the column name. A missing table yields no
    // rows and so ends in the error below with 0 columns.
    while (sqlite3_step(info.handle()) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.handle(), 1)));
    if (names.size() < kEnColumns)
        throw DataError(QStringLiteral("Table EN has %1 columns, expected %2").arg(names.size()).arg(kEnColumns));
    return names.mid(0, kEnColumns);
}

const std::array<const char*, 16> kFirst = {"John",  "Mary",  "Robert", "Patricia", "Michael", "Linda",
                                            "David", "Susan", "James",  "Jennifer", "Jose",    "Maria",
                                            "Sean",  "Aoife", "Chen",   "Ana"};
const std::array<const char*, 14> kLast = {"Smith",  "Johnson",  "Williams", "Brown",      "Garcia",
                                           "Miller", "Davis",    "Lopez",    "O'Brien",    "Goldsmith",
                                           "Nguyen", "Kowalski", "Mueller",  "Jackson-Lee"};
const std::array<const char*, 12> kCity = {"Springfield", "Austin",    "Santa Fe",   "Denver", "Portland", "El Paso",
                                           "Las Cruces",  "St. Louis", "Fort Worth", "Boise",  "Tucson",   "Reno"};

// One station. Check-ins by roster members copy a whole Person, so their name and location match
// the members row.
struct Person
{
    QString call;
    QString name;
    QString location;
    bool current = false;
};

template <size_t N> QString pick(std::mt19937& rng, const std::array<const char*, N>& list)
{
    // Both ends of the distribution are included, hence N - 1. Every draw advances the shared
    // generator, so adding, removing or moving one changes the data that follows for the same
    // seed.
    return QString::fromLatin1(list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)]);
}

Person randomPerson(std::mt19937& rng, const QString& call)
{
    Person p;
    p.call = call;
    p.name = pick(rng, kFirst) + QLatin1Char(' ') + pick(rng, kLast);
    p.location = pick(rng, kCity);
    // Zero is one of five equally likely values, so about four in five people are current.
    p.current = std::uniform_int_distribution<int>(0, 4)(rng) != 0;
    return p;
}

} // namespace

namespace BenchData {

// Treats i as a mixed-radix number: the last three decimal digits, then two base-26 letters, then
// one of three letters. 0 gives WRAA000, 1000 gives WRAB000, 26000 gives WRBA000 and 676000 gives
// WQAA000. The sequence repeats after 3 * 26 * 26 * 1000 = 2028000 numbers, and i must not be
// negative because the remainders are used as indexes.
QString callsign(qint64 i)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    qint64 n = i;
    const int digits = int(n % 1000);
    n /= 1000;
    const char l3 = letters[n % 26];
    n /= 26;
    const char l2 = letters[n % 26];
    n /= 26;
    const char l1 = "RQS"[n % 3];
    return QStringLiteral("W%1%2%3%4")
        .arg(QLatin1Char(l1))
        .arg(QLatin1Char(l2))
        .arg(QLatin1Char(l3))
        .arg(digits, 3, 10, QLatin1Char('0'));
}

QString sessionId(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    QString digits;
    // The parts are joined without padding: January 6, 19:30:00.000 gives 1, 6, 19, 30, 0, 0, so
    // "16193000", which is F715E8 in hexadecimal. At most 13 digits arise, well within 64 bits.
    // The year plays no part.
    for (int part : {d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        digits += QString::number(part);
    return QString::number(digits.toULongLong(), 16).toUpper();
}

EnLoad loadEn(const QString& templateDb, const QString& outDb, const QString& enDat, const QString& hdDat,
              qint64 maxRows)
{
    // The input files are opened before the template is copied, so an unreadable input throws
    // while an existing outDb is still untouched.
    std::ifstream en = openText(enDat);
    std::ifstream hd;
    const bool withHd = !hdDat.isEmpty();
    if (withHd)
        hd = openText(hdDat);

    copyTemplate(templateDb, outDb);
    Db db(outDb);
    bulkPragmas(db);
    const QStringList columns = enColumns(db);
    QStringList names, marks;
    for (const QString& c : columns) {
        names << quoted(c);
        marks << QStringLiteral("?");
    }
    // Both lists follow the table's own column order, so parameter k is column k of EN. The
    // two-argument arg() fills both places at once, so a percent sign in a column name is not
    // taken for a marker.
    Stmt insert(db, QStringLiteral("INSERT INTO \"EN\" (%1) VALUES (%2)")
                        .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));

    EnLoad result;
    std::string enLine, hdLine;
    Fields enFields, hdFields;
    db.exec("BEGIN");
    // The limit counts lines handled, refused ones included, and is tested before reading so that
    // no extra line is consumed.
    while ((maxRows < 0 || result.rows + result.skipped < maxRows) && readLine(en, enLine)) {
        // The EN line already read is dropped when the HD file has run out, since its last four
        // columns would have no source.
        if (withHd && !readLine(hd, hdLine))
            break;
        enFields.split(enLine);
        // The bound views point into enLine and hdLine, so neither string may change until
        // insert.step() below has run.
        for (int k = 1; k <= kEnFieldsFromEn; ++k)
            insert.bindView(k, enFields.at(k));
        if (withHd) {
            hdFields.split(hdLine);
            for (int k = 0; k < kEnColumns - kEnFieldsFromEn; ++k)
                insert.bindView(kEnFieldsFromEn + 1 + k, hdFields.at(6 + k));
        } else {
            for (int k = kEnFieldsFromEn + 1; k <= kEnColumns; ++k)
                insert.bindView(k, enFields.at(k));
        }
        // A refused row is only counted and the load goes on, whereas makeNetDb stops at its first
        // failed insert through stepOrThrow().
        if (insert.step())
            ++result.rows;
        else
            ++result.skipped;
    }
    db.exec("COMMIT");
    return result;
}

void makeNetDb(const QString& templateDb, const QString& outDb, const NetShape& shape)
{
    copyTemplate(templateDb, outDb);
    Db db(outDb);
    bulkPragmas(db);
    std::mt19937 rng(shape.seed);
    const QDateTime base(QDate(2015, 1, 6), QTime(19, 30));

    // Roster: call signs spread evenly over the license space.
    const qint64 stride = std::max<qint64>(1, shape.licenseSpace / std::max(1, shape.roster));
    // With the default shape the stride is 1000000 / 5000 = 200, so member i holds license 200 *
    // i. The roster stays in memory because session controls and check-ins are drawn from it
    // later.
    std::vector<Person> roster;
    roster.reserve(size_t(shape.roster));
    for (int i = 0; i < shape.roster; ++i)
        roster.push_back(randomPerson(rng, callsign(qint64(i) * stride)));

    db.exec("BEGIN");
    {
        Stmt ins(db, QStringLiteral("INSERT INTO members (callsign, Name, location, current, phone, handle, mod, "
                                    "arrl) VALUES (?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < shape.roster; ++i) {
            const Person& p = roster[size_t(i)];
            ins.bind(1, p.call);
            ins.bind(2, p.name);
            ins.bind(3, p.location);
            ins.bind(4, qint64(p.current ? 1 : 0));
            // The number is the member index in four digits, so index 42 gives 555-0042 and the
            // numbers repeat after 10000 members.
            ins.bind(5, QStringLiteral("555-%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
            // A null QString is bound as empty text, not as NULL.
            ins.bind(6, QString());
            ins.bind(7, base.addSecs(qint64(i) * 60).toString(kDateTimeFormat));
            ins.bind(8, qint64(i % 3 == 0 ? 1 : 0));
            ins.stepOrThrow();
        }
    }

    // Rounds up to one session per 100 check-ins: 50000 give 500, and 101 give 2. The floor of 1
    // also keeps the divisions by sessions below valid when there are no check-ins.
    const int sessions = shape.sessions > 0 ? shape.sessions : std::max(1, (shape.checkins + 99) / 100);
    Stmt sess(db, QStringLiteral("INSERT INTO sessions (session, date, stime, etime, control, netname, mod) "
                                 "VALUES (?,?,?,?,?,?,?)"));
    Stmt chk(db, QStringLiteral("INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                "traffic, seq, mod) VALUES (?,?,?,?,?,?,?,?,?,?)"));
    std::uniform_int_distribution<int> percent(0, 99);
    for (int s = 0; s < sessions; ++s) {
        // Sessions keep the 19:30 start and move on by seven days. As the session id holds no
        // year, the milliseconds help tell dates apart that recur in later years: 37 and 1000
        // share no factor, so they differ for any two sessions fewer than 1000 apart.
        const QDateTime start = base.addDays(qint64(s) * 7).addMSecs((s * 37) % 1000);
        const QString id = sessionId(start);
        const QString date = start.toString(QStringLiteral("MM/dd/yyyy"));
        const QDateTime end = start.addSecs(75 * 60);
        sess.bind(1, id);
        sess.bind(2, date);
        sess.bind(3,
                  QStringLiteral("%1:%2").arg(start.time().hour()).arg(start.time().minute(), 2, 10, QLatin1Char('0')));
        sess.bind(4, QStringLiteral("%1:%2").arg(end.time().hour()).arg(end.time().minute()));
        // Control passes through the roster in turn and starts over at its end; a fixed name
        // stands in when the roster is empty.
        sess.bind(5, roster.empty() ? QStringLiteral("Net Control") : roster[size_t(s) % roster.size()].name);
        sess.bind(6, QStringLiteral("Bench Net"));
        // Stored as days since 30 December 1899 with the time as a fraction of a day: 6 January
        // 2015, 19:30 is 42010.8125. The mod column of members gets formatted text instead.
        sess.bind(7, double(start.date().toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
                         double(start.time().msecsSinceStartOfDay()) / 86400000.0);
        sess.stepOrThrow();

        // Spread the check-ins evenly; the first sessions take the remainder.
        const int count = shape.checkins / sessions + (s < shape.checkins % sessions ? 1 : 0);
        // For example, 250 check-ins over 3 sessions give counts of 84, 83 and 83.
        for (int j = 0; j < count; ++j) {
            Person p;
            // Values 10 to 99 choose a member, which is 90 percent. An empty roster short-circuits
            // the test, so every check-in is then a made-up station.
            if (!roster.empty() && percent(rng) >= 10) {
                p = roster[std::uniform_int_distribution<size_t>(0, roster.size() - 1)(rng)];
            } else {
                // A station off the roster: a license between two roster call signs.
                const qint64 off = stride > 1 ? 1 + std::uniform_int_distribution<qint64>(0, stride - 2)(rng) : 0;
                // With a stride of 200, off is 1 to 199, so n * 200 + off never lands on a
                // member's multiple of 200. A stride of 1 leaves no gap between members, so the
                // number is moved up by licenseSpace instead.
                const qint64 n = std::uniform_int_distribution<qint64>(0, std::max(0, shape.roster - 1))(rng);
                p = randomPerson(rng, callsign(n * stride + off + (stride > 1 ? 0 : shape.licenseSpace)));
                // Overrides the random value, so the member column bound below is 0 for a station
                // off the roster.
                p.current = false;
            }
            chk.bind(1, p.call);
            chk.bind(2, p.name);
            chk.bind(3, p.location);
            chk.bind(4, date);
            chk.bind(5, qint64(p.current ? 1 : 0));
            chk.bind(6, id);
            chk.bind(7, qint64(percent(rng) < 70 ? 1 : 0));
            chk.bind(8, qint64(percent(rng) < 5 ? 1 : 0));
            // Check-ins are 30 seconds apart with 0 to 99 ms added, too little to change their
            // order. The format has fixed-width parts from year to millisecond, so sorting seq as
            // text also sorts it by time.
            chk.bind(9, start.addMSecs(qint64(j) * 30000 + percent(rng)).toString(kDateTimeFormat));
            chk.bindNull(10);
            chk.stepOrThrow();
        }
    }
    db.exec("COMMIT");
}

void writeConfig(const QString& dataFolder)
{
    if (!QDir().mkpath(dataFolder))
        throw DataError(QStringLiteral("Cannot create %1").arg(dataFolder));
    ConfigRecordData record;
    record.setText(ConfigRecordData::OrgName, QStringLiteral("Bench Radio Club"));
    record.setText(ConfigRecordData::OrgAddress, QStringLiteral("1 Main St"));
    record.setText(ConfigRecordData::OrgCity, QStringLiteral("Springfield"));
    record.setText(ConfigRecordData::OrgState, QStringLiteral("TX"));
    record.setText(ConfigRecordData::OrgZip, QStringLiteral("75001"));
    record.setText(ConfigRecordData::OrgPhone, QStringLiteral("555-0100"));
    record.setText(ConfigRecordData::ContactName, QStringLiteral("Net Control"));
    // Folder values and file names are made by plain joining, which is why dataFolder has to end
    // with a separator.
    record.setText(ConfigRecordData::DatabaseDir, dataFolder);
    record.setText(ConfigRecordData::ExportDir, dataFolder + QStringLiteral("export/"));
    record.setText(ConfigRecordData::DownloadDir, dataFolder + QStringLiteral("download/"));
    for (const char* sub : {"export", "download"})
        QDir().mkpath(dataFolder + QLatin1String(sub));
    QFile f(dataFolder + QStringLiteral("net.cfg"));
    // A short write counts as a failure too: the file must take exactly ConfigRecordData::Size
    // bytes.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(record.bytes()) != ConfigRecordData::Size)
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(f.fileName(), f.errorString()));
}

void copyFile(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        throw DataError(QStringLiteral("%1 not found").arg(from));
    // QFile::copy does not overwrite, so the old file goes first. Removing it also protects files
    // joined by linkOrCopy: only this name disappears, and the other names keep their contents.
    // from and to must not name the same file.
    if (QFile::exists(to) && !QFile::remove(to))
        throw DataError(QStringLiteral("Cannot replace %1").arg(to));
    if (!QFile::copy(from, to))
        throw DataError(QStringLiteral("Cannot copy %1 to %2").arg(from, to));
    // QFile::copy carries the source's permissions over, so a read-only template would give a copy
    // that Db cannot open for writing.
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

qint64 countRows(const QString& file, const QString& table)
{
    const QString conn = QStringLiteral("count");
    qint64 rows = -1;
    {
        // The inner block ends the life of db and q before removeDatabase, which needs a
        // connection no longer in use. The connection name is fixed, so two counts must not
        // overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(file);
        if (db.open()) {
            // The table name comes from the benchmarks' own code, never from outside.
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)) && q.next())
                rows = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return rows;
}

void useFolders(const QString& local, const QString& program)
{
    // The variable is set before InitFolders runs, and ProgramFolder is assigned after it so that
    // this value is the one that stays. The environment belongs to the whole process, so one set
    // of folders holds at a time.
    qputenv("LOCALAPPDATA", QFile::encodeName(local));
    InitFolders();
    ProgramFolder = QDir::toNativeSeparators(program) + PathSeparator;
}

void linkOrCopy(const QString& from, const QString& to)
{
    if (!QFile::exists(from))
        throw DataError(QStringLiteral("%1 not found").arg(from));
    if (QFile::exists(to) && !QFile::remove(to))
        throw DataError(QStringLiteral("Cannot replace %1").arg(to));
    // After a link both names share one content, so writing through either changes both; link only
    // files that are meant to be read. Linking fails across file systems, for instance, and the
    // copy below then gives a separate file.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    copyFile(from, to);
}

// The name pattern of a run folder below parent, which is made first.
static QString runFolderPattern(const QString& parent, const QString& prefix)
{
    // The parent must exist before QTemporaryDir is constructed, as that does not create missing
    // parents. Doing it in this helper lets it happen inside the constructor's initializer list.
    QDir().mkpath(parent);
    return QDir(parent).filePath(prefix + QStringLiteral("-XXXXXX"));
}

RunFolder::RunFolder(const QString& parent, const QString& prefix) : m_dir(runFolderPattern(parent, prefix))
{
    // If this throws, m_dir is already complete, so its destructor still removes whatever folder
    // was made.
    if (!m_dir.isValid() || !QDir().mkpath(folder()))
        throw DataError(QStringLiteral("cannot make a folder in %1").arg(parent));
}

void RunFolder::useNetDb(const QString& templates, const NetShape& shape)
{
    // The database and settings are written before the program's folders are switched, so a
    // failure in either leaves the folders pointing where they did.
    makeNetDb(templates + QStringLiteral("/net.db1"), folder() + QStringLiteral("net.db"), shape);
    writeConfig(folder());
    useFolders(local(), templates);
}

} // namespace BenchData
