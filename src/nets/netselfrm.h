#pragma once

#include "nets/netselection.h"

#include <QDialog>

class DbGrid;
class QPushButton;
class Tdm;

// "Net Selector": picks the net for a new session. Shown modally; the caller
// reads DialogResult (1 after Select, 2 after Close, -1 when closed by the
// title-bar box), then SelectedNetName and SelectedController.
class Tnetselfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tnetselfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbGrid* DBGrid1;
    QPushButton* selbtn;
    QPushButton* closebtn;

    void FormShow();
    void selbtnClick();
    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Tnetselfrm* netselfrm;
