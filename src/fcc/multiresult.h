#pragma once

#include "fcc/licensesearch.h"
#include "widgets/gridview.h"

#include <QDialog>
#include <QTimer>

#include <optional>

class QGroupBox;
class QLabel;
class QModelIndex;
class QPushButton;
class Tdm;

// "Multi Result": lists the licenses a name search found, so that the
// operator can pick one. The list is the data module's query model (sqlcall),
// which fetches rows as the grid scrolls to them, so a search that matches
// most of a national table still opens at once and every match can be reached.
// A count the name index cannot give at once is made once the list is
// painted, a stretch of the table at a time between the window's events, and
// shown when it is complete.
class Tresfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Tresfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    GridView* rgrid;
    QWidget* Panel1;
    QLabel* Label1;
    QLabel* recnum;
    QPushButton* closebtn;

    // Shows the matches that sqlcall holds modally and waits until the window
    // is closed; counter counts them, and goes on counting once the list is
    // painted if it is not done. Returns the 0-based row last clicked, or -1
    // when none was: the caller then takes the last match.
    int choose(MatchCounter counter);
    // The number of matches; -1 while it is being counted.
    qint64 matchCount() const { return m_count; }

    void FormShow();
    void rgridClick(const QModelIndex& index);
    void closebtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCount();
    void countOn();

    Tdm* m_dm;
    // Set while the grid handles a key, so a row reached with the keyboard
    // counts as chosen but the row the grid makes current by itself does not.
    bool m_byKey = false;
    qint64 m_count = 0;
    std::optional<MatchCounter> m_counter;
    QTimer m_counting;
    int m_row = -1;
    bool m_placed = false;
};

extern Tresfrm* resfrm;
