// Opening the data module and looking up call signs with a full license table,
// against the same with an empty one (the baseline of this run).
//
//   bench_datamodule DATADIR [--runs N] [--lookups N] [--roster M] [--checkins K]
//                            [--templates DIR] [--rebuild]
//
// DATADIR holds EN.dat (and HD.dat) as the ULS generator writes them; the
// loaded license database is kept in DATADIR/full for the next run. Each
// open is timed in a fresh child process, so start-up costs and peak memory
// of one case do not leak into the other; the runs of the two cases alternate.
#include "benchdata.h"
#include "benchutil.h"

#include "data/datamodule.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace BenchUtil;

// ---- measuring side (child process) -------------------------------------

qint64 statusKb(const char* key)
{
    // The kernel writes one "Name: value kB" line per figure, so a line such as "VmHWM:   51234
    // kB" yields 51234. The file describes the calling process, which is why this must run in the
    // child being measured.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole name match, so a key cannot pick up a longer name that merely
    // begins with it.
    const QByteArray want = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toLongLong();
    // -1 stands for a figure that could not be read, whether the file would not open or the key is
    // not in it; callers print it as it is.
    return -1;
}

// Loads the SQLite driver plugin first: both cases pay for it alike, and it
// would only dilute the difference the table size makes.
void warmDriver()
{
    {
        // The handle lives in its own block because Qt wants no QSqlDatabase copy left when the
        // connection is removed by name below.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("warm"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("warm"));
}

// Opens the data module twice in this process and prints both timings as name=value pairs for the
// parent. The folders must be set before the first Tdm is made, since the constructor is not given
// them.
int childOpen(const QString& local, const QString& program)
{
    BenchData::useFolders(local, program);
    warmDriver();
    // The clocks start only after warmDriver(), which keeps the plugin load out of open_ms.
    QElapsedTimer t;
    t.start();
    double c0 = threadCpuMs();
    auto* d = new Tdm;
    dm = d;
    // Both clocks are read before the status file is parsed, so reading the memory figures costs
    // the measurement nothing.
    const double ms = elapsedMs(t), cpu = threadCpuMs() - c0;
    // Taken while the module is still open and before the second open, so the peak belongs to the
    // first open alone.
    const qint64 rss = statusKb("VmRSS"), hwm = statusKb("VmHWM");
    delete d;
    // Once more in the same process: what remains is the cost of the data
    // alone, without the one-time costs of a new process (symbol binding,
    // first use of Qt's classes).
    t.start();
    // Thread time is a running total, so the second open needs its own starting value, just as the
    // wall clock is started again.
    c0 = threadCpuMs();
    d = new Tdm;
    dm = d;
    const double again = elapsedMs(t), againCpu = threadCpuMs() - c0;
    delete d;
    // The parent fetches these figures by name (open_ms, reopen_cpu_ms, hwm_kb and so on), so a
    // name changed here has to change there too.
    std::printf("open_ms=%.4f open_cpu_ms=%.4f reopen_ms=%.4f reopen_cpu_ms=%.4f rss_kb=%lld hwm_kb=%lld\n", ms, cpu,
                again, againCpu, rss, hwm);
    return 0;
}

// One look-up to make and whether it has to succeed.
struct Probe
{
    QString call;
    // True for a sign read from the EN table. False only means the sign was made up, so finding it
    // after all is not counted as an error.
    bool expected;
};

// Half existing call signs (every other one in lower case, since look-ups
// ignore case), half call signs the generator never makes, shuffled.
std::vector<Probe> makeProbes(int count, std::mt19937& rng)
{
    // Uses the license connection by name, so a Tdm must already exist when this is called;
    // childLookup() makes one first.
    const QSqlDatabase feds = QSqlDatabase::database(QString::fromLatin1(Tdm::FedsName));
    QSqlQuery q(feds);
    // Stays 0 when the table is empty, because max() over no rows gives NULL. The loop below is
    // then skipped and every probe is a made-up sign.
    qint64 maxRowId = 0;
    if (q.exec(QStringLiteral("SELECT max(rowid) FROM EN")) && q.next())
        maxRowId = q.value(0).toLongLong();
    std::vector<Probe> probes;
    QSqlQuery byId(feds);
    byId.prepare(QStringLiteral("SELECT callsign FROM EN WHERE rowid = ?"));
    for (int i = 0; maxRowId > 0 && i < count / 2; ++i) {
        // Rows are drawn with replacement, so a sign may come up twice. A rowid that no longer
        // exists adds no probe, and the loop further down fills the gap with a made-up sign.
        byId.addBindValue(std::uniform_int_distribution<qint64>(1, maxRowId)(rng));
        if (byId.exec() && byId.next()) {
            const QString c = byId.value(0).toString();
            probes.push_back({i % 2 ? c.toLower() : c, true});
        }
    }
    std::uniform_int_distribution<int> letter(0, 25), number(0, 999);
    // Runs until the list holds count entries, not for a fixed half, so the total is right even
    // when fewer existing signs were found.
    while (int(probes.size()) < count) {
        // Two random letters and a number padded to three digits follow the prefix: A, B and 7
        // give WTAB007.
        const QString c = QStringLiteral("WT%1%2%3")
                              .arg(QLatin1Char(char('A' + letter(rng))))
                              .arg(QLatin1Char(char('A' + letter(rng))))
                              .arg(number(rng), 3, 10, QLatin1Char('0'));
        probes.push_back({c, false});
    }
    // Existing signs were all added first; without mixing, the warm-up and the early timings would
    // see hits only.
    std::shuffle(probes.begin(), probes.end(), rng);
    return probes;
}

// Times each look-up three ways: wall clock, thread processor time, and wall clock less the wait
// for a processor. The seed fixes the random draws, so a repeat on the same data asks for the same
// signs.
int childLookup(const QString& local, const QString& program, int count, quint32 seed)
{
    BenchData::useFolders(local, program);
    warmDriver();
    auto* d = new Tdm;
    dm = d;
    std::mt19937 rng(seed);
    const std::vector<Probe> probes = makeProbes(count, rng);

    const QString field = QStringLiteral("callsign");
    // Up to 20 untimed look-ups take the first-use costs. The same probes are timed again below,
    // so the printed count is still the full number.
    for (int i = 0; i < 20 && i < int(probes.size()); ++i)
        d->en->locate(field, probes[size_t(i)].call);

    std::vector<double> all, cpu, unqueued, hits, misses;
    int wrong = 0;
    QElapsedTimer t;
    for (const Probe& p : probes) {
        // The readings are nested: queue wait outermost, then processor time, then the wall clock.
        // The wall time therefore holds the look-up and as little of the measuring as possible.
        const double w0 = runQueueWaitMs();
        const double c0 = threadCpuMs();
        t.start();
        const bool found = d->en->locate(field, p.call);
        const double ms = elapsedMs(t);
        cpu.push_back(threadCpuMs() - c0);
        // With 3.0 ms on the clock and the queue wait grown from 10.0 to 12.5 ms, 0.5 ms remains.
        // The wait spans slightly more than the clock does, so the difference could fall below
        // zero and is held at 0.
        unqueued.push_back(std::max(0.0, ms - (runQueueWaitMs() - w0)));
        all.push_back(ms);
        (p.expected ? hits : misses).push_back(ms);
        // A generated "missing" sign could exist in real data; only a lost hit is an error.
        if (p.expected && !found)
            ++wrong;
    }
    std::printf("n=%zu existing=%zu median_ms=%.4f p99_ms=%.4f max_ms=%.4f hit_median_ms=%.4f "
                "miss_median_ms=%.4f cpu_median_ms=%.4f cpu_p99_ms=%.4f cpu_max_ms=%.4f unqueued_p99_ms=%.4f "
                "unqueued_max_ms=%.4f lost=%d\n",
                all.size(), hits.size(), percentile(all, 0.5), percentile(all, 0.99), percentile(all, 1.0),
                percentile(hits, 0.5), percentile(misses, 0.5), percentile(cpu, 0.5), percentile(cpu, 0.99),
                percentile(cpu, 1.0), percentile(unqueued, 0.99), percentile(unqueued, 1.0), wrong);
    delete d;
    return 0;
}

// ---- driving side (parent process) --------------------------------------

QString rowsLabel(qint64 rows)
{
    // Only exact multiples are shortened: 2000000 gives 2M, 1500000 gives 1500k, and 1234567 stays
    // in full. The test for more than zero keeps an empty table from being labelled 0M.
    if (rows > 0 && rows % 1000000 == 0)
        return QStringLiteral("%1M").arg(rows / 1000000);
    if (rows > 0 && rows % 1000 == 0)
        return QStringLiteral("%1k").arg(rows / 1000);
    return QString::number(rows);
}

struct Options
{
    QString dataDir;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
    int runs = 7;
    int lookups = 1000;
    int roster = 200;
    int checkins = 2000;
    bool rebuild = false;
};

// The loaded license database is kept beside the ULS files and made again
// only when they, or the template, are newer.
bool stale(const QString& db, const QStringList& sources)
{
    const QFileInfo target(db);
    if (!target.exists())
        return true;
    // A source that does not exist is passed over, which lets HD.dat be absent. Equal times count
    // as up to date; only a strictly newer source forces a reload.
    for (const QString& s : sources)
        if (QFileInfo::exists(s) && QFileInfo(s).lastModified() > target.lastModified())
            return true;
    return false;
}

// Prints one full-against-empty comparison with its medians and the fastest and slowest run of
// each. The verdict is text only and does not affect the exit status.
void printOpen(const char* what, const QString& label, const std::vector<double>& full,
               const std::vector<double>& empty, int runs)
{
    const double f = median(full), e = median(empty), r = ratio(f, e);
    std::printf("%s_%s_ms=%.2f, %s_empty_ms=%.2f, ratio=%.2f (median of %d, ranges %.2f..%.2f and %.2f..%.2f; "
                "target <= 1.2: %s)\n",
                what, qPrintable(label), f, what, e, r, runs, percentile(full, 0), percentile(full, 1),
                percentile(empty, 0), percentile(empty, 1), r <= 1.2 ? "ok" : "OVER");
}

// Prepares two data folders that differ only in their license database, has child processes
// measure each, and prints the comparison. The result is 1 only if a look-up in the full table
// lost an existing sign; missed time targets leave it 0.
int parent(const Options& o)
{
    const QDir data(o.dataDir);
    const QString enDat = data.filePath(QStringLiteral("EN.dat"));
    const QString hdDat = data.filePath(QStringLiteral("HD.dat"));
    if (!QFileInfo::exists(enDat))
        throw DataError(QStringLiteral("%1 not found; make it with gen_uls.py").arg(enDat));

    const QString program = data.filePath(QStringLiteral("program"));
    const QString full = data.filePath(QStringLiteral("full"));
    const QString empty = data.filePath(QStringLiteral("empty"));
    // The children are given full or empty as the local folder, while the databases go into the
    // Skedlog folder beneath it. Both cases share the one program folder.
    for (const QString& dir : {program, full + QStringLiteral("/Skedlog"), empty + QStringLiteral("/Skedlog")})
        QDir().mkpath(dir);
    const QString tplNet = o.templates + QStringLiteral("/net.db1");
    const QString tplFcc = o.templates + QStringLiteral("/fcc1.db");
    BenchData::copyFile(tplNet, program + QStringLiteral("/net.db1"));
    BenchData::copyFile(tplFcc, program + QStringLiteral("/fcc1.db"));

    const QString fullFcc = full + QStringLiteral("/Skedlog/fcc.db");
    if (o.rebuild || stale(fullFcc, {enDat, hdDat, tplFcc})) {
        QElapsedTimer t;
        t.start();
        const BenchData::EnLoad load =
            BenchData::loadEn(tplFcc, fullFcc, enDat, QFileInfo::exists(hdDat) ? hdDat : QString());
        const double ms = elapsedMs(t);
        // The floor of 1 ms avoids dividing by zero on a tiny load; 2,000,000 rows in 40,000 ms
        // print as 50000 rows per second.
        std::printf("load_ms=%.0f, rows=%lld, skipped=%lld, rows_per_s=%.0f\n", ms, load.rows, load.skipped,
                    double(load.rows) / std::max(ms, 1.0) * 1000.0);
    }
    // Counted in the database itself, since a run that reuses the kept file has no load result to
    // take it from.
    const qint64 rows = BenchData::countRows(fullFcc, QStringLiteral("EN"));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = o.checkins;
    // Held at 1 or more even if the load produced no rows.
    shape.licenseSpace = std::max<qint64>(1, rows);
    BenchData::makeNetDb(tplNet, full + QStringLiteral("/Skedlog/net.db"), shape);
    // Copied, not generated a second time, so both cases open an identical roster and check-ins.
    BenchData::copyFile(full + QStringLiteral("/Skedlog/net.db"), empty + QStringLiteral("/Skedlog/net.db"));
    BenchData::copyFile(tplFcc, empty + QStringLiteral("/Skedlog/fcc.db"));

    const QString label = rowsLabel(rows);
    std::printf("data: en_rows=%lld, fcc_db_mb=%.1f, roster=%d, checkins=%d\n", rows,
                double(QFileInfo(fullFcc).size()) / 1048576.0, o.roster, o.checkins);

    const auto openArgs = [&](const QString& local) {
        return QStringList{QStringLiteral("--child-open"), local, program};
    };
    // One untimed open each, so both files start from the page cache.
    runChild(openArgs(full));
    runChild(openArgs(empty));
    std::vector<double> fullMs, emptyMs, fullAgain, emptyAgain, fullCpu, emptyCpu, fullAgainCpu, emptyAgainCpu;
    std::vector<double> fullKb, emptyKb;
    for (int r = 0; r < o.runs; ++r) {
        const bool fullFirst = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            // Even rounds run full first and odd rounds empty first. In round 1, k = 0 gives false
            // (empty) and k = 1 gives true (full). Slow drift of the machine thus falls on both
            // cases alike.
            const bool isFull = (k == 0) == fullFirst;
            const Figures f = runChild(openArgs(isFull ? full : empty));
            (isFull ? fullMs : emptyMs).push_back(f.value(QStringLiteral("open_ms")));
            (isFull ? fullAgain : emptyAgain).push_back(f.value(QStringLiteral("reopen_ms")));
            (isFull ? fullCpu : emptyCpu).push_back(f.value(QStringLiteral("open_cpu_ms")));
            (isFull ? fullAgainCpu : emptyAgainCpu).push_back(f.value(QStringLiteral("reopen_cpu_ms")));
            (isFull ? fullKb : emptyKb).push_back(f.value(QStringLiteral("hwm_kb")));
        }
    }
    printOpen("open", label, fullMs, emptyMs, o.runs);
    printOpen("open_cpu", label, fullCpu, emptyCpu, o.runs);
    printOpen("reopen", label, fullAgain, emptyAgain, o.runs);
    printOpen("reopen_cpu", label, fullAgainCpu, emptyAgainCpu, o.runs);
    const double rssFull = median(fullKb) / 1024.0, rssEmpty = median(emptyKb) / 1024.0;
    std::printf("peak_rss_%s_mb=%.1f, peak_rss_empty_mb=%.1f, ratio=%.2f\n", qPrintable(label), rssFull, rssEmpty,
                ratio(rssFull, rssEmpty));

    const QString n = QString::number(o.lookups);
    // Both look-up children get the same count and the same seed, 7.
    const Figures lf = runChild({QStringLiteral("--child-lookup"), full, program, n, QStringLiteral("7")});
    const Figures le = runChild({QStringLiteral("--child-lookup"), empty, program, n, QStringLiteral("7")});
    const auto v = [](const Figures& f, const char* key) { return f.value(QString::fromLatin1(key)); };
    std::printf("lookup_%s_median_ms=%.4f, lookup_%s_p99_ms=%.4f, max_ms=%.4f (wall clock; n=%.0f, existing=%.0f, "
                "lost=%.0f; target p99 < 2 ms: %s)\n",
                qPrintable(label), v(lf, "median_ms"), qPrintable(label), v(lf, "p99_ms"), v(lf, "max_ms"), v(lf, "n"),
                v(lf, "existing"), v(lf, "lost"), v(lf, "p99_ms") < 2.0 ? "ok" : "OVER");
    std::printf("lookup_%s_unqueued_p99_ms=%.4f, unqueued_max_ms=%.4f (wall clock less the time spent waiting for a "
                "processor; target p99 < 2 ms: %s)\n",
                qPrintable(label), v(lf, "unqueued_p99_ms"), v(lf, "unqueued_max_ms"),
                v(lf, "unqueued_p99_ms") < 2.0 ? "ok" : "OVER");
    std::printf("lookup_%s_cpu_median_ms=%.4f, lookup_%s_cpu_p99_ms=%.4f, cpu_max_ms=%.4f (thread CPU time)\n",
                qPrintable(label), v(lf, "cpu_median_ms"), qPrintable(label), v(lf, "cpu_p99_ms"), v(lf, "cpu_max_ms"));
    std::printf("lookup_%s_hit_median_ms=%.4f, lookup_%s_miss_median_ms=%.4f\n", qPrintable(label),
                v(lf, "hit_median_ms"), qPrintable(label), v(lf, "miss_median_ms"));
    std::printf("lookup_empty_median_ms=%.4f, lookup_empty_p99_ms=%.4f, lookup_empty_unqueued_p99_ms=%.4f, "
                "median_ratio=%.2f, unqueued_p99_ratio=%.2f\n",
                v(le, "median_ms"), v(le, "p99_ms"), v(le, "unqueued_p99_ms"),
                ratio(v(lf, "median_ms"), v(le, "median_ms")),
                ratio(v(lf, "unqueued_p99_ms"), v(le, "unqueued_p99_ms")));
    return v(lf, "lost") > 0 ? 1 : 0;
}

