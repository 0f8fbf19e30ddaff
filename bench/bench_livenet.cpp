// One copy of the program's data side on a club log, for the live-net
// benchmarks (run_bench_livenet.sh runs several at once):
//
//   bench_livenet enter LOCALAPPDATA --from I --count N [--open]
//       checks in the roster entries W<I>=Op <I> ... one after another as a
//       quick add does (Enter to stored), into the open session (--open: a
//       new session); prints the moment of each Enter ("sent CALL
//       EPOCH_MS"), then enter_median_ms (Enter to stored) and the like.
//   bench_livenet watch LOCALAPPDATA --count N
//       follows the club log as a second copy does and prints the moment each
//       check-in showed in its check-in table ("seen CALL EPOCH_MS") until N
//       are shown.
//
// LOCALAPPDATA holds Skedlog/ with net.cfg and skedlog.ini (this computer's
// file or the club server); the templates come from the build folder.
#include "benchutil.h"

#include "data/datamodule.h"
#include "data/folders.h"
#include "data/sessioncontroller.h"
#include "live/livelink.h"
#include "live/livesync.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace BenchUtil;

qint64 epochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void openData(const QString& local)
{
    qputenv("LOCALAPPDATA", QFile::encodeName(local));
    InitFolders();
    ProgramFolder = QDir::toNativeSeparators(QStringLiteral(SKEDLOG_BUILD_DIR)) + PathSeparator;
}

// Waits (running events) until probe holds or ms pass.
bool waitFor(const std::function<bool()>& probe, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!probe()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::unique_ptr<LiveLink> liveLink(Tdm& data, SessionController& sessions)
{
    auto link = LiveLink::forLoggingData();
    if (!link)
        return link;
    sessions.setLiveLink(link.get());
    new LiveSync(&data, &sessions, link.get(), link.get());
    link->start();
    return link;
}

int enter(const QString& local, int from, int count, bool open)
{
    openData(local);
    Tdm data;
    SessionController sessions(&data);
    if (open) {
        sessions.newSession(QStringLiteral("Bench Net"), QStringLiteral("Bench"));
    } else {
        // Another copy opens the session: read until it is there.
        const bool found = waitFor(
            [&] {
                data.sess->refresh();
                sessions.adoptOpenSession();
                return sessions.SessionOpen();
            },
            30000);
        if (!found) {
            std::fprintf(stderr, "no open session\n");
            return 1;
        }
    }
    std::vector<double> times;
    int stored = 0;
    for (int i = from; i < from + count; ++i) {
        const QString call = QStringLiteral("W%1").arg(i);
        const QString entry = call + QStringLiteral("=Op ") + QString::number(i);
        // Propagation is timed from the Enter here to the row shown there.
        const qint64 enterAt = epochMs();
        QElapsedTimer t;
        t.start();
        const auto outcome = sessions.checkInRosterEntry(entry);
        times.push_back(elapsedMs(t));
        if (outcome == SessionController::QuickAdd::Added) {
            ++stored;
            std::printf("sent %s %lld\n", qPrintable(call), static_cast<long long>(enterAt));
        }
    }
    std::printf("enter_stored=%d\n", stored);
    std::printf("enter_median_ms=%.3f\n", median(times));
    std::printf("enter_p95_ms=%.3f\n", percentile(times, 0.95));
    return stored == count ? 0 : 1;
}

int watch(const QString& local, int count)
{
    openData(local);
    Tdm data;
    SessionController sessions(&data);
    const auto link = liveLink(data, sessions);
    if (!link) {
        std::fprintf(stderr, "the log is not on a club server\n");
        return 1;
    }
    QSet<QString> seen;
    const auto look = [&] {
        // Only the session the other copy opens after this one is ready.
        if (!sessions.SessionOpen())
            return;
        DataTable* t = data.checkins;
        const qint64 now = epochMs();
        for (int row = 0; row < t->recordCount(); ++row) {
            const QString call = t->rowString(row, QStringLiteral("callsign"));
            if (!seen.contains(call)) {
                seen.insert(call);
                std::printf("seen %s %lld\n", qPrintable(call), static_cast<long long>(now));
            }
        }
    };
    QObject::connect(&sessions, &SessionController::checkinCountChanged, &sessions, look);
    std::printf("watch_ready=1\n");
    std::fflush(stdout);
    waitFor([&] { return int(seen.size()) >= count; }, 120000);
    std::printf("watch_seen=%lld\n", static_cast<long long>(seen.size()));
    return int(seen.size()) >= count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return reportErrors("bench_livenet", [&] {
        const QStringList args = app.arguments().mid(1);
        if (args.size() < 2)
            return usage("bench_livenet enter|watch LOCALAPPDATA [--from I] [--count N] [--open]");
        int from = 0;
        int count = 100;
        bool open = false;
        for (int i = 2; i < args.size(); ++i) {
            if (args[i] == u"--from" && i + 1 < args.size())
                from = args[++i].toInt();
            else if (args[i] == u"--count" && i + 1 < args.size())
                count = args[++i].toInt();
            else if (args[i] == u"--open")
                open = true;
            else
                return usage("bench_livenet enter|watch LOCALAPPDATA [--from I] [--count N] [--open]");
        }
        if (args[0] == u"enter")
            return enter(args[1], from, count, open);
        if (args[0] == u"watch")
            return watch(args[1], count);
        return usage("bench_livenet enter|watch LOCALAPPDATA [--from I] [--count N] [--open]");
    });
}
