#pragma once

#include <QString>
#include <QTemporaryDir>

// A private data folder and program folder for one test: LOCALAPPDATA points
// into a temporary folder, and the program folder holds fresh copies of the
// template databases made by the build.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return m_dir.path(); }
    QString dataFolder() const;    // ends with the separator
    QString programFolder() const; // ends with the separator
    // Writes an empty file or the given bytes into the data folder.
    void writeDataFile(const QString& name, const QByteArray& bytes = {});

private:
    QTemporaryDir m_dir;
    QByteArray m_oldLocal;
    bool m_hadLocal;
};
