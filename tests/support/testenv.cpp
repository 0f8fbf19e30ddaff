/*
 * Points the folder globals and LOCALAPPDATA at a temporary tree; these are process-wide, so two
 * such objects must not be alive at once.
 */
#include "support/testenv.h"

#include "base/sysclock.h"
#include "data/folders.h"

#include <QDir>
#include <QFile>

TestEnv::TestEnv() : m_oldLocal(qgetenv("LOCALAPPDATA")), m_hadLocal(qEnvironmentVariableIsSet("LOCALAPPDATA"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("local"));
    QDir(m_dir.path()).mkpath(QStringLiteral("program"));
    qputenv("LOCALAPPDATA", QFile::encodeName(m_dir.path() + QStringLiteral("/local")));
    const QString build = QStringLiteral(SKEDLOG_BUILD_DIR) + QLatin1Char('/');
    for (const char* name : {"net.db1", "fcc1.db"})
        QFile::copy(build + QLatin1String(name), m_dir.path() + QStringLiteral("/program/") + QLatin1String(name));
    InitFolders();
    // Assigned after InitFolders(), so this value stands whatever that call does.
    ProgramFolder = m_dir.path() + QStringLiteral("/program") + PathSeparator;
    SysClock::reset();
}

TestEnv::~TestEnv()
{
    // qgetenv() returns empty bytes for an unset variable as well as an empty one, so the flag
    // decides between restoring and removing.
    if (m_hadLocal)
        qputenv("LOCALAPPDATA", m_oldLocal);
    else
        qunsetenv("LOCALAPPDATA");
    SysClock::reset();
}

QString TestEnv::dataFolder() const
{
    return DataFolder;
}

QString TestEnv::programFolder() const
{
    return ProgramFolder;
}

void TestEnv::writeDataFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(DataFolder);
    QFile f(DataFolder + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
