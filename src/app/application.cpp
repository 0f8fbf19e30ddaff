/*
 * Sets the program's identity and look at start-up, then passes every event through a try block,
 * so an exception from a handler becomes an error box instead of leaving the event loop.
 */
#include "app/application.h"

#include "app/version.h"
#include "store/dataerror.h"
#include "widgets/notices.h"

#include <QFile>
#include <QFont>
#include <QIcon>

SkedlogApplication::SkedlogApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Skedlog"));
    setApplicationVersion(QStringLiteral(SKEDLOG_VERSION));
    // Ties the windows to the desktop entry (its name and icon on Wayland).
    setDesktopFileName(QStringLiteral(SKEDLOG_APP_ID));
    setWindowIcon(QIcon::fromTheme(QStringLiteral(SKEDLOG_APP_ID)));
    applyLook(*this);
}

bool SkedlogApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DataError& e) {
        // DataError is caught first because it brings its message as a QString, with no conversion
        // from the local encoding.
        Notices::error(e.message());
    } catch (const std::exception& e) {
        Notices::error(QString::fromLocal8Bit(e.what()));
    }
    // After an error the event is reported as not handled.
    return false;
}

void SkedlogApplication::applyLook(QApplication& app)
{
    // Registers the embedded files by hand, which Qt needs when they are linked from a static
    // library; it must come before the style sheet is opened.
    Q_INIT_RESOURCE(resources);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(19);
    app.setFont(font);
    QFile qss(QStringLiteral(":/skedlog.qss"));
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
}
