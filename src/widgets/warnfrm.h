#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;

// Answer of the warning dialog: 0 before the first answer, 1 OK, 2 Cancel.
// Kept between showings.
extern quint8 WarningAnswer;

// The program's one confirmation and notice dialog.
class Twarnfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Twarnfrm(QWidget* parent = nullptr);

    QLabel* attlbl;
    QLabel* msglbl;
    QPushButton* okbtn;
    QPushButton* cancelbtn;

    // Puts text into msglbl, shows the dialog modally with OK and Cancel
    // and tells whether OK was pressed in this showing.
    bool ask(const QString& text);
    // A notice that only informs: shown modally with OK alone.
    void inform(const QString& text);
    int exec() override;
    // Puts text into msglbl and shows the dialog as a notice, without waiting
    // for an answer; the text is kept for tests like those of ask().
    void notify(const QString& text);

    void okbtnClick();
    void cancelbtnClick();

    // Test seam: the next showings end at once with these answers (1 OK,
    // 2 Cancel, 0 closed without a button); the texts shown are kept.
    static void setNextAnswer(int answer);
    static QStringList& shownMessages();
    // Forgets queued answers and shown texts.
    static void resetSeam();

private:
    // Every showing starts alike: on OK, whatever was pressed last time.
    void showing(const QString& text, bool withCancel);
    bool m_okThisShowing = false;
    bool m_withCancel = true;
};

extern Twarnfrm* warnfrm;
