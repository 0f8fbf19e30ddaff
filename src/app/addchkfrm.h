#pragma once

#include <QDialog>
#include <QPointer>

class DbCheckBox;
class DbEdit;
class QLabel;
class QPushButton;
class Tdm;

// "Add Checkin": enters full check-ins with their flags, one after another,
// into the current session row; stations new to the roster are added to it.
class Taddchkfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Taddchkfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    DbEdit* calltxt;
    DbEdit* nametxt;
    DbEdit* loctxt;
    DbCheckBox* membox;
    DbCheckBox* chkbox;
    DbCheckBox* trafbox;
    QPushButton* addbtn;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void savebtnClick();
    void addbtnClick();
    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRow();
    void cancelPending();

    QPointer<Tdm> m_dm;
};

extern Taddchkfrm* addchkfrm;
