#include "data/folders.h"

#include "store/dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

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

namespace {

// The owner's rights as the file keeps them (the "user" rights Qt also
// reports are what this process may do, which for root is everything).
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions Others =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions PrivateFile = QFile::ReadOwner | QFile::WriteOwner;

QString folderPath()
{
    QString path = DataFolder;
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(PathSeparator)))
        path.chop(1);
    return path;
}

} // namespace

QString PrepareDataFolder()
{
    const QString folder = folderPath();
    if (folder.isEmpty())
        return QStringLiteral("no data folder is set");
    const std::filesystem::path path(folder.toStdU16String());
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        // The parents as the system makes them; the folder itself private
        // from the first moment.
        std::filesystem::create_directories(path.parent_path(), error);
        if (!error && !std::filesystem::create_directory(path, error) && !error)
            error = std::make_error_code(std::errc::file_exists);
        if (error && !std::filesystem::is_directory(path))
            return QString::fromLocal8Bit(error.message());
        error.clear();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        return {};
    }
    // Rights of others taken away; what the owner may do stays, so a folder
    // or a file made read-only on purpose is not made writable.
    const QFileInfo info(folder);
    QFile::setPermissions(folder, info.permissions() & OwnerOnly);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files)
        if (file.permissions() & Others)
            QFile::setPermissions(file.filePath(), file.permissions() & OwnerOnly);
    return {};
}

bool MakePrivate(const QString& file)
{
    return QFile::setPermissions(file, PrivateFile);
}

bool CreatePrivateFile(const QString& file, QString* error)
{
    QFile f(file);
    // Made with no rights for others and then set, as the umask may have
    // taken the owner's too.
    if (!f.open(QIODevice::NewOnly, PrivateFile) || !f.setPermissions(PrivateFile)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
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
