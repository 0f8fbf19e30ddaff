// One copy of the program's data side on a club log, for the live-net
// benchmarks (run_bench_livenet.sh runs several at once). A copy on a server
// is tied to it as the main window ties it (the change feed, the sync of what
// other copies change, the outbox), and a check-in goes through the session
// controller as the quick-search box's Enter sends it.
//
//   bench_livenet enter LOCALAPPDATA --count N [--from I] [--open] [--fill K]
//                 [--gap MS] [--end]
//       checks in the roster entries W<I>=Op <I> ... one after another as a
//       quick add does (Enter to stored), into the open session (--open: a
//       new session, to which --fill adds K check-ins of stations off the
//       roster first, untimed, read into the check-in table as a session of
//       that size is). Between two check-ins the copy runs its events for MS
//       milliseconds (at least once), as it would between two stations.
//       Prints the moment of each Enter ("sent CALL EPOCH_US"), then
//       enter_median_ms (Enter to stored), enter_p95_ms, enter_cpu_ms (this
//       copy's own processor time in it), the statements sent to the server
//       per check-in and the rows the check-in table holds.
//       --end: ends the session afterwards, so the next copy to start finds
//       none open.
//   bench_livenet watch LOCALAPPDATA --count N
//       follows the club log as a second copy does and prints the moment each
//       check-in of the next session opened showed in its check-in table
//       ("seen CALL EPOCH_US") until N are shown (or none for 20 s).
//
// LOCALAPPDATA holds Skedlog/ with net.cfg and skedlog.ini (this computer's
// file or the club server); the templates come from the build folder.
#include "benchutil.h"

#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/fieldcodec.h"
#include "data/folders.h"
#include "data/sessioncontroller.h"
#include "live/livelink.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchUtil;

const QString kSession = QStringLiteral("session");
const QString kDate = QStringLiteral("date");

// Wall-clock microseconds: the two copies are two processes on one machine.
long long epochUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void openData(const QString& local)
{
    qputenv("LOCALAPPDATA", QFile::encodeName(local));
    InitFolders();
    ProgramFolder = QDir::toNativeSeparators(QStringLiteral(SKEDLOG_BUILD_DIR)) + PathSeparator;
}

