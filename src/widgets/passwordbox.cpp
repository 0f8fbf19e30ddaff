#include "widgets/passwordbox.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Whether a key types its text into a box, by the rule Qt's own boxes follow:
// Ctrl (with or without Shift) never types, AltGr does.
bool typesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// A one-line box takes the first line of what is pasted.
QString firstLine(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
        ++end;
    return text.left(end);
}

} // namespace

PasswordBox::PasswordBox(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setAcceptDrops(false);
    // Set from elsewhere (assistive software may set a box's text): taken
    // over, and the edit beneath holds masks again.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_own)
            takeOver(text);
    });
}

QChar PasswordBox::mask() const
{
    const int c = style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, this);
    return c > 0 && c < 0x10000 ? QChar(char16_t(c)) : QChar(u'\u25CF');
}

void PasswordBox::insertText(const QString& text)
{
    if (isReadOnly() || text.isEmpty())
        return;
    const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype replaced = hasSelectedText() ? selectionLength() : 0;
    const qsizetype before = this->text().size();
    m_password.replace(start, replaced, text);
    m_own = true;
    insert(QString(text.size(), mask()));
    m_own = false;
    // A box at its greatest length keeps only what fits.
    const qsizetype kept = this->text().size() - (before - replaced);
    if (kept < text.size())
        m_password.remove(start + kept, text.size() - kept);
    m_shown = this->text().size();
}

void PasswordBox::pasteText()
{
    insertText(firstLine(QGuiApplication::clipboard()->text()));
}

void PasswordBox::followRemoval(qsizetype before)
{
    const qsizetype now = text().size();
    if (now < before) {
        // Whatever took them (Backspace, Delete, a selection, a word), the
        // cursor stands where the removed characters were.
        m_password.remove(cursorPosition(), before - now);
        m_shown = now;
    } else if (now > before || text() != QString(now, mask())) {
        takeOver(text());
    }
}

void PasswordBox::takeOver(const QString& text)
{
    // The masks at either end stand for what the password held there; the
    // rest is new.
    const QChar m = mask();
    qsizetype head = 0;
    while (head < text.size() && head < m_shown && text.at(head) == m)
        ++head;
    qsizetype tail = 0;
    while (tail < text.size() - head && tail < m_shown - head && text.at(text.size() - 1 - tail) == m)
        ++tail;
    m_password = m_password.left(head) + text.mid(head, text.size() - head - tail) + m_password.right(tail);
    const int cursor = cursorPosition();
    m_own = true;
    setText(QString(m_password.size(), m));
    setCursorPosition(cursor);
    m_own = false;
    m_shown = m_password.size();
}

void PasswordBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteText();
        event->accept();
        return;
    }
    // A password is not copied or cut, and an edit of it is not undone: the
    // edit beneath could only bring back masks.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    if (!isReadOnly() && typesText(event)) {
        insertText(event->text());
        event->accept();
        return;
    }
    // Moving, selecting, removing, Enter: the edit beneath does it on masks.
    const qsizetype before = text().size();
    m_own = true;
    QLineEdit::keyPressEvent(event);
    m_own = false;
    followRemoval(before);
}

void PasswordBox::inputMethodEvent(QInputMethodEvent* event)
{
    // Only what is committed is taken; a composition in progress would show
    // the text itself.
    insertText(event->commitString());
    event->accept();
}

void PasswordBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        insertText(firstLine(QGuiApplication::clipboard()->text(QClipboard::Selection)));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void PasswordBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* paste = menu.addAction(QStringLiteral("&Paste"));
    paste->setEnabled(!isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty());
    QAction* all = menu.addAction(QStringLiteral("Select All"));
    all->setEnabled(!text().isEmpty());
    const QAction* chosen = menu.exec(event->globalPos());
    if (chosen == paste)
        pasteText();
    else if (chosen == all)
        selectAll();
}

namespace PasswordPrompt {

bool ask(QWidget* parent, const QString& title, const QString& label, QString& password)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* text = new QLabel(label, &dialog);
    text->setWordWrap(true);
    auto* box = new PasswordBox(&dialog);
    box->setObjectName(QStringLiteral("passwordtxt"));
    text->setBuddy(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(box);
    layout->addWidget(buttons);
    box->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = box->password();
    return true;
}

} // namespace PasswordPrompt
