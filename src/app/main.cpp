#include "app/application.h"
#include "app/mainfrm.h"
#include "widgets/notices.h"
#include "app/startup.h"
#include "data/dataerror.h"
#include "data/folders.h"
#include "data/instancelock.h"
#include "data/sqlitelib.h"
#include "fcc/fcccommand.h"
#include "widgets/helpviewer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    // Without TZ the C library reads the zone file again for every local
    // time it converts; the roster and check-in lists convert many.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    ConfigureSqliteLibrary();
    InitFolders(argc > 0 ? argv[0] : nullptr);
    {
        // The scheduled FCC update runs without windows, so without a display.
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        if (IsFccImportCommand(args)) {
            QCoreApplication core(argc, argv);
            core.setApplicationName(QStringLiteral("Skedlog"));
            return FccImportCommand(core.arguments().mid(1));
        }
    }
    SkedlogApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Before anything touches the files, also the reset of the NEW argument.
    DataFolderLock lock;
    if (const QString why = lock.acquire(); !why.isEmpty()) {
        std::fprintf(stderr, "skedlog: %s\n", qPrintable(why));
        Notices::error(why);
        return 3;
    }
    try {
        CreateForms(app.arguments().mid(1));
    } catch (const DataError& e) {
        // The databases could not be prepared or opened: nothing to work on.
        Notices::error(e.message());
        return 1;
    }
    InstallHelpKey(&app);
    QObject::connect(mainfrm, &Tmainfrm::formClosed, &app, [] { QCoreApplication::exit(0); });
    mainfrm->show();
    int rc = 5;
    try {
        if (mainfrm->FormShow()) {
            if (qEnvironmentVariableIsSet("SKEDLOG_STARTUP_PROBE")) {
                // Start-up timing: report once the window is on screen, then leave.
                QCoreApplication::processEvents();
                std::fprintf(stderr, "skedlog: main window shown %lld\n", static_cast<long long>(started.elapsed()));
                DestroyForms();
                return 0;
            }
            rc = app.exec();
        }
    } catch (const DataError& e) {
        Notices::error(e.message());
        rc = 1;
    }
    DestroyForms();
    return rc;
}
