#include "widgets/accessibility.h"

#include "widgets/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

const char* const FilterName = "skedlogAccessibility";

class NotificationAccessible : public QAccessibleWidget
{
public:
    explicit NotificationAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A one-line box as the toolkit presents it, but for one answer: the
// toolkit gives each character its own empty run of text attributes, and
// the screen reader, joining those runs, reads the box's text without its
// last character ("Ann Le" for "Ann Lee"). Here the whole text is one run.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.editable = !edit()->isReadOnly();
        st.readOnly = edit()->isReadOnly();
        st.selectableText = true;
        st.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        return st;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shown();
        QString str = QAccessibleWidget::text(t);
        if (t == QAccessible::Description && str.isEmpty())
            str = edit()->placeholderText();
        return str;
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = *startOffset + int(edit()->selectedText().size());
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override
    {
        // Where the character starts: the text's left edge, moved by what
        // the box has scrolled, plus the width of the text before it.
        const QRect r = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const QFontMetrics fm(edit()->font());
        const QString before = shown().left(offset);
        const int x = r.left() + 2 + fm.horizontalAdvance(before) - scrolled();
        const int w = offset < characterCount() ? fm.horizontalAdvance(shown().at(offset)) : 1;
        const QPoint topLeft = edit()->mapToGlobal(QPoint(x, r.top() + (r.height() - fm.height()) / 2));
        return QRect(topLeft, QSize(w, fm.height()));
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // One run over the whole text: the box has no formatting.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (edit()->isReadOnly())
            return;
        QString t = edit()->text();
        t.replace(startOffset, endOffset - startOffset, text);
        edit()->setText(t);
    }

private:
    // The text as the box shows it: a password box shows no characters.
    QString shown() const
    {
        switch (edit()->echoMode()) {
        case QLineEdit::Normal:
            return edit()->text();
        case QLineEdit::NoEcho:
            return QString();
        default:
            return QString(edit()->text().size(), QLatin1Char('*'));
        }
    }
    // How far the box has scrolled its text to keep the cursor in view.
    int scrolled() const
    {
        const QRect r = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const QFontMetrics fm(edit()->font());
        const int cursorX = r.left() + 2 + fm.horizontalAdvance(shown().left(edit()->cursorPosition()));
        return std::max(0, cursorX - r.right());
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QLineEdit"))
        return new LineEditAccessible(static_cast<QLineEdit*>(widget));
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String(Announce::NotifierName))
        return new NotificationAccessible(widget);
    // A top-level window that is neither a dialog nor a main window (the help
    // window) would otherwise be a bare panel, which the screen reader does
    // not present as a window.
    if (className == QLatin1String("QWidget") && widget->windowType() == Qt::Window)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

// Every accessibility event passes through here on its way to the screen
// reader, which lets two kinds be put right:
//  - A window that is not on screen says nothing that a screen reader takes
//    for the focus or for typing: the windows share the table objects, so
//    the boxes and grids of hidden windows follow every move the operator
//    makes, and their reports would flood the screen reader, which then
//    drops reports, the operator's outcomes among them. What a screen reader
//    keeps a copy of (names, states, values, showing and hiding) still goes
//    out, so a window reads right when it is shown.
//  - What a control reports of its caret and selection while it takes the
//    focus waits until the toolkit has said that it has the focus. A box that
//    selects its text as it gets the focus reports the selection first; the
//    screen reader then moves its focus along with the caret, silently, and
//    takes the focus report that follows for one already presented.
//    Announcing the focus early does not help: the screen reader drops a
//    focus report when another one for the same control follows.
namespace Gate {

// Where events go on to: the platform's bridge when null, else a handler
// installed before this one (a test's recorder).
QAccessible::UpdateHandler g_next = nullptr;
QElapsedTimer g_lastEvent;
bool g_holding = false;
QPointer<QWidget> g_target;
// Controls whose caret or selection report was held back.
QList<QPointer<QObject>> g_held;

void handler(QAccessibleEvent* event);

void pass(QAccessibleEvent* event)
{
    g_lastEvent.start();
    // The toolkit offers no way to hand an event on but to send it again
    // with this handler out of the way. (A table's model change is applied
    // to its accessible cells once more on the way; that is harmless for the
    // cells, which keep their model index, and grids name no row headers.)
    QAccessible::installUpdateHandler(g_next);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handler);
}

bool chatty(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::Focus:
    case QAccessible::Selection:
    case QAccessible::SelectionAdd:
    case QAccessible::SelectionRemove:
    case QAccessible::SelectionWithin:
    case QAccessible::ActiveDescendantChanged:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TableModelChanged:
        return true;
    default:
        return false;
    }
}

QObject* objectOf(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (!object) {
        QAccessibleInterface* iface = event->accessibleInterface();
        object = iface ? iface->object() : nullptr;
    }
    return object;
}

bool hidden(QAccessibleEvent* event)
{
    QObject* object = objectOf(event);
    return object && object->isWidgetType() && !static_cast<QWidget*>(object)->isVisible();
}

