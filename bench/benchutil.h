#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QElapsedTimer;

// What the benchmark programs share besides their data: order statistics,
// clocks, measuring runs in child processes and the command line.
namespace BenchUtil {

// The smallest value with at least the share p (0..1) of the values at or
// below it: 0 gives the minimum, 1 the maximum. 0 for no values.
double percentile(std::vector<double> v, double p);
double median(std::vector<double> v);

// a / b, with b kept off zero.
double ratio(double a, double b);

// Monotonic wall clock in milliseconds.
double nowMs();
double elapsedMs(const QElapsedTimer& t);

// CPU time of this thread: unlike wall time it leaves out the time other
// processes held the processor, which on a busy machine swamps a 0.1 ms step.
double threadCpuMs();

// Time this thread has spent runnable but waiting for a processor, from the
// scheduler's statistics (0 where the kernel does not keep them). On a busy
// machine it tells waiting for the processor from waiting for the disk.
double runQueueWaitMs();

using Figures = QMap<QString, double>;

// Runs this program again with args and reads the "name=value" figures it
// prints. onScreen: the child gets the real display, not the platform this
// process was told to use. A failed run throws DataError with its output.
Figures runChild(const QStringList& args, bool onScreen = false);

// The command line "DATADIR [options]": each option is a name followed by a
// value (an integer kept at or above a minimum, or a text) or a flag alone.
class CommandLine
{
public:
    CommandLine& number(const char* name, int& value, int min);
    CommandLine& text(const char* name, QString& value);
    CommandLine& flag(const char* name, bool& value);

    // Fills dataDir and the options given; false (print the usage) for an
    // unknown option, a value missing, a second folder or none.
    bool parse(const QStringList& args, QString& dataDir) const;

private:
    struct Option
    {
        QString name;
        int* number = nullptr;
        int min = 0;
        QString* text = nullptr;
        bool* flag = nullptr;
    };
    std::vector<Option> m_options;
};

// What every benchmark's main does around its work: a DataError it throws
// (missing data, a failed child run) is told on stderr after the program's
// name, with exit code 1.
int reportErrors(const char* program, const std::function<int()>& work);

// The usage line on stderr ("usage: " then text), and the exit code of a
// wrong command line.
int usage(const char* text);

// Windows are drawn off screen unless the caller chose a platform.
void offscreenByDefault();

} // namespace BenchUtil
