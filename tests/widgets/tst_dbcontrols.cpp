/*
 * Drives the bound edit box, memo, check box and grid with keys, mouse, clipboard and
 * accessibility calls, then compares what the control shows with what the nets or members table
 * holds. Each test gets its own environment and data module from init(), which leaves a new,
 * unposted nets row for a bound box to write into. Tests that need rows already stored, or that
 * work on members, cancel that pending row first. Where a test takes a "how" column, the input
 * route is the only thing that differs between its rows; the stored result must be the same.
 */
#include "data/datamodule.h"
#include "support/testenv.h"
#include "widgets/dbcontrols.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

// A bound edit box stores what it shows, however the text got there.
class TestDbControls : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of the data module, so that destruction in reverse order takes the module
    // down first, the same order cleanup() uses.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;

    // Leaves count posted rows, "Net 1" up to "Net <count>", with no row pending.
    void storeNets(int count)
    {
        // The row that init() appended is still pending. Dropping it keeps the total exact: the
        // row indicator test expects 120 rows, not 121.
        m_dm->nets->cancel();
        for (int i = 1; i <= count; ++i) {
            m_dm->nets->append();
            m_dm->nets->setValue(QStringLiteral("name"), QStringLiteral("Net %1").arg(i));
            m_dm->nets->setValue(QStringLiteral("Sced"), QStringLiteral("Sundays"));
            m_dm->nets->setValue(QStringLiteral("purp"), QStringLiteral("Practice"));
            m_dm->nets->post();
        }
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        // A box bound in a test starts on a row being inserted, so it can store without first
        // having to open an edit. typingKeepsOrderAndCursor() posts this row to cover the other
        // case.
        m_dm->nets->append();
    }
    void cleanup()
    {
        // The data module was created inside the environment, so it has to go while the
        // environment still exists.
        m_dm.reset();
        m_env.reset();
    }

    void textStoredHoweverItArrives_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed") << "typed";
        QTest::newRow("pasted") << "pasted";
        QTest::newRow("set by assistive software") << "accessible";
    }
    void textStoredHoweverItArrives()
    {
        QFETCH(QString, how);
        DbEdit box;
        box.bind(m_dm->netsrc, QStringLiteral("Sced"));
        box.show();
        box.setFocus();
        const QString text = QStringLiteral("Sundays 7pm");
        if (how == QLatin1String("typed")) {
            QTest::keyClicks(&box, text);
        } else if (how == QLatin1String("pasted")) {
            QApplication::clipboard()->setText(text);
            box.paste();
        } else {
            // What a screen reader or voice control does through the
            // accessibility interface of the box.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
            // QVERIFY returns from the test when it fails, so the calls through this pointer below
            // never run on a null interface.
            QVERIFY(a && a->editableTextInterface());
            // The range covers the whole current text, so anything the new row put in the box is
            // replaced rather than added to.
            a->editableTextInterface()->replaceText(0, int(box.text().size()), text);
        }
        QCOMPARE(box.text(), text);
        // Nothing posts the row first: the text must reach the table as the box changes, not when
        // the record is saved.
        QCOMPARE(m_dm->nets->asString(QStringLiteral("Sced")), text);
    }

    // A check box stores its tick however it arrives: the keyboard, the
    // mouse, or assistive software toggling it.
    void checkBoxStoredHoweverToggled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Space") << "space";
        QTest::newRow("mouse") << "mouse";
        QTest::newRow("accessible Toggle") << "toggle";
    }
    void checkBoxStoredHoweverToggled()
    {
        QFETCH(QString, how);
        // This test works on members, so the pending nets row is dropped and takes no part in it.
        m_dm->nets->cancel();
        DataTable* members = m_dm->members;
        members->append();
        members->setValue(QStringLiteral("callsign"), QStringLiteral("K1AAA"));
        // Posting first means the tick lands on a stored row, not on one still being inserted, so
        // the box itself has to get the change into the table.
        members->post();
        DbCheckBox box(QStringLiteral("ARRL"));
        box.bind(m_dm->memsrc, QStringLiteral("arrl"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(!box.isChecked());
        if (how == QLatin1String("space")) {
            QTest::keyClick(&box, Qt::Key_Space);
        } else if (how == QLatin1String("mouse")) {
            QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
        } else {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
            QVERIFY(a && a->actionInterface());
            a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        // Polled rather than checked once, because a toggle may take effect only after events have
        // been processed. The table is polled separately, as the tick showing does not prove it
        // was stored.
        QTRY_VERIFY(box.isChecked());
        QTRY_VERIFY(members->asBool(QStringLiteral("arrl")));
        // Stored, not just held in the edit buffer.
        members->checkBrowseMode();
        members->refresh();
        QVERIFY(members->asBool(QStringLiteral("arrl")));
    }

    // Typing into a box in the middle of its text, from the browse state,
    // keeps every key where it was typed and the cursor after it.
    void typingKeepsOrderAndCursor()
    {
        DataTable* nets = m_dm->nets;
        nets->setValue(QStringLiteral("name"), QStringLiteral("Weekly Net"));
        nets->setValue(QStringLiteral("Sced"), QStringLiteral("Sundays"));
        nets->setValue(QStringLiteral("purp"), QStringLiteral("Practice"));
        nets->post();
        // Confirms the starting point: the first key typed below has to open the edit itself. If
        // opening it refilled the box, the remaining keys could land in the wrong place.
        QCOMPARE(nets->state(), DataTable::State::Browse);
        DbMemo memo;
        memo.bind(m_dm->netsrc, QStringLiteral("script"));
        DbEdit box;
        box.bind(m_dm->netsrc, QStringLiteral("name"));
        box.show();
        box.setFocus();
        box.setCursorPosition(6); // after "Weekly"
        QTest::keyClicks(&box, QStringLiteral(" 2m"));
        QCOMPARE(box.text(), QStringLiteral("Weekly 2m Net"));
        // The cursor started at 6 and three characters went in, so it must stand at 9, between
        // "2m" and the following space.
        QCOMPARE(box.cursorPosition(), 9);
        QCOMPARE(nets->asString(QStringLiteral("name")), QStringLiteral("Weekly 2m Net"));

        // Ends the edit the box began, so the memo's first key is also typed into a stored row.
        nets->post();
        memo.show();
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("Good evening"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("Good evening"));
        QCOMPARE(nets->asString(QStringLiteral("script")), QStringLiteral("Good evening"));
    }

    void lengthLimitCountsCharacters_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        // One character to the reader, but four bytes in UTF-8 and two UTF-16 units in a QString,
        // which is what size() counts. Nine letters plus the emoji are therefore 10 characters in
        // 11 units and must survive a limit of 10. After ten letters the emoji is the eleventh
        // character, and both its units must go, since half a pair is not valid text.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("emoji at the limit kept") << QString(9, u'a') + emoji << QString(9, u'a') + emoji;
        QTest::newRow("emoji past the limit cut whole") << QString(10, u'a') + emoji << QString(10, u'a');
        // An é takes two bytes in UTF-8, so a limit counted in bytes would stop after five of
        // them.
        QTest::newRow("accents count once") << QStringLiteral("ééééééééééé") << QStringLiteral("éééééééééé");
    }
    void lengthLimitCountsCharacters()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        DbEdit box;
        box.bind(m_dm->netsrc, QStringLiteral("Sced"));
        box.setMaxLength(10);
        // The limit is set before the text, and the text comes from code rather than from keys, so
        // the cut has to apply to setText() and reach the table as well.
        box.setText(given);
        QCOMPARE(box.text(), kept);
        QCOMPARE(m_dm->nets->asString(QStringLiteral("Sced")), kept);
    }

    // The row indicator is a narrow strip: whatever it shows must fit in it,
    // or row 10 and row 100 both read "1".
    void gridRowIndicatorFitsItsText()
    {
        // Enough rows for labels of one, two and three digits.
        storeNets(120);
        DbGrid grid;
        grid.bind(m_dm->netsrc, {{QStringLiteral("name"), QStringLiteral("Name"), 200}});
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QHeaderView* indicator = grid.verticalHeader();
        const QFontMetrics metrics(indicator->font());
        QCOMPARE(grid.model()->rowCount(), 120);
        // Each row is measured, not just the last: in a proportional font the widest label need
        // not be the highest number.
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            const QString text = grid.model()->headerData(row, Qt::Vertical).toString();
            QVERIFY2(metrics.horizontalAdvance(text) < indicator->width(),
                     qPrintable(QStringLiteral("row %1 shows '%2'").arg(row + 1).arg(text)));
        }
    }

    // Tab while a cell is being typed in keeps the text and goes on to the
    // next control, as it does outside an edit; it never opens the next cell.
    void tabEndsCellEditAndLeavesGrid_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }
    void tabEndsCellEditAndLeavesGrid()
    {
        QFETCH(bool, forward);
        // With two rows and two columns there is another cell for Tab to open, so leaving the grid
        // is a real choice and not just the end of the cells.
        storeNets(2);
        QWidget window;
        // The three controls are created in the order they are laid out, which gives the tab order
        // before, grid, after.
        auto* before = new QLineEdit(&window);
        auto* grid = new DbGrid(&window);
        auto* after = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(after);
        grid->bind(m_dm->netsrc, {{QStringLiteral("name"), QStringLiteral("Name"), 150},
                                  {QStringLiteral("Sced"), QStringLiteral("Schedule"), 150}});
        window.resize(500, 400);
        window.show();
        window.activateWindow();
        // Focus moves between controls only count in an active window, so the test waits for that
        // before editing.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const QModelIndex cell = grid->cell(0, QStringLiteral("name"));
        grid->setFocus();
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        // The cell editor is created by the grid, so it is found as the widget that took the
        // focus. The check after it rules out the grid and both neighbours, which would mean no
        // editor had opened.
        QWidget* editor = window.focusWidget();
        QVERIFY(editor && editor != grid && editor != before && editor != after);
        QTest::keyClicks(editor, QStringLiteral("Renamed"));
        // Qt reports Shift+Tab as the key Backtab with the Shift modifier, not as Tab with Shift.
        if (forward)
            QTest::keyClick(editor, Qt::Key_Tab);
        else
            QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);

        QTRY_COMPARE(window.focusWidget(), forward ? after : before);
        // The current cell must be the one edited; had Tab gone on to "Schedule", the index would
        // differ.
        QCOMPARE(grid->currentIndex(), cell);
        QCOMPARE(m_dm->nets->asString(QStringLiteral("name")), QStringLiteral("Renamed"));
    }
};

QTEST_MAIN(TestDbControls)
#include "tst_dbcontrols.moc"
