// What reaches a screen reader, recorded where the platform's bridge would
// get it. The toolkit reports to assistive software only while a bridge is
// active, so this runs on an X display with the accessibility bus of its own
// session (see the CMakeLists), not offscreen.
#include "data/datamodule.h"
#include "support/testenv.h"
#include "widgets/accessibility.h"
#include "widgets/announce.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct Heard
{
    QAccessible::Event type;
    QPointer<QObject> object;
    int child; // a cell of a grid; -1 for the object itself
};
QList<Heard> g_heard;

void record(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (!object)
        if (QAccessibleInterface* iface = event->accessibleInterface())
            object = iface->object();
    g_heard.append({event->type(), object, event->child()});
}

// Events of a type from a widget or from anything inside it.
int heardFrom(const QWidget* widget, std::initializer_list<QAccessible::Event> types)
{
    int n = 0;
    for (const Heard& h : std::as_const(g_heard)) {
        const bool inside =
            h.object && (h.object == widget ||
                         (h.object->isWidgetType() && widget->isAncestorOf(static_cast<QWidget*>(h.object.data()))));
        if (inside && std::find(types.begin(), types.end(), h.type) != types.end())
            ++n;
    }
    return n;
}

int firstFrom(const QWidget* widget, QAccessible::Event type)
{
    for (int i = 0; i < g_heard.size(); ++i)
        if (g_heard.at(i).object == widget && g_heard.at(i).type == type)
            return i;
    return -1;
}

const std::initializer_list<QAccessible::Event> kTaken = {
    QAccessible::Focus,          QAccessible::SelectionAdd,        QAccessible::SelectionRemove,
    QAccessible::TextCaretMoved, QAccessible::TextInserted,        QAccessible::TextRemoved,
    QAccessible::TextUpdated,    QAccessible::TextSelectionChanged};

} // namespace