// Runs events until probe holds or ms pass.
bool waitFor(const std::function<bool()>& probe, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!probe()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs events for ms milliseconds, at least once.
void idle(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

// The session the check-in table shows, as "id|date" (empty when none).
QString shownSession(Tdm& data)
{
    if (data.sess->recNo() < 0)
        return {};
    return data.sess->asString(kSession) + QLatin1Char('|') + data.sess->asString(kDate);
}

// count check-ins of stations off the roster (F1=Fill 1 ...) into the session
// shown, in one statement, then the tables read again as a copy that starts
// on such a session reads them.
void fill(Tdm& data, SessionController& sessions, int count)
{
    const QString why = QStringLiteral("Cannot fill the session");
    const Store::Connection db = Store::Connection::shared(data.checkins->connectionName(), why);
    const Store::LongWork longWork;
    Store::Statement st(db,
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                       "INSERT INTO checkin (callsign, name, location, date, member, session, chkonly, "
                                       "traffic, seq, operator, uid) SELECT 'F' || i, 'Fill ' || i, 'Reno', "
                                       "CAST(? AS TEXT), 0, CAST(? AS TEXT), 0, 0, CAST(? AS TEXT), 'bench', "
                                       "CAST(? AS TEXT) || i FROM n"),
                        why);
    const QString session = data.sess->asString(kSession);
    st.bind(1, qint64(count));
    st.bind(2, data.sess->asString(kDate));
    st.bind(3, session);
    st.bind(4,
            FieldCodec::toStorage(SysClock::now().addSecs(-60), FieldDef{QStringLiteral("seq"), FieldKind::DateTime}));
    st.bind(5, QStringLiteral("fill-%1-%2-").arg(session, data.sess->asString(kDate)));
    st.exec();
    sessions.refresh();
}

int enter(const QString& local, int from, int count, bool open, int fillCount, int gapMs, bool end)
{
    openData(local);
    Tdm data;
    SessionController sessions(&data);
    LiveLink* link = LiveLink::attach(&data, &sessions);
    if (link) {
        link->start();
        if (!waitFor([&] { return link->feed().isConnected(); }, 30000)) {
            std::fprintf(stderr, "the change feed did not start\n");
            return 1;
        }
    }
    if (open) {
        if (!sessions.newSession(QStringLiteral("Bench Net"), QStringLiteral("Bench"))) {
            std::fprintf(stderr, "no new session\n");
            return 1;
        }
        if (fillCount > 0)
            fill(data, sessions, fillCount);
    } else {
        // Another copy opens the session: read until it is there.
        if (!waitFor(
                [&] {
                    sessions.refresh();
                    return sessions.SessionOpen();
                },
                30000)) {
            std::fprintf(stderr, "no open session\n");
            return 1;
        }
    }
    std::vector<double> times;
    std::vector<double> cpu;
    qint64 statements = 0;
    int stored = 0;
    for (int i = from; i < from + count; ++i) {
        idle(gapMs);
        const QString call = QStringLiteral("W%1").arg(i);
        const QString entry = call + QStringLiteral("=Op ") + QString::number(i);
        // Propagation is timed from the Enter here to the row shown there.
        const long long enterAt = epochUs();
        const qint64 sentBefore = Store::serverStatements();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer t;
        t.start();
        const auto outcome = sessions.checkInRosterEntry(entry);
        times.push_back(elapsedMs(t));
        cpu.push_back(threadCpuMs() - cpuBefore);
        statements += Store::serverStatements() - sentBefore;
        if (outcome == SessionController::QuickAdd::Added) {
            ++stored;
            std::printf("sent %s %lld\n", qPrintable(call), enterAt);
        }
    }
    // What the sync of this copy reads after the last check-in is not timed.
    idle(gapMs);
    const int rows = data.checkins->recordCount();
    if (end)
        sessions.endSession();
    std::printf("enter_stored=%d\n", stored);
    std::printf("enter_median_ms=%.3f\n", median(times));
    std::printf("enter_p95_ms=%.3f\n", percentile(times, 0.95));
    std::printf("enter_cpu_ms=%.3f\n", median(cpu));
    std::printf("enter_statements=%.2f\n", count > 0 ? double(statements) / count : 0.0);
    std::printf("session_rows=%d\n", rows);
    return stored == count ? 0 : 1;
}

int watch(const QString& local, int count)
{
    openData(local);
    Tdm data;
    SessionController sessions(&data);
    LiveLink* link = LiveLink::attach(&data, &sessions);
    if (!link) {
        std::fprintf(stderr, "the log is not on a club server\n");
        return 1;
    }
    link->start();
    if (!waitFor([&] { return link->feed().isConnected(); }, 30000)) {
        std::fprintf(stderr, "the change feed did not start\n");
        return 1;
    }
    // Only the session another copy opens after this one is ready counts.
    const QString before = shownSession(data);
    DataTable* t = data.checkins;
    QSet<QString> seen;
    QElapsedTimer quiet;
    quiet.start();
    const auto look = [&](int first, int last) {
        const long long at = epochUs();
        for (int row = first; row <= last && row < t->recordCount(); ++row) {
            // The table shows a session as soon as the sessions table moves
            // to it, before the controller calls it open: the row says.
            if (t->rowString(row, kSession) + QLatin1Char('|') + t->rowString(row, kDate) == before)
                continue;
            const QString call = t->rowString(row, QStringLiteral("callsign"));
            if (!seen.contains(call)) {
                seen.insert(call);
                quiet.restart();
                std::printf("seen %s %lld\n", qPrintable(call), at);
            }
        }
    };
    // A row is shown the moment the table holds it: rows read one by one
    // come as inserted, a table read whole as a reset.
    QObject::connect(t, &QAbstractItemModel::rowsInserted, t,
                     [&](const QModelIndex&, int first, int last) { look(first, last); });
    QObject::connect(t, &QAbstractItemModel::modelReset, t, [&] { look(0, t->recordCount() - 1); });
    std::printf("watch_ready=1\n");
    std::fflush(stdout);
    waitFor([&] { return int(seen.size()) >= count || quiet.elapsed() > 20000; }, 600000);
    std::printf("watch_seen=%lld\n", static_cast<long long>(seen.size()));
    return int(seen.size()) >= count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return reportErrors("bench_livenet", [&] {
        const char* usageText =
            "bench_livenet enter|watch LOCALAPPDATA [--from I] [--count N] [--open] [--fill K] [--gap MS] [--end]";
        const QStringList args = app.arguments();
        if (args.size() < 2)
            return usage(usageText);
        const QString command = args[1];
        int from = 0;
        int count = 100;
        int fillCount = 0;
        int gapMs = 0;
        bool open = false;
        bool end = false;
        QString local;
        if (!CommandLine()
                 .number("--from", from, 0)
                 .number("--count", count, 0)
                 .number("--fill", fillCount, 0)
                 .number("--gap", gapMs, 0)
                 .flag("--open", open)
                 .flag("--end", end)
                 .parse(args.mid(2), local))
            return usage(usageText);
        if (command == u"enter")
            return enter(local, from, count, open, fillCount, gapMs, end);
        if (command == u"watch")
            return watch(local, count);
        return usage(usageText);
    });
}
