// Check-in entry and license look-ups in the main window with a club's full
// data: a 5,000-row roster, 50,000 check-ins of history and a million-row
// license table.
//
//   bench_quickadd DATADIR [--adds N] [--license-adds N] [--lookups N]
//                          [--name-runs N] [--name KEY] [--roster M]
//                          [--checkins K] [--templates DIR]
//
// DATADIR holds full/Skedlog/fcc.db, the loaded license database (the
// data-module benchmark and bench_mkdata make it); it is linked, not copied,
// into a private data folder made under DATADIR for this run.
//
// Figures:
// - quick add of a roster entry: the quick-search text set to an entry of the
//   list, then QuickAddCheckin() and the events that follow (the new grid row
//   painted, the counter updated), each time a station not yet checked in;
// - quick add of a call sign found only in the license table, which also adds
//   a roster row and so rebuilds the quick-search list;
// - the name search of the license look-up (trigram index) against the plain
//   scan of every name, for a fragment that matches fewer than 1,000 rows;
// - the license look-up by call sign, as the FCC License Lookup window runs it.
#include "benchdata.h"
#include "benchutil.h"

#include "app/application.h"
#include "app/mainfrm.h"
#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/sessioncontroller.h"
#include "fcc/licenselookup.h"
#include "fcc/licensesearch.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

