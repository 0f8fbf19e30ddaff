#pragma once

#include <QString>

#include <functional>

class QWidget;

// Plain message boxes with one OK button, and the standard error box. Tests
// install a recorder so that nothing waits for a person.
namespace Notices {

enum class Kind { Information, Error };

void info(QWidget* parent, const QString& text);
void error(const QString& text);

using Recorder = std::function<void(Kind, const QString&)>;
// With a recorder set, boxes are not shown; the recorder gets their texts.
void setRecorder(Recorder recorder);

} // namespace Notices
