// Makes benchmark databases from the command line:
//   bench_mkdata fcc TEMPLATE_fcc1.db EN.dat HD.dat|- OUT.db [MAXROWS]
//   bench_mkdata net TEMPLATE_net.db1 OUT.db ROSTER CHECKINS [SESSIONS]
#include "benchdata.h"
#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    return BenchUtil::usage("bench_mkdata fcc TEMPLATE_fcc1.db EN.dat HD.dat|- OUT.db [MAXROWS]\n"
                            "       bench_mkdata net TEMPLATE_net.db1 OUT.db ROSTER CHECKINS [SESSIONS]");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without the program name, args.at(0) is the mode and the required arguments end at index 4,
    // hence the size of 5 asked for below; index 5 is the optional last one.
    const QStringList args = app.arguments().mid(1);
    QElapsedTimer timer;
    timer.start();
    return BenchUtil::reportErrors("bench_mkdata", [&] {
        if (args.size() >= 5 && args.at(0) == QStringLiteral("fcc")) {
            // A "-" for the HD file is passed on as a null string.
            const QString hd = args.at(3) == QStringLiteral("-") ? QString() : args.at(3);
            const qint64 maxRows = args.size() > 5 ? args.at(5).toLongLong() : -1;
            // The output comes fourth on the command line but second in this call, right after the
            // template.
            const BenchData::EnLoad r = BenchData::loadEn(args.at(1), args.at(4), args.at(2), hd, maxRows);
            std::printf("en_rows=%lld, skipped=%lld, load_ms=%lld\n", r.rows, r.skipped, timer.elapsed());
            return 0;
        }
        if (args.size() >= 5 && args.at(0) == QStringLiteral("net")) {
            BenchData::NetShape shape;
            shape.roster = args.at(3).toInt();
            shape.checkins = args.at(4).toInt();
            // Left out, the session count is passed as 0.
            shape.sessions = args.size() > 5 ? args.at(5).toInt() : 0;
            BenchData::makeNetDb(args.at(1), args.at(2), shape);
            std::printf("roster=%d, checkins=%d, make_ms=%lld\n", shape.roster, shape.checkins, timer.elapsed());
            return 0;
        }
        // Reached for an unknown mode or too few arguments; its code 2 passes through reportErrors
        // unchanged, while a DataError gives 1.
        return usage();
    });
}
