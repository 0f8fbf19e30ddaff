// The database merge at two sizes in the same run, to show that its cost
// grows with the number of rows and not faster:
//   1x: an export of 5,000 roster rows, 200 nets, 5,000 sessions and 100,000
//       check-ins merged into a database of the same size, half the rows in
//       common (some of those newer in the export, some differing in letter case);
//   2x: every count doubled.
//
//   bench_merge DATADIR [--runs N]
//
// DATADIR/merge holds the generated databases (made once) and the work copy
// each run merges into. The runs of the two sizes alternate; medians are shown.
#include "benchdata.h"
#include "benchutil.h"

#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "transfer/dbmerge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchUtil;

struct Size
{
    int roster = 5000;
    int nets = 200;
    int sessions = 5000;
    int checkins = 100000;
};

void exec(const QString& file, const QStringList& statements)
{
    const QString name = QStringLiteral("benchmerge");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            throw DataError(QStringLiteral("cannot open ") + file);
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                throw DataError(sql + QStringLiteral(": ") + q.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// One database of one and a half times the size, cut into the local part
// (its first two thirds) and the export (its last two thirds), so each holds
// the size asked for and half of each overlaps the other.
void makePair(const QString& dir, const QString& templ, const Size& size, const QString& local, const QString& exported)
{
    if (QFile::exists(local) && QFile::exists(exported))
        return;
    const QString full = dir + QStringLiteral("full.db");
    BenchData::NetShape shape;
    shape.roster = size.roster * 3 / 2;
    shape.sessions = size.sessions * 3 / 2;
    shape.checkins = size.checkins * 3 / 2;
    BenchData::makeNetDb(templ, full, shape);
    QStringList nets{QStringLiteral("BEGIN")};
    for (int i = 0; i < size.nets * 3 / 2; ++i)
        nets << QStringLiteral("INSERT INTO nets VALUES ('Net %1', 'Sundays %1', 'Purpose %1', 'Script of net %1', "
                               "'Control %1')")
                    .arg(i);
    nets << QStringLiteral("COMMIT");
    exec(full, nets);

    const auto cut = [&](const QString& file, const QString& keep) {
        BenchData::copyFile(full, file);
        QStringList sql;
        for (const auto& [table, count] :
             {std::pair{QStringLiteral("members"), size.roster}, std::pair{QStringLiteral("nets"), size.nets},
              std::pair{QStringLiteral("sessions"), size.sessions}})
            sql << QStringLiteral("DELETE FROM %1 WHERE NOT (%2)").arg(table, keep.arg(count));
        sql << QStringLiteral("DELETE FROM checkin WHERE session NOT IN (SELECT session FROM sessions)");
        exec(file, sql);
    };
    cut(local, QStringLiteral("rowid <= %1"));
    cut(exported, QStringLiteral("rowid > %1 / 2"));
    // Some common rows are newer in the export, some differ in letter case.
    exec(exported,
         {QStringLiteral("UPDATE sessions SET mod = mod + 1 WHERE rowid % 2 = 0"),
          QStringLiteral("UPDATE checkin SET mod = 1 WHERE rowid % 4 = 0"),
          QStringLiteral("UPDATE members SET Name = upper(Name) WHERE rowid % 3 = 0"),
          QStringLiteral("UPDATE nets SET name = lower(name) WHERE rowid % 2 = 0"), QStringLiteral("VACUUM")});
    exec(local, {QStringLiteral("VACUUM")});
    QFile::remove(full);
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0; // this thread's processor time: what other processes on a busy machine do not blur
};

Timing mergeOnce(const QString& local, const QString& exported, const QString& work, DbMerge::Counts* counts)
{
    BenchData::copyFile(local, work);
    // The copy reaches the disk now, not in the merge's closing sync.
    {
        QFile f(work);
        if (!f.open(QIODevice::ReadWrite) || ::fsync(f.handle()) != 0)
            throw DataError(QStringLiteral("cannot sync ") + work);
    }
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    const DbMerge::Counts c = DbMerge::MergeDatabase(exported, work);
    const Timing timing{elapsedMs(t), threadCpuMs() - cpu};
    if (counts)
        *counts = c;
    return timing;
}

void printCounts(const char* label, const DbMerge::Counts& c)
{
    const char* names[] = {"members", "nets", "sessions", "checkins"};
    std::printf("%s:", label);
    for (int s = 0; s < DbMerge::StepCount; ++s)
        std::printf(" %s read %lld added %lld updated %lld kept %lld;", names[s], c[size_t(s)].read, c[size_t(s)].added,
                    c[size_t(s)].updated, c[size_t(s)].kept);
    std::printf("\n");
}

int bench(const QString& dataDir, int runs)
{
    const QString dir = dataDir + QStringLiteral("/merge/");
    QDir().mkpath(dir);
    const QString templ = QStringLiteral(SKEDLOG_BUILD_DIR) + QStringLiteral("/net.db1");
    const Size one;
    const Size two{one.roster * 2, one.nets * 2, one.sessions * 2, one.checkins * 2};
    makePair(dir, templ, one, dir + QStringLiteral("local1.db"), dir + QStringLiteral("export1.db"));
    makePair(dir, templ, two, dir + QStringLiteral("local2.db"), dir + QStringLiteral("export2.db"));

    std::vector<double> small, large, smallCpu, largeCpu;
    DbMerge::Counts c1{}, c2{};
    for (int i = 0; i < runs; ++i) {
        const Timing a = mergeOnce(dir + QStringLiteral("local1.db"), dir + QStringLiteral("export1.db"),
                                   dir + QStringLiteral("work.db"), i == 0 ? &c1 : nullptr);
        const Timing b = mergeOnce(dir + QStringLiteral("local2.db"), dir + QStringLiteral("export2.db"),
                                   dir + QStringLiteral("work.db"), i == 0 ? &c2 : nullptr);
        small.push_back(a.wallMs);
        smallCpu.push_back(a.cpuMs);
        large.push_back(b.wallMs);
        largeCpu.push_back(b.cpuMs);
    }
    QFile::remove(dir + QStringLiteral("work.db"));
    printCounts("1x", c1);
    printCounts("2x", c2);
    const double a = median(small), b = median(large);
    const double ac = median(smallCpu), bc = median(largeCpu);
    std::printf("merge_1x_ms=%.0f, merge_2x_ms=%.0f, ratio=%.2f (wall clock, median of %zu; ranges %.0f..%.0f and "
                "%.0f..%.0f)\n",
                a, b, ratio(b, a), small.size(), percentile(small, 0), percentile(small, 1), percentile(large, 0),
                percentile(large, 1));
    std::printf("merge_1x_cpu_ms=%.0f, merge_2x_cpu_ms=%.0f, cpu_ratio=%.2f (processor time of the merge)\n", ac, bc,
                ratio(bc, ac));
    std::printf("targets: 2x at most 2.2 times 1x: %s (wall), %s (cpu); 1x under 3 s: %s\n",
                ratio(b, a) <= 2.2 ? "met" : "MISSED", ratio(bc, ac) <= 2.2 ? "met" : "MISSED",
                a < 3000 ? "met" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    QCoreApplication app(argc, argv);
    int runs = 5;
    QString dataDir;
    if (!CommandLine().number("--runs", runs, 1).parse(app.arguments().mid(1), dataDir))
        return BenchUtil::usage("bench_merge DATADIR [--runs N]");
    return BenchUtil::reportErrors("bench_merge", [&] { return bench(dataDir, runs); });
}
