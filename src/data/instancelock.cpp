#include "data/instancelock.h"

#include "data/folders.h"

#include <QDir>
#include <QLockFile>

DataFolderLock::DataFolderLock() = default;

DataFolderLock::~DataFolderLock() = default;

QString DataFolderLock::lockFilePath()
{
    return DataFolder + QStringLiteral("skedlog.lock");
}

QString DataFolderLock::acquire()
{
    if (!QDir().mkpath(DataFolder))
        return QStringLiteral("Unable to create directory %1").arg(DataFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose program is gone is stale, however old it is: a net
    // can run for hours.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return {};
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("The logging data in %1 is already open in another Skedlog window. "
                              "Use that window, or close it and start Skedlog again.")
            .arg(QDir::toNativeSeparators(DataFolder));
    case QLockFile::PermissionError:
        return QStringLiteral("Cannot use the data folder %1: permission denied.")
            .arg(QDir::toNativeSeparators(DataFolder));
    default:
        return QStringLiteral("Cannot use the data folder %1: its lock file %2 cannot be written.")
            .arg(QDir::toNativeSeparators(DataFolder), QDir::toNativeSeparators(lockFilePath()));
    }
}
