#pragma once

#include "reports/attendance.h"

#include "widgets/gridview.h"

#include <QDialog>

class AttendanceModel;
class QComboBox;
class QLabel;
class QPushButton;
class Tdm;

// "Attendance": who came to the nets of a period, of one net or of all, in a
// sortable grid that can be printed and exported as a CSV file.
class Tattendfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tattendfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QComboBox* periodbox;
    QComboBox* netbox;
    GridView* attgrid;
    QLabel* countlbl;
    QPushButton* printbtn;
    QPushButton* expbtn;
    QPushButton* closebtn;

    AttendanceModel* model() const { return m_model; }
    Attendance::Period period() const;
    // The chosen net; empty for all nets.
    QString netName() const;
    // The rows in the order the grid shows them.
    QList<Attendance::Row> shownRows() const;

    // Fills the net list again and counts.
    void FormShow();
    // Counts again for the chosen period and net.
    void Refresh();
    void printbtnClick();
    void expbtnClick();
    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillNets();
    void showSummary();
    QString describe() const;

    Tdm* m_dm;
    AttendanceModel* m_model;
    QDate m_today;
};

extern Tattendfrm* attendfrm;
