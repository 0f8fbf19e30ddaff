#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class Tdm;

// "Export Database": writes a compacted copy of the logging database into
// SLexport.zip in the export folder, for another installation to merge.
class Texportfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Texportfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* dbfiletxt;
    QPushButton* dirbtn;
    QLabel* Label2;
    QPushButton* exportbtn;
    QPushButton* cancelbtn;

    void FormShow();
    // Throws DataError when the settings cannot be written.
    void dirbtnClick();
    // Throws DataError when the copy or the archive cannot be written; the
    // window then stays open and the earlier export is kept.
    void exportbtnClick();
    void cancelbtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Texportfrm* exportfrm;
