/*
 * Builds a small fixed-text dialog with one button and centres it through WindowKit when it is
 * shown. The widgets are children of the dialog, so Qt deletes them with it, and the button's
 * click is the only signal connected here.
 */
#include "app/aboutfrm.h"

#include "widgets/windowkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Taboutfrm* aboutfrm = nullptr;

Taboutfrm::Taboutfrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutfrm"));
    setWindowTitle(QStringLiteral("About"));
    // The tan background of the style sheet's darker look.
    setProperty("look", QStringLiteral("dark"));
    resize(488, 248);

    Label1 = new QLabel(QStringLiteral("Skedlog was written to help with the chore of documenting the network "
                                       "meetings of a radio club. Comments and suggestions are welcome. "
                                       "I hope you find it useful."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    // The width fills the window between its side margins: 488 - 17 - 17 = 454.
    Label1->setFixedSize(454, 152);
    // A screen reader reads the note itself.
    Label1->setAccessibleName(Label1->text());
    Label1->setAccessibleDescription(QStringLiteral("About Skedlog"));

    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "plain", this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closebtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 17, 17, 17);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(closebtn, &QPushButton::clicked, this, &Taboutfrm::closebtnClick);
}

void Taboutfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The base class handles the event first; the event is passed along so that centreOnShow can
    // see what kind of show it is.
    WindowKit::centreOnShow(this, event);
}

void Taboutfrm::closebtnClick()
{
    // Takes the same path as the title-bar box, which QDialog turns into a reject.
    close();
}
