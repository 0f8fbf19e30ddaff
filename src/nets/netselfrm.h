#pragma once

#include "nets/netselection.h"

#include <QDialog>

class DbGrid;
class QPushButton;
class Tdm;

// "Net Selector": picks the net for a new session. Shown modally: exec()
// says whether a net was picked (Accepted after Select), selectedNet() which.
// DialogResult, SelectedNetName and SelectedController keep telling the same
// (1 after Select, 2 after Close, -1 when closed by the title-bar box).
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

    struct NetChoice
    {
        QString name;
        QString controller;
    };
    // The net picked by the last Select.
    NetChoice selectedNet() const { return m_choice; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
    NetChoice m_choice;
};

extern Tnetselfrm* netselfrm;
