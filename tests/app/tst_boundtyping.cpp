// Typing into a bound box of any window, starting from the state the window is
// really in (a stored row, so the first key starts the table's edit), keeps the
// keys in the order they were typed, the cursor where the typing left it, and
// stores exactly that text.
#include "appfixture.h"

#include "base/sysclock.h"
#include "nets/netselfrm.h"
#include "roster/addpeepfrm.h"
#include "roster/edpeepfrm.h"
#include "sessions/edsesfrm.h"
#include "sessions/histfrm.h"
#include "widgets/dbcontrols.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

// Each data row names a box. keysStayInOrder() brings that box's window to a browsing state, then
// runs the same typing, saving and comparing steps for all of them.
class TestBoundTyping : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;

    // A session of "Weekly Net" with Pat Operator at net control, stored:
    // its boxes on the main window are in the browse state.
    void openSession()
    {
        // A fixed time keeps the new session independent of the day the test runs; cleanup() gives
        // the real clock back.
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(19, 0)));
        // Queued before newbtnClick() because the net has to be chosen while that call is running:
        // the session is expected to be open as soon as it returns.
        QTimer::singleShot(0, netselfrm, [] { netselfrm->selbtnClick(); });
        mainfrm->newbtnClick();
        QVERIFY(mainfrm->session()->SessionOpen());
        QCOMPARE(mainControl<DbEdit>("controltxt")->text(), QStringLiteral("Pat Operator"));
        QCOMPARE(m_app->d().sess->state(), DataTable::State::Browse);
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        AppFixture::exec(QStringLiteral("INSERT INTO nets (name, Sced, purp, controller) VALUES "
                                        "('Weekly Net', 'Tuesdays', 'Practice', 'Pat Operator')"));
        AppFixture::exec(QStringLiteral("INSERT INTO members (callsign, Name, location) VALUES "
                                        "('K1AAA', 'Jane Doe', 'Boston')"));
        // This row goes to the feds connection, not the default ndb, and is what the Add People
        // search finds.
        AppFixture::exec(QStringLiteral("INSERT INTO EN (callsign, name, city, phone) VALUES "
                                        "('WRAB123', 'SMITH, JOHN', 'AUSTIN', '5125550100')"),
                         "feds");
        // The rows above were inserted by plain SQL, which the table objects do not notice, so
        // they are read again before a window shows them.
        m_app->d().nets->refresh();
        m_app->d().members->refresh();
        QVERIFY(mainfrm->FormShow());
        mainfrm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainfrm));
    }
    void cleanup()
    {
        // The windows are destroyed while the clock is still frozen; only then does real time
        // return.
        m_app.reset();
        SysClock::reset();
    }

    void keysStayInOrder_data()
    {
        // The box value selects a branch in the test, and an unknown one would land in the Edit
        // People branch. What is shown and what is stored are separate columns because saving may
        // change letter case.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("storedSql");
        QTest::addColumn<QString>("stored");
        // Typed in lower case on purpose: the box must keep "jr" while typing, and only the stored
        // text becomes "Jr".
        QTest::newRow("main window, Net Control") << "controltxt"
                                                  << " jr"
                                                  << "Pat Operator jr"
                                                  << "SELECT control FROM sessions"
                                                  << "Pat Operator Jr";
        QTest::newRow("main window, Net Name") << "netnametxt"
                                               << " 2"
                                               << "Weekly Net 2"
                                               << "SELECT netname FROM sessions"
                                               << "Weekly Net 2";
        QTest::newRow("Edit Session, Net Control") << "edsesfrm.contxt"
                                                   << " Jr"
                                                   << "Pat Operator Jr"
                                                   << "SELECT control FROM sessions"
                                                   << "Pat Operator Jr";
        // The handle starts out empty, so the typed text is the whole result. WRAB123 is not among
        // the seeded members, so the query finds a row only if Save added one.
        QTest::newRow("Add People after a search, Handle") << "addpeepfrm.handletxt"
                                                           << "Sandy"
                                                           << "Sandy"
                                                           << "SELECT handle FROM members WHERE callsign = "
                                                              "'WRAB123'"
                                                           << "Sandy";
        QTest::newRow("Edit People after a tick, Name") << "edpeepfrm.nametxt"
                                                        << " Jr"
                                                        << "Jane Doe Jr"
                                                        << "SELECT Name FROM members WHERE callsign = 'K1AAA'"
                                                        << "Jane Doe Jr";
    }
    void keysStayInOrder()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, storedSql);
        QFETCH(QString, stored);

        // Each branch sets both pointers and leaves its table in the browse state, which the
        // shared steps below rely on.
        DbEdit* edit = nullptr;
        QPushButton* save = nullptr;
        if (box == QLatin1String("controltxt") || box == QLatin1String("netnametxt")) {
            openSession();
            edit = box == QLatin1String("controltxt") ? mainControl<DbEdit>("controltxt")
                                                      : mainControl<DbEdit>("netnametxt");
            save = mainControl<QPushButton>("savebtn");
        } else if (box == QLatin1String("edsesfrm.contxt")) {
            // The history window needs a stored session to edit. Its menu action leads to the Edit
            // Session window, which is waited for since it may appear only once events are
            // processed.
            openSession();
            histfrm->show();
            histfrm->edmnu->trigger();
            QTRY_VERIFY(edsesfrm->isVisible());
            edit = edsesfrm->contxt;
            save = edsesfrm->savebtn;
        } else if (box == QLatin1String("addpeepfrm.handletxt")) {
            addpeepfrm->show();
            // Typed in lower case although the seeded call sign is in capitals, so the search has
            // to match regardless.
            QTest::keyClicks(addpeepfrm->calltxt, QStringLiteral("wrab123"));
            QTest::mouseClick(addpeepfrm->srchbtn, Qt::LeftButton);
            QVERIFY(addpeepfrm->FccFilled);
            edit = addpeepfrm->handletxt;
            save = addpeepfrm->savebtn;
        } else {
            // No person has to be picked: K1AAA is the only member seeded.
            edpeepfrm->show();
            QTRY_VERIFY(edpeepfrm->isVisible());
            // A tick stores the row at once: the boxes are back to browsing it.
            QTest::keyClick(edpeepfrm->DBCheckBox2, Qt::Key_Space);
            edit = edpeepfrm->nametxt;
            save = edpeepfrm->savebtn;
        }
        QVERIFY(edit);
        // Guards the point of the test. In a table already being edited, the first key would not
        // start the edit, and keys lost or reordered by that switch would go unnoticed.
        QCOMPARE(edit->dataSource()->state(), DataTable::State::Browse);

        edit->setFocus();
        // End places the cursor behind the existing text, so " 2" turns "Weekly Net" into "Weekly
        // Net 2" instead of landing in front of or inside it.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        // With "Pat Operator jr" the cursor must be at 15, behind the last letter. A box refilled
        // when the edit starts could show the right text and still have moved it.
        QCOMPARE(edit->cursorPosition(), int(shown.size()));

        QTest::mouseClick(save, Qt::LeftButton);
        // The session queries need no WHERE because only one session exists. A failed or empty
        // query gives an empty string, which matches none of the expected texts.
        QCOMPARE(AppFixture::scalar(storedSql).toString(), stored);
    }
};

QTEST_MAIN(TestBoundTyping)
#include "tst_boundtyping.moc"
