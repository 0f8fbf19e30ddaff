/*
 * Takes folder answers from a process-wide queue, oldest first, and opens Qt's folder dialog only
 * when none is queued.
 */
#include "widgets/folderdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace {
QStringList g_nextAnswers;
}

namespace FolderDialog {

QString choose(QWidget* parent, const QString& caption, const QString& start)
{
    QString folder;
    if (!g_nextAnswers.isEmpty())
        folder = g_nextAnswers.takeFirst();
    else
        folder = QFileDialog::getExistingDirectory(parent, caption, start);
    if (folder.isEmpty())
        return {};
    // A root keeps its separator: cleanPath turns "/logs/" into "/logs" but leaves "/" alone, so
    // callers appending a separator must check.
    folder = QDir::toNativeSeparators(QDir::cleanPath(folder));
    return folder;
}

void setNextAnswer(const QString& folder)
{
    g_nextAnswers << folder;
}

void resetSeam()
{
    g_nextAnswers.clear();
}

} // namespace FolderDialog
