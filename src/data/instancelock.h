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
    // Who takes the folder: the program with its windows, or the FCC import
    // run from the command line. Both run the same program file, so the
    // import leaves a note beside the lock to say what holds the folder.
    enum class Holder { Program, Import };

    DataFolderLock();
    ~DataFolderLock();

    // Takes the data folder for this run. Returns an empty text on success,
    // otherwise what to tell the operator.
    QString acquire(Holder self = Holder::Program);
    // After a refusal: true when another run of Skedlog holds the folder,
    // false when the folder itself cannot be used (read-only, no permission).
    bool heldElsewhere() const { return m_heldElsewhere; }
    static QString lockFilePath();
    static QString importNotePath();

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_wroteNote = false;
    bool m_heldElsewhere = false;
};
