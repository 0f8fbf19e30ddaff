#pragma once

#include <QDialog>

class DbChoice;
class DbEdit;
class DbMemo;
class QVBoxLayout;
class Tdm;

// What the add and the edit window of net definitions share: the boxes of
// one net, bound to the nets' data source, and Close, which drops what was
// typed.
class NetForm : public QDialog
{
    Q_OBJECT

public:
    DbEdit* nettxt;
    DbEdit* contxt;
    DbEdit* purtxt;
    DbEdit* scedtxt;
    // Which licenses the net's stations hold: "GMRS" (also every net stored
    // before there was a choice) or "Amateur".
    DbChoice* svcbox;
    DbMemo* scrtxt;

    void closebtnClick();
    // Escape and the title-bar box end the window like Close.
    void reject() override;

protected:
    NetForm(Tdm* dataModule, QWidget* parent);

    // The window's layout with the boxes stacked under their captions; the
    // window adds its buttons below them.
    QVBoxLayout* stackBoxes();

    // The row this window started (insert or edit) is open now.
    void rowStarted();
    // Posts the window's row; a refused post leaves it open.
    void postRow();

    Tdm* m_dm;

private:
    void tableStateChanged();

    bool m_rowOpen = false;
    bool m_ending = false;
};
