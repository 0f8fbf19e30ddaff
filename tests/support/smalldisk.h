#pragma once

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

// A small disk of its own (a tmpfs) mounted at a folder, seen by this test
// alone: the test's thread moves into a mount namespace of its own first, so
// nothing of the machine's mounts changes. Needs root; mount() says why not.
class SmallDisk
{
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() { unmount(); }

    // Empty when mounted, else why it could not be.
    QString mount(const QString& folder, qint64 bytes)
    {
        if (!QDir().mkpath(folder))
            return QStringLiteral("cannot make %1").arg(folder);
        if (!s_private) {
            if (::unshare(CLONE_NEWNS) != 0)
                return QStringLiteral("no mount namespace of its own: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("mounts not private: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            s_private = true;
        }
        const QByteArray path = QDir::cleanPath(folder).toLocal8Bit();
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return QStringLiteral("tmpfs not mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_path = path;
        return {};
    }

    void unmount()
    {
        if (!m_path.isEmpty())
            ::umount2(m_path.constData(), MNT_DETACH);
        m_path.clear();
    }

private:
    static inline bool s_private = false;
    QByteArray m_path;
};
