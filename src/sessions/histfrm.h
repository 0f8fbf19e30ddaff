#pragma once

#include <QDialog>

class DbGrid;
class QAction;
class QGroupBox;
class QMenu;
class QPushButton;
class Tdm;

// "Net History": past sessions and the check-ins of the selected one, with
// editing and deleting of a session.
class Thistfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Thistfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    DbGrid* DBGrid1;
    QGroupBox* GroupBox2;
    DbGrid* DBGrid2;
    QPushButton* closebtn;
    QMenu* sesmnu;
    QAction* edmnu;
    QAction* delmnu;
    QAction* MenuItem1;
    QAction* sesexpmnu;

    void FormShow();
    void edmnuClick();
    void delmnuClick();
    // Prints the check-ins of the session selected in the grid.
    void MenuItem1Click();
    // Exports the session selected in the grid as a CSV file or an ICS-309 PDF.
    void sesexpmnuClick();
    void closebtnClick();

Q_SIGNALS:
    // Print and Export Session are commands of the reports, which the
    // application connects here.
    void printRequested();
    void exportRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tdm* m_dm;
};

extern Thistfrm* histfrm;
