#include "widgets/gridview.h"

#include "widgets/announce.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>

namespace {

// Tells the screen reader about one cell, addressed as Qt addresses it.
void sendCellEvent(QTableView* view, const QModelIndex& index, QAccessible::Event type)
{
    if (!index.isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return;
    QAccessibleInterface* cell = table->tableInterface()->cellAt(index.row(), index.column());
    if (!cell)
        return;
    QAccessibleEvent event(view, type);
    event.setChild(table->indexOfChild(cell));
    QAccessible::updateAccessibility(&event);
}

} // namespace

GridView::GridView(QWidget* parent) : QTableView(parent)
{
    // Tab leaves the grid; the arrows move between its cells.
    setTabKeyNavigation(false);
}

QString GridView::checkText(const QVariant& checkState)
{
    switch (Qt::CheckState(checkState.toInt())) {
    case Qt::Checked:
        return QStringLiteral("checked");
    case Qt::PartiallyChecked:
        return QStringLiteral("partly checked");
    case Qt::Unchecked:
        break;
    }
    return QStringLiteral("not checked");
}

bool GridView::speaks() const
{
    return isVisible() && hasFocus();
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Not QTableView's own, which tells the screen reader whether or not the
    // grid is on screen.
    QAbstractItemView::currentChanged(current, previous);
    if (speaks())
        sendCellEvent(this, current, QAccessible::Focus);
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!speaks())
        return;
    sendCellEvent(this, selected.indexes().value(0), QAccessible::SelectionAdd);
    sendCellEvent(this, deselected.indexes().value(0), QAccessible::SelectionRemove);
}

void GridView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // Once the toolkit has said that the grid has the focus, the current
    // cell is said too, so Up and Down go on from a cell the screen reader
    // knows.
    QTimer::singleShot(0, this, &GridView::sayCurrentCell);
}

void GridView::sayCurrentCell()
{
    if (speaks())
        sendCellEvent(this, currentIndex(), QAccessible::Focus);
}

void GridView::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab leaves the grid as Tab does, unless it switches the pages of
    // a tab control around it.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (qobject_cast<QTabWidget*>(w)) {
                event->ignore();
                return;
            }
        }
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const QVariant before = index.data(Qt::CheckStateRole);
    const bool handled = QTableView::edit(index, trigger, event);
    if (before.isValid() && index.isValid() && speaks()) {
        // A check-box cell ticked or cleared by Space or a click: the screen
        // reader hears no change of a cell's state, so it is said.
        const QVariant after = index.data(Qt::CheckStateRole);
        if (after.isValid() && after.toInt() != before.toInt())
            Announce::say(this, model()->headerData(index.column(), Qt::Horizontal).toString() + QLatin1Char(' ') +
                                    checkText(after));
    }
    return handled;
}
