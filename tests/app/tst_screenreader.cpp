// What a blind net control operator hears and reaches with the keyboard in
// the program's windows: the outcome of each step of a net, the grids as a
// screen reader counts them, the menus from the keyboard, the license
// details one by one, and the Attendance window that Tab can leave.
#include "appfixture.h"

#include "app/addchkfrm.h"
#include "base/sysclock.h"
#include "fcc/fccfrm.h"
#include "fcc/licenselookup.h"
#include "fcc/multiresult.h"
#include "nets/netfrm.h"
#include "nets/netselfrm.h"
#include "reports/attendfrm.h"
#include "reports/exportcommands.h"
#include "roster/addpeepfrm.h"
#include "sessions/histfrm.h"
#include "transfer/exportfrm.h"
#include "widgets/accessibility.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QDateTime today(int h, int m)
{
    return QDateTime(QDate::currentDate(), QTime(h, m));
}

// Types into the quick-search box and presses Enter, as the operator does.
void checkIn(const QString& typed)
{
    // Back in the main window after a dialog, the box has the focus again.
    mainfrm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mainfrm));
    mainControl<QComboBox>("srcbox")->setFocus();
    QLineEdit* box = mainControl<QComboBox>("srcbox")->lineEdit();
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
}

QStringList columnsHeard(QWidget* grid)
{
    QStringList titles;
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
    for (int c = 0; c < table->columnCount(); ++c)
        titles << table->columnDescription(c);
    return titles;
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    Tdm& d() { return m_app->d(); }

    void showActive(QWidget* w)
    {
        WindowKit::showBeside(w, mainfrm);
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

private Q_SLOTS:
    void initTestCase() { InstallAccessibility(qApp); }
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                        "('Tuesday Emergency Net', 'Tuesdays', 'Drills', 'Ann Lee'), "
                                        "('Weekly Sunday Net', 'Sundays', 'Check-ins', 'John Q. Public')"));
        AppFixture::exec(
            QStringLiteral("INSERT INTO members (callsign, Name, location, current) VALUES "
                           "('WRAB123', 'John Smith', 'Austin', 1), ('WRXY456', 'Mary Jones', 'Reno', 0)"));
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign, name, city, state, frn, status) VALUES "
                                        "('WRZZ777', 'SMITH, ALICE', 'BOISE', 'ID', '0012345678', 'A'), "
                                        "('WRQQ321', 'SMITH, BOB', 'AUSTIN', 'TX', '', 'E'), "
                                        "('KA1XYZ', 'DOE, JANE', 'RENO', 'NV', '', 'A')"),
                         "feds");
        d().nets->refresh();
        d().members->refresh();
        mainfrm->show();
        QVERIFY(mainfrm->FormShow());
        QVERIFY(QTest::qWaitForWindowActive(mainfrm));
        Announce::clearHistory();
    }
    void cleanup()
    {
        ExportSeams::reset();
        if (warnfrm)
            warnfrm->hide();
        m_app.reset();
        SysClock::reset();
    }

    // After each step of a net the operator hears its outcome; a message the
    // program shows in a box is read from the box and kept with them.
    void netStepsAreSaid()
    {
        SysClock::freezeAt(today(19, 0));
        struct Step
        {
            const char* what;
            std::function<void()> act;
            QStringList heard; // the latest outcomes, oldest first
        };
        const QList<Step> steps{
            {"New Session, the net picked by keyboard",
             [] {
                 QTimer::singleShot(0, netselfrm, [] {
                     QTest::keyClick(netselfrm->DBGrid1, Qt::Key_Down);
                     QTest::keyClick(netselfrm->DBGrid1, Qt::Key_Return);
                 });
                 mainfrm->newbtnClick();
             },
             {"Session started: Weekly Sunday Net, net control John Q. Public"}},
            {"a roster entry", [] { checkIn(QStringLiteral("wrab")); }, {"WRAB123 John Smith checked in, 1 check-in"}},
            {"a station known from its license",
             [] { checkIn(QStringLiteral("wrzz777")); },
             {"WRZZ777 Smith, Alice checked in, 2 check-ins", "Added new User Smith, Alice"}},
            {"a duplicate",
             [] {
                 Twarnfrm::setNextAnswer(1);
                 checkIn(QStringLiteral("wrab"));
             },
             {"Duplicate entry ignored"}},
            {"an unknown call sign", [] { checkIn(QStringLiteral("xyz999")); }, {"XYZ999 license not found."}},
            {"a license that is not added",
             [] { checkIn(QStringLiteral("ka1xyz")); },
             {"KA1XYZ not checked in: only call signs beginning with W are added"}},
            {"the Add Checkin window",
             [] {
                 WindowKit::showBeside(addchkfrm, mainfrm);
                 QTest::keyClicks(addchkfrm->calltxt, QStringLiteral("k9xyz"));
                 QTest::keyClicks(addchkfrm->nametxt, QStringLiteral("MARY JONES"));
                 addchkfrm->savebtnClick();
                 addchkfrm->closebtnClick();
             },
             {"K9XYZ Mary Jones checked in, 3 check-ins", "Added new entry in members DB."}},
            {"a check-in deleted",
             [this] {
                 d().checkins->locate(QStringLiteral("callsign"), QStringLiteral("WRZZ777"));
                 mainControl<DbGrid>("chkgrid")->setFocus();
                 Twarnfrm::setNextAnswer(1);
                 QTest::keyClick(mainControl<DbGrid>("chkgrid"), Qt::Key_Delete);
             },
             {"Delete WRZZ777?", "WRZZ777 deleted, 2 check-ins"}},
            {"End Session", [] { mainfrm->endbtnClick(); }, {"Session ended, 2 check-ins"}},
        };
        for (const Step& step : steps) {
            Announce::clearHistory();
            step.act();
            QCOMPARE(Announce::history().mid(Announce::history().size() - step.heard.size()), step.heard);
        }
        // The counter is a value a screen reader reads by its name.
        QCOMPARE(mainControl<QLabel>("chknum")->accessibleName(), QStringLiteral("2"));
    }

    // A screen reader counts and names the columns the operator sees.
    void gridsHaveTheirShownColumns_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("check-ins") << "chkgrid" << QStringList{"Callsign", "Name",   "Location", "Chk Only",
                                                               "Traffic",  "Member", "Operator"};
        QTest::newRow("people") << "membergrid"
                                << QStringList{"Callsign", "Name", "Location", "Current", "Phone", "Handle", "ARRL"};
        QTest::newRow("net selector") << "netselfrm" << QStringList{"Name", "Schedule"};
        QTest::newRow("net maintenance") << "netfrm" << QStringList{"Name", "Scedule", "Purpose", "Controller"};
        QTest::newRow("history sessions")
            << "histfrm1" << QStringList{"date", "Net Name", "Control", "Start Time", "End Time"};
        QTest::newRow("history check-ins")
            << "histfrm2" << QStringList{"Callsign", "Name", "Location", "Chk Only", "Traffic", "Member", "Operator"};
    }
    void gridsHaveTheirShownColumns()
    {
        QFETCH(QString, grid);
        QFETCH(QStringList, titles);
        mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("peeptab")); // binds the roster grid
        const QHash<QString, QWidget*> grids{{QStringLiteral("chkgrid"), mainControl<DbGrid>("chkgrid")},
                                             {QStringLiteral("membergrid"), mainControl<DbGrid>("membergrid")},
                                             {QStringLiteral("netselfrm"), netselfrm->DBGrid1},
                                             {QStringLiteral("netfrm"), netfrm->DBGrid1},
                                             {QStringLiteral("histfrm1"), histfrm->DBGrid1},
                                             {QStringLiteral("histfrm2"), histfrm->DBGrid2}};
        QCOMPARE(columnsHeard(grids.value(grid)), titles);
    }

    // The menu bar opens from the keyboard as on other desktops, and a
    // pop-up menu opened by keyboard stands on its first item.
    void menusFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inGrid");
        QTest::addColumn<QString>("item");
        QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << false << "histmnu";
        QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier) << false << "cfgmnu";
        QTest::newRow("Shift+F10 in the check-ins")
            << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true << "newsesmnu";
    }
    void menusFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, inGrid);
        QFETCH(QString, item);
        QWidget* target = mainControl<QComboBox>("srcbox");
        if (inGrid) {
            target = mainControl<DbGrid>("chkgrid");
            target->setFocus();
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        auto* action = mainfrm->findChild<QAction*>(item);
        QVERIFY(action);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = QApplication::activePopupWidget() ? qobject_cast<QMenu*>(QApplication::activePopupWidget())
                                                              : nullptr));
        QVERIFY(menu->actions().contains(action));
        QTRY_COMPARE(menu->activeAction(), action);
        menu->close();
        mainfrm->menuBar()->setActiveAction(nullptr);
    }

    // The quick-search box of a page not shown is left alone when the window
    // comes back to the front: its selection would be taken for the focus.
    void hiddenQuickSearchLeftAlone()
    {
        mainControl<QComboBox>("srcbox")->setEditText(QStringLiteral("WRAB"));
        mainControl<QComboBox>("srcbox")->lineEdit()->deselect();
        mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("peeptab"));
        mainfrm->FormActivate();
        QVERIFY(!mainControl<QComboBox>("srcbox")->lineEdit()->hasSelectedText());
        mainControl<QTabWidget>("pages")->setCurrentWidget(mainControl<QWidget>("chktab"));
        QCOMPARE(mainControl<QComboBox>("srcbox")->lineEdit()->selectedText(), QStringLiteral("WRAB"));
    }

    // Tab, Shift+Tab and Ctrl+Tab leave the Stations grid; the buttons and
    // the choices around it are reached in order.
    void attendanceKeyboard_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab") << "attgrid" << int(Qt::Key_Tab) << int(Qt::NoModifier) << "printbtn";
        QTest::newRow("Shift+Tab") << "attgrid" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "netbox";
        QTest::newRow("Ctrl+Tab") << "attgrid" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "printbtn";
        QTest::newRow("Ctrl+Shift+Tab") << "attgrid" << int(Qt::Key_Backtab)
                                        << int(Qt::ControlModifier | Qt::ShiftModifier) << "netbox";
        QTest::newRow("Print to Export CSV") << "printbtn" << int(Qt::Key_Tab) << int(Qt::NoModifier) << "expbtn";
        QTest::newRow("Export CSV to Close") << "expbtn" << int(Qt::Key_Tab) << int(Qt::NoModifier) << "closebtn";
        QTest::newRow("Close to Period") << "closebtn" << int(Qt::Key_Tab) << int(Qt::NoModifier) << "periodbox";
    }
    void attendanceKeyboard()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, to);
        showActive(attendfrm);
        auto* start = attendfrm->findChild<QWidget*>(from);
        start->setFocus();
        QTest::keyClick(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QApplication::focusWidget(), attendfrm->findChild<QWidget*>(to));
        attendfrm->closebtnClick();
    }

    // Period and Net are read with their choice, and a choice made by
    // keyboard is said with what it counts.
    void attendanceChoicesAreSpoken()
    {
        SysClock::freezeAt(today(19, 0));
        QTimer::singleShot(0, netselfrm, [] { netselfrm->selbtnClick(); });
        mainfrm->newbtnClick();
        checkIn(QStringLiteral("wrab"));
        showActive(attendfrm);
        QLabel* period = nullptr;
        for (QLabel* l : attendfrm->findChildren<QLabel*>())
            if (l->buddy() == attendfrm->periodbox)
                period = l;
        QVERIFY(period);
        QCOMPARE(period->accessibleName(), QStringLiteral("Period: ") + attendfrm->periodbox->currentText());
        attendfrm->netbox->setFocus();
        Announce::clearHistory();
        QTest::keyClick(attendfrm->netbox, Qt::Key_Down); // from All nets to the net held
        const QString net = attendfrm->netbox->currentText();
        QCOMPARE(net, QStringLiteral("Tuesday Emergency Net"));
        QCOMPARE(Announce::history(), (QStringList{net, QStringLiteral("1 station, 1 session")}));
        attendfrm->closebtnClick();
    }

    // The license found is said; Tab then reads its details one by one, an
    // empty one as blank rather than as its caption.
    void licenseDetailsAreSaidAndReached()
    {
        showActive(myhttp);
        myhttp->calltxt->setText(QStringLiteral("wrzz777"));
        myhttp->FindLicense();
        QCOMPARE(Announce::last(), QStringLiteral("WRZZ777, Smith, Alice, Active, Boise ID, GMRS"));
        QCOMPARE(myhttp->calllbl->accessibleName(), QStringLiteral("WRZZ777"));
        QCOMPARE(myhttp->phonelbl->accessibleName(), QStringLiteral("blank"));
        const QList<QWidget*> order{myhttp->getbtn,   myhttp->calllbl,  myhttp->frnlbl,   myhttp->namelbl,
                                    myhttp->uselbl,   myhttp->statlbl,  myhttp->classlbl, myhttp->typelbl,
                                    myhttp->issuelbl, myhttp->explbl,   myhttp->addlbl,   myhttp->citylbl,
                                    myhttp->statelbl, myhttp->phonelbl, myhttp->closebtn};
        myhttp->calltxt->setFocus();
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Nothing found: every detail is blank again.
        myhttp->calltxt->setText(QStringLiteral("k0none"));
        myhttp->FindLicense();
        QCOMPARE(myhttp->calllbl->accessibleName(), QStringLiteral("blank"));
        QCOMPARE(Announce::last(), QStringLiteral("Callsign k0none NOT found."));
        myhttp->closebtnClick();
    }

    // Add People: the FCC search fills the boxes without a change of focus,
    // and Save stores; both are said.
    void addPeopleOutcomesAreSaid()
    {
        showActive(addpeepfrm);
        addpeepfrm->calltxt->setText(QStringLiteral("wrzz777"));
        addpeepfrm->srchbtnClick();
        QCOMPARE(Announce::last(), QStringLiteral("Found WRZZ777 Smith, Alice, Boise, added to the roster"));
        addpeepfrm->phonetxt->setFocus();
        QTest::keyClicks(addpeepfrm->phonetxt, QStringLiteral("2085550100"));
        addpeepfrm->savebtnClick();
        QCOMPARE(Announce::last(), QStringLiteral("WRZZ777 Smith, Alice, Boise saved in the roster"));
        QCOMPARE(AppFixture::scalar(QStringLiteral("SELECT phone FROM members WHERE callsign = 'WRZZ777'")).toString(),
                 QStringLiteral("2085550100"));
        addpeepfrm->closebtnClick();
    }

    // A file written is said with where it went; the export's notice is read
    // whole, though its text has fewer words than a screen reader reads of a
    // dialog's own labels.
    void filesWrittenAreSaid()
    {
        SysClock::freezeAt(today(19, 0));
        QTimer::singleShot(0, netselfrm, [] { netselfrm->selbtnClick(); });
        mainfrm->newbtnClick();
        checkIn(QStringLiteral("wrab"));
        const QString csv = DataFolder + QStringLiteral("net.csv");
        ExportSeams::setFormatChooser([](QWidget*) { return std::optional<ExportFormat>(ExportFormat::Csv); });
        ExportSeams::setSaveFileChooser([csv](QWidget*, const QString&) { return csv; });
        ExportSession(&d(), mainfrm);
        QVERIFY(QFile::exists(csv));
        QCOMPARE(Announce::last(), QStringLiteral("Saved ") + QDir::toNativeSeparators(csv));

        QDir().mkpath(ExportPath);
        exportfrm->show();
        exportfrm->exportbtnClick();
        const QString created = QStringLiteral("Created ") + ExportPath + QStringLiteral("SLexport.zip");
        QCOMPARE(Announce::last(), created);
        QCOMPARE(warnfrm->accessibleDescription(), created);
        // The message is tied to the banner, so it is read as the description
        // and not skipped for having two words.
        QCOMPARE(warnfrm->attlbl->buddy(), warnfrm->msglbl);
    }

    // Tab reaches a radio group at its chosen button.
    void radioGroupsReachedAtTheirChoice()
    {
        showActive(fccfrm);
        fccfrm->dlweekly->setFocus();
        QTest::keyClick(fccfrm->dlweekly, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fccfrm->areastate);
        QTest::keyClick(fccfrm->areastate, Qt::Key_Up);
        QVERIFY(fccfrm->areanational->isChecked());
        QTest::keyClick(fccfrm->areanational, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), fccfrm->dlweekly);
        QTest::keyClick(fccfrm->dlweekly, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fccfrm->areanational);
        fccfrm->close();
    }

    // Multi Result says how many licenses it lists.
    void multiResultSaysHowMany()
    {
        showActive(myhttp);
        QString described;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!resfrm->isVisible())
                return;
            poll.stop();
            described = resfrm->accessibleDescription();
            resfrm->closebtn->click();
        });
        poll.start(5);
        myhttp->calltxt->setText(QStringLiteral("smith"));
        myhttp->FindLicense();
        QCOMPARE(described, QStringLiteral("2 records"));
        myhttp->closebtnClick();
    }
};

QTEST_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
