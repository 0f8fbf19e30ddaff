#pragma once

#include <QDialog>

class DbGrid;
class QPushButton;
class Tdm;

// "Net Maintenance": the list of net definitions, with add, edit and delete.
class Tnetfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tnetfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbGrid* DBGrid1;
    QPushButton* addbtn;
    QPushButton* editbtn;
    QPushButton* delbtn;
    QPushButton* closebtn;

    void addbtnClick();
    void editbtnClick();
    void delbtnClick();
    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Tnetfrm* netfrm;
