#pragma once

#include <QString>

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

// The separator of the other platforms: a folder text holding it comes from a
// settings file written on another system.
QString ForeignSeparator();
