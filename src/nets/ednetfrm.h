#pragma once

#include "nets/netform.h"

class QPushButton;

// "Edite Net Meeting": changes the current net definition.
class Tednetfrm : public NetForm
{
    Q_OBJECT

public:
    explicit Tednetfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    void savebtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern Tednetfrm* ednetfrm;
