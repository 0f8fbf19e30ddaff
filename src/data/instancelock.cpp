#include "data/instancelock.h"

#include "data/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryFile>

DataFolderLock::DataFolderLock() = default;

DataFolderLock::~DataFolderLock()
{
    if (m_wroteNote)
        QFile::remove(importNotePath());
}

QString DataFolderLock::lockFilePath()
{
    return DataFolder + QStringLiteral("skedlog.lock");
}

QString DataFolderLock::importNotePath()
{
    return lockFilePath() + QStringLiteral(".import");
}

namespace {

// Why no file can be made in the folder ("Read-only file system", "Permission
// denied"), or an empty text when one can. The lock file's own error does not
// tell a read-only disk from a folder of another user.
QString cannotWrite(const QString& folder)
{
    QTemporaryFile probe(folder + QStringLiteral("skedlog-probe-XXXXXX"));
    if (probe.open())
        return {};
    return probe.errorString();
}

} // namespace

QString DataFolderLock::acquire(Holder self)
{
    m_heldElsewhere = false;
    if (const QString why = PrepareDataFolder(); !why.isEmpty())
        return QStringLiteral("Cannot create the data folder %1: %2.").arg(QDir::toNativeSeparators(DataFolder), why);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose program is gone is stale, however old it is: a net
    // can run for hours.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        MakePrivate(lockFilePath());
        // A note left by an import that was killed says nothing any more.
        QFile::remove(importNotePath());
        if (self == Holder::Import) {
            QSaveFile note(importNotePath());
            if (note.open(QIODevice::WriteOnly) && note.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
                note.write(QByteArray::number(QCoreApplication::applicationPid()));
                m_wroteNote = note.commit();
            }
        }
        return {};
    }
    // A lock left on a disk that has since become read-only cannot be taken
    // over either: the folder is what fails then, not another Skedlog.
    if (const QString why = cannotWrite(DataFolder); !why.isEmpty())
        return QStringLiteral("Cannot use the data folder %1: %2.").arg(QDir::toNativeSeparators(DataFolder), why);
    switch (m_lock->error()) {
    case QLockFile::LockFailedError: {
        m_heldElsewhere = true;
        // The note counts only when it names the process that holds the lock.
        qint64 pid = 0;
        QString host, application;
        QFile note(importNotePath());
        const bool importHolds = m_lock->getLockInfo(&pid, &host, &application) && pid > 0 &&
                                 note.open(QIODevice::ReadOnly) && note.readAll().trimmed().toLongLong() == pid;
        const QString folder = QDir::toNativeSeparators(DataFolder);
        if (self == Holder::Import)
            return importHolds ? QStringLiteral("Another FCC import is already running on the data in %1.").arg(folder)
                               : QStringLiteral("Skedlog is open on the data in %1. Close it and run the import again; "
                                                "the license data was not changed.")
                                     .arg(folder);
        if (importHolds)
            return QStringLiteral("An FCC import (skedlog --fcc-import) is updating the license data in %1. "
                                  "Start Skedlog again once it has finished.")
                .arg(folder);
        return QStringLiteral("The logging data in %1 is already open in another Skedlog window. "
                              "Use that window, or close it and start Skedlog again.")
            .arg(folder);
    }
    case QLockFile::PermissionError:
        return QStringLiteral("Cannot use the data folder %1: permission denied.")
            .arg(QDir::toNativeSeparators(DataFolder));
    default:
        return QStringLiteral("Cannot use the data folder %1: its lock file %2 cannot be written.")
            .arg(QDir::toNativeSeparators(DataFolder), QDir::toNativeSeparators(lockFilePath()));
    }
}
