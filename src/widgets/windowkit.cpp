/*
 * Places windows, sets their starting focus and makes ready-named controls, with no file-wide
 * state. centreOnShow() combines centreOnScreen() and startAsNew() for a show that comes from the
 * program. The makers build on each other: captionAt() and choiceCaption() start from
 * captionFor(), and folderButton() goes through the placed button() to the plain one, so a change
 * in the basic maker reaches the others. Bound controls are tied to a DataSource as they are made,
 * and storeProperCase() writes to the data set behind one.
 */
#include "widgets/windowkit.h"

#include "base/textutil.h"
#include "data/datasource.h"
#include "data/datatable.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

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

} // namespace

namespace WindowKit {

void centreOnScreen(QWidget* w)
{
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame includes the title bar, and move() places the frame too. On an area 1920 wide
    // starting at 0, a frame 2000 wide would be centred at -40, and qMax brings it back to 0.
    QRect frame = w->frameGeometry();
    frame.moveCenter(area.center());
    w->move(qMax(frame.left(), area.left()), qMax(frame.top(), area.top()));
}

bool centreOnShow(QWidget* w, const QShowEvent* event)
{
    if (event->spontaneous())
        return false;
    centreOnScreen(w);
    startAsNew(w);
    return true;
}

void startAsNew(QWidget* window)
{
    // Boxes keep the selection of the last visit; a screen reader would
    // read it as news when the focus comes to them.
    for (QLineEdit* box : window->findChildren<QLineEdit*>())
        if (box->window() == window && box->hasSelectedText())
            box->deselect();
    // The first control in the order of Tab, where a new window starts; the
    // window's own show handler may choose another after this.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // The focus chain is a ring that comes back to the window, which ends the loop. It can
        // also pass through controls of child windows, hence the check of window(). isVisibleTo()
        // holds even before the window itself is on the screen. A control with a focus proxy only
        // hands the focus on, so it is passed over.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window) &&
            !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void showBeside(QWidget* w, QWidget* opener)
{
    // Qt applies a change of modality only at the next show, so it is set while w is hidden; a
    // window already open keeps what it has. Without an opener, w is not modal.
    if (!w->isVisible()) {
        const bool openerModal = opener && QApplication::activeModalWidget() == opener->window();
        w->setWindowModality(openerModal ? Qt::ApplicationModal : Qt::NonModal);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(control);
    control->setAccessibleName(caption);
    return label;
}

QLabel* captionAt(QWidget* control, const QString& caption, const char* name, QPoint at, QWidget* parent)
{
    QLabel* label = captionFor(control, caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(at);
    // No layout sizes this label, so it is fitted to its text here.
    label->adjustSize();
    return label;
}

QLabel* choiceCaption(QComboBox* box, const QString& caption, QWidget* parent)
{
    QLabel* label = captionFor(box, caption, parent);
    // Run once now and again at each change of the current text. With no choice made, the name is
    // the bare caption, without a colon.
    auto name = [box, label, caption] {
        const QString choice = box->currentText();
        label->setAccessibleName(choice.isEmpty() ? caption : caption + QStringLiteral(": ") + choice);
    };
    name();
    QObject::connect(box, &QComboBox::currentTextChanged, label, name);
    // Qt sends activated for a choice by the user, not for one set by the program, so filling the
    // box in code says nothing. Nothing is said here while the list is open either.
    QObject::connect(box, &QComboBox::activated, label, [box] {
        if (box->hasFocus() && !box->view()->isVisible())
            Announce::say(box, box->currentText());
    });
    return label;
}

void tabToChosen(std::initializer_list<QRadioButton*> group)
{
    // Copied, because the array behind an initializer_list is gone after this call, while the
    // connected handlers live on.
    const QList<QRadioButton*> buttons(group);
    // With the second of three buttons checked, only that one takes Tab; with none checked all
    // three do, or the group could not be reached by Tab. A change of choice toggles two buttons
    // and runs this twice, which does no harm as each run sets the whole group from its current
    // state.
    auto follow = [buttons] {
        const bool anyChosen = std::any_of(buttons.cbegin(), buttons.cend(), [](auto* b) { return b->isChecked(); });
        for (QRadioButton* b : buttons)
            b->setFocusPolicy(b->isChecked() || !anyChosen ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QRadioButton* b : buttons)
        QObject::connect(b, &QAbstractButton::toggled, b, follow);
    follow();
}

void popupMenu(QMenu* menu, const QPoint& pos)
{
    if (menu->accessibleName().isEmpty())
        menu->setAccessibleName(menu->title());
    // popup() returns at once, unlike exec(), so the code below can highlight an item in the open
    // menu.
    menu->popup(pos);
    if (QApplication::mouseButtons() != Qt::NoButton)
        return; // a right click: the pointer chooses
    const QList<QAction*> items = menu->actions();
    // Separators and disabled or hidden items are passed over; if nothing else is left, no item is
    // highlighted.
    const auto first = std::find_if(items.cbegin(), items.cend(),
                                    [](QAction* a) { return a->isEnabled() && a->isVisible() && !a->isSeparator(); });
    if (first != items.cend())
        menu->setActiveAction(*first);
}

void showValue(QLabel* label, const QString& text)
{
    // Each new name is a report to the screen reader: the counter is set
    // after every post, mostly to the number it shows already.
    if (label->text() != text)
        label->setText(text);
    // Compared separately from the text: a label made with the right text may still have no
    // accessible name.
    if (label->accessibleName() != text)
        label->setAccessibleName(text);
}

QPushButton* button(const QString& caption, const char* name, const char* role, QWidget* parent, Enter enter)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("role", QString::fromLatin1(role));
    // A button without a caption is left for its maker to name, as folderButton() does.
    if (!caption.isEmpty())
        b->setAccessibleName(caption);
    switch (enter) {
    case Enter::Passes:
        b->setAutoDefault(false);
        break;
    case Enter::Default:
        b->setDefault(true);
        break;
    // Qt itself makes a push button in a dialog an auto-default one, so there is nothing to set.
    case Enter::Focused:
        break;
    }
    return b;
}

QPushButton* button(const QString& caption, const char* name, const char* role, const QRect& geometry, QWidget* parent,
                    Enter enter)
{
    QPushButton* b = button(caption, name, role, parent, enter);
    b->setGeometry(geometry);
    return b;
}

QPushButton* folderButton(const char* name, const QRect& geometry, QWidget* parent)
{
    QPushButton* b = button(QString(), name, "search", geometry, parent);
    b->setIcon(b->style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setAccessibleName(QStringLiteral("Choose folder"));
    b->setToolTip(QStringLiteral("Choose folder"));
    // The picture fills the small button; the style sheet's padding would hide it.
    b->setStyleSheet(QStringLiteral("padding: 2px; min-height: 0px;"));
    return b;
}

QLabel* guidance(const QString& text, const char* name, const QRect& geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("guidance", true);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setGeometry(geometry);
    return label;
}

DbEdit* boundEdit(const char* name, DataSource* source, const QString& field, int maxLength, QWidget* parent)
{
    auto* e = new DbEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // The database would not cut a longer text for us.
    if (maxLength == ColumnLength)
        maxLength = source->dataSet()->field(field).size;
    // ColumnLength has become the field's size by now, so the source needs its data set and field
    // before this call. A size of 40 limits the box to 40 characters; 0, from NoLimit or from the
    // column, leaves the box's own limit alone.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->bind(source, field);
    return e;
}

DbCheckBox* boundCheck(const char* name, const QString& caption, DataSource* source, const QString& field,
                       QWidget* parent)
{
    auto* b = new DbCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    b->bind(source, field);
    return b;
}

void pickList(DbGrid* grid, const QString& accessibleName)
{
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setAccessibleName(accessibleName);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its delegate, so the grid is made its parent and deletes it.
    grid->setItemDelegate(new ReadOnlyCells(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right)
{
    // Has no parent until the caller adds it to another layout, as contentOverButtons() does.
    auto* row = new QHBoxLayout;
    for (QWidget* b : left)
        row->addWidget(b);
    row->addStretch();
    for (QWidget* b : right)
        row->addWidget(b);
    return row;
}

void contentOverButtons(QWidget* window, QWidget* content, QHBoxLayout* buttons)
{
    buttons->setContentsMargins(10, 0, 10, 0);
    // The window must not have a layout yet, as Qt refuses a second one. The stretch of 1 below
    // gives the spare height to the content, and the buttons keep theirs.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(content, 1);
    layout->addLayout(buttons);
}

void stackCaptioned(QVBoxLayout* layout, std::initializer_list<std::pair<QWidget*, QString>> boxes, QWidget* parent)
{
    // Counts down to find the last box: with three boxes, --left gives 2, 1 and 0, so the stretch
    // factors are 0, 0 and 1.
    int left = int(boxes.size());
    for (const auto& [box, caption] : boxes) {
        layout->addWidget(captionFor(box, caption, parent));
        layout->addWidget(box, --left == 0 ? 1 : 0);
    }
}

void storeProperCase(DataSource* source, const QString& field, const QString& boxText)
{
    const QString text = ProperCase(boxText);
    // The comparison comes first, so a text that is already stored does not start a change. If
    // beginChange() refuses, the column stays as it was.
    if (text != source->dataSet()->asString(field) && source->beginChange())
        source->dataSet()->setValue(field, text);
}

} // namespace WindowKit
