#pragma once

#include <QTableView>

// A grid that a keyboard and a screen reader can use: Tab and Shift+Tab
// leave it for the next control, the screen reader hears the cell that
// becomes current and the state of a check-box cell ticked or cleared, and a
// grid that is not on screen or not focused says nothing. Windows share the
// table objects, so a hidden window's grid follows every move of a shown
// one; were it heard, the screen reader would take it for the focus.
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(QWidget* parent = nullptr);

    // The accessible text of a check-box cell.
    static QString checkText(const QVariant& checkState);

    // Whether a screen reader may hear this grid now: it is shown and has the focus.
    bool speaks() const;

    using QTableView::edit;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    // Tells the screen reader that the focus is on the current cell.
    void sayCurrentCell();
};
