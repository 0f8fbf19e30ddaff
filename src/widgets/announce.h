#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the operator hears after each step: the outcome of a command said by
// the screen reader, such as "WRAB123 John Smith checked in, 3 check-ins".
// Every outcome goes through here, so tests read what was said.
//
// The toolkit has no announcement of its own; what a screen reader does read
// out without a change of focus is a notification appearing. Each window
// has one, out of sight, that shows the latest text.
namespace Announce {

// Says text from the window of `where` (the active window when null). When
// that window is not active yet (it is being opened), the text waits until
// it is, so the screen reader reads the window first and then the outcome.
void say(QWidget* where, const QString& text);

// Records a message that the program shows in a dialog; the screen reader
// reads the dialog itself, so nothing more is said.
void shown(const QString& text);

// What was said or shown, oldest first (the latest 200).
const QStringList& history();
// The latest entry, empty when none.
QString last();
void clearHistory();

// The object name of the notification every window gets.
inline constexpr char NotifierName[] = "announcement";

} // namespace Announce
