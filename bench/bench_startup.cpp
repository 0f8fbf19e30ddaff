// Start-up of the real program, with a full data folder (a 50,000-row roster
// with 200,000 check-ins of history and a million-row license table) against
// the same with the empty template databases, in time and in peak memory; and
// the quick-search rebuild for the full roster, measured inside one process.
//
//   bench_startup DATADIR [--runs N] [--program PATH] [--templates DIR]
//                         [--roster M] [--checkins K] [--rebuild-runs N]
//
// DATADIR holds full/Skedlog/fcc.db, the loaded license database (the
// data-module benchmark and bench_mkdata make it). The data folders of the two
// cases are made under DATADIR/app_full and DATADIR/app_empty.
//
// Each start runs the program as a child process with SKEDLOG_STARTUP_PROBE=1:
// it prints "skedlog: main window shown <ms since main>" once the main window
// is on screen and ends. The time taken is the wall time from fork to that
// line; the program's own figure, which leaves out loading and linking before
// main, is printed beside it. Needs an X display (run it under xvfb-run).
// Where the X client library was found at build time the moment the window is
// mapped is noted too, and stands in for the line when the program has no
// probe.
//
// Last, a table of where start-up spends its time: the program's own steps
// (application object, window creation, show, FormShow, first events) timed
// one by one in fresh processes, with the data module and its tables apart.
#include "benchdata.h"
#include "benchutil.h"

#include "app/application.h"
#include "app/mainfrm.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if SKEDLOG_BENCH_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace BenchUtil;

// ---- quick-search rebuild (child process) -------------------------------

// The main window over a private copy of the full logging database (the
// license database is linked, not copied); times the full rebuild of the
// quick-search list, which walks the roster and refills the combo box.
int childRebuild(const QString& sourceFolder, const QString& program, int runs)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "bench_startup";
    char* argv[] = {arg0, nullptr};
    SkedlogApplication app(argc, argv);
    Notices::setRecorder([](Notices::Kind, const QString&) {});

    // Beside the source folder, so the license database can be linked.
    QTemporaryDir temp(QDir(sourceFolder + QStringLiteral("../..")).absoluteFilePath(QStringLiteral("rebuild-XXXXXX")));
    if (!temp.isValid())
        throw DataError(QStringLiteral("cannot make a folder beside %1").arg(sourceFolder));
    const QString data = temp.path() + QStringLiteral("/Skedlog/");
    QDir().mkpath(data);
    for (const char* name : {"net.db", "net.cfg"})
        QFile::copy(sourceFolder + QLatin1String(name), data + QLatin1String(name));
    BenchData::linkOrCopy(sourceFolder + QStringLiteral("fcc.db"), data + QStringLiteral("fcc.db"));
    BenchData::useFolders(temp.path(), program);

    auto* main = new Tmainfrm(QStringList{});
    Tdm* d = main->data();
    main->show();
    QCoreApplication::processEvents();
    const int roster = d->members->recordCount();
    d->rebuildQuickSearch(); // once untimed: first use of the code and the model
    std::vector<double> wall, cpu, entriesMs, events;
    QElapsedTimer t;
    for (int r = 0; r < runs; ++r) {
        const double c0 = threadCpuMs();
        t.start();
        d->rebuildQuickSearch();
        wall.push_back(elapsedMs(t));
        cpu.push_back(threadCpuMs() - c0);
        t.start();
        QCoreApplication::processEvents();
        events.push_back(elapsedMs(t));
        // The part that reads the roster, without the combo box.
        t.start();
        const QuickSearchList e = d->quickSearchEntries();
        entriesMs.push_back(elapsedMs(t));
        if (e.size() != roster)
            throw DataError(
                QStringLiteral("quick-search list has %1 entries for %2 roster rows").arg(e.size()).arg(roster));
    }
    const int listed = main->findChild<QComboBox*>(QStringLiteral("srcbox"))->count();
    std::printf("roster=%d listed=%d median_ms=%.3f p90_ms=%.3f min_ms=%.3f cpu_median_ms=%.3f "
                "entries_median_ms=%.3f events_median_ms=%.3f\n",
                roster, listed, median(wall), percentile(wall, 0.9), percentile(wall, 0), median(cpu),
                median(entriesMs), median(events));
    delete main;
    return listed == roster ? 0 : 1;
}

