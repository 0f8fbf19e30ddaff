#pragma once

#include <QDialog>

class DbCheckBox;
class DbEdit;
class QPushButton;
class Tdm;

// "Add People": enters new people into the roster one after another, typed
// in or filled from the local FCC license table with one button.
class Taddpeepfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Taddpeepfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbEdit* calltxt;
    QPushButton* srchbtn;
    DbCheckBox* membox;
    DbCheckBox* arrlbox;
    DbEdit* nametxt;
    DbEdit* loctxt;
    DbEdit* phonetxt;
    DbEdit* handletxt;
    QPushButton* addbtn;
    QPushButton* savebtn;
    QPushButton* closebtn;

    // Set by each FCC search to whether it found the call sign. A row filled
    // by a search is already stored, so Save must not post it again.
    bool FccFilled = false;

    void FormShow();
    void srchbtnClick();
    void savebtnClick();
    void addbtnClick();
    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRow();
    // Call sign, name and location of the roster row shown.
    QString describeMember() const;

    Tdm* m_dm;
};

extern Taddpeepfrm* addpeepfrm;
