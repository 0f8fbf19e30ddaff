#include "widgets/accessibility.h"

#include "widgets/announce.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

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

// Tells the screen reader of the new focus before the control itself hears
// of it: a box that selects its text as it gets the focus otherwise reports
// the selection first, and the focus that follows goes unannounced.
class FocusFirst : public QObject
{
public:
    explicit FocusFirst(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(FilterName)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType() || !QAccessible::isActive())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Menus tell of their items themselves.
        if (widget != QApplication::focusWidget() || qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget))
            return false;
        QAccessibleEvent focus(widget, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        return false;
    }
};

} // namespace

void InstallAccessibility(QApplication* app)
{
    if (app->findChild<QObject*>(QLatin1String(FilterName), Qt::FindDirectChildrenOnly))
        return; // installed once
    QAccessible::installFactory(accessibleFactory);
    app->installEventFilter(new FocusFirst(app));
}
