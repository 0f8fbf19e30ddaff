// The ZIP and file utilities on files the size of the FCC's, against the
// standard command-line tools doing the same in the same run:
//   UnpackArchive against unzip (or python3 -m zipfile where unzip is missing),
//   PackFile against zip (or python3 -m zipfile),
//   JoinFiles of five parts against cat.
//
//   bench_fileutil DATADIR [--mb N] [--runs N]
//
// DATADIR/fileutil holds the generated ULS-like text (N megabytes, default
// 200) and the work files. The runs of each pair alternate; medians are shown.
#include "benchutil.h"

#include "data/fileutil.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace BenchUtil;

// Lines shaped like EN records: much repeated text, so they pack about as
// well as the real files.
void generate(const QString& path, qint64 bytes)
{
    // A missing file has size 0 and is generated. One already long enough is reused whole, so a
    // later start with a smaller --mb still works on the larger file.
    if (QFileInfo(path).size() >= bytes)
        return;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DataError(QStringLiteral("cannot write ") + path);
    static const char* const last[] = {"Smith", "Garcia", "Nguyen", "Johnson", "O'Brien", "Martinez", "Lee"};
    static const char* const first[] = {"James", "Maria", "Linh", "Robert", "Sean", "Ana", "Min"};
    static const char* const city[] = {"Mesa", "Austin", "Tulsa", "Fresno", "Omaha", "Boise", "Mabank"};
    static const char* const state[] = {"AZ", "TX", "OK", "CA", "NE", "ID", "TX"};
    // The fixed seed gives each generation the same sequence of random numbers, so figures from
    // separate starts rest on comparable text.
    std::mt19937 rng(42);
    QByteArray chunk;
    qint64 written = 0;
    // written grows only when a chunk is flushed, so the size is tested once per chunk of just
    // over 1 MiB. The file therefore ends a little above the requested size, on a whole line, and
    // passes the size test at the next start.
    for (qint64 id = 4000000; written < bytes; ++id) {
        const int a = int(rng() % 7), b = int(rng() % 7), c = int(rng() % 7);
        // Each arg() fills the lowest-numbered marker left, wherever it appears, so the calls must
        // stay in the order of the numbers. The first id, 4000000, gives WS000000, L08000000
        // (28000000 modulo 10000000) and 0052000000.
        chunk += QStringLiteral("EN|%1|||WS%2|L|L0%3|%4, %5|%5||%4|||||||%6 Main St|%7|%8|%9|||000|00%10|I||||||\n")
                     .arg(id)
                     .arg(QString::number(id % 1000000).rightJustified(6, QLatin1Char('0')))
                     .arg(id * 7 % 10000000)
                     .arg(QLatin1String(last[a]), QLatin1String(first[b]))
                     .arg(rng() % 9000 + 100)
                     .arg(QLatin1String(city[c]), QLatin1String(state[c]))
                     .arg(rng() % 90000 + 10000)
                     .arg(id * 13 % 100000000)
                     .toLatin1();
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            written += chunk.size();
            chunk.clear();
        }
    }
    out.write(chunk);
}