// Reports of a window's make-up: they go out for a hidden window too, so
// the screen reader's copy of the tree of objects stays whole.
bool structural(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::ObjectCreated:
    case QAccessible::ObjectDestroyed:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::ObjectReorder:
    case QAccessible::ParentChanged:
        return true;
    default:
        return false;
    }
}

// The window of a widget that is not on screen.
QWidget* hiddenWindowOf(QAccessibleEvent* event)
{
    QObject* object = objectOf(event);
    if (!object || !object->isWidgetType())
        return nullptr;
    QWidget* window = static_cast<QWidget*>(object)->window();
    return window && !window->isVisible() ? window : nullptr;
}

// What a hidden window's controls would have told of (a name, a state, a
// value changed), told once when the window is shown, so a screen reader
// that read the window at an earlier showing does not keep old answers.
struct Missed
{
    QPointer<QObject> object;
    bool name = false;
    bool description = false;
    bool value = false;
    QAccessible::State states;
};
QList<Missed> g_missed;

void remember(QAccessibleEvent* event)
{
    QObject* object = objectOf(event);
    const QAccessible::Event type = event->type();
    if (!object || (type != QAccessible::NameChanged && type != QAccessible::DescriptionChanged &&
                    type != QAccessible::ValueChanged && type != QAccessible::StateChanged))
        return;
    auto it = std::find_if(g_missed.begin(), g_missed.end(), [object](const Missed& m) { return m.object == object; });
    if (it == g_missed.end()) {
        g_missed.append(Missed{object, false, false, false, {}});
        it = g_missed.end() - 1;
    }
    switch (type) {
    case QAccessible::NameChanged:
        it->name = true;
        break;
    case QAccessible::DescriptionChanged:
        it->description = true;
        break;
    case QAccessible::ValueChanged:
        it->value = true;
        break;
    default: {
        const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        // The states are one word of bit fields; what changed is added up.
        static_assert(sizeof(QAccessible::State) == sizeof(quint64));
        quint64 all = 0;
        quint64 more = 0;
        std::memcpy(&all, &it->states, sizeof all);
        std::memcpy(&more, &changed, sizeof more);
        all |= more;
        // (State is a plain word of bits whatever its constructor says.)
        std::memcpy(static_cast<void*>(&it->states), &all, sizeof all);
    }
    }
}

// The window is on screen again: what its controls missed is told now.
void replay(QWidget* window)
{
    const QList<Missed> missed = std::exchange(g_missed, {});
    for (const Missed& m : missed) {
        if (!m.object)
            continue;
        QWidget* widget = static_cast<QWidget*>(m.object.data());
        if (widget->window() != window) {
            g_missed.append(m);
            continue;
        }
        if (m.name) {
            QAccessibleEvent e(m.object, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&e);
        }
        if (m.description) {
            QAccessibleEvent e(m.object, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&e);
        }
        if (m.value) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m.object);
            if (QAccessibleValueInterface* value = iface ? iface->valueInterface() : nullptr) {
                QAccessibleValueChangeEvent e(m.object, value->currentValue());
                QAccessible::updateAccessibility(&e);
            }
        }
        if (m.states != QAccessible::State()) {
            QAccessibleStateChangeEvent e(m.object, m.states);
            QAccessible::updateAccessibility(&e);
        }
    }
}

// A box that completes what is typed (the quick-search box) changes its
// text several times for one key: the key's character, then the whole text
// replaced by the completed entry, then the selection of the completed part,
// each reported. For one key the screen reader is told once what changed:
// the text removed and inserted, then the selection or the caret.
QPointer<QLineEdit> g_keyEdit;
QString g_keyText;
int g_keyCursor = 0;
int g_keySelStart = -1;
int g_keySelLength = 0;

bool batchedText(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        return true;
    default:
        return false;
    }
}

void tellSelection(QObject* object, QLineEdit* edit)
{
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        QAccessibleTextSelectionEvent selection(object, start, start + edit->selectionLength());
        selection.setCursorPosition(edit->cursorPosition());
        QAccessible::updateAccessibility(&selection);
    } else {
        QAccessibleTextCursorEvent cursor(object, edit->cursorPosition());
        QAccessible::updateAccessibility(&cursor);
    }
}