class TestA11yEvents : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;

    void storeNets()
    {
        for (const char* name : {"Net One", "Net Two", "Net Three"}) {
            m_dm->nets->append();
            m_dm->nets->setValue(QStringLiteral("name"), QString::fromLatin1(name));
            m_dm->nets->setValue(QStringLiteral("Sced"), QStringLiteral("Sundays"));
            m_dm->nets->setValue(QStringLiteral("purp"), QStringLiteral("Practice"));
            m_dm->nets->post();
        }
        m_dm->nets->first();
    }

    DbGrid* netGrid(QWidget* window)
    {
        auto* grid = new DbGrid(window);
        WindowKit::pickList(grid, QStringLiteral("Nets"));
        grid->bind(m_dm->netsrc, {{QStringLiteral("name"), QStringLiteral("Name"), 200}});
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(grid);
        return grid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The recorder goes in first: what passes the program's own handling
        // is what the bridge would get.
        QAccessible::installUpdateHandler(record);
        InstallAccessibility(qApp);
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "no accessibility bridge: run on X with the a11y bus",
                                  10000);
    }
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        storeNets();
        g_heard.clear();
    }
    void cleanup()
    {
        m_dm.reset();
        m_env.reset();
    }

    // Windows share the table: a grid that is not on screen, or not the
    // one the operator is in, follows every move and must say nothing.
    void onlyTheFocusedGridSpeaks_data()
    {
        QTest::addColumn<bool>("otherShown");
        QTest::newRow("other window hidden") << false;
        QTest::newRow("other window shown, not focused") << true;
    }
    void onlyTheFocusedGridSpeaks()
    {
        QFETCH(bool, otherShown);
        QWidget other;
        DbGrid* follower = netGrid(&other);
        if (otherShown) {
            other.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
        }
        QWidget window;
        DbGrid* grid = netGrid(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        QCoreApplication::processEvents();
        g_heard.clear();
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(follower->currentIndex().row(), 2); // it did follow
        QCOMPARE(heardFrom(follower, kTaken), 0);
        QVERIFY(heardFrom(grid, {QAccessible::Focus}) >= 2);
    }

    // Tab into a grid lands the screen reader on its current cell, so Up and
    // Down go on from a cell it knows, not from the grid as a whole.
    void tabIntoGridLandsOnCell()
    {
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Before"), &window);
        DbGrid* grid = netGrid(&window);
        window.layout()->addWidget(button);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        m_dm->nets->next();
        button->setFocus();
        QCoreApplication::processEvents();
        g_heard.clear();
        QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), grid);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        const int cell = table->indexOfChild(table->tableInterface()->cellAt(1, 0));
        QTRY_VERIFY(!g_heard.isEmpty() && g_heard.constLast().type == QAccessible::Focus &&
                    g_heard.constLast().object == grid && g_heard.constLast().child == cell);
    }

    // The boxes of a hidden window follow the table silently; shown, the
    // same box is heard.
    void hiddenBoxSaysNothing()
    {
        QWidget window;
        DbEdit* box = WindowKit::boundEdit("nettxt", m_dm->netsrc, QStringLiteral("name"), WindowKit::NoLimit, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        m_dm->nets->next(); // the nets are in name order
        QCOMPARE(box->text(), QStringLiteral("Net Three"));
        QCOMPARE(heardFrom(box, kTaken), 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_dm->nets->next();
        QCOMPARE(box->text(), QStringLiteral("Net Two"));
        QVERIFY(heardFrom(box, {QAccessible::TextUpdated, QAccessible::TextInserted, QAccessible::TextRemoved}) > 0);
    }

    // A hidden window says nothing at all, not even of states and names; on
    // showing it tells once what changed meanwhile, so what a screen reader
    // read of it before is brought up to date.
    void hiddenWindowTellsChangesWhenShown()
    {
        m_dm->nets->edit();
        QWidget window;
        auto* box = new DbCheckBox(QStringLiteral("Flag"), &window);
        auto* label = new QLabel(QStringLiteral("0"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        QCoreApplication::processEvents();
        g_heard.clear();
        box->setChecked(true);
        WindowKit::showValue(label, QStringLiteral("3"));
        QCoreApplication::processEvents();
        QVERIFY2(heardFrom(&window, {QAccessible::StateChanged, QAccessible::NameChanged}) == 0,
                 "a hidden window reported a change");

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(heardFrom(box, {QAccessible::StateChanged}), 1);
        QCOMPARE(heardFrom(label, {QAccessible::NameChanged}), 1);
        m_dm->nets->cancel();
    }

    // A value shown again as it was is no news for the screen reader.
    void unchangedValueSaysNothing()
    {
        QWidget window;
        auto* label = new QLabel(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowKit::showValue(label, QStringLiteral("1"));
        g_heard.clear();
        for (int i = 0; i < 5; ++i)
            WindowKit::showValue(label, QStringLiteral("1"));
        QCOMPARE(heardFrom(label, {QAccessible::NameChanged}), 0);
        WindowKit::showValue(label, QStringLiteral("2"));
        QCOMPARE(heardFrom(label, {QAccessible::NameChanged}), 1);
    }

    // A box that completes what is typed reports each key once, in at most
    // four events, however its completion rewrites the text.
    void completingBoxReportsEachKeyOnce()
    {
        QWidget window;
        auto* combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems({QStringLiteral("WRAB123=John Smith"), QStringLiteral("WRXY456=Mary Jones")});
        combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
        combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        combo->setEditText(QString());
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(combo);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus();
        QCoreApplication::processEvents();
        g_heard.clear();
        const QString typed = QStringLiteral("wrx");
        for (const QChar c : typed) {
            QTest::keyClick(combo, c.toLatin1());
            QCoreApplication::processEvents();
        }
        QCOMPARE(combo->currentText(), QStringLiteral("wrxY456=Mary Jones"));
        const int events = heardFrom(combo, kTaken);
        QVERIFY2(events <= 4 * int(typed.size()), qPrintable(QString::number(events)));
        // What it reports adds up to the text shown, the completion selected.
        QVERIFY(heardFrom(combo, {QAccessible::TextInserted}) >= 1);
        QVERIFY(heardFrom(combo, {QAccessible::TextSelectionChanged}) >= 1);
    }

    // An outcome said by a window that has just closed (Save, then closed)
    // is heard in the window the operator is back in.
    void outcomeOfAClosedWindowIsHeard()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.accept();
        Announce::say(&dialog, QStringLiteral("Net Alpha Net saved"));
        window.activateWindow();
        QLabel* note = nullptr;
        QTRY_VERIFY((note = window.findChild<QLabel*>(QLatin1String(Announce::NotifierName))) && note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Net Alpha Net saved"));
        QCOMPARE(Announce::history().count(QStringLiteral("Net Alpha Net saved")), 1);
    }

    // A box that selects its text as Tab brings the focus in is first said
    // to have the focus; its selection follows.
    void focusIsSaidBeforeSelection()
    {
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Before"), &window);
        auto* box = new QLineEdit(QStringLiteral("Ann Lee"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        layout->addWidget(box);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        QCoreApplication::processEvents();
        g_heard.clear();
        QTest::keyClick(button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        QTRY_VERIFY(firstFrom(box, QAccessible::TextSelectionChanged) >= 0);
        const int focus = firstFrom(box, QAccessible::Focus);
        QVERIFY(focus >= 0);
        QVERIFY2(focus < firstFrom(box, QAccessible::TextSelectionChanged), "selection reported before the focus");
        const int caret = firstFrom(box, QAccessible::TextCaretMoved);
        QVERIFY(caret < 0 || focus < caret);
    }

    // An outcome reaches the screen reader as a notification appearing.
    void outcomeIsANotification()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Announce::say(&window, QStringLiteral("WRAB123 John Smith checked in, 1 check-in"));
        QLabel* note = nullptr;
        QTRY_VERIFY((note = window.findChild<QLabel*>(QLatin1String(Announce::NotifierName))) && note->isVisible());
        QTRY_VERIFY(firstFrom(note, QAccessible::ObjectShow) >= 0);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(note);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("WRAB123 John Smith checked in, 1 check-in"));

        // Said once: the window shown again does not show the old outcome.
        window.hide();
        g_heard.clear();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(!note->isVisible());
        QCOMPARE(firstFrom(note, QAccessible::ObjectShow), -1);
    }
};

QTEST_MAIN(TestA11yEvents)
#include "tst_a11yevents.moc"