// Runs a tool to its end without a time limit. A tool that cannot start, crashes or exits with a
// code other than 0 ends the benchmark with an exception, so a failed run never counts as a fast
// one.
void run(const QString& program, const QStringList& args, const QString& stdoutFile = {})
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw DataError(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

// Wall-clock time of one call. For the command-line tools this includes starting the process,
// which the functions called directly do not pay.
template <typename F> double timed(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return elapsedMs(t);
}

// The ratio is our median over the tool's: 500 ms against 1000 ms prints 0.50, so below 1 means
// ours is faster. Percentiles 0 and 1 are the shortest and longest run.
void report(const char* name, const char* baseline, std::vector<double> ours, std::vector<double> theirs)
{
    const double a = median(ours), b = median(theirs);
    std::printf("%s_ms=%.0f, %s_ms=%.0f, ratio=%.2f (median of %zu; ranges %.0f..%.0f and %.0f..%.0f)\n", name, a,
                baseline, b, ratio(a, b), ours.size(), percentile(ours, 0), percentile(ours, 1), percentile(theirs, 0),
                percentile(theirs, 1));
}

int bench(const QString& dataDir, int megabytes, int runs)
{
    const QString dir = dataDir + QStringLiteral("/fileutil/");
    QDir().mkpath(dir + QStringLiteral("ours"));
    QDir().mkpath(dir + QStringLiteral("theirs"));
    const QString source = dir + QStringLiteral("EN.dat");
    // Widened before the shift, because 2048 MB or more would not fit in an int. The default 200
    // becomes 209715200 bytes.
    generate(source, qint64(megabytes) << 20);

    // findExecutable returns an empty string for a tool that is not found, and that emptiness
    // selects the python3 fallback below, both for the command and for the printed label.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    std::printf("data: EN.dat %.1f MB; baselines: %s, %s, cat\n", QFileInfo(source).size() / 1048576.0,
                unzip.isEmpty() ? "python3 zipfile" : "unzip", zip.isEmpty() ? "python3 zipfile" : "zip");

    // Packing EN.dat into EN.zip beside it.
    std::vector<double> pack, packBase;
    for (int i = 0; i < runs; ++i) {
        // Removed outside the timed part, so that every round creates a new archive.
        QFile::remove(dir + QStringLiteral("EN.zip"));
        pack.push_back(timed([&] { PackFile(QStringLiteral("EN.dat"), false, dir); }));
        // zip would update an archive that already exists instead of writing a new one, which is
        // different work.
        QFile::remove(dir + QStringLiteral("theirs/EN.zip"));
        packBase.push_back(timed([&] {
            if (!zip.isEmpty())
                run(zip, {QStringLiteral("-q"), QStringLiteral("-j"), dir + QStringLiteral("theirs/EN.zip"), source});
            else
                run(python, {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"),
                             dir + QStringLiteral("theirs/EN.zip"), source});
        }));
    }
    std::printf("archive: %.1f MB\n", QFileInfo(dir + QStringLiteral("EN.zip")).size() / 1048576.0);
    report("pack", zip.isEmpty() ? "python_zipfile_create" : "zip", pack, packBase);

    // Unpacking that archive, each side in its own folder.
    QFile::remove(dir + QStringLiteral("ours/EN.zip"));
    // Both sides unpack this one copy, the archive PackFile made in the last round, so differences
    // in compression do not affect the comparison. It has to stay in place through all rounds.
    QFile::copy(dir + QStringLiteral("EN.zip"), dir + QStringLiteral("ours/EN.zip"));
    std::vector<double> unpack, unpackBase;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(dir + QStringLiteral("ours/EN.dat"));
        unpack.push_back(timed([&] { UnpackArchive(dir + QStringLiteral("ours"), QStringLiteral("EN.zip"), false); }));
        QFile::remove(dir + QStringLiteral("theirs/EN.dat"));
        unpackBase.push_back(timed([&] {
            if (!unzip.isEmpty())
                run(unzip, {QStringLiteral("-o"), QStringLiteral("-q"), dir + QStringLiteral("ours/EN.zip"),
                            QStringLiteral("-d"), dir + QStringLiteral("theirs")});
            else
                run(python, {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-e"),
                             dir + QStringLiteral("ours/EN.zip"), dir + QStringLiteral("theirs")});
        }));
    }
    // Compares only the length, and only after the last round: enough to notice a truncated
    // result, not changed bytes.
    if (QFileInfo(dir + QStringLiteral("ours/EN.dat")).size() != QFileInfo(source).size())
        throw DataError(QStringLiteral("the unpacked file differs in size"));
    report("unpack", unzip.isEmpty() ? "python_zipfile_extract" : "unzip", unpack, unpackBase);

    // Joining five parts, as the weekly download does with the daily files.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("cannot read ") + source);
    // Rounded up so that five parts cover the remainder: 1003 bytes give parts of 201, four full
    // ones and a last one of 199. Plain division would drop 3 bytes. The cuts fall anywhere, also
    // inside a line.
    const qint64 part = in.size() / 5 + 1;
    QStringList parts;
    for (int i = 0; i < 5; ++i) {
        parts << QStringLiteral("part%1.dat").arg(i);
        QFile out(dir + parts.last());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DataError(QStringLiteral("cannot write a part"));
        // Holds a whole part in memory, about 40 MB at the default size. out closes at the end of
        // each pass, so the parts are complete on disk before the joining starts.
        out.write(in.read(part));
    }
    // cat needs full paths because run() sets no working folder, while JoinFiles takes the bare
    // names together with dir.
    QStringList partPaths;
    for (const QString& p : parts)
        partPaths << dir + p;
    std::vector<double> join, joinBase;
    for (int i = 0; i < runs; ++i) {
        join.push_back(timed([&] { JoinFiles(parts, QStringLiteral("ours/joined.dat"), dir); }));
        joinBase.push_back(
            timed([&] { run(QStringLiteral("cat"), partPaths, dir + QStringLiteral("theirs/joined.dat")); }));
    }
    report("join", "cat", join, joinBase);
    // Only the parts are deleted. EN.dat stays, which lets the next start skip generating it.
    for (const QString& p : partPaths)
        QFile::remove(p);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    QCoreApplication app(argc, argv);
    int megabytes = 200;
    int runs = 5;
    QString dataDir;
    const bool ok =
        CommandLine().number("--mb", megabytes, 1).number("--runs", runs, 1).parse(app.arguments().mid(1), dataDir);
    if (!ok)
        return BenchUtil::usage("bench_fileutil DATADIR [--mb N] [--runs N]");
    return BenchUtil::reportErrors("bench_fileutil", [&] { return bench(dataDir, megabytes, runs); });
}
