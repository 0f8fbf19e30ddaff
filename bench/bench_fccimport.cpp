// The FCC import of a national license file against the sqlite3 command's
// own .import of the same EN.dat, measured in the same run.
//
//   bench_fccimport DATADIR [--runs N] [--templates DIR] [--sqlite3 PROGRAM] [--state XX]
//                   [--weekly DIR]
//
// DATADIR holds EN.dat and HD.dat as the ULS generator writes them, and
// AM.dat for a data set of the amateur service (gen_uls.py --service
// amateur), which is then imported as the amateur service. Per run:
//   baseline  sqlite3 DB: journal off, synchronous off, a 30-column table,
//             .separator "|", .import EN.dat (one thread reads and writes)
//   national  a full import of every license with the call sign index and
//             the name index: "load" is reading, joining and storing the
//             rows, "whole" is everything up to the new file in place
//   state     the same full import keeping one state's licenses
//   weekly    with --weekly: a weekly update from DIR's EN.dat and HD.dat
//             (the week's daily files joined) into a copy of the national
//             table, made once before the runs; the copy is not timed
//   series    with --series: N weekly updates (10 by default) from DIR, one
//             after another on one copy of the national table, as a club
//             runs one every week: the last against the first, and against
//             the national import
// Each import runs in a fresh child process, which reports its peak memory.
// The cases alternate their order from run to run.
#include "benchutil.h"

#include "fcc/fccimport.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace BenchUtil;

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss);
}

// ---- measuring side (child process) -------------------------------------

int childImport(const QString& dataDir, const QString& work, const QString& templates, const QString& state)
{
    FccImportOptions o;
    o.folder = QDir(dataDir).absolutePath() + QLatin1Char('/');
    o.mode = FccImportMode::Replace;
    if (QFile::exists(o.folder + QStringLiteral("AM.dat")))
        o.service = RadioService::Amateur;
    if (!state.isEmpty())
        o.states << state;
    o.database = work + QStringLiteral("/fcc.db");
    o.templateDatabase = templates + QStringLiteral("/fcc1.db");
    QFile::remove(o.database);

    FccImport import(o);
    // When each step began, from the progress the import reports.
    std::map<FccImport::Phase, double> began;
    QElapsedTimer t;
    QObject::connect(&import, &FccImport::progress, &import, [&](FccImport::Phase phase, qint64, qint64) {
        if (!began.count(phase))
            began[phase] = elapsedMs(t);
    });
    const double cpu0 = cpuMs();
    t.start();
    const FccImportResult r = import.run();
    const double wholeMs = elapsedMs(t);
    const double cpu = cpuMs() - cpu0;
    const auto at = [&](FccImport::Phase p) { return began.count(p) ? began[p] : wholeMs; };
    std::printf("whole_ms=%.0f load_ms=%lld cpu_ms=%.0f rows=%lld total=%lld peak_kb=%.0f headers_ms=%.0f "
                "callsign_index_ms=%.0f name_index_ms=%.0f save_ms=%.0f db_mb=%.1f\n",
                wholeMs, r.loadMs, cpu, r.processed, r.total, peakKb(), at(FccImport::Phase::Loading),
                at(FccImport::Phase::NameIndex) - at(FccImport::Phase::CallsignIndex),
                at(FccImport::Phase::Saving) - at(FccImport::Phase::NameIndex), wholeMs - at(FccImport::Phase::Saving),
                double(QFileInfo(o.database).size()) / 1048576.0);
    QFile::remove(o.database);
    return 0;
}

// The national table the weekly updates start from, kept in work/base.db.
int childBase(const QString& dataDir, const QString& work, const QString& templates)
{
    FccImportOptions o;
    o.folder = QDir(dataDir).absolutePath() + QLatin1Char('/');
    o.mode = FccImportMode::Replace;
    o.database = work + QStringLiteral("/base.db");
    o.templateDatabase = templates + QStringLiteral("/fcc1.db");
    QFile::remove(o.database);
    const FccImportResult r = FccImport(o).run();
    std::printf("rows=%lld\n", r.processed);
    return 0;
}

