#pragma once

#include <QDialog>

class DbEdit;
class DbMemo;
class QPushButton;
class Tdm;

// "Add NET Meetings": enters new net definitions one after another.
class Taddnetfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Taddnetfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbEdit* nettxt;
    DbEdit* contxt;
    DbEdit* purtxt;
    DbEdit* scedtxt;
    DbMemo* scrtxt;
    QPushButton* addbtn;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void addbtnClick();
    void savebtnClick();
    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRow();

    Tdm* m_dm;
};

extern Taddnetfrm* addnetfrm;
