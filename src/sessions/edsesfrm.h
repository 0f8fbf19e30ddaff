#pragma once

#include <QDialog>

class DbEdit;
class QPushButton;
class Tdm;

// Edits the date, net name, times and net control of the session selected
// in the history window.
class Tedsesfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tedsesfrm(Tdm* dataModule, QWidget* parent = nullptr);

    DbEdit* datetxt;
    DbEdit* sestxt;
    DbEdit* stxt;
    DbEdit* etxt;
    DbEdit* contxt;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void savebtnClick();
    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Tedsesfrm* edsesfrm;
