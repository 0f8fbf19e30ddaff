#pragma once

#include "nets/netform.h"

class QPushButton;

// "Add NET Meetings": enters new net definitions one after another.
class Taddnetfrm : public NetForm
{
    Q_OBJECT

public:
    explicit Taddnetfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QPushButton* addbtn;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void addbtnClick();
    void savebtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRow();
};

extern Taddnetfrm* addnetfrm;
