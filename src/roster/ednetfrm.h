#pragma once

#include <QDialog>

class DbEdit;
class DbMemo;
class QPushButton;
class Tdm;

// "Edite Net Meeting": changes the current net definition.
class Tednetfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tednetfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbEdit* nettxt;
    DbEdit* contxt;
    DbEdit* purtxt;
    DbEdit* scedtxt;
    DbMemo* scrtxt;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void savebtnClick();
    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Tednetfrm* ednetfrm;