namespace {

// A control of the main window, found by the name it carries.
template <typename T> T* mainControl(const char* name)
{
    T* control = mainfrm->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        throw DataError(QStringLiteral("the main window has no %1").arg(QLatin1String(name)));
    return control;
}

using namespace BenchUtil;

// Wall time of a series of steps, with the thread's CPU time and the time it
// waited for a processor.
struct Series
{
    std::vector<double> wall, cpu, queued;
};

class Stopwatch
{
public:
    void start()
    {
        m_queued = runQueueWaitMs();
        m_cpu = threadCpuMs();
        m_wall.start();
    }
    void stop(Series& s) const
    {
        s.wall.push_back(elapsedMs(m_wall));
        s.cpu.push_back(threadCpuMs() - m_cpu);
        s.queued.push_back(runQueueWaitMs() - m_queued);
    }

private:
    QElapsedTimer m_wall;
    double m_cpu = 0;
    double m_queued = 0;
};

struct Options
{
    QString dataDir;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
    int adds = 200;
    int licenseAdds = 30;
    int lookups = 200;
    int nameRuns = 7;
    QString name = QStringLiteral("KOWALSKI, AOIFE Q");
    int roster = 5000;
    int checkins = 50000;
};

int checkinCount()
{
    return mainControl<QLabel>("chknum")->text().toInt();
}

void printSeries(const char* what, const Series& s, double target)
{
    std::vector<double> unqueued, blocked;
    for (size_t i = 0; i < s.wall.size(); ++i) {
        unqueued.push_back(std::max(0.0, s.wall[i] - s.queued[i]));
        blocked.push_back(std::max(0.0, s.wall[i] - s.queued[i] - s.cpu[i]));
    }
    const double m = median(s.wall);
    std::printf("%s_median_ms=%.2f, %s_p90_ms=%.2f, max_ms=%.2f (n=%zu", what, m, what, percentile(s.wall, 0.9),
                percentile(s.wall, 1), s.wall.size());
    if (target > 0)
        std::printf("; target median < %.0f ms: %s", target, m < target ? "ok" : "OVER");
    std::printf(")\n");
    std::printf("%s_cpu_median_ms=%.2f, cpu_p90_ms=%.2f, unqueued_median_ms=%.2f, unqueued_p90_ms=%.2f, "
                "blocked_median_ms=%.2f (CPU time of the thread; wall less the wait for a processor; "
                "wall less that wait and the CPU time: the wait for the disk)\n",
                what, median(s.cpu), percentile(s.cpu, 0.9), median(unqueued), percentile(unqueued, 0.9),
                median(blocked));
    std::fflush(stdout);
}

// One quick add as the operator's Enter key runs it, with the events that
// follow. Kept out of line, one per path, so a profiler can be pointed at
// either (valgrind --toggle-collect='*rosterStep*').
int g_rosterSteps = 0;
int g_licenseSteps = 0;

[[gnu::noinline]] void rosterStep()
{
    ++g_rosterSteps;
    mainfrm->QuickAddCheckin();
    QCoreApplication::processEvents();
}

[[gnu::noinline]] void licenseStep()
{
    ++g_licenseSteps;
    mainfrm->QuickAddCheckin();
    QCoreApplication::processEvents();
}

// Starts a session as New Session does once a net is chosen.
void openSession(Tdm* d)
{
    SessionController* session = mainfrm->session();
    session->newSession(QStringLiteral("Bench Net"), QStringLiteral("Bench Control"));
    QCoreApplication::processEvents();
    if (d->sess->asString(QStringLiteral("session")) != session->CurrentSessionId() || d->checkins->recordCount() != 0)
        throw DataError(QStringLiteral("the new session is not the current one"));
}

void rosterAdds(const Options& o, std::mt19937& rng)
{
    QStringList entries;
    for (int i = 0; i < mainControl<QComboBox>("srcbox")->count(); ++i)
        entries << mainControl<QComboBox>("srcbox")->itemText(i);
    std::shuffle(entries.begin(), entries.end(), rng);
    const int warm = 5;
    if (entries.size() < o.adds + warm)
        throw DataError(QStringLiteral("the quick-search list has only %1 entries").arg(entries.size()));

    Series series;
    int missed = 0;
    Stopwatch w;
    for (int i = 0; i < o.adds + warm; ++i) {
        const int before = checkinCount();
        mainControl<QComboBox>("srcbox")->setEditText(entries.at(i));
        w.start();
        rosterStep();
        if (i >= warm)
            w.stop(series);
        if (checkinCount() != before + 1)
            ++missed;
    }
    printSeries("quickadd_roster", series, 20);
    std::printf("quickadd_roster_checkins_in_session=%d, not_counted=%d\n", checkinCount(), missed);
}

void licenseAdds(const Options& o, std::mt19937& rng, qint64 licenses)
{
    const qint64 stride = std::max<qint64>(1, licenses / std::max(1, o.roster));
    if (stride < 2)
        throw DataError(QStringLiteral("no license between roster call signs"));
    // Licenses between two roster call signs: on the license table, not on the roster.
    std::set<qint64> picked;
    std::uniform_int_distribution<qint64> slot(0, std::max(0, o.roster - 1));
    std::uniform_int_distribution<qint64> off(1, stride - 1);
    const int warm = 3;
    while (int(picked.size()) < o.licenseAdds + warm)
        picked.insert(std::min(licenses - 1, slot(rng) * stride + off(rng)));
    std::vector<qint64> order(picked.begin(), picked.end());
    std::shuffle(order.begin(), order.end(), rng);

    Tdm* d = mainfrm->data();
    Series series;
    int missed = 0;
    Stopwatch w;
    for (int i = 0; i < int(order.size()); ++i) {
        const int before = checkinCount();
        const int rosterBefore = d->members->recordCount();
        mainControl<QComboBox>("srcbox")->setEditText(BenchData::callsign(order[size_t(i)]));
        w.start();
        licenseStep();
        if (i >= warm)
            w.stop(series);
        if (checkinCount() != before + 1 || d->members->recordCount() != rosterBefore + 1)
            ++missed;
    }
    printSeries("quickadd_license", series, 0);
    std::printf("quickadd_license_roster_now=%d, list_entries=%d, not_added=%d\n", d->members->recordCount(),
                mainControl<QComboBox>("srcbox")->count(), missed);
}

QList<qint64> scanRowids(const QSqlDatabase& db, const QString& pattern)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT rowid FROM EN WHERE upper(EN.name) GLOB ? ORDER BY rowid"));
    q.addBindValue(pattern);
    QList<qint64> ids;
    if (q.exec())
        while (q.next())
            ids << q.value(0).toLongLong();
    return ids;
}

