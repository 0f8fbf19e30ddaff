#include "app/application.h"

#include "widgets/notices.h"
#include "data/dataerror.h"

#include <QFile>
#include <QFont>

SkedlogApplication::SkedlogApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Skedlog"));
    applyLook(*this);
}

bool SkedlogApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const DataError& e) {
        Notices::error(e.message());
    } catch (const std::exception& e) {
        Notices::error(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void SkedlogApplication::applyLook(QApplication& app)
{
    Q_INIT_RESOURCE(resources);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(19);
    app.setFont(font);
    QFile qss(QStringLiteral(":/skedlog.qss"));
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
}
