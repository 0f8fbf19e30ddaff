/*
 * Puts up modal message boxes, handing each text to Announce::shown() before anything else, so
 * that happens even when no box appears. Two file-wide variables can take the place of the boxes:
 * the recorder receives the texts of info() and error(), and a preset index answers choose(),
 * which does not look at the recorder.
 */
#include "widgets/notices.h"

#include "widgets/announce.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

#include <QPushButton>

namespace {
Notices::Recorder g_recorder;
// -1 means that no answer is preset; choose() puts it back as it takes the index, so one setting
// serves one question.
int g_nextChoice = -1;
} // namespace

namespace Notices {

void info(QWidget* parent, const QString& text)
{
    Announce::shown(text);
    if (g_recorder) {
        g_recorder(Kind::Information, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Skedlog"), text, QMessageBox::Ok, parent);
    box.setAccessibleName(text);
    box.exec();
}

void error(const QString& text)
{
    Announce::shown(text);
    if (g_recorder) {
        g_recorder(Kind::Error, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setAccessibleName(text);
    box.exec();
}

int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons, int defaultButton)
{
    Announce::shown(text);
    if (g_nextChoice >= 0)
        return std::exchange(g_nextChoice, -1);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setAccessibleName(text);
    QList<QPushButton*> made;
    for (const QString& caption : buttons) {
        QPushButton* b = box.addButton(caption, QMessageBox::ActionRole);
        b->setAccessibleName(caption);
        made << b;
    }
    if (defaultButton >= 0 && defaultButton < made.size())
        box.setDefaultButton(made.at(defaultButton));
    // Escape is the last button's (Cancel).
    if (!made.isEmpty())
        box.setEscapeButton(made.constLast());
    box.exec();
    // With three captions, Escape gives 2, the last index. A clicked button that is not in made,
    // as with an empty caption list, gives -1.
    return int(made.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

void setNextChoice(int index)
{
    g_nextChoice = index;
}

void setRecorder(Recorder recorder)
{
    g_recorder = std::move(recorder);
}

} // namespace Notices