qint64 scanCount(const QSqlDatabase& db, const QString& pattern)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT count(*) FROM EN WHERE upper(EN.name) GLOB ?"));
    q.addBindValue(pattern);
    if (!q.exec() || !q.next())
        throw DataError(QStringLiteral("the plain name scan failed"));
    return q.value(0).toLongLong();
}

// Every row of a listing, as the Multi Result grid reads them when scrolled through.
int drain(QSqlQuery q)
{
    int rows = 0;
    while (q.next()) {
        q.value(0);
        ++rows;
    }
    return rows;
}

QSqlQuery scanList(const QSqlDatabase& db, const QString& pattern)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT EN.name, EN.frn, EN.callsign, 'GMRS' AS use, EN.licenseid FROM EN "
                             "WHERE upper(EN.name) GLOB ? ORDER BY EN.rowid"));
    q.addBindValue(pattern);
    if (!q.exec())
        throw DataError(QStringLiteral("the plain name listing failed"));
    return q;
}

int nameSearch(const Options& o)
{
    const QString conn = QString::fromLatin1(Tdm::FedsName);
    const QSqlDatabase db = QSqlDatabase::database(conn, false);
    const LicenseSearch search(conn, o.name);
    if (!search.usesIndex())
        std::printf("note: the name search does not use the trigram index for \"%s\" (no index, or no run of 3)\n",
                    qPrintable(o.name));
    // Same rows, same order, before anything is timed.
    const QList<qint64> byIndex = search.rowids();
    const QList<qint64> byScan = scanRowids(db, search.pattern());
    const bool same = byIndex == byScan;

    Series idxCount, scan, idxList, scanListed;
    Stopwatch w;
    search.count();
    scanCount(db, search.pattern());
    qint64 found = 0;
    for (int r = 0; r < o.nameRuns; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool indexFirst = (k == 0) == (r % 2 == 0);
            w.start();
            if (indexFirst)
                found = search.count();
            else
                scanCount(db, search.pattern());
            w.stop(indexFirst ? idxCount : scan);
        }
        w.start();
        drain(search.listQuery());
        w.stop(idxList);
        w.start();
        drain(scanList(db, search.pattern()));
        w.stop(scanListed);
    }
    const double si = median(idxCount.wall), ss = median(scan.wall);
    std::printf("name_search \"%s\": matches=%lld (%s), same_rows_as_scan=%s\n", qPrintable(o.name), found,
                found < 1000 ? "fewer than 1,000" : "NOT fewer than 1,000", same ? "yes" : "NO");
    std::printf("name_search_index_median_ms=%.2f, name_search_scan_median_ms=%.2f, speedup=%.1fx (count of matches, "
                "median of %d; target >= 10x: %s)\n",
                si, ss, ratio(ss, si), o.nameRuns, ratio(ss, si) >= 10 ? "ok" : "UNDER");
    std::printf("name_list_index_median_ms=%.2f, name_list_scan_median_ms=%.2f, speedup=%.1fx (every matching row "
                "listed)\n",
                median(idxList.wall), median(scanListed.wall), ratio(median(scanListed.wall), median(idxList.wall)));
    std::printf("name_search_index_cpu_median_ms=%.2f, name_search_scan_cpu_median_ms=%.2f, speedup=%.1fx (thread "
                "CPU time)\n",
                median(idxCount.cpu), median(scan.cpu), ratio(median(scan.cpu), median(idxCount.cpu)));
    std::fflush(stdout);
    return same ? 0 : 1;
}