void endKey()
{
    const QPointer<QLineEdit> edit = std::exchange(g_keyEdit, nullptr);
    if (!edit || !edit->isVisible())
        return;
    const QString before = g_keyText;
    const QString after = edit->text();
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
        ++head;
    // The text after the caret (or after the selection: the completed part)
    // is told as one piece, not cut where the old and the new entry happen
    // to end alike ("Ann One" and "Ed Five").
    const qsizetype caretEnd =
        edit->hasSelectedText() ? edit->selectionStart() + edit->selectionLength() : edit->cursorPosition();
    const qsizetype oldEnd = g_keySelStart >= 0 ? g_keySelStart + g_keySelLength : g_keyCursor;
    const qsizetype tailMax = std::min(after.size() - caretEnd, before.size() - oldEnd);
    qsizetype tail = 0;
    while (tail < tailMax && tail < before.size() - head && tail < after.size() - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const QString removed = before.mid(head, before.size() - head - tail);
    const QString inserted = after.mid(head, after.size() - head - tail);
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent e(edit, int(head), removed);
        QAccessible::updateAccessibility(&e);
    }
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent e(edit, int(head), inserted);
        QAccessible::updateAccessibility(&e);
    }
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : -1;
    if (!removed.isEmpty() || !inserted.isEmpty() || edit->cursorPosition() != g_keyCursor ||
        selStart != g_keySelStart || edit->selectionLength() != g_keySelLength)
        tellSelection(edit, edit);
}

void beginKey(QLineEdit* edit)
{
    if (g_keyEdit == edit)
        return; // keys that arrived together are told together
    if (g_keyEdit)
        endKey();
    g_keyEdit = edit;
    g_keyText = edit->text();
    g_keyCursor = edit->cursorPosition();
    g_keySelStart = edit->hasSelectedText() ? edit->selectionStart() : -1;
    g_keySelLength = edit->selectionLength();
    QTimer::singleShot(0, qApp, &endKey);
}

// Tells of the caret and selection as they are now, once.
void release()
{
    if (!g_holding)
        return;
    g_holding = false;
    const QList<QPointer<QObject>> held = std::exchange(g_held, {});
    g_target.clear();
    for (const QPointer<QObject>& object : held) {
        QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
        QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
        if (!text)
            continue;
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        if (start != end) {
            QAccessibleTextSelectionEvent selection(object, start, end);
            selection.setCursorPosition(text->cursorPosition());
            QAccessible::updateAccessibility(&selection);
        } else {
            QAccessibleTextCursorEvent cursor(object, text->cursorPosition());
            QAccessible::updateAccessibility(&cursor);
        }
    }
}

bool behindOpenMenu(QObject* object)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !object || qobject_cast<QMenu*>(object) || qobject_cast<QMenuBar*>(object))
        return false;
    return !(object->isWidgetType() && menu->isAncestorOf(static_cast<QWidget*>(object)));
}

void handler(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    if (chatty(type) && hidden(event))
        return;
    // A window not on screen says nothing but its make-up; what it would
    // have said of names and states is told when it is shown.
    if (!structural(type) && hiddenWindowOf(event)) {
        remember(event);
        return;
    }
    if (g_keyEdit && batchedText(type) && objectOf(event) == g_keyEdit.data())
        return;
    // Going from one menu of the menu bar to the next hands the window the
    // activation for a moment, and its control the focus, while the next
    // menu is open already: the screen reader stays in the menus.
    if (type == QAccessible::Focus && behindOpenMenu(objectOf(event)))
        return;
    if (g_holding && (type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged)) {
        QObject* source = event->object();
        if (source && g_target &&
            (source == g_target || (source->isWidgetType() && g_target->isAncestorOf(static_cast<QWidget*>(source))))) {
            if (!g_held.contains(source))
                g_held << source;
            return;
        }
    }
    pass(event);
    // The toolkit has told of the focus; what was held back follows it.
    if (type == QAccessible::Focus)
        release();
}

// Starts holding back when a control gets the focus.
void focusIn(QWidget* widget)
{
    if (!g_holding) {
        g_holding = true;
        // Whatever comes of it, nothing is held past this turn of the event loop.
        QTimer::singleShot(0, qApp, &release);
    }
    g_target = widget;
}

} // namespace Gate

class FocusOrder : public QObject
{
public:
    explicit FocusOrder(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(FilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !QAccessible::isActive())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget->isWindow()) {
            Gate::replay(widget);
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            // An editable drop-down list has the focus and hands the keys
            // to its box itself.
            auto* edit = qobject_cast<QLineEdit*>(widget);
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                edit = combo->lineEdit();
            if (edit && edit->completer() && edit->isVisible())
                Gate::beginKey(edit);
            return false;
        }
        if (event->type() != QEvent::FocusIn)
            return false;
        // Menus tell of their items themselves.
        if (widget == QApplication::focusWidget() && !qobject_cast<QMenu*>(widget) && !qobject_cast<QMenuBar*>(widget))
            Gate::focusIn(widget);
        return false;
    }
};

} // namespace

qint64 AccessibilityQuietMs()
{
    return Gate::g_lastEvent.isValid() ? Gate::g_lastEvent.elapsed() : std::numeric_limits<qint64>::max();
}

void InstallAccessibility(QApplication* app)
{
    if (app->findChild<QObject*>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly))
        return; // installed once
    QAccessible::installFactory(accessibleFactory);
    Gate::g_next = QAccessible::installUpdateHandler(Gate::handler);
    app->installEventFilter(new FocusOrder(app));
}
