#pragma once

#include <QStringList>

#include <cstdio>

// skedlog --fcc-import weekly|full [--states TX,NM] [--skip-download]
//
// Runs the FCC import pipeline without windows and without a display, with
// the settings' download folder, so an operator can schedule the weekly
// update. Prints the import's closing message, or the error, and returns
// the exit code: 0 when the import completed, 1 when it failed or found
// nothing to import (also when the data folder cannot be used: read-only, no
// permission), 2 for a command line it does not understand, 3 when the data
// folder is in use (the program is open on it, or another import runs).

// True when the command line asks for it (the program then starts without
// windows).
bool IsFccImportCommand(const QStringList& args);

// args: the arguments after the program name. Needs a QCoreApplication and
// the folders set. Progress goes to out: on a terminal on one line that
// keeps changing, otherwise one line per step.
int FccImportCommand(const QStringList& args, std::FILE* out = stdout, std::FILE* err = stderr);
