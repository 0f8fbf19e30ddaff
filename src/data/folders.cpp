#include "data/folders.h"

#include "data/dataerror.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString PathSeparator;
QString DataFolder;
QString ProgramFolder;

namespace {

QString g_argv0;

QString withSeparator(QString folder)
{
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(PathSeparator))
        folder += PathSeparator;
    return folder;
}

QString executableFolder()
{
#if defined(Q_OS_LINUX)
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
#endif
    if (!g_argv0.isEmpty())
        return QFileInfo(g_argv0).absolutePath();
    return QDir::currentPath();
}

QString userDataBase()
{
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return local;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base;
}

} // namespace

void InitFolders(const char* argv0)
{
    if (argv0)
        g_argv0 = QString::fromLocal8Bit(argv0);
    ResetFolders();
}

void ResetFolders()
{
    PathSeparator = QString(QDir::separator());
    DataFolder = withSeparator(userDataBase()) + QStringLiteral("Skedlog") + PathSeparator;
    ProgramFolder = withSeparator(executableFolder());
}

QStringList ProgramFileFolders()
{
    // The installed layout: bin/skedlog beside share/skedlog/.
    const QString installed = QDir::cleanPath(ProgramFolder + QStringLiteral("../share/skedlog"));
    return {ProgramFolder, withSeparator(installed)};
}

QString FindProgramFile(const QString& name)
{
    for (const QString& folder : ProgramFileFolders()) {
        if (QFileInfo::exists(folder + name))
            return folder + name;
    }
    return {};
}

QString ProgramFile(const QString& name)
{
    const QString found = FindProgramFile(name);
    if (found.isEmpty()) {
        const QStringList folders = ProgramFileFolders();
        throw DataError(QStringLiteral("Cannot find the program's file %1: it is neither in %2 nor in %3. "
                                       "Installing Skedlog again puts it back.")
                            .arg(name, folders.at(0), folders.at(1)));
    }
    return found;
}

QString ForeignSeparator()
{
    return PathSeparator == QStringLiteral("/") ? QStringLiteral("\\") : QStringLiteral("/");
}
