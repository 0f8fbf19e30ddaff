#pragma once

#include "transfer/dbmerge.h"
#include "widgets/workdialog.h"

#include <QList>

class DataTable;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class Tdm;

// "Import DB": merges another installation's export (SLexport.zip, or the
// SLexport.db unpacked from it) from the export folder into the logging
// database in use (this computer's file or the club server), showing which table it is at and how many rows it has
// read. While it merges it is application-modal, and changes pending in other windows are stored before it starts, so
// nothing else touches the tables until they are read in again.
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
    // Throws DataError when the archive is refused, a change pending in
    // another window cannot be stored, or the merge fails; the logging
    // database then holds nothing of the import and the window stays open.
    void startbtnClick();
    void closebtnClick();

    // What the last import did, table by table.

Q_SIGNALS:
    // A step began or read more rows; the labels show it already.
    void progressed(DbMerge::Step step, qint64 rowsRead);

protected:
    void enableButtons(bool enabled) override;
    void showEvent(QShowEvent* event) override;

private:
    // Where a logging table stood when an import began: its row, and whether
    // a window was editing it or adding a row that holds nothing yet.
    struct TablePlace
    {
        DataTable* table;
        qint64 rowid;
        bool editing;
        bool reinsert;
    };
    class MergeGuard;

    QList<DataTable*> loggingTables() const;
    // Stores the changes pending in the logging tables (throws DataError,
    // with nothing merged, when one is refused) and says where each stood.
    QList<TablePlace> settleEdits();
    // Puts each table back on its row, editing where it was edited.
    void resumeEdits(const QList<TablePlace>& places);
    void switchModality(Qt::WindowModality modality, bool visible);

    QLabel* counter(DbMerge::Step step) const;
    QLabel* stepLabel(DbMerge::Step step) const;
    void showCount(QLabel* label, qint64 count);
    void showProgress(DbMerge::Step step, qint64 rowsRead);

    Tdm* m_dm;
    DbMerge::Counts m_counts{};
    bool m_reshowing = false;
};

extern Timpdb* impdb;
