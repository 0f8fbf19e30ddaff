#pragma once

#include <QDialog>

class DbMemo;
class QPushButton;
class Tdm;

// "Net Script viewer": the current net's script in large type while the net
// runs. It neither posts nor cancels the net table.
class Tscriptfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tscriptfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbMemo* DBMemo1;
    QPushButton* closebtn;

    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern Tscriptfrm* scriptfrm;