int callLookups(const Options& o, std::mt19937& rng, qint64 licenses)
{
    std::uniform_int_distribution<qint64> pick(0, licenses - 1);
    Series series;
    int wrong = 0;
    Stopwatch w;
    const int warm = 10;
    for (int i = 0; i < o.lookups + warm; ++i) {
        const QString call = BenchData::callsign(pick(rng));
        myhttp->calltxt->setText(i % 2 ? call.toLower() : call);
        w.start();
        myhttp->FindLicense();
        if (i >= warm)
            w.stop(series);
        if (myhttp->calllbl->text() != call)
            ++wrong;
    }
    printSeries("callsign_lookup", series, 0);
    const double m = median(series.wall);
    std::printf("callsign_lookup: not_found=%d (target median < 2 ms: %s)\n", wrong, m < 2.0 ? "ok" : "OVER");
    std::fflush(stdout);
    return wrong == 0 ? 0 : 1;
}

int run(const Options& o)
{
    const QDir data(o.dataDir);
    const QString fullFcc = data.filePath(QStringLiteral("full/Skedlog/fcc.db"));
    if (!QFileInfo::exists(fullFcc))
        throw DataError(QStringLiteral("%1 not found; make it with bench_mkdata fcc").arg(fullFcc));

    // A private data folder beside the license database, so it can be linked.
    BenchData::RunFolder temp(o.dataDir, QStringLiteral("quickadd"));
    BenchData::linkOrCopy(fullFcc, temp.folder() + QStringLiteral("fcc.db"));
    const qint64 licenses = BenchData::countRows(fullFcc, QStringLiteral("EN"));
    if (licenses < 2 * o.roster)
        throw DataError(QStringLiteral("the license table has only %1 rows").arg(licenses));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = o.checkins;
    shape.licenseSpace = licenses;
    temp.useNetDb(o.templates, shape);

    int notices = 0;
    Notices::setRecorder([&notices](Notices::Kind, const QString&) { ++notices; });
    warnfrm = new Twarnfrm;
    // A warning would wait for a person; answer them at once and report them below.
    for (int i = 0; i < 100; ++i)
        Twarnfrm::setNextAnswer(1);
    new Tmainfrm(QStringList{});
    Tdm* d = mainfrm->data();
    myhttp = new Tmyhttp(d);
    mainfrm->show();
    if (!mainfrm->FormShow())
        throw DataError(QStringLiteral("the main window did not start"));
    QCoreApplication::processEvents();
    std::printf("data: licenses=%lld, roster=%d, checkins=%d, sessions=%d, quick-search entries=%d\n", licenses,
                d->members->recordCount(), o.checkins, d->sess->recordCount(),
                mainControl<QComboBox>("srcbox")->count());
    std::fflush(stdout);

    openSession(d);
    std::mt19937 rng(11);
    rosterAdds(o, rng);
    const int noticesBefore = notices;
    licenseAdds(o, rng, licenses);
    std::printf("quickadd_license_notices=%d (one \"Added new User\" each)\n", notices - noticesBefore);
    int rc = nameSearch(o);
    rc |= callLookups(o, rng, licenses);
    const QStringList warnings = Twarnfrm::shownMessages();
    if (!warnings.isEmpty()) {
        std::printf("warnings shown: %s\n", qPrintable(warnings.join(QStringLiteral(" | "))));
        rc = 1;
    }

    delete myhttp;
    myhttp = nullptr;
    delete mainfrm;
    delete warnfrm;
    warnfrm = nullptr;
    return rc;
}

int usage()
{
    return BenchUtil::usage("bench_quickadd DATADIR [--adds N] [--license-adds N] [--lookups N] [--name-runs N] "
                            "[--name KEY] [--roster M] [--checkins K] [--templates DIR]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    BenchUtil::offscreenByDefault();
    SkedlogApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_quickadd", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--adds", o.adds, 1)
                            .number("--license-adds", o.licenseAdds, 1)
                            .number("--lookups", o.lookups, 1)
                            .number("--name-runs", o.nameRuns, 1)
                            .text("--name", o.name)
                            .number("--roster", o.roster, 1)
                            .number("--checkins", o.checkins, 0)
                            .text("--templates", o.templates)
                            .parse(args, o.dataDir);
        if (!ok)
            return usage();
        o.name = o.name.toUpper();
        return run(o);
    });
}
