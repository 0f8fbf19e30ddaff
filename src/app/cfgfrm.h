#pragma once

#include <QDialog>

class QBoxLayout;
class QLineEdit;
class QPushButton;

// The Organization window: the organization's name and address, the contact
// and the three folders of the settings record. Shown modally at start-up when
// the settings are missing, and without waiting from the main menu.
class Tcfgfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tcfgfrm(QWidget* parent = nullptr);

    QLineEdit* nametxt;
    QLineEdit* addtxt;
    QLineEdit* citytxt;
    QLineEdit* statetxt;
    QLineEdit* ziptxt;
    QLineEdit* phonetxt;
    QLineEdit* contxt;
    QLineEdit* dltxt;
    QLineEdit* exptxt;
    QLineEdit* dbtxt;
    QPushButton* savebtn;
    QPushButton* closebtn;

    void FormShow();
    // Throws DataError when the settings cannot be written; the window then
    // stays open and the record keeps the new values.
    void savebtnClick();
    void closebtnClick();

    // The close box and Escape end here too: they count as Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* addField(const QString& objectName, const QString& caption, QBoxLayout* row, int stretch);
};

extern Tcfgfrm* cfgfrm;
