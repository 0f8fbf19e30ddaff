// What a screen reader gets from the shared pieces of every window: grids,
// boxes, drop-down lists, radio groups, pop-up menus and the notification
// that says outcomes.
#include "data/datamodule.h"
#include "support/testenv.h"
#include "widgets/accessibility.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;

    void storeMembers()
    {
        DataTable* members = m_dm->members;
        const QList<std::tuple<QString, QString, bool, bool>> rows{
            {QStringLiteral("WRAB123"), QStringLiteral("John Smith"), true, false},
            {QStringLiteral("WRXY456"), QStringLiteral("Mary Jones"), false, true}};
        for (const auto& [call, name, current, arrl] : rows) {
            members->append();
            members->setValue(QStringLiteral("callsign"), call);
            members->setValue(QStringLiteral("Name"), name);
            members->setValue(QStringLiteral("current"), current);
            members->setValue(QStringLiteral("arrl"), arrl);
            members->post();
        }
        members->first();
    }

    // A grid over the roster with columns left out and in another order
    // than the table's, in a shown and active window.
    DbGrid* rosterGrid(QWidget& window)
    {
        auto* grid = new DbGrid(&window);
        grid->bind(m_dm->memsrc, {{QStringLiteral("Name"), QStringLiteral("Name"), 200},
                                  {QStringLiteral("location"), QStringLiteral("Location"), 0, false},
                                  {QStringLiteral("callsign"), QStringLiteral("Callsign"), 100},
                                  {QStringLiteral("current"), QStringLiteral("Current"), 80},
                                  {QStringLiteral("arrl"), QStringLiteral("ARRL"), 80}});
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(new QPushButton(QStringLiteral("After"), &window));
        window.show();
        window.activateWindow();
        return grid;
    }

