#pragma once

#include "widgets/dbcontrols.h"

#include <QMainWindow>
#include <QStringList>

class CheckinEntry;
class DbEdit;
class DbGrid;
class DbText;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;
class TDigitalClock;
class LiveLink;
class ServerBanner;
class SessionController;
class Tdm;

// The window the operator lives in during a net: the check-in tab with the
// session header, the check-in grid and the quick-search box, and the roster
// tab. Closing it ends the program.
class Tmainfrm : public QMainWindow
{
    Q_OBJECT

public:
    // FormCreate: handles the "NEW" argument and creates the data module.
    explicit Tmainfrm(const QStringList& args, QWidget* parent = nullptr);
    ~Tmainfrm() override;

    // On a club server: the tie to it, the banner, the other copies' changes.
    // Called again after the logging database was switched: the old tie goes
    // (check-ins it keeps stay in the queue file) and a new
    // one is made for the database now in use.
    void wireLiveNet();

    // Runs once when the window is first shown. False when the settings were
    // not completed and the program must end with exit code 5.
    bool FormShow();
    void FormActivate();
    static void ResetFiles();

    Tdm* data() const { return m_dm; }
    // The session on the air and its check-ins; owned by the data module.
    SessionController* session() const { return m_session; }

    // Session commands
    void newbtnClick();
    void savebtnClick();
    void endbtnClick();
    void findbtnClick();
    void netnametxtChange();

    // Check-in entry
    void QuickAddCheckin();
    void srcboxClick();
    void chkgridKeyPress();
    void delchkmnuClick();
    void newchkmnuClick();

    // Commands of this window
    void cleanmnuClick();
    void delpeepsClick();
    void fccbtnClick();
    void fcclookupClick();
    void srcpeepsClick();
    void backbtnClick();
    void pagesChange(int index);
    void membergridKeyPress();
    void focusQuickSearch();

    // True once the window has been shown for the first time.
    bool isShowing() const { return m_showing; }
    void setCheckinCount(int count);

Q_SIGNALS:
    // The window has closed: the program ends.
    void formClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildCheckinTab();
    void buildPeopleTab();
    void buildMenus();
    void wireSession();
    void lookupText(const QString& text, bool evenWhenEmpty);
    void followSessionNet();

    Tdm* m_dm = nullptr;
    SessionController* m_session = nullptr;
    // The tie to the club server; null on this computer's file.
    LiveLink* m_live = nullptr;
    QList<GridColumn> m_memberColumns;
    bool m_showing = false;

    // Controls, named as the operator's help knows them; tests and assistive
    // software find them by object name and accessible name.
    QTabWidget* pages;
    // Says when the club server cannot be reached.
    ServerBanner* serverbanner;
    QWidget* chktab;
    QWidget* peeptab;
    QWidget* Panel1;
    QWidget* Panel2;
    DbEdit* datetxt;
    DbEdit* timetxt;
    DbEdit* netnametxt;
    DbEdit* controltxt;
    QPushButton* findbtn;
    TDigitalClock* clock;
    QPushButton* newbtn;
    QPushButton* savebtn;
    QPushButton* endbtn;
    QLabel* chknum;
    QLabel* chklbl;
    DbText* sesslbl;
    CheckinEntry* srcbox;
    QLabel* Label5;
    QGroupBox* GroupBox1;
    DbGrid* chkgrid;
    QComboBox* prnbox;
    QPushButton* printbtn;
    QPushButton* fccbtn;
    QPushButton* closebtn;
    DbGrid* membergrid;
    QPushButton* backbtn;

    QMenu* chkmnu;
    QMenu* peepsmnu;
};

extern Tmainfrm* mainfrm;