// ---- where start-up spends its time (child processes) -------------------

// Follows the program's own start-up step by step in a fresh process, the
// main window shown on the X display as in the real program, and prints the
// time of each step. "dm" opens the data module alone instead (its share of
// the window's creation).
int childPhases(const QString& local, const QString& program, const QString& mode)
{
    QElapsedTimer started;
    started.start();
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    BenchData::useFolders(local, program);
    int argc = 1;
    char arg0[] = "skedlog";
    char* argv[] = {arg0, nullptr};
    QElapsedTimer t;
    t.start();
    SkedlogApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const double appMs = elapsedMs(t);
    if (mode == QStringLiteral("dm")) {
        t.start();
        auto* d = new Tdm;
        dm = d;
        const double dmMs = elapsedMs(t);
        // Each table once more on its own, to tell which one the time goes to.
        const auto reopen = [&t](DataTable* table) {
            table->close();
            t.start();
            table->open();
            return elapsedMs(t);
        };
        const double members = reopen(d->members);
        const double sessions = reopen(d->sess);
        const double checkins = reopen(d->checkins);
        std::printf("app_ms=%.2f dm_ms=%.2f members_ms=%.2f sessions_ms=%.2f checkins_ms=%.2f\n", appMs, dmMs, members,
                    sessions, checkins);
        delete d;
        return 0;
    }
    t.start();
    CreateForms({});
    const double createMs = elapsedMs(t);
    t.start();
    mainfrm->show();
    const double showMs = elapsedMs(t);
    t.start();
    const bool shown = mainfrm->FormShow();
    const double formShowMs = elapsedMs(t);
    t.start();
    QCoreApplication::processEvents();
    const double eventsMs = elapsedMs(t);
    std::printf("app_ms=%.2f create_ms=%.2f show_ms=%.2f formshow_ms=%.2f events_ms=%.2f total_ms=%.2f\n", appMs,
                createMs, showMs, formShowMs, eventsMs, elapsedMs(started));
    DestroyForms();
    return shown ? 0 : 1;
}

// ---- start-up of the real program ----------------------------------------

struct Start
{
    double lineMs = -1; // fork to the probe's line
    double selfMs = -1; // the program's own figure
    double mapMs = -1;  // fork to the main window mapped
    double cpuMs = -1;  // processor time of the whole run, to its end
    double peakMb = -1; // the run's peak resident memory
    QString mappedTitle;
    QString errors; // what the program wrote to stderr besides the line
    int status = -1;
};

#if SKEDLOG_BENCH_XCB
// Watches the screen for top-level windows being mapped (there is no window
// manager under Xvfb, so the program's windows are children of the root).
class MapWatch
{
public:
    MapWatch()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) {
            xcb_disconnect(m_c);
            m_c = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~MapWatch()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool ok() const { return m_c != nullptr; }
    int fd() const { return m_c ? xcb_get_file_descriptor(m_c) : -1; }
    void drain()
    {
        while (xcb_generic_event_t* e = m_c ? xcb_poll_for_event(m_c) : nullptr)
            std::free(e);
    }
    // The window of the first map seen since the last call, or 0.
    xcb_window_t mapped()
    {
        xcb_window_t found = 0;
        while (xcb_generic_event_t* e = m_c ? xcb_poll_for_event(m_c) : nullptr) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !found) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!m->override_redirect)
                    found = m->window;
            }
            std::free(e);
        }
        return found;
    }
    QString title(xcb_window_t w)
    {
        const xcb_get_property_cookie_t ck =
            xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t* r = xcb_get_property_reply(m_c, ck, nullptr);
        QString text;
        if (r) {
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
            std::free(r);
        }
        return text;
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
};
#else
class MapWatch
{
public:
    bool ok() const { return false; }
    int fd() const { return -1; }
    void drain() {}
    unsigned mapped() { return 0; }
    QString title(unsigned) { return {}; }
};
#endif

