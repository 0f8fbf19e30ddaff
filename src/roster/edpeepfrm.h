#pragma once

#include <QDialog>

class DbCheckBox;
class DbEdit;
class QPushButton;
class Tdm;

// "Edit People": changes the person selected in the main window's roster grid.
class Tedpeepfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tedpeepfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbEdit* calltxt;
    DbEdit* nametxt;
    DbEdit* loctxt;
    DbEdit* phonetxt;
    DbEdit* handletxt;
    DbCheckBox* DBCheckBox1;
    DbCheckBox* DBCheckBox2;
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

extern Tedpeepfrm* edpeepfrm;
