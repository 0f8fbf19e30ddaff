#pragma once

#include <QString>

class QWidget;

// The folder chooser, behind one seam so that tests pick a folder without a
// person.
namespace FolderDialog {

// Asks for an existing folder, starting at start. Returns it in native form
// without a trailing separator, or an empty text when the user cancels.
QString choose(QWidget* parent, const QString& caption, const QString& start);

// Test seam: the next showings end at once with these answers; an empty text
// counts as Cancel.
void setNextAnswer(const QString& folder);
// Forgets queued answers.
void resetSeam();

} // namespace FolderDialog
