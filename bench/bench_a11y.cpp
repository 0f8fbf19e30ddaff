// The operator's busiest steps in the real windows with a large club's data,
// run the same way with and without an accessibility client attached (the
// script around it decides which): New Session, a quick add of a roster entry
// and the first opening of the People tab.
//
//   bench_a11y DATADIR [--roster M] [--checkins K] [--sessions N] [--adds N]
//                      [--templates DIR]
//
// Each step is timed from the command to the moment the event queue is empty
// again, so what the accessibility bridge does in response (signals on the
// bus, the client's questions answered) counts. Prints name=value figures.
#include "benchdata.h"
#include "benchutil.h"

#include "app/application.h"
#include "app/mainfrm.h"
#include "app/startup.h"
#include "base/sysclock.h"
#include "data/datamodule.h"
#include "data/sessioncontroller.h"
#include "nets/netselfrm.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "widgets/accessibility.h"
#include "widgets/dbcontrols.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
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

struct Options
{
    QString dataDir;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
    int roster = 50000;
    int checkins = 200000;
    int sessions = 0;
    int adds = 10;
    int newSessions = 3;
};

// Runs what a step set off (posted events, timers due, the bus traffic an
// attached client causes) until nothing has come for quietMs; returns the
// time from start to the last thing handled.
double drain(const QElapsedTimer& since, int quietMs = 50)
{
    QAbstractEventDispatcher* events = QCoreApplication::eventDispatcher();
    double last = elapsedMs(since);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs) {
        if (events->processEvents(QEventLoop::AllEvents)) {
            last = elapsedMs(since);
            quiet.restart();
        } else {
            QThread::msleep(1);
        }
    }
    return last;
}

void settle()
{
    QElapsedTimer t;
    t.start();
    drain(t, 200);
}

// Time of action to the empty event queue.
double timed(const std::function<void()>& action)
{
    QElapsedTimer t;
    t.start();
    action();
    return drain(t);
}

void print(const char* what, const std::vector<double>& v)
{
    std::printf("%s_median_ms=%.1f, %s_max_ms=%.1f (n=%zu)\n", what, median(v), what, percentile(v, 1), v.size());
    std::fflush(stdout);
}

int run(const Options& o)
{
    BenchData::RunFolder temp(o.dataDir, QStringLiteral("a11y"));
    const QString folder = temp.folder();
    BenchData::copyFile(o.templates + QStringLiteral("/fcc1.db"), folder + QStringLiteral("fcc.db"));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = o.checkins;
    shape.sessions = o.sessions;
    temp.useNetDb(o.templates, shape);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(folder + QStringLiteral("net.db"));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                          "('Bench Net', 'Sundays', 'Check-ins', 'Bench Control')"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    Notices::setRecorder([](Notices::Kind, const QString&) {});
    CreateForms({});
    Tdm* d = mainfrm->data();
    mainfrm->show();
    if (!mainfrm->FormShow())
        throw DataError(QStringLiteral("the main window did not start"));
    settle();
    std::printf("data: roster=%d, checkins=%d, sessions=%d, accessibility_active=%s\n", d->members->recordCount(),
                o.checkins, d->sess->recordCount(), QAccessible::isActive() ? "yes" : "no");
    std::fflush(stdout);

    std::vector<double> newSession, quickAdd, people;
    for (int i = 0; i < o.newSessions; ++i) {
        if (mainfrm->session()->SessionOpen())
            timed([] { mainfrm->endbtnClick(); });
        newSession.push_back(timed([] {
            QTimer::singleShot(0, netselfrm, [] { netselfrm->selbtnClick(); });
            mainfrm->newbtnClick();
        }));
    }
    if (!mainfrm->session()->SessionOpen())
        throw DataError(QStringLiteral("New Session did not start a session"));

    for (int i = 0; i < o.adds; ++i) {
        const int before = mainControl<QLabel>("chknum")->text().toInt();
        mainControl<QComboBox>("srcbox")->setEditText(
            mainControl<QComboBox>("srcbox")->itemText(1 + i * 997 % (mainControl<QComboBox>("srcbox")->count() - 1)));
        quickAdd.push_back(timed([] { mainfrm->QuickAddCheckin(); }));
        if (mainControl<QLabel>("chknum")->text().toInt() != before + 1)
            throw DataError(QStringLiteral("a quick add did not check anybody in"));
    }
    people.push_back(
        timed([] { mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("peeptab")); }));
    if (mainControl<DbGrid>("membergrid")->model() == nullptr ||
        mainControl<DbGrid>("membergrid")->model()->rowCount() != o.roster)
        throw DataError(QStringLiteral("the People tab does not show the roster"));

    print("new_session", newSession);
    print("quick_add", quickAdd);
    print("people_tab_first_open", people);
    DestroyForms();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    SkedlogApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    InstallAccessibility(&app); // as the program does
    return BenchUtil::reportErrors("bench_a11y", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--roster", o.roster, 1)
                            .number("--checkins", o.checkins, 0)
                            .number("--sessions", o.sessions, 0)
                            .number("--adds", o.adds, 1)
                            .number("--new-sessions", o.newSessions, 1)
                            .text("--templates", o.templates)
                            .parse(app.arguments().mid(1), o.dataDir);
        return ok ? run(o)
                  : BenchUtil::usage("bench_a11y DATADIR [--roster M] [--checkins K] [--sessions N] [--adds N] "
                                     "[--new-sessions N] [--templates DIR]");
    });
}