class Starter
{
public:
    // How long after the map a probe line may still come.
    static constexpr double kLineGraceMs = 5000;

    Starter(QString program, MapWatch& watch) : m_program(std::move(program)), m_watch(watch) {}

    // Starts the program with LOCALAPPDATA=local. Without a probe line the
    // program is ended once its main window is mapped (or when waitMs runs out).
    Start run(const QString& local, double waitMs)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v(*e);
            if (v.rfind("LOCALAPPDATA=", 0) != 0 && v.rfind("SKEDLOG_STARTUP_PROBE=", 0) != 0 &&
                v.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("LOCALAPPDATA=" + QFile::encodeName(local).toStdString());
        env.push_back("SKEDLOG_STARTUP_PROBE=1");
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const QByteArray path = QFile::encodeName(m_program);
        char* const argv[] = {const_cast<char*>(path.constData()), nullptr};

        int pipeFd[2];
        if (::pipe2(pipeFd, O_CLOEXEC) != 0)
            throw DataError(QStringLiteral("pipe failed"));
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_watch.drain();

        Start s;
        const double t0 = nowMs();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(devnull, 1);
            ::dup2(pipeFd[1], 2);
            ::execve(path.constData(), argv, envp.data());
            ::_exit(127);
        }
        ::close(pipeFd[1]);
        ::close(devnull);
        if (pid < 0) {
            ::close(pipeFd[0]);
            throw DataError(QStringLiteral("fork failed"));
        }

        std::string out;
        bool open = true;
        while (open) {
            const double left = waitMs - (nowMs() - t0);
            if (left <= 0)
                break;
            pollfd fds[2] = {{pipeFd[0], POLLIN, 0}, {m_watch.fd(), POLLIN, 0}};
            const int n = ::poll(fds, m_watch.ok() ? 2 : 1, int(std::ceil(std::min(left, 100.0))));
            const double at = nowMs() - t0;
            if (n <= 0) {
                if (s.lineMs < 0 && s.mapMs >= 0 && at - s.mapMs > kLineGraceMs)
                    break;
                continue;
            }
            if (m_watch.ok() && (fds[1].revents & POLLIN) && s.mapMs < 0) {
                if (const auto w = m_watch.mapped()) {
                    s.mapMs = at;
                    s.mappedTitle = m_watch.title(w);
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                const ssize_t got = ::read(pipeFd[0], buf, sizeof buf);
                if (got <= 0) {
                    open = false;
                } else {
                    out.append(buf, size_t(got));
                    const size_t mark = out.find("skedlog: main window shown ");
                    if (s.lineMs < 0 && mark != std::string::npos && out.find('\n', mark) != std::string::npos) {
                        s.lineMs = at;
                        s.selfMs = std::atof(out.c_str() + mark + std::strlen("skedlog: main window shown "));
                    }
                }
            }
            // A program without the probe: the map is all we get.
            if (s.lineMs < 0 && s.mapMs >= 0 && (!m_expectLine || at - s.mapMs > kLineGraceMs))
                break;
        }
        ::close(pipeFd[0]);
        // The probe ends the program by itself; anything else is stopped here.
        int status = 0;
        rusage usage{};
        pid_t done = 0;
        for (int i = 0; i < 500 && (done = ::wait4(pid, &status, WNOHANG, &usage)) == 0; ++i)
            ::usleep(i < 100 ? 1000 : 10000);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
        }
        const auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
        s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
        s.peakMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
        s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        QString text = QString::fromLocal8Bit(out.data(), qsizetype(out.size()));
        QStringList other;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("skedlog: main window shown ")))
                other << line;
        s.errors = other.join(QLatin1Char('\n'));
        return s;
    }

    void setExpectLine(bool on) { m_expectLine = on; }