private Q_SLOTS:
    void initTestCase() { InstallAccessibility(qApp); }
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        Announce::clearHistory();
    }
    void cleanup()
    {
        m_dm.reset();
        m_env.reset();
    }

    // A screen reader counts and walks the columns the operator sees, in the
    // order seen, and finds each field where the grid shows it.
    void gridShowsOnlyItsColumns()
    {
        storeMembers();
        QWidget window;
        DbGrid* grid = rosterGrid(window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
        QVERIFY(table);
        const QStringList titles{"Name", "Callsign", "Current", "ARRL"};
        QCOMPARE(table->columnCount(), titles.size());
        QCOMPARE(table->rowCount(), 2);
        for (int c = 0; c < titles.size(); ++c)
            QCOMPARE(table->columnDescription(c), titles.at(c));
        QCOMPARE(grid->columnOf(QStringLiteral("location")), -1);
        QCOMPARE(grid->cell(1, QStringLiteral("callsign")).data().toString(), QStringLiteral("WRXY456"));
        QCOMPARE(table->cellAt(1, grid->columnOf(QStringLiteral("Name")))->text(QAccessible::Name),
                 QStringLiteral("Mary Jones"));

        // Re-read, the table may place its fields elsewhere; the grid follows.
        m_dm->members->refresh();
        QCOMPARE(grid->model()->columnCount(), titles.size());
        QCOMPARE(grid->cell(0, QStringLiteral("Name")).data().toString(), QStringLiteral("John Smith"));
        // A change of a field the grid leaves out reaches no cell of it.
        m_dm->members->edit();
        m_dm->members->setValue(QStringLiteral("location"), QStringLiteral("Austin"));
        m_dm->members->post();
        QCOMPARE(grid->cell(0, QStringLiteral("callsign")).data().toString(), QStringLiteral("WRAB123"));
    }

    // A check-box cell says its state; ticking it by Space is said.
    void checkBoxCellSaysItsState_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("Current ticked") << "current" << 0 << "checked"
                                        << "Current not checked";
        QTest::newRow("Current cleared") << "current" << 1 << "not checked"
                                         << "Current checked";
        QTest::newRow("ARRL") << "arrl" << 1 << "checked"
                              << "ARRL not checked";
    }
    void checkBoxCellSaysItsState()
    {
        QFETCH(QString, field);
        QFETCH(int, row);
        QFETCH(QString, before);
        QFETCH(QString, after);
        storeMembers();
        QWidget window;
        DbGrid* grid = rosterGrid(window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QModelIndex cell = grid->cell(row, field);
        QAccessibleInterface* iface =
            QAccessible::queryAccessibleInterface(grid)->tableInterface()->cellAt(row, cell.column());
        QCOMPARE(iface->text(QAccessible::Name), before);
        QCOMPARE(iface->state().checked, before == QLatin1String("checked"));

        grid->setFocus();
        grid->setCurrentIndex(cell);
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(Announce::last(), after);
        QCOMPARE(m_dm->members->asBool(field), before != QLatin1String("checked"));
    }

    // Tab and Ctrl+Tab leave a grid for the next control; inside a tab
    // control Ctrl+Tab switches pages as it always does.
    void tabLeavesGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                        << false;
    }
    void tabLeavesGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, forward);
        storeMembers();
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        DbGrid* grid = rosterGrid(window);
        window.layout()->addWidget(before);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        grid->setCurrentIndex(grid->cell(0, QStringLiteral("Name")));
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!grid->hasFocus());
        QCOMPARE(grid->currentIndex().row(), 0); // not walked on to another cell
        QCOMPARE(QApplication::focusWidget() == before, !forward);

        QTabWidget tabs;
        auto* page = new QWidget;
        auto* inTabs = new GridView(page);
        tabs.addTab(page, QStringLiteral("One"));
        tabs.addTab(new QWidget, QStringLiteral("Two"));
        tabs.show();
        tabs.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tabs));
        inTabs->setFocus();
        QTest::keyClick(inTabs, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs.currentIndex(), 1);
    }

    // A one-line box gives its text as one run: the screen reader, joining
    // per-character runs, read "Ann Lee" as "Ann Le".
    void boxTextIsOneRun()
    {
        QLineEdit edit(QStringLiteral("Ann Lee"));
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&edit)->textInterface();
        QVERIFY(text);
        for (int offset = 0; offset < 7; ++offset) {
            int start = -1;
            int end = -1;
            text->attributes(offset, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, 7);
        }
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end), QStringLiteral("Ann Lee"));
        edit.setSelection(4, 3);
        text->selection(0, &start, &end);
        QCOMPARE(edit.text().mid(start, end - start), QStringLiteral("Lee"));
        QCOMPARE(text->text(start, end), QStringLiteral("Lee"));
    }

    // Text a screen reader or voice control sets in a bound box is stored.
    void boxTakesTextFromAssistiveSoftware()
    {
        m_dm->nets->append();
        DbEdit* box = WindowKit::boundEdit("nettxt", m_dm->netsrc, QStringLiteral("name"), WindowKit::NoLimit, nullptr);
        std::unique_ptr<DbEdit> owner(box);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        iface->editableTextInterface()->replaceText(0, 0, QStringLiteral("Weekly Net"));
        QCOMPARE(m_dm->nets->asString(QStringLiteral("name")), QStringLiteral("Weekly Net"));
        iface->editableTextInterface()->deleteText(0, 7);
        QCOMPARE(m_dm->nets->asString(QStringLiteral("name")), QStringLiteral("Net"));
    }

    // A drop-down list with a caption: its caption carries the choice, which
    // a screen reader otherwise never reads; a choice made by keyboard is said.
    void choiceIsSpoken()
    {
        QWidget window;
        auto* box = new QComboBox(&window);
        box->addItems({QStringLiteral("Last 30 days"), QStringLiteral("This year")});
        QLabel* caption = WindowKit::choiceCaption(box, QStringLiteral("Period"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(caption);
        layout->addWidget(box);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(box->accessibleName(), QStringLiteral("Period"));
        QCOMPARE(caption->accessibleName(), QStringLiteral("Period: Last 30 days"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(caption->accessibleName(), QStringLiteral("Period: This year"));
        QCOMPARE(Announce::last(), QStringLiteral("This year"));
        // A choice made by the program is not said as if the operator made it.
        Announce::clearHistory();
        box->setCurrentIndex(0);
        QCOMPARE(caption->accessibleName(), QStringLiteral("Period: Last 30 days"));
        QVERIFY(Announce::history().isEmpty());
    }

    // Tab reaches a radio group at its chosen button, whichever it is.
    void tabReachesChosenRadio()
    {
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        auto* first = new QRadioButton(QStringLiteral("National"), &window);
        auto* second = new QRadioButton(QStringLiteral("State"), &window);
        auto* after = new QPushButton(QStringLiteral("After"), &window);
        second->setChecked(true);
        WindowKit::tabToChosen({first, second});
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                           static_cast<QWidget*>(after)})
            layout->addWidget(w);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), second);
        // The arrows move the choice; Tab then leaves the group.
        QTest::keyClick(second, Qt::Key_Up);
        QVERIFY(first->isChecked());
        QCOMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), first);
    }

    // Opened by keyboard, a pop-up menu stands on its first item that can be
    // chosen, so a screen reader says that it opened and where.
    void popupMenuStandsOnFirstItem()
    {
        QWidget window;
        window.show();
        QMenu menu(QStringLiteral("Check Ins menu"), &window);
        menu.addAction(QStringLiteral("Quick Add"))->setEnabled(false);
        menu.addSeparator();
        QAction* first = menu.addAction(QStringLiteral("New Session"));
        menu.addAction(QStringLiteral("End Session"));
        WindowKit::popupMenu(&menu, window.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.activeAction(), first);
        QCOMPARE(QAccessible::queryAccessibleInterface(&menu)->text(QAccessible::Name),
                 QStringLiteral("Check Ins menu"));
        menu.close();
    }

    // The notification that says outcomes is one to a screen reader, read by
    // its text; a plain top-level window is a window, not a bare panel.
    void rolesAScreenReaderNeeds()
    {
        QWidget window(nullptr, Qt::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
        QLabel note(&window);
        note.setObjectName(QLatin1String(Announce::NotifierName));
        note.setText(QStringLiteral("WRAB123 John Smith checked in, 1 check-in"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&note);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), note.text());
        QLabel plain(QStringLiteral("Date"), &window);
        QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::StaticText);
        QWidget popup(nullptr, Qt::Popup);
        QVERIFY(QAccessible::queryAccessibleInterface(&popup)->role() != QAccessible::Window);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
