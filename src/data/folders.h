#pragma once

#include <QString>
#include <QStringList>

// Program-wide folder texts. Both folders always end with PathSeparator, so
// file names are appended to them directly.
extern QString PathSeparator;
extern QString DataFolder;
extern QString ProgramFolder;

// Sets the three folder texts. argv0 is the program's first argument, used
// only where the platform cannot tell the executable's own path.
void InitFolders(const char* argv0 = nullptr);

// Recomputes DataFolder and ProgramFolder as at start-up (the settings path
// check uses it).
void ResetFolders();

// The data folder holds the roster's phone numbers, the queue of check-ins
// and the settings, so it is its user's alone: made when missing (with its
// parents), it is 0700, and every file in it loses the rights of others
// (group, others), whatever the umask. The owner's own rights stay as they
// are, so a file made read-only stays read-only and every file already there
// keeps working. Returns the system's reason when the folder cannot be made,
// an empty text when it is there.
QString PrepareDataFolder();

// A file the program has just written into the data folder becomes
// readable and writable by its owner only (0600), whatever the umask was.
// False when its rights cannot be set.
bool MakePrivate(const QString& file);

// Makes file anew and empty, readable and writable by its owner only (0600),
// whatever the umask. False, with the cause in error, when it is there
// already or cannot be made.
bool CreatePrivateFile(const QString& file, QString* error = nullptr);

// The program's own files (the template databases, the help folder) lie
// beside the executable in the build tree and in ../share/skedlog/ once
// installed. The folders looked in, in that order, each ending with
// PathSeparator.
QStringList ProgramFileFolders();

// Path of the program's own file or folder name, from the first folder of
// ProgramFileFolders() that holds it; empty when none does.
QString FindProgramFile(const QString& name);

// As FindProgramFile, but a file that is nowhere throws a DataError that
// names it and the folders looked in.
QString ProgramFile(const QString& name);

// The separator of the other platforms: a folder text holding it comes from a
// settings file written on another system.
QString ForeignSeparator();