private:
    QString m_program;
    MapWatch& m_watch;
    bool m_expectLine = true;
};

struct Options
{
    QString dataDir;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
    QString program;
    int runs = 9;
    int roster = 50000;
    int checkins = 200000;
    int rebuildRuns = 20;
};

QString describe(const Start& s)
{
    return QStringLiteral("exit status %1, line %2 ms, map %3 ms, stderr: %4")
        .arg(s.status)
        .arg(s.lineMs)
        .arg(s.mapMs)
        .arg(s.errors.isEmpty() ? QStringLiteral("(none)") : s.errors);
}

// The steps of start-up in both data folders, runs alternating.
void printPhases(const QString& full, const QString& empty, const QString& programDir, int runs)
{
    QMap<QString, std::vector<double>> byKey;
    for (int r = 0; r < runs; ++r) {
        for (const bool isFull : {r % 2 == 0, r % 2 != 0}) {
            const QString local = isFull ? full : empty;
            const QString tag = isFull ? QStringLiteral("full_") : QStringLiteral("empty_");
            for (const QString& mode : {QStringLiteral("app"), QStringLiteral("dm")}) {
                const Figures f = runChild({QStringLiteral("--child-phases"), local, programDir, mode}, true);
                for (auto it = f.cbegin(); it != f.cend(); ++it)
                    if (mode == QStringLiteral("app") || it.key() != QStringLiteral("app_ms"))
                        byKey[tag + it.key()].push_back(it.value());
            }
        }
    }
    std::printf("startup steps, median of %d fresh processes each (full / empty / difference, ms):\n", runs);
    const char* steps[][2] = {{"app_ms", "application object (style sheet, fonts)"},
                              {"create_ms", "creating the windows (data module included)"},
                              {"dm_ms", "  of which: opening the data module alone"},
                              {"members_ms", "    opening the roster table again on its own"},
                              {"sessions_ms", "    opening the sessions table again on its own"},
                              {"checkins_ms", "    opening the check-in table again on its own"},
                              {"show_ms", "show()"},
                              {"formshow_ms", "FormShow (settings, quick-search list, counters)"},
                              {"events_ms", "first events (layout, painting)"},
                              {"total_ms", "from main to shown"}};
    for (const auto& step : steps) {
        const double f = median(byKey.value(QStringLiteral("full_") + QLatin1String(step[0])));
        const double e = median(byKey.value(QStringLiteral("empty_") + QLatin1String(step[0])));
        std::printf("  %-52s %8.1f %8.1f %+8.1f\n", step[1], f, e, f - e);
    }
    std::fflush(stdout);
}