int usage()
{
    return BenchUtil::usage("bench_datamodule DATADIR [--runs N] [--lookups N] [--roster M] [--checkins K] "
                            "[--templates DIR] [--rebuild]");
}

} // namespace

int main(int argc, char** argv)
{
    // Children come through this same main, so they measure with the same SQLite settings as the
    // parent.
    ConfigureSqliteLibrary(); // as the program does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_datamodule", [&] {
        // The child modes are matched by first word and exact argument count before normal
        // parsing, so the argument lists built in parent() must keep these lengths and this order.
        if (args.size() == 3 && args.at(0) == QStringLiteral("--child-open"))
            return childOpen(args.at(1), args.at(2));
        if (args.size() == 5 && args.at(0) == QStringLiteral("--child-lookup"))
            return childLookup(args.at(1), args.at(2), args.at(3).toInt(), args.at(4).toUInt());

        Options o;
        const bool ok = CommandLine()
                            .flag("--rebuild", o.rebuild)
                            .number("--runs", o.runs, 1)
                            .number("--lookups", o.lookups, 2)
                            .number("--roster", o.roster, 0)
                            .number("--checkins", o.checkins, 0)
                            .text("--templates", o.templates)
                            .parse(args, o.dataDir);
        return ok ? parent(o) : usage();
    });
}
