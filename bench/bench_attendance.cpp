// Counting attendance on a large logging database, for each period, against
// reading every check-in's call sign alone (the baseline of this run).
//
//   bench_attendance DATADIR [--roster N] [--checkins N] [--sessions N] [--runs N]
//                            [--without-index] [--templates DIR]
//
// A private data folder is made under DATADIR with a roster of 5,000 people,
// 5,000 weekly sessions (every other one of a second net) and 200,000
// check-ins by default; "today" is the day of the last session, so All holds
// every session and Last year about 52. --without-index drops the check-in
// index by call sign first, as in a database made from an older template.
// Each run times, for each period, of all nets and of one net:
// - query: Attendance::Query, the one SQL query and reading its rows;
// - refresh: the Attendance window's refresh (the query, the grid's model
//   reset and its sorting proxy), the window not shown.
// Figures are medians and the slowest of the runs (wall time and the thread's
// processor time, which leaves out waiting for a busy machine), and the
// median's ratio to the baseline.
#include "benchdata.h"
#include "benchutil.h"

#include "base/sysclock.h"
#include "data/datamodule.h"
#include "reports/attendance.h"
#include "reports/attendfrm.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchUtil;

struct Options
{
    QString dataDir;
    int roster = 5000;
    int checkins = 200000;
    int sessions = 5000;
    int runs = 7;
    bool withoutIndex = false;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
};

struct Timing
{
    std::vector<double> wall;
    std::vector<double> cpu;

    template <typename F> void measure(F&& f)
    {
        QElapsedTimer t;
        const double cpu0 = threadCpuMs();
        t.start();
        f();
        wall.push_back(elapsedMs(t));
        cpu.push_back(threadCpuMs() - cpu0);
    }
};

void exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    if (!q.exec(sql))
        throw DataError(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
}

// Every check-in's call sign read through Qt SQL: what any count of the
// check-ins must at least do.
int readCallsigns()
{
    QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT callsign FROM checkin")))
        throw DataError(q.lastError().text());
    int n = 0;
    while (q.next())
        n += q.value(0).toString().isEmpty() ? 0 : 1;
    return n;
}

int run(const Options& o)
{
    BenchData::RunFolder temp(o.dataDir, QStringLiteral("attendance"));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = o.checkins;
    shape.sessions = o.sessions;
    temp.useNetDb(o.templates, shape);

    Tdm d;
    dm = &d;
    exec(QStringLiteral("UPDATE sessions SET netname = 'Second Net' WHERE rowid % 2 = 0"));
    if (o.withoutIndex)
        exec(QStringLiteral("DROP INDEX IF EXISTS checkin_callsign"));
    QSqlQuery last(QSqlDatabase::database(QString::fromLatin1(Tdm::NdbName)));
    if (!last.exec(QStringLiteral("SELECT max(substr(date, 7, 4) || substr(date, 1, 2) || substr(date, 4, 2)) "
                                  "FROM sessions")) ||
        !last.next())
        throw DataError(QStringLiteral("no sessions"));
    const QDate today = QDate::fromString(last.value(0).toString(), QStringLiteral("yyyyMMdd"));
    SysClock::freezeAt(QDateTime(today, QTime(23, 0)));

    Tattendfrm form(&d);
    Timing baseline;
    const QString ndb = QString::fromLatin1(Tdm::NdbName);
    const QString nets[] = {QString(), QStringLiteral("Second Net")};
    struct Case
    {
        Attendance::Period period;
        QString net;
        Timing query;
        Timing refresh;
        int rows = 0;
        int held = 0;
    };
    std::vector<Case> cases;
    for (const QString& net : nets)
        for (Attendance::Period p : Attendance::Periods())
            cases.push_back({p, net, {}, {}, 0, 0});

    // One round first, so every run finds the file in the system's cache.
    readCallsigns();
    for (Case& c : cases)
        Attendance::Query(ndb, c.period, c.net, today);

    for (int r = 0; r < o.runs; ++r) {
        int read = 0;
        baseline.measure([&] { read = readCallsigns(); });
        if (read != o.checkins)
            throw DataError(QStringLiteral("read %1 check-ins").arg(read));
        for (Case& c : cases) {
            Attendance::Result result;
            c.query.measure([&] { result = Attendance::Query(ndb, c.period, c.net, today); });
            c.rows = int(result.rows.size());
            c.held = result.sessions;

            const QSignalBlocker quietPeriod(form.periodbox);
            const QSignalBlocker quietNet(form.netbox);
            form.periodbox->setCurrentIndex(int(Attendance::Periods().indexOf(c.period)));
            form.netbox->clear();
            form.netbox->addItem(QStringLiteral("All nets"));
            if (!c.net.isEmpty()) {
                form.netbox->addItem(c.net);
                form.netbox->setCurrentIndex(1);
            }
            c.refresh.measure([&] { form.Refresh(); });
            if (form.model()->rowCount() != c.rows)
                throw DataError(QStringLiteral("the window shows another count"));
        }
    }

    const double base = median(baseline.wall);
    std::printf("roster=%d checkins=%d sessions=%d runs=%d today=%s index=%s\n", o.roster, o.checkins, o.sessions,
                o.runs, qPrintable(today.toString(Qt::ISODate)), o.withoutIndex ? "dropped" : "template");
    std::printf("baseline_read_callsigns_ms=%.2f baseline_cpu_ms=%.2f\n", base, median(baseline.cpu));
    for (const Case& c : cases) {
        QString name = Attendance::PeriodCaption(c.period).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        name += c.net.isEmpty() ? QStringLiteral("_all_nets") : QStringLiteral("_one_net");
        std::printf("%s: stations=%d sessions=%d query_ms=%.2f (max %.2f, cpu %.2f) refresh_ms=%.2f (max %.2f, cpu "
                    "%.2f) refresh_vs_baseline=%.2f\n",
                    qPrintable(name), c.rows, c.held, median(c.query.wall),
                    *std::max_element(c.query.wall.begin(), c.query.wall.end()), median(c.query.cpu),
                    median(c.refresh.wall), *std::max_element(c.refresh.wall.begin(), c.refresh.wall.end()),
                    median(c.refresh.cpu), ratio(median(c.refresh.wall), base));
    }
    dm = nullptr;
    return 0;
}

int usage()
{
    return BenchUtil::usage("bench_attendance DATADIR [--roster N] [--checkins N] [--sessions N] [--runs N] "
                            "[--without-index] [--templates DIR]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    BenchUtil::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_attendance", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--roster", o.roster, 1)
                            .number("--checkins", o.checkins, 1)
                            .number("--sessions", o.sessions, 1)
                            .number("--runs", o.runs, 1)
                            .flag("--without-index", o.withoutIndex)
                            .text("--templates", o.templates)
                            .parse(args, o.dataDir);
        return ok ? run(o) : usage();
    });
}