int parent(const Options& o)
{
    const QDir data(o.dataDir);
    const QString fullFcc = data.filePath(QStringLiteral("full/Skedlog/fcc.db"));
    if (!QFileInfo::exists(fullFcc))
        throw DataError(QStringLiteral("%1 not found; make it with bench_mkdata fcc").arg(fullFcc));
    const QString program = o.program.isEmpty() ? o.templates + QStringLiteral("/skedlog") : o.program;
    if (!QFileInfo(program).isExecutable())
        throw DataError(QStringLiteral("%1 is not an executable").arg(program));
    const QString programDir = QFileInfo(program).absolutePath();
    const QString tplNet = programDir + QStringLiteral("/net.db1");
    const QString tplFcc = programDir + QStringLiteral("/fcc1.db");

    // The two data folders: full and empty.
    const QString fullLocal = data.filePath(QStringLiteral("app_full"));
    const QString emptyLocal = data.filePath(QStringLiteral("app_empty"));
    const QString fullData = fullLocal + QStringLiteral("/Skedlog/");
    const QString emptyData = emptyLocal + QStringLiteral("/Skedlog/");
    QDir().mkpath(fullData);
    QDir().mkpath(emptyData);
    const qint64 licenses = BenchData::countRows(fullFcc, QStringLiteral("EN"));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = o.checkins;
    shape.licenseSpace = std::max<qint64>(1, licenses);
    BenchData::makeNetDb(tplNet, fullData + QStringLiteral("net.db"), shape);
    BenchData::linkOrCopy(fullFcc, fullData + QStringLiteral("fcc.db"));
    BenchData::writeConfig(fullData);
    BenchData::copyFile(tplNet, emptyData + QStringLiteral("net.db"));
    BenchData::copyFile(tplFcc, emptyData + QStringLiteral("fcc.db"));
    BenchData::writeConfig(emptyData);
    const qint64 sessions = BenchData::countRows(fullData + QStringLiteral("net.db"), QStringLiteral("sessions"));
    std::printf("data: licenses=%lld, roster=%d, sessions=%lld, checkins=%d, program=%s\n", licenses, o.roster,
                sessions, o.checkins, qPrintable(program));
    std::fflush(stdout);

    // Quick-search rebuild, in a child so that this process stays free of windows.
    {
        const Figures f =
            runChild({QStringLiteral("--child-rebuild"), fullData, programDir, QString::number(o.rebuildRuns)}, false);
        const auto v = [&f](const char* k) { return f.value(QString::fromLatin1(k)); };
        std::printf("quicksearch_rebuild_median_ms=%.2f, p90_ms=%.2f, min_ms=%.2f, cpu_median_ms=%.2f (roster=%.0f, "
                    "listed=%.0f, median of %d; target < 50 ms: %s)\n",
                    v("median_ms"), v("p90_ms"), v("min_ms"), v("cpu_median_ms"), v("roster"), v("listed"),
                    o.rebuildRuns, v("median_ms") < 50.0 ? "ok" : "OVER");
        std::printf("quicksearch_entries_median_ms=%.2f (reading the roster alone), "
                    "quicksearch_repaint_median_ms=%.2f (events after the rebuild)\n",
                    v("entries_median_ms"), v("events_median_ms"));
        std::fflush(stdout);
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        throw DataError(QStringLiteral("no X display for the start-up runs; run under xvfb-run"));
    MapWatch watch;
    Starter starter(program, watch);

    // One untimed start of each: page cache, font cache, the X server's first clients.
    const Start warmFull = starter.run(fullLocal, 60000);
    const Start warmEmpty = starter.run(emptyLocal, 60000);
    const bool haveProbe = warmFull.lineMs >= 0 && warmEmpty.lineMs >= 0;
    if (!haveProbe) {
        if (warmFull.mapMs < 0 || warmEmpty.mapMs < 0)
            throw DataError(QStringLiteral("the program showed no window.\nfull: %1\nempty: %2")
                                .arg(describe(warmFull), describe(warmEmpty)));
        std::printf("note: the program printed no start-up line; timing to the main window's map instead "
                    "(window \"%s\")\n",
                    qPrintable(warmFull.mappedTitle));
        starter.setExpectLine(false);
    } else if (warmFull.status != 0 || warmEmpty.status != 0) {
        throw DataError(QStringLiteral("the program did not end cleanly after the probe.\nfull: %1\nempty: %2")
                            .arg(describe(warmFull), describe(warmEmpty)));
    }
    for (const Start* w : {&warmFull, &warmEmpty})
        if (!w->errors.isEmpty())
            std::printf("note: the program wrote to stderr: %s\n", qPrintable(w->errors.left(400)));

    std::vector<double> full, empty, fullSelf, emptySelf, fullMap, emptyMap, fullCpu, emptyCpu, fullMem, emptyMem;
    for (int r = 0; r < o.runs; ++r) {
        const bool fullFirst = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isFull = (k == 0) == fullFirst;
            const Start s = starter.run(isFull ? fullLocal : emptyLocal, 60000);
            const double ms = haveProbe ? s.lineMs : s.mapMs;
            if (ms < 0)
                throw DataError(QStringLiteral("start-up run failed: %1").arg(describe(s)));
            (isFull ? full : empty).push_back(ms);
            if (s.selfMs >= 0)
                (isFull ? fullSelf : emptySelf).push_back(s.selfMs);
            if (s.mapMs >= 0)
                (isFull ? fullMap : emptyMap).push_back(s.mapMs);
            (isFull ? fullCpu : emptyCpu).push_back(s.cpuMs);
            (isFull ? fullMem : emptyMem).push_back(s.peakMb);
        }
    }
    const double f = median(full), e = median(empty), r = ratio(f, e);
    std::printf("startup_full_ms=%.1f, startup_empty_ms=%.1f, ratio=%.2f (%s, median of %d; ranges %.1f..%.1f and "
                "%.1f..%.1f; target <= 1.2: %s)\n",
                f, e, r, haveProbe ? "fork to the start-up line" : "fork to the window's map", o.runs,
                percentile(full, 0), percentile(full, 1), percentile(empty, 0), percentile(empty, 1),
                r <= 1.2 ? "ok" : "OVER");
    if (!fullSelf.empty() && !emptySelf.empty())
        std::printf("startup_self_full_ms=%.1f, startup_self_empty_ms=%.1f, ratio=%.2f (the program's own figure, "
                    "from main)\n",
                    median(fullSelf), median(emptySelf), ratio(median(fullSelf), median(emptySelf)));
    if (haveProbe)
        std::printf("startup_cpu_full_ms=%.1f, startup_cpu_empty_ms=%.1f, ratio=%.2f (processor time of the program, "
                    "start to exit; unlike wall time it does not grow when other work holds the processors)\n",
                    median(fullCpu), median(emptyCpu), ratio(median(fullCpu), median(emptyCpu)));
    if (haveProbe) {
        const double extra = median(fullMem) - median(emptyMem);
        std::printf("startup_peak_full_mb=%.1f, startup_peak_empty_mb=%.1f, extra_mb=%+.1f (peak resident memory of "
                    "the program, start to exit; target at most +15 MB: %s)\n",
                    median(fullMem), median(emptyMem), extra, extra <= 15.0 ? "ok" : "OVER");
    }
    if (haveProbe && !fullMap.empty() && !emptyMap.empty())
        std::printf("startup_map_full_ms=%.1f, startup_map_empty_ms=%.1f (fork to the main window mapped)\n",
                    median(fullMap), median(emptyMap));
    printPhases(fullLocal, emptyLocal, programDir, std::max(3, o.runs / 2));
    return 0;
}

int usage()
{
    return BenchUtil::usage("bench_startup DATADIR [--runs N] [--program PATH] [--templates DIR] [--roster M] "
                            "[--checkins K] [--rebuild-runs N]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    if (argc == 5 && std::strcmp(argv[1], "--child-rebuild") == 0)
        return BenchUtil::reportErrors("bench_startup", [argv] {
            return childRebuild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
        });
    if (argc == 5 && std::strcmp(argv[1], "--child-phases") == 0)
        return BenchUtil::reportErrors("bench_startup", [argv] {
            return childPhases(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               QString::fromLocal8Bit(argv[4]));
        });
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_startup", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--runs", o.runs, 1)
                            .text("--program", o.program)
                            .text("--templates", o.templates)
                            .number("--roster", o.roster, 0)
                            .number("--checkins", o.checkins, 0)
                            .number("--rebuild-runs", o.rebuildRuns, 1)
                            .parse(args, o.dataDir);
        return ok ? parent(o) : usage();
    });
}
