#pragma once

#include "data/datasource.h"
#include "widgets/dbcontrols.h"
#include "data/textutil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWidget>

// Small pieces the windows share: placing a window, showing one
// window from another, and captioned controls that screen readers can name.
namespace WindowKit {

inline void centreOnScreen(QWidget* w)
{
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

// Shows w without waiting. When the opener itself runs modally, w joins the
// modal stack on top of it: otherwise the opener's modality would block w.
inline void showBeside(QWidget* w, QWidget* opener)
{
    if (!w->isVisible()) {
        const bool openerModal = opener && QApplication::activeModalWidget() == opener->window();
        w->setWindowModality(openerModal ? Qt::ApplicationModal : Qt::NonModal);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

// A bold caption for control: its buddy, and the control's accessible name.
inline QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(control);
    control->setAccessibleName(caption);
    return label;
}

// A push button coloured by its role (see the style sheet).
inline QPushButton* button(const QString& caption, const char* name, const char* role, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("role", QString::fromLatin1(role));
    b->setAutoDefault(false);
    return b;
}

// Lets no click or key reach a cell: a check-box cell would otherwise tick
// itself whatever the grid's edit triggers say.
class ReadOnlyCells : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }
};

// A grid for picking whole rows: no cell editing, whole rows selected.
inline void pickList(DbGrid* grid, const QString& accessibleName)
{
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setAccessibleName(accessibleName);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setItemDelegate(new ReadOnlyCells(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
}

// Puts each box under its caption, one below the other; the last box takes
// the spare height.
inline void stackCaptioned(QVBoxLayout* layout, std::initializer_list<std::pair<QWidget*, QString>> boxes,
                           QWidget* parent)
{
    int left = int(boxes.size());
    for (const auto& [box, caption] : boxes) {
        layout->addWidget(captionFor(box, caption, parent));
        layout->addWidget(box, --left == 0 ? 1 : 0);
    }
}

// Puts the proper-cased form of a bound box's text into its column, so the
// next post stores what the box then shows.
inline void storeProperCase(DataSource* source, const QString& field, const QString& boxText)
{
    const QString text = ProperCase(boxText);
    if (text != source->dataSet()->asString(field) && source->beginChange())
        source->dataSet()->setValue(field, text);
}

} // namespace WindowKit
