#pragma once

#include "transfer/dbmerge.h"
#include "widgets/workdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class Tdm;

// "Import DB": merges another installation's export (SLexport.zip, or the
// SLexport.db unpacked from it) from the export folder into the logging
// database, showing which table it is at and how many rows it has read.
class Timpdb : public WorkDialog
{
    Q_OBJECT

public:
    explicit Timpdb(Tdm* dataModule, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* dbtxt;
    QPushButton* srchbtn;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* mcnt;
    QLabel* ncnt;
    QLabel* scnt;
    QLabel* ccnt;
    QLabel* memlbl;
    QLabel* netlbl;
    QLabel* seslbl;
    QLabel* chklbl;
    QWidget* Panel1;
    QPushButton* startbtn;
    QPushButton* closebtn;

    void FormActivate() override;
    // Throws DataError when the settings cannot be written.
    void srchbtnClick();
    // Throws DataError when the archive is refused or the merge fails; the
    // logging database is then as it was and the window stays open.
    void startbtnClick();
    void closebtnClick();

    // What the last import did, table by table.
    const DbMerge::Counts& lastCounts() const { return m_counts; }

Q_SIGNALS:
    // A step began or read more rows; the labels show it already.
    void progressed(DbMerge::Step step, qint64 rowsRead);

protected:
    void enableButtons(bool enabled) override;

private:
    QLabel* counter(DbMerge::Step step) const;
    QLabel* stepLabel(DbMerge::Step step) const;
    void showCount(QLabel* label, qint64 count);
    void showProgress(DbMerge::Step step, qint64 rowsRead);

    Tdm* m_dm;
    DbMerge::Counts m_counts{};
};

extern Timpdb* impdb;
