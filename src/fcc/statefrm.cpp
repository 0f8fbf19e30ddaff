/*
 * Collects up to four state codes in text boxes and publishes them in the global StateList.
 * Showing the window empties both the boxes and the list, OK rebuilds the list from the boxes
 * through StateChoices, and Cancel empties both again. Nothing typed at an earlier showing
 * therefore carries over, and the result is to be read after the window has closed.
 */
#include "fcc/statefrm.h"

#include "fcc/statelist.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Tstatefrm* statefrm = nullptr;

namespace {

// The caption's label comes back through the reference, so one call sets both of the window's
// members for a choice.
QLineEdit* stateBox(const char* name, const QString& caption, QLabel*& label, const char* labelName, QPoint labelAt,
                    QPoint boxAt, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(boxAt.x(), boxAt.y(), 80, 33);
    label = WindowKit::captionAt(box, caption, labelName, labelAt, parent);
    return box;
}

} // namespace

Tstatefrm::Tstatefrm(QWidget* parent) : QDialog(parent)
{
    // FormCreate: StateList lives for the whole run (statelist.cpp).
    setObjectName(QStringLiteral("statefrm"));
    setWindowTitle(QStringLiteral("State choices"));
    setProperty("helpContext", HelpContext::FccImport);
    setModal(true);
    setFixedSize(513, 305);

    Label5 = WindowKit::guidance(QStringLiteral("In case you are near a state border or borders, you can choose up to "
                                                "4 states to include in you database. The fewer you choose the smaller "
                                                "your database will be and the faster searches will be. Use the 2 "
                                                "character abbreviation for each state you want to include."),
                                 "Label5", {8, 8, 488, 136}, this);

    st1 = stateBox("st1", QStringLiteral("Choice #1"), Label1, "Label1", {35, 169}, {139, 168}, this);
    st2 = stateBox("st2", QStringLiteral("Choice #2"), Label2, "Label2", {32, 220}, {139, 216}, this);
    st3 = stateBox("st3", QStringLiteral("Choice #3"), Label3, "Label3", {290, 169}, {405, 168}, this);
    st4 = stateBox("st4", QStringLiteral("Choice #4"), Label4, "Label4", {288, 220}, {404, 216}, this);

    okbtn =
        WindowKit::button(QStringLiteral("OK"), "okbtn", "add", {160, 262, 100, 34}, this, WindowKit::Enter::Default);
    // Enter stands for OK wherever the focus is, on Cancel too.
    cancelbtn = WindowKit::button(QStringLiteral("Cancel"), "cancelbtn", "close", {373, 262, 100, 34}, this);

    connect(okbtn, &QPushButton::clicked, this, &Tstatefrm::okbtnClick);
    connect(cancelbtn, &QPushButton::clicked, this, &Tstatefrm::cancelbtnClick);
}

void Tstatefrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // When centreOnShow returns false the boxes and StateList stay as they are.
    if (WindowKit::centreOnShow(this, event))
        FormShow();
}

void Tstatefrm::FormShow()
{
    clearChoices();
    st1->setFocus();
}

void Tstatefrm::clearChoices()
{
    for (QLineEdit* box : {st1, st2, st3, st4})
        box->clear();
    // Emptied on showing too, because Escape goes to reject() without passing through
    // cancelbtnClick.
    StateList.clear();
}

void Tstatefrm::okbtnClick()
{
    // Replaces the whole list. Boxes holding "tx", "", "Ohio" and "ny" give TX, NY; four empty
    // boxes give an empty list, which means every state. The window closes either way.
    StateList = StateChoices({st1->text(), st2->text(), st3->text(), st4->text()});
    accept();
}

void Tstatefrm::cancelbtnClick()
{
    clearChoices();
    reject();
}

void Tstatefrm::keyPressEvent(QKeyEvent* event)
{
    // The window sees Enter before its controls: it is OK from any box.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returning here keeps QDialog from also clicking the default button, which would run
        // okbtnClick a second time.
        okbtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}
