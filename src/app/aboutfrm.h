#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "About": a short note on what the program is for.
class Taboutfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Taboutfrm(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* closebtn;

    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern Taboutfrm* aboutfrm;
