#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "State choices": up to four two-letter state codes for the FCC import. OK
// (or Enter anywhere in the window) puts the codes of the boxes that hold
// exactly two characters into StateList, upper-cased, in box order; Cancel
// leaves StateList empty.
class Tstatefrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tstatefrm(QWidget* parent = nullptr);

    QLabel* Label5;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* st1;
    QLineEdit* st2;
    QLineEdit* st3;
    QLineEdit* st4;
    QPushButton* okbtn;
    QPushButton* cancelbtn;

    void FormShow();
    void okbtnClick();
    void cancelbtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void clearChoices();
};

extern Tstatefrm* statefrm;
