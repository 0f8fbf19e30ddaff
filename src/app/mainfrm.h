#pragma once

#include "widgets/dbcontrols.h"
#include "data/mainformlink.h"

#include <QMainWindow>
#include <QStringList>

class DbEdit;
class DbGrid;
class DbText;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStringListModel;
class QTabWidget;
class QWidget;
class TDigitalClock;
class Tdm;

// The window the operator lives in during a net: the check-in tab with the
// session header, the check-in grid and the quick-search box, and the roster
// tab. Closing it ends the program.
class Tmainfrm : public QMainWindow, public MainFormLink
{
    Q_OBJECT

public:
    // FormCreate: handles the "NEW" argument and creates the data module.
    explicit Tmainfrm(const QStringList& args, QWidget* parent = nullptr);
    ~Tmainfrm() override;

    // Runs once when the window is first shown. False when the settings were
    // not completed and the program must end with exit code 5.
    bool FormShow();
    void FormActivate();
    static void ResetFiles();

    Tdm* data() const { return m_dm; }
    bool SessionOpen = false;

    // Session commands
    void newbtnClick();
    void savebtnClick();
    void endbtnClick();
    void findbtnClick();
    void netnametxtChange();
    static QString NewSessionId(const QDateTime& moment);
    static QString SessionDateText(const QDateTime& moment);
    static QString StartTimeText(const QDateTime& moment);
    static QString EndTimeText(const QDateTime& moment);

    // Check-in entry
    void QuickAddCheckin();
    // Stores a pending check-in correction, or drops one the database refused.
    void settlePendingCheckin();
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
    // "1 check-in", "3 check-ins": the counter as the operator hears it.
    static QString CheckinCountText(int count);
    int quickSearchIndex() const;

    // MainFormLink
    bool isShowing() const override { return m_showing; }
    bool sessionOpen() const override { return SessionOpen; }
    void setCheckinCount(int count) override;
    void setNewSessionEnabled(bool on) override;
    void setEndSessionEnabled(bool on) override;
    void setSaveChangesEnabled(bool on) override;
    QString controlText() const override;
    QString netNameText() const override;
    void setQuickSearchEntries(const QStringList& entries) override;

    // Controls, named as the operator's help and the tests know them.
    QTabWidget* pages;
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
    QComboBox* srcbox;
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
    QAction* histmnu;
    QAction* sesexpmnu;
    QAction* attendmnu;
    QAction* prnmnu;
    QAction* mnuquit;
    QAction* cfgmnu;
    QAction* maintmnu;
    QAction* cleanmnu;
    QAction* expmnu;
    QAction* impskedmnu;
    QAction* impfccmnu;
    QAction* helpmnu;
    QAction* aboutmnu;
    QAction* newsesmnu;
    QAction* showscriptmnu;
    QAction* endsesmnu;
    QAction* newchkmnu;
    QAction* delchkmnu;
    QAction* fcclookupmnu;
    QAction* chkhistmnu;
    QAction* sessmnu;
    QAction* quitmnu;
    QAction* addpeeps;
    QAction* edpeeps;
    QAction* delpeeps;
    QAction* srcpeeps;
    QAction* printpeeps;

Q_SIGNALS:
    // The window has closed: the program ends.
    void formClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCheckinTab();
    void buildPeopleTab();
    void buildMenus();
    void lookupText(const QString& text, bool evenWhenEmpty);
    // Says a stored check-in and the new count.
    void announceCheckin(const QString& call, const QString& name);
    void followSessionNet();
    void returnToOpenSession();

    Tdm* m_dm = nullptr;
    QStringListModel* m_searchModel = nullptr;
    QList<GridColumn> m_memberColumns;
    bool m_showing = false;
};

extern Tmainfrm* mainfrm;
// Id of the session most recently started in this run.
extern QString CurrentSessionId;
