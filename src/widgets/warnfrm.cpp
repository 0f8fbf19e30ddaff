/*
 * Runs one reusable dialog, either as a question with OK and Cancel or as a notice with OK alone.
 * ask() and inform() set the message and go through exec(), which clears the last result, records
 * the text and then takes a queued answer or runs the modal loop; notify() bypasses exec() and
 * returns at once. WarningAnswer outlives a showing, while m_okThisShowing is reset by each
 * exec().
 */
#include "widgets/warnfrm.h"

#include "widgets/announce.h"
#include "widgets/windowkit.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

quint8 WarningAnswer = 0;
Twarnfrm* warnfrm = nullptr;

namespace {
// Taken from the front, one for each exec(); notify() uses none.
QList<int> g_nextAnswers;
QStringList g_shown;
} // namespace

Twarnfrm::Twarnfrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("warnfrm"));
    setWindowTitle(QStringLiteral("Warning"));
    setModal(true);
    setMinimumSize(593, 240);
    resize(593, 240);

    attlbl = new QLabel(QStringLiteral("Attention!"), this);
    attlbl->setObjectName(QStringLiteral("attlbl"));
    attlbl->setAlignment(Qt::AlignCenter);
    attlbl->setFixedHeight(30);

    msglbl = new QLabel(this);
    msglbl->setObjectName(QStringLiteral("msglbl"));
    msglbl->setWordWrap(true);
    msglbl->setFixedSize(536, 144);
    msglbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The message is the label's name, so a screen reader reads it out.
    msglbl->setAccessibleDescription(QStringLiteral("Message"));
    // A screen reader reads a dialog's free-standing labels only when they
    // have three words or more ("Created /home/net/SLexport.zip" has two).
    // The message is tied to the banner instead and read as the dialog's
    // description, whatever its length.
    attlbl->setBuddy(msglbl);

    okbtn = WindowKit::button(QStringLiteral("OK"), "okbtn", "save", this, WindowKit::Enter::Default);
    cancelbtn = WindowKit::button(QStringLiteral("Cancel"), "cancelbtn", "delete", this, WindowKit::Enter::Focused);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okbtn);
    buttons->addSpacing(40);
    buttons->addWidget(cancelbtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(attlbl);
    layout->addWidget(msglbl, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);

    connect(okbtn, &QPushButton::clicked, this, &Twarnfrm::okbtnClick);
    connect(cancelbtn, &QPushButton::clicked, this, &Twarnfrm::cancelbtnClick);
}

void Twarnfrm::okbtnClick()
{
    WarningAnswer = 1;
    m_okThisShowing = true;
    accept();
}

void Twarnfrm::cancelbtnClick()
{
    WarningAnswer = 2;
    reject();
}

// Escape closes the dialog through QDialog without cancelbtnClick(), so WarningAnswer may still
// hold an earlier 1. The result therefore comes from m_okThisShowing, which is true only after OK.
bool Twarnfrm::ask(const QString& text)
{
    msglbl->setText(text);
    m_withCancel = true;
    exec();
    return m_okThisShowing;
}

void Twarnfrm::inform(const QString& text)
{
    msglbl->setText(text);
    m_withCancel = false;
    exec();
    // Put back so that a direct exec() offers Cancel again.
    m_withCancel = true;
}

int Twarnfrm::exec()
{
    m_okThisShowing = false;
    g_shown << msglbl->text();
    showing(msglbl->text(), m_withCancel);
    // With 1 and 0 queued, the first call returns Accepted; the second runs neither handler and
    // returns Rejected, leaving WarningAnswer at 1.
    if (!g_nextAnswers.isEmpty()) {
        const int answer = g_nextAnswers.takeFirst();
        if (answer == 1)
            okbtnClick();
        else if (answer == 2)
            cancelbtnClick();
        return m_okThisShowing ? Accepted : Rejected;
    }
    return QDialog::exec();
}

// The caller goes on at once, but the dialog is still modal and blocks the other windows until it
// is closed.
void Twarnfrm::notify(const QString& text)
{
    msglbl->setText(text);
    g_shown << text;
    showing(text, false);
    show();
    raise();
    activateWindow();
}

void Twarnfrm::showing(const QString& text, bool withCancel)
{
    Announce::shown(text);
    setAccessibleDescription(text);
    cancelbtn->setVisible(withCancel);
    // Cancel reacts to Enter while it has the focus, so focus left there from an earlier showing
    // would make Enter cancel.
    okbtn->setFocus(Qt::OtherFocusReason);
}

void Twarnfrm::setNextAnswer(int answer)
{
    g_nextAnswers << answer;
}

QStringList& Twarnfrm::shownMessages()
{
    return g_shown;
}

void Twarnfrm::resetSeam()
{
    g_nextAnswers.clear();
    g_shown.clear();
}
