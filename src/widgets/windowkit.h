#pragma once

#include <QHBoxLayout>
#include <QPoint>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <utility>

class DataSource;
class DbCheckBox;
class DbEdit;
class DbGrid;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QVBoxLayout;
class QWidget;

// Pieces every window shares: placing a window, showing one window from
// another, buttons coloured by their role, and captioned or bound controls
// that screen readers can name.
namespace WindowKit {

// Centres w on the free area of its screen. A window larger than that area
// keeps its title bar on the screen, where it can still be grabbed.
void centreOnScreen(QWidget* w);

// For a showEvent: centres w when the program shows it and says so. A
// spontaneous show (a restore from the task bar) leaves the window where the
// user put it and returns false.
bool centreOnShow(QWidget* w, const QShowEvent* event);
// A window shown again starts where a new one would: no box holds the text
// selected at the last visit, and the focus is on its first control.
void startAsNew(QWidget* window);

// Shows w without waiting. When the opener itself runs modally, w joins the
// modal stack on top of it: otherwise the opener's modality would block w.
void showBeside(QWidget* w, QWidget* opener);

// A caption for control: its buddy, and the control's accessible name.
// For a drop-down list use choiceCaption instead.
QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent);
// The same, named and placed at `at` in a window without layouts.
QLabel* captionAt(QWidget* control, const QString& caption, const char* name, QPoint at, QWidget* parent);

// Sets a label that shows a value, and keeps its accessible name in step: a
// screen reader reads the value; the label's description says what it is.
void showValue(QLabel* label, const QString& text);

// A caption for a drop-down list box. The screen reader takes the caption
// for the box's name and does not read the choice of a box with a caption,
// so the caption's accessible name carries the choice ("Period: This
// month"); a choice made by keyboard is said.
QLabel* choiceCaption(QComboBox* box, const QString& caption, QWidget* parent);

// Lets Tab reach a group of radio buttons at its chosen button, as the
// arrows move the choice within it; the unchosen ones stay out of the Tab
// order. Otherwise Tab lands on the first button, chosen or not.
void tabToChosen(std::initializer_list<QRadioButton*> group);

// Shows a pop-up menu at pos (global). Opened by keyboard (Shift+F10, the
// menu key), its first item is highlighted, so a screen reader says that a
// menu opened and where it stands.
void popupMenu(QMenu* menu, const QPoint& pos);

// What Enter pressed in a dialog does to one of its buttons.
enum class Enter {
    Passes,  // never presses it: Enter goes to the default button, also while this one has the focus
    Default, // presses it: the dialog's default button
    Focused, // presses it while it has the focus, as Qt's dialog buttons do
};

// A push button coloured by its role (see the style sheet), with its caption
// as its accessible name.
QPushButton* button(const QString& caption, const char* name, const char* role, QWidget* parent,
                    Enter enter = Enter::Passes);
// The same at a fixed place, in a window without layouts.
QPushButton* button(const QString& caption, const char* name, const char* role, const QRect& geometry, QWidget* parent,
                    Enter enter = Enter::Passes);

// The small button with the folder picture beside a folder box.
QPushButton* folderButton(const char* name, const QRect& geometry, QWidget* parent);

// The note on yellow that tells the operator what a window is about to do.
QLabel* guidance(const QString& text, const char* name, const QRect& geometry, QWidget* parent);

// Limits for bound boxes.
constexpr int NoLimit = 0;
// The length the column is declared with in the table (NoLimit for none).
constexpr int ColumnLength = -1;

// A box bound to one field, holding at most maxLength characters.
DbEdit* boundEdit(const char* name, DataSource* source, const QString& field, int maxLength, QWidget* parent);
// A check box bound to one field, with its caption as its accessible name.
DbCheckBox* boundCheck(const char* name, const QString& caption, DataSource* source, const QString& field,
                       QWidget* parent);

// A grid for picking whole rows: no cell editing, whole rows selected.
void pickList(DbGrid* grid, const QString& accessibleName);

// A row of buttons: those of `left` at its left end, those of `right` at its right end.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right);

// Fills window with one control (a grid, a long text) edge to edge, over a
// row of buttons.
void contentOverButtons(QWidget* window, QWidget* content, QHBoxLayout* buttons);

// Puts each box under its caption, one below the other; the last box takes
// the spare height.
void stackCaptioned(QVBoxLayout* layout, std::initializer_list<std::pair<QWidget*, QString>> boxes, QWidget* parent);

// Puts the proper-cased form of a bound box's text into its column, so the
// next post stores what the box then shows.
void storeProperCase(DataSource* source, const QString& field, const QString& boxText);

} // namespace WindowKit
