#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <unistd.h>

// Protects a file or a folder from being written, replaced or deleted for as
// long as it lives. The file mode stops other users; root is stopped only by
// the immutable attribute (chattr, from e2fsprogs). A file's mode does not
// keep it from being deleted, so for a user other than root only a folder can
// be protected; active() says whether the protection holds.
class WriteProtect
{
public:
    explicit WriteProtect(const QString& path) : m_path(path), m_permissions(QFile::permissions(path))
    {
        if (::geteuid() == 0) {
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
            m_active = m_immutable;
        } else if (QFileInfo(path).isDir()) {
            m_active = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
    }
    ~WriteProtect()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, m_permissions);
    }
    WriteProtect(const WriteProtect&) = delete;
    WriteProtect& operator=(const WriteProtect&) = delete;

    bool active() const { return m_active; }

private:
    QString m_path;
    QFile::Permissions m_permissions;
    bool m_immutable = false;
    bool m_active = false;
};
