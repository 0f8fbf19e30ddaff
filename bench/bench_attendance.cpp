// Counting attendance on a large logging database, for each period, against
// a plain GROUP BY of the check-ins by call sign and against reading every
// check-in's call sign (the baselines of this run).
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
//   reset and its sorting), the window not shown;
// - painted: for All of all nets, the period chosen in the shown window
//   until its grid is painted (with the program's style sheet; under X when
//   run_bench_attendance.sh finds Xvfb).
// Figures are medians and the slowest of the runs (wall time and the thread's
// processor time, which leaves out waiting for a busy machine), and the
// median's ratio to the baseline.
#include "benchdata.h"
#include "benchutil.h"

#include "app/application.h"
#include "base/sysclock.h"
#include "data/datamodule.h"
#include "reports/attendance.h"
#include "reports/attendfrm.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "store/store.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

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

// The plain GROUP BY: check-ins counted per call sign, every group read.
int groupByCallsign()
{
    const QString context = QStringLiteral("the plain GROUP BY");
    Store::Statement q(Store::Connection::shared(QString::fromLatin1(Tdm::NdbName), context),
                       QStringLiteral("SELECT callsign, count(*) FROM checkin GROUP BY callsign"), context);
    int n = 0;
    while (q.next())
        n += q.utf8(0).empty() ? 0 : int(q.int64(1) > 0);
    return n;
}

// The whole count grouped in SQL, as the club server counts (and files were
// counted before): every station's row read.
int groupedInSql()
{
    const QString context = QStringLiteral("the count grouped in SQL");
    Store::Statement q(Store::Connection::shared(QString::fromLatin1(Tdm::NdbName), context),
                       QStringLiteral("SELECT c.callsign, count(*), count(DISTINCT c.session), min(c.seq), "
                                      "max(c.seq || char(9) || coalesce(c.member, '') || char(9) || "
                                      "coalesce(c.name, '')) FROM checkin c GROUP BY c.callsign"),
                       context);
    int n = 0;
    while (q.next())
        n += q.utf8(4).empty() ? 0 : 1;
    return n;
}

// The time from a change of the period in the shown window until its grid
// has been painted with the new rows.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
    void start()
    {
        m_ms = -1;
        m_clock.start();
    }
    double ms() const { return m_ms; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_ms < 0)
            QTimer::singleShot(0, this, [this] {
                if (m_ms < 0)
                    m_ms = elapsedMs(m_clock);
            });
        return false;
    }

private:
    QElapsedTimer m_clock;
    double m_ms = -1;
};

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
    Timing baseline, grouped, inSql;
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
        grouped.measure([&] { groupByCallsign(); });
        inSql.measure([&] { groupedInSql(); });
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

    // All of all nets chosen in the shown window, until it is painted,
    // alternating with the plain GROUP BY.
    {
        const QSignalBlocker quiet(form.netbox);
        form.netbox->setCurrentIndex(0);
    }
    form.show();
    QCoreApplication::processEvents();
    PaintWatch watch(form.attgrid->viewport());
    const int all = int(Attendance::Periods().indexOf(Attendance::Period::All));
    const int other = int(Attendance::Periods().indexOf(Attendance::Period::Last30Days));
    std::vector<double> painted, paintedRatio, groupedAgain;
    for (int r = 0; r <= o.runs; ++r) {
        form.periodbox->setCurrentIndex(other);
        QCoreApplication::processEvents();
        Timing g;
        if (r % 2 == 1)
            g.measure([&] { groupByCallsign(); });
        watch.start();
        form.periodbox->setCurrentIndex(all);
        while (watch.ms() < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (r % 2 == 0)
            g.measure([&] { groupByCallsign(); });
        if (r == 0)
            continue; // the first round warms the painting up
        painted.push_back(watch.ms());
        groupedAgain.push_back(g.wall.back());
        paintedRatio.push_back(ratio(watch.ms(), g.wall.back()));
    }

    const double base = median(baseline.wall);
    std::printf("roster=%d checkins=%d sessions=%d runs=%d today=%s index=%s\n", o.roster, o.checkins, o.sessions,
                o.runs, qPrintable(today.toString(Qt::ISODate)), o.withoutIndex ? "dropped" : "template");
    std::printf("baseline_read_callsigns_ms=%.2f baseline_cpu_ms=%.2f plain_group_by_ms=%.2f (cpu %.2f) "
                "all_grouped_in_sql_ms=%.2f (the server's way)\n",
                base, median(baseline.cpu), median(grouped.wall), median(grouped.cpu), median(inSql.wall));
    std::printf(
        "all_all_nets_to_window_painted_ms: median %.1f (max %.1f; target < 150: %s), plain_group_by_ms: median "
        "%.1f, ratio painted/group_by %.2fx\n",
        median(painted), percentile(painted, 1), median(painted) < 150 ? "ok" : "OVER", median(groupedAgain),
        median(paintedRatio));
    for (const Case& c : cases) {
        QString name = Attendance::PeriodCaption(c.period).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        name += c.net.isEmpty() ? QStringLiteral("_all_nets") : QStringLiteral("_one_net");
        std::printf("%s: stations=%d sessions=%d query_ms=%.2f (max %.2f, cpu %.2f) refresh_ms=%.2f (max %.2f, cpu "
                    "%.2f) refresh_vs_group_by=%.2f\n",
                    qPrintable(name), c.rows, c.held, median(c.query.wall),
                    *std::max_element(c.query.wall.begin(), c.query.wall.end()), median(c.query.cpu),
                    median(c.refresh.wall), *std::max_element(c.refresh.wall.begin(), c.refresh.wall.end()),
                    median(c.refresh.cpu), ratio(median(c.refresh.wall), median(grouped.wall)));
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
    SkedlogApplication app(argc, argv);
    SkedlogApplication::applyLook(app); // the program's style sheet, as it paints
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