// A weekly update: "copy" into a fresh copy of work/base.db, removed
// afterwards; "first" into a fresh copy kept as work/series.db, "next" into
// work/series.db as the previous update left it (updates week after week).
int childWeekly(const QString& weeklyDir, const QString& work, const QString& templates, const QString& into)
{
    FccImportOptions o;
    o.folder = QDir(weeklyDir).absolutePath() + QLatin1Char('/');
    o.mode = FccImportMode::Append;
    const bool series = into != QStringLiteral("copy");
    o.database = work + (series ? QStringLiteral("/series.db") : QStringLiteral("/weekly.db"));
    o.templateDatabase = templates + QStringLiteral("/fcc1.db");
    if (into != QStringLiteral("next")) {
        QFile::remove(o.database);
        if (!QFile::copy(work + QStringLiteral("/base.db"), o.database))
            throw DataError(QStringLiteral("Cannot copy %1/base.db").arg(work));
    }
    {
        // Into the page cache, as a table in daily use would be.
        QFile f(o.database);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    FccImport import(o);
    std::map<FccImport::Phase, double> began;
    QElapsedTimer t;
    QObject::connect(&import, &FccImport::progress, &import, [&](FccImport::Phase phase, qint64, qint64) {
        if (!began.count(phase))
            began[phase] = elapsedMs(t);
    });
    const double cpu0 = cpuMs();
    t.start();
    const FccImportResult r = import.run();
    const double wholeMs = elapsedMs(t);
    const double cpu = cpuMs() - cpu0;
    const auto at = [&](FccImport::Phase p) { return began.count(p) ? began[p] : wholeMs; };
    std::printf("whole_ms=%.0f load_ms=%lld cpu_ms=%.0f rows=%lld replaced=%lld peak_kb=%.0f replace_ms=%.0f "
                "name_index_ms=%.0f save_ms=%.0f\n",
                wholeMs, r.loadMs, cpu, r.processed, r.replaced, peakKb(),
                at(FccImport::Phase::NameIndex) - at(FccImport::Phase::Replacing),
                at(FccImport::Phase::Saving) - at(FccImport::Phase::NameIndex), wholeMs - at(FccImport::Phase::Saving));
    if (!series)
        QFile::remove(o.database);
    return 0;
}

// ---- orchestrating side ---------------------------------------------------

struct Options
{
    QString dataDir;
    int runs = 3;
    QString templates;
    QString sqlite3 = QStringLiteral("sqlite3");
    QString state = QStringLiteral("TX");
    QString weekly;
    // Updates of the same licenses, one after another on one table.
    QString series;
    int seriesLength = 10;
};

// Reads both files once, so every case starts from the page cache.
void warmCache(const QString& dataDir)
{
    for (const char* name : {"EN.dat", "HD.dat", "AM.dat"}) {
        QFile f(dataDir + QLatin1Char('/') + QLatin1String(name));
        if (!f.exists() && QLatin1String(name) == QLatin1String("AM.dat"))
            continue; // a GMRS data set
        if (!f.open(QIODevice::ReadOnly))
            throw DataError(QStringLiteral("Cannot read %1").arg(f.fileName()));
        while (!f.read(1 << 20).isEmpty()) {
        }
    }
}

struct Baseline
{
    double wallMs = 0;
    double cpuMs = 0;
    qint64 rows = 0;
};

Baseline runBaseline(const Options& o, const QString& work)
{
    const QString db = work + QStringLiteral("/baseline.db");
    QFile::remove(db);
    QStringList cols;
    for (int i = 1; i <= 30; ++i)
        cols << QStringLiteral("c%1").arg(i);
    const QString en = QDir(o.dataDir).absoluteFilePath(QStringLiteral("EN.dat"));
    const QString script = QStringLiteral("PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\n"
                                          "CREATE TABLE t(%1);\n.separator \"|\"\n.import '%2' t\n")
                               .arg(cols.join(QLatin1Char(',')), en);
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(o.sqlite3, {db});
    if (!p.waitForStarted())
        throw DataError(QStringLiteral("Cannot start %1").arg(o.sqlite3));
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    Baseline b;
    b.wallMs = elapsedMs(t);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto ms = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    b.cpuMs = ms(after) - ms(before);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw DataError(
            QStringLiteral("sqlite3 .import failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
    QProcess count;
    count.start(o.sqlite3, {db, QStringLiteral("SELECT count(*) FROM t")});
    count.waitForFinished(-1);
    b.rows = QString::fromLatin1(count.readAllStandardOutput()).trimmed().toLongLong();
    QFile::remove(db);
    return b;
}

void printSeries(const char* name, const std::vector<double>& v, const char* unit)
{
    QStringList each;
    for (double x : v)
        each << QString::number(x, 'f', unit[0] == 'x' ? 3 : 0);
    std::printf("%s: median %.3f%s, min %.3f, max %.3f (runs: %s)\n", name, median(v), unit, percentile(v, 0),
                percentile(v, 1), qPrintable(each.join(QStringLiteral(", "))));
}

int parent(const Options& o)
{
    const QString templates = o.templates.isEmpty() ? QStringLiteral(SKEDLOG_BUILD_DIR) : o.templates;
    const QString work = QDir(o.dataDir).absoluteFilePath(QStringLiteral("work"));
    QDir().mkpath(work);
    warmCache(o.dataDir);
    const QStringList national = {QStringLiteral("--child-import"), o.dataDir, work, templates, QString()};
    const QStringList state = {QStringLiteral("--child-import"), o.dataDir, work, templates, o.state};
    const bool withWeekly = !o.weekly.isEmpty();
    const QStringList weekly = {QStringLiteral("--child-weekly"), o.weekly, work, templates, QStringLiteral("copy")};
    const bool withSeries = !o.series.isEmpty();
    qint64 baseRowsWeekly = 0;
    if (withSeries)
        warmCache(o.series);
    if (withWeekly || withSeries) {
        warmCache(o.weekly);
        baseRowsWeekly = qint64(
            runChild({QStringLiteral("--child-base"), o.dataDir, work, templates}).value(QStringLiteral("rows")));
    }

    std::vector<double> base, baseCpu, load, whole, wholeCpu, st, loadRatio, wholeRatio, stRatio, peak, stPeak;
    std::vector<double> headers, callIdx, nameIdx, save;
    std::vector<double> wk, wkRatio, wkCpuRatio, wkReplace, wkNameIdx, wkSave, wkLoad;
    // Per run of the series: the last update against the first, the slowest
    // of the later ones against the first, the last against the national
    // import; every update's time and peak memory.
    std::vector<double> srLast, srWorst, srNational, srPeak;
    std::vector<std::vector<double>> srTimes(size_t(std::max(0, o.seriesLength)));
    qint64 srReplaced = 0;
    qint64 wkRows = 0, wkReplaced = 0;
    qint64 rows = 0, stRows = 0, baseRows = 0;
    for (int r = 0; r < o.runs; ++r) {
        Baseline b;
        Figures n, s, w;
        // Alternate the order, so a slow spell of the machine does not
        // always fall on the same case.
        if (r % 2 == 0) {
            b = runBaseline(o, work);
            n = runChild(national);
            s = runChild(state);
            if (withWeekly)
                w = runChild(weekly);
        } else {
            if (withWeekly)
                w = runChild(weekly);
            s = runChild(state);
            n = runChild(national);
            b = runBaseline(o, work);
        }
        const auto v = [](const Figures& f, const char* k) { return f.value(QString::fromLatin1(k)); };
        if (withSeries) {
            std::vector<double> times;
            QStringList each;
            for (int k = 0; k < o.seriesLength; ++k) {
                const Figures f = runChild({QStringLiteral("--child-weekly"), o.series, work, templates,
                                            k == 0 ? QStringLiteral("first") : QStringLiteral("next")});
                times.push_back(v(f, "whole_ms"));
                srTimes[size_t(k)].push_back(v(f, "whole_ms"));
                srPeak.push_back(v(f, "peak_kb") / 1024.0);
                srReplaced = qint64(v(f, "replaced"));
                each << QString::number(v(f, "whole_ms"), 'f', 0);
            }
            srLast.push_back(ratio(times.back(), times.front()));
            srWorst.push_back(ratio(*std::max_element(times.begin() + 1, times.end()), times.front()));
            srNational.push_back(ratio(times.back(), v(n, "whole_ms")));
            std::printf("run %d: %d weekly updates in a row: %s ms\n", r + 1, o.seriesLength,
                        qPrintable(each.join(QStringLiteral(", "))));
        }
        if (withWeekly) {
            wk.push_back(v(w, "whole_ms"));
            wkRatio.push_back(ratio(v(w, "whole_ms"), v(n, "whole_ms")));
            wkCpuRatio.push_back(ratio(v(w, "cpu_ms"), v(n, "cpu_ms")));
            wkLoad.push_back(v(w, "load_ms"));
            wkReplace.push_back(v(w, "replace_ms"));
            wkNameIdx.push_back(v(w, "name_index_ms"));
            wkSave.push_back(v(w, "save_ms"));
            wkRows = qint64(v(w, "rows"));
            wkReplaced = qint64(v(w, "replaced"));
            std::printf("run %d: weekly %.0f ms (cpu %.0f) into %lld licenses\n", r + 1, v(w, "whole_ms"),
                        v(w, "cpu_ms"), baseRowsWeekly);
        }
        base.push_back(b.wallMs);
        baseCpu.push_back(b.cpuMs);
        baseRows = b.rows;
        load.push_back(v(n, "load_ms"));
        whole.push_back(v(n, "whole_ms"));
        wholeCpu.push_back(v(n, "cpu_ms"));
        st.push_back(v(s, "whole_ms"));
        peak.push_back(v(n, "peak_kb") / 1024.0);
        stPeak.push_back(v(s, "peak_kb") / 1024.0);
        headers.push_back(v(n, "headers_ms"));
        callIdx.push_back(v(n, "callsign_index_ms"));
        nameIdx.push_back(v(n, "name_index_ms"));
        save.push_back(v(n, "save_ms"));
        loadRatio.push_back(ratio(v(n, "load_ms"), b.wallMs));
        wholeRatio.push_back(ratio(v(n, "whole_ms"), b.wallMs));
        stRatio.push_back(ratio(v(s, "whole_ms"), b.wallMs));
        rows = qint64(v(n, "rows"));
        stRows = qint64(v(s, "rows"));
        std::printf("run %d: baseline %.0f ms (cpu %.0f), load %.0f ms, whole %.0f ms (cpu %.0f), %s-only %.0f ms, "
                    "peak %.0f MB / %.0f MB\n",
                    r + 1, b.wallMs, b.cpuMs, v(n, "load_ms"), v(n, "whole_ms"), v(n, "cpu_ms"), qPrintable(o.state),
                    v(s, "whole_ms"), v(n, "peak_kb") / 1024.0, v(s, "peak_kb") / 1024.0);
        std::fflush(stdout);
    }
    std::printf("\nrows: baseline %lld, national %lld, %s-only %lld\n", baseRows, rows, qPrintable(o.state), stRows);
    printSeries("baseline_ms (sqlite3 .import EN.dat)", base, " ms");
    printSeries("baseline_cpu_ms", baseCpu, " ms");
    printSeries("national_load_ms", load, " ms");
    printSeries("national_whole_ms", whole, " ms");
    printSeries("national_whole_cpu_ms (both threads)", wholeCpu, " ms");
    printSeries("  until the rows start (HD.dat read)", headers, " ms");
    printSeries("  call sign index", callIdx, " ms");
    printSeries("  name index (en_fts rebuild)", nameIdx, " ms");
    printSeries("  commit, flush and rename", save, " ms");
    printSeries("state_only_ms", st, " ms");
    printSeries("peak_rss_national_mb", peak, " MB");
    printSeries("peak_rss_state_mb", stPeak, " MB");
    printSeries("ratio load/baseline (target <= 0.75)", loadRatio, "x");
    printSeries("ratio whole/baseline (target <= 1.5)", wholeRatio, "x");
    printSeries("ratio state-only/baseline (target <= 0.2)", stRatio, "x");
    bool ok = median(loadRatio) <= 0.75 && median(wholeRatio) <= 1.5 && median(stRatio) <= 0.2 &&
              percentile(peak, 1) < 250 && percentile(stPeak, 1) < 250;
    if (withWeekly) {
        std::printf("\nweekly: %lld licenses stored, %lld older rows replaced, into %lld\n", wkRows, wkReplaced,
                    baseRowsWeekly);
        printSeries("weekly_whole_ms", wk, " ms");
        printSeries("  load (read, join, store)", wkLoad, " ms");
        printSeries("  replacing older rows", wkReplace, " ms");
        printSeries("  name index (the update's rows)", wkNameIdx, " ms");
        printSeries("  commit", wkSave, " ms");
        printSeries("ratio weekly/national whole (target < 0.1)", wkRatio, "x");
        printSeries("ratio weekly/national cpu", wkCpuRatio, "x");
        ok = ok && median(wkRatio) < 0.1;
    }
    if (withSeries && o.seriesLength >= 2) {
        std::printf("\nseries: %d weekly updates in a row, each replacing %lld licenses\n", o.seriesLength, srReplaced);
        for (int k = 0; k < o.seriesLength; ++k)
            printSeries(qPrintable(QStringLiteral("  update %1 ms").arg(k + 1)), srTimes[size_t(k)], " ms");
        printSeries("peak_rss_series_mb", srPeak, " MB");
        printSeries("ratio last/first update (target <= 1.2)", srLast, "x");
        printSeries("ratio slowest later/first update", srWorst, "x");
        printSeries("ratio last update/national whole (target < 0.1)", srNational, "x");
        ok = ok && median(srLast) <= 1.2 && median(srNational) < 0.1;
    }
    std::printf("targets (medians; peak memory at its maximum < 250 MB): %s\n", ok ? "met" : "NOT met");
    return 0;
}

int usage()
{
    return BenchUtil::usage("bench_fccimport DATADIR [--runs N] [--templates DIR] [--sqlite3 PROGRAM] [--state XX] "
                            "[--weekly DIR] [--series DIR] [--series-length N]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_fccimport", [&] {
        if (args.size() == 5 && args.at(0) == QStringLiteral("--child-import"))
            return childImport(args.at(1), args.at(2), args.at(3), args.at(4));
        if (args.size() == 4 && args.at(0) == QStringLiteral("--child-base"))
            return childBase(args.at(1), args.at(2), args.at(3));
        if (args.size() == 5 && args.at(0) == QStringLiteral("--child-weekly"))
            return childWeekly(args.at(1), args.at(2), args.at(3), args.at(4));
        Options o;
        const bool ok = CommandLine()
                            .number("--runs", o.runs, 1)
                            .text("--templates", o.templates)
                            .text("--sqlite3", o.sqlite3)
                            .text("--state", o.state)
                            .text("--weekly", o.weekly)
                            .text("--series", o.series)
                            .number("--series-length", o.seriesLength, 2)
                            .parse(args, o.dataDir);
        return ok ? parent(o) : usage();
    });
}
