#pragma once

#include <QStringList>

// Creates the program's windows once, the main window first (its creation
// handles the command line and opens the data module).
void CreateForms(const QStringList& args);
// Destroys them again (the end of the program, or the end of a test).
void DestroyForms();
