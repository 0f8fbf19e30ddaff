#include "widgets/notices.h"

#include "widgets/announce.h"

#include <QApplication>
#include <QMessageBox>

namespace {
Notices::Recorder g_recorder;
}

namespace Notices {

void info(QWidget* parent, const QString& text)
{
    Announce::shown(text);
    if (g_recorder) {
        g_recorder(Kind::Information, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Skedlog"), text, QMessageBox::Ok, parent);
    box.setAccessibleName(text);
    box.exec();
}

void error(const QString& text)
{
    Announce::shown(text);
    if (g_recorder) {
        g_recorder(Kind::Error, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setAccessibleName(text);
    box.exec();
}

void setRecorder(Recorder recorder)
{
    g_recorder = std::move(recorder);
}

} // namespace Notices
