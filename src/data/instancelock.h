#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Keeps a second copy of the program off the data folder this one works on:
// two copies on one folder would check stations in twice and overwrite each
// other's session changes. A lock left by a copy that was killed is taken over.
class DataFolderLock
{
public:
    DataFolderLock();
    ~DataFolderLock();

    // Takes the data folder for this run. Returns an empty text on success,
    // otherwise what to tell the operator.
    QString acquire();
    static QString lockFilePath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
