#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// "DB download path": where the FCC import puts the files it downloads. OK
// stores the folder in the settings and saves them; closing the window any
// other way leaves the setting as it was.
class Tdlfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tdlfrm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* pathtxt;
    QPushButton* pathbtn;
    QLabel* Label2;
    QPushButton* okbtn;

    void FormShow();
    void pathbtnClick();
    // Throws DataError when the settings cannot be written.
    void okbtnClick();

protected:
    void showEvent(QShowEvent* event) override;
};

extern Tdlfrm* dlfrm;
