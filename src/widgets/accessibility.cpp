#include "widgets/accessibility.h"

#include "widgets/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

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

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String(Announce::NotifierName))
        return new NotificationAccessible(widget);
    // A top-level window that is neither a dialog nor a main window (the help
    // window) would otherwise be a bare panel, which the screen reader does
    // not present as a window.
    if (className == QLatin1String("QWidget") && widget->windowType() == Qt::Window)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

// Holds back what a control reports of its caret and selection while it
// takes the focus, until the toolkit has said that it has the focus. A box
// that selects its text as it gets the focus reports the selection first;
// the screen reader then moves its focus along with the caret, silently, and
// takes the focus event that follows for one it has already presented.
// Announcing the focus early instead does not help: the screen reader drops
// a focus event when another one for the same control follows.
namespace FocusGate {

QAccessible::UpdateHandler g_previous = nullptr;
bool g_holding = false;
QPointer<QWidget> g_target;
// Controls whose caret or selection report was held back.
QList<QPointer<QObject>> g_held;

void dispatch(QAccessibleEvent* event);
void release();

void handler(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    if (type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged) {
        QObject* source = event->object();
        if (source && g_target &&
            (source == g_target ||
             (source->isWidgetType() && g_target->isAncestorOf(static_cast<QWidget*>(source))))) {
            if (!g_held.contains(source))
                g_held << source;
            return;
        }
    }
    dispatch(event);
    // The toolkit has told of the focus; what was held back follows it.
    if (type == QAccessible::Focus)
        release();
}

// Passes an event on as if the gate were not there.
void dispatch(QAccessibleEvent* event)
{
    QAccessible::installUpdateHandler(g_previous);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handler);
}

// Tells of the caret and selection as they are now, once.
void release()
{
    if (!g_holding)
        return;
    g_holding = false;
    QAccessible::installUpdateHandler(g_previous);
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

} // namespace FocusGate

class FocusOrder : public QObject
{
public:
    explicit FocusOrder(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(FilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType() || !QAccessible::isActive())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != QApplication::focusWidget() || qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget))
            return false;
        if (!FocusGate::g_holding) {
            FocusGate::g_holding = true;
            FocusGate::g_previous = QAccessible::installUpdateHandler(FocusGate::handler);
            // Whatever comes of it, nothing is held past this turn of the event loop.
            QTimer::singleShot(0, qApp, &FocusGate::release);
        }
        FocusGate::g_target = widget;
        return false;
    }
};

} // namespace

void InstallAccessibility(QApplication* app)
{
    if (app->findChild<QObject*>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly))
        return; // installed once
    QAccessible::installFactory(accessibleFactory);
    app->installEventFilter(new FocusOrder(app));
}
