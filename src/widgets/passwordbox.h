#pragma once

#include <QLineEdit>
#include <QString>

class QWidget;

// A box for a password whose characters never leave it. Qt's own password
// box tells assistive software each character typed (its text events carry
// the text itself, masked or not). This one keeps the password to itself
// and holds only mask characters in the edit beneath, so what any listener
// hears is that a character was typed or removed, as password boxes say,
// never which. Typing, Backspace and Delete, selections, Paste (keys, the
// middle button and the box's menu) work as in any box; the password is not
// copied or cut, and an edit is not undone.
class PasswordBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit PasswordBox(QWidget* parent = nullptr);

    const QString& password() const { return m_password; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Puts text in place of the selection, or at the cursor.
    void insertText(const QString& text);
    void pasteText();
    // Takes over what the edit beneath removed in a step of its own.
    void followRemoval(qsizetype before);
    // A change that came from elsewhere (assistive software setting the text).
    void takeOver(const QString& text);
    QChar mask() const;

    QString m_password;
    bool m_own = false; // the edit beneath is being changed from here
    qsizetype m_shown = 0;
};

// The modal question for a password: its title, a text above the box (the
// box's name for a screen reader), OK and Cancel. True with what was typed
// in password when OK was chosen; false when cancelled.
namespace PasswordPrompt {

bool ask(QWidget* parent, const QString& title, const QString& label, QString& password);

} // namespace PasswordPrompt
