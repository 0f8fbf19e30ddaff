#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Plain message boxes with one OK button, and the standard error box. Tests
// install a recorder so that nothing waits for a person.
namespace Notices {

enum class Kind { Information, Error };

void info(QWidget* parent, const QString& text);
void error(const QString& text);

// Asks a question with buttons of these captions; the index of the one
// pressed, or -1 when the box was closed. The default button has the focus.
int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons, int defaultButton);
// The next choose() answers this without showing the box (tests); -1 shows it.
void setNextChoice(int index);

using Recorder = std::function<void(Kind, const QString&)>;
// With a recorder set, boxes are not shown; the recorder gets their texts.
void setRecorder(Recorder recorder);

} // namespace Notices
