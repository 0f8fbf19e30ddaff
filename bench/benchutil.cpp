/*
 * Times work with POSIX clocks and the kernel's scheduler figures, reduces samples to order
 * statistics, and starts this same executable as a child to collect the figures it prints. A main
 * describes its options through chained calls on a CommandLine, then parses, and wraps its work in
 * reportErrors, which turns a DataError, such as the one runChild throws, into an exit code. The
 * clock readings are running totals in milliseconds, so a measurement is the difference of two of
 * them.
 */
#include "benchutil.h"

#include "store/dataerror.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace BenchUtil {

namespace {

// The scheduler's statistics of the thread that opened it, kept open so that
// reading them costs one system call.
class SchedStat
{
public:
    // The path names the thread that opens it, so an object must be made on the thread it
    // measures.
    SchedStat() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~SchedStat()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SchedStat(const SchedStat&) = delete;
    SchedStat& operator=(const SchedStat&) = delete;

    double waitMs() const
    {
        char buf[128];
        // Reading at offset 0 gets fresh figures each time without a seek; one byte of buf is held
        // back for the terminating zero.
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, buf, sizeof buf - 1, 0) : -1;
        if (n <= 0)
            return 0;
        buf[n] = 0;
        unsigned long long run = 0, wait = 0;
        if (std::sscanf(buf, "%llu %llu", &run, &wait) != 2)
            return 0;
        // The second figure is in nanoseconds: 2500000 gives 2.5 ms.
        return double(wait) / 1e6;
    }

private:
    int m_fd;
};

double clockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank, counted from 1: ten values with p = 0.95 give ceil(9.5) = 10, the last one.
    // With p = 0 the rank is 0, which the clamp lifts to 1. For an even count the median is thus
    // the lower middle value, not a mean.
    const size_t k = size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<size_t>(k, 1, v.size()) - 1];
}

double median(std::vector<double> v)
{
    return percentile(std::move(v), 0.5);
}

double ratio(double a, double b)
{
    return a / std::max(b, 1e-6);
}

double nowMs()
{
    return clockMs(CLOCK_MONOTONIC);
}

double elapsedMs(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double threadCpuMs()
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

double runQueueWaitMs()
{
    // One per thread, opened at the thread's first call and closed when the thread ends.
    static thread_local const SchedStat stat;
    return stat.waitMs();
}

Figures runChild(const QStringList& args, bool onScreen)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (onScreen) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
    }
    p.start(QCoreApplication::applicationFilePath(), args);
    // No time limit. A child that could not start, crashed or returned a nonzero code counts as
    // failed.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw DataError(QStringLiteral("measuring run %1 failed: %2%3")
                            .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardOutput()),
                                 QString::fromLocal8Bit(p.readAllStandardError())));
    Figures f;
    // Only spaces separate figures, so "a=1.5 b=3\n" gives a = 1.5 and b = 3, the newline being
    // trimmed. Items without a name or '=' are skipped, and a repeated name keeps its last value.
    for (const QString& item : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char(' '))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0)
            f.insert(item.left(eq), item.mid(eq + 1).trimmed().toDouble());
    }
    return f;
}

CommandLine& CommandLine::number(const char* name, int& value, int min)
{
    // Only the address is kept, so the variable must outlive the parse; which pointer is set tells
    // parse the option's kind.
    m_options.push_back({.name = QString::fromLatin1(name), .number = &value, .min = min});
    return *this;
}

CommandLine& CommandLine::text(const char* name, QString& value)
{
    m_options.push_back({.name = QString::fromLatin1(name), .text = &value});
    return *this;
}

CommandLine& CommandLine::flag(const char* name, bool& value)
{
    m_options.push_back({.name = QString::fromLatin1(name), .flag = &value});
    return *this;
}

bool CommandLine::parse(const QStringList& args, QString& dataDir) const
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        const auto known =
            std::find_if(m_options.begin(), m_options.end(), [&a](const Option& o) { return o.name == a; });
        if (known != m_options.end() && known->flag)
            *known->flag = true;
        else if (known != m_options.end() && hasValue && known->number)
            *known->number = std::max(known->min, args.at(++i).toInt());
        else if (known != m_options.end() && hasValue && known->text)
            *known->text = args.at(++i);
        else if (!a.startsWith(QStringLiteral("--")) && dataDir.isEmpty())
            dataDir = a;
        else
            return false;
    }
    return !dataDir.isEmpty();
}

int reportErrors(const char* program, const std::function<int()>& work)
{
    try {
        return work();
    } catch (const DataError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

int usage(const char* text)
{
    std::fprintf(stderr, "usage: %s\n", text);
    return 2;
}

void offscreenByDefault()
{
    // Qt reads the variable when the application object is built, so this must run before that.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace BenchUtil
