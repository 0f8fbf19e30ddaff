#include "app/application.h"
#include "app/commandline.h"
#include "app/mainfrm.h"
#include "app/startup.h"
#include "data/folders.h"
#include "data/instancelock.h"
#include "fcc/fcccommand.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"
#include "widgets/accessibility.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    // Without TZ the C library reads the zone file again for every local
    // time it converts; the roster and check-in lists convert many.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Answered before anything else, without a display or the data folder.
    switch (InfoOptionOf(args)) {
    case InfoOption::Help:
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case InfoOption::Version:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case InfoOption::None:
        break;
    }
    ConfigureSqliteLibrary();
    InitFolders(argc > 0 ? argv[0] : nullptr);
    // The scheduled FCC update runs without windows, so without a display.
    if (IsFccImportCommand(args)) {
        QCoreApplication core(argc, argv);
        core.setApplicationName(QStringLiteral("Skedlog"));
        return FccImportCommand(core.arguments().mid(1));
    }
    SkedlogApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The toolkit has taken its own options out of the arguments by now.
    if (const QString unknown = UnknownOption(app.arguments().mid(1)); !unknown.isEmpty()) {
        std::fprintf(stderr, "skedlog: unknown option \"%s\"\nTry \"skedlog --help\".\n", qPrintable(unknown));
        return 2;
    }
    // Before anything touches the files, also the reset of the NEW argument.
    DataFolderLock lock;
    if (const QString why = lock.acquire(); !why.isEmpty()) {
        std::fprintf(stderr, "skedlog: %s\n", qPrintable(why));
        Notices::error(why);
        return 3;
    }
    InstallAccessibility(&app);
    try {
        CreateForms(app.arguments().mid(1));
    } catch (const DataError& e) {
        // The databases could not be prepared or opened: nothing to work on.
        // Said on stderr too, for a start from a terminal or a launcher's log.
        std::fprintf(stderr, "skedlog: %s\n", qPrintable(e.message()));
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
                if (qEnvironmentVariable("SKEDLOG_STARTUP_PROBE") == QStringLiteral("help")) {
                    // Also opens the help as F1 on the main window does, and
                    // reports the page shown (a check of an installed copy).
                    const Thelpfrm* help = ShowHelp(HelpContextOf(mainfrm));
                    const QString page = help->source().toLocalFile();
                    std::fprintf(stderr, "skedlog: help page %s\n",
                                 qPrintable(page.isEmpty() ? help->browser->toPlainText() : page));
                }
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
