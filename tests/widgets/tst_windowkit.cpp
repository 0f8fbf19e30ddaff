#include "data/datamodule.h"
#include "support/testenv.h"
#include "widgets/dbcontrols.h"
#include "widgets/warnfrm.h"
#include "widgets/windowkit.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QTimer>

#include <memory>

using WindowKit::Enter;

Q_DECLARE_METATYPE(WindowKit::Enter)

namespace {

// As much free space on either side of the window, give or take the odd pixel.
bool centred(const QWidget& w)
{
    const QRect area = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    return qAbs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1 &&
           qAbs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
}

// A window that the program shows again and again, as its windows are.
class ReusedDialog : public QDialog
{
public:
    ReusedDialog()
    {
        box = new QLineEdit(QStringLiteral("WRAB123"), this);
        other = new QLineEdit(QStringLiteral("John Smith"), this);
        button = new QPushButton(QStringLiteral("Close"), this);
        box->move(10, 10);
        other->move(10, 50);
        button->move(10, 90);
    }
    QLineEdit* box;
    QLineEdit* other;
    QPushButton* button;

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        WindowKit::centreOnShow(this, event);
    }
};

} // namespace

// The shared window pieces: where a window lands, which button Enter
// presses, and how much a bound box takes.
class TestWindowKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centredOnTheFreeArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("even size") << QSize(300, 200);
        QTest::newRow("odd size") << QSize(301, 201);
    }
    void centredOnTheFreeArea()
    {
        QFETCH(QSize, size);
        QDialog w;
        w.resize(size);
        w.move(0, 0);
        WindowKit::centreOnScreen(&w);
        QVERIFY(centred(w));
    }

    void largerThanTheScreenKeepsItsTitleBarOnIt()
    {
        QDialog w;
        const QRect area = w.screen()->availableGeometry();
        w.resize(area.width() + 301, area.height() + 201);
        WindowKit::centreOnScreen(&w);
        QCOMPARE(w.frameGeometry().topLeft(), area.topLeft());
    }

    void centredWhenTheProgramShowsIt()
    {
        QDialog w;
        w.resize(300, 200);
        w.move(0, 0);
        QShowEvent shown;
        QVERIFY(!centred(w));
        QVERIFY(WindowKit::centreOnShow(&w, &shown));
        QVERIFY(centred(w));
    }

    // Enter pressed while each button has the focus, in a dialog whose
    // default button is OK.
    void enterPressesTheRightButton_data()
    {
        QTest::addColumn<Enter>("enter");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("passes it on to the default") << Enter::Passes << "OK";
        QTest::newRow("presses the focused one") << Enter::Focused << "Cancel";
    }
    void enterPressesTheRightButton()
    {
        QFETCH(Enter, enter);
        QFETCH(QString, pressed);
        QDialog dialog;
        QPushButton* ok = WindowKit::button(QStringLiteral("OK"), "okbtn", "save", &dialog, Enter::Default);
        QPushButton* cancel = WindowKit::button(QStringLiteral("Cancel"), "cancelbtn", "close", &dialog, enter);
        QString clicked;
        connect(ok, &QPushButton::clicked, &dialog, [&clicked] { clicked = QStringLiteral("OK"); });
        connect(cancel, &QPushButton::clicked, &dialog, [&clicked] { clicked = QStringLiteral("Cancel"); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        cancel->setFocus();
        QTRY_VERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Return);
        QCOMPARE(clicked, pressed);
    }

    void buttonsAreNamedByTheirCaptionAndColouredByTheirRole()
    {
        QWidget parent;
        QPushButton* b =
            WindowKit::button(QStringLiteral("Start Import"), "startbtn", "import", {5, 6, 150, 36}, &parent);
        QCOMPARE(b->objectName(), QStringLiteral("startbtn"));
        QCOMPARE(b->accessibleName(), QStringLiteral("Start Import"));
        QCOMPARE(b->property("role").toString(), QStringLiteral("import"));
        QCOMPARE(b->geometry(), QRect(5, 6, 150, 36));
        QPushButton* folder = WindowKit::folderButton("dirbtn", {1, 2, 35, 33}, &parent);
        QCOMPARE(folder->accessibleName(), QStringLiteral("Choose folder"));
        QVERIFY(!folder->icon().isNull());
    }

    // A box limited to the column's declared length keeps that many
    // characters of what is typed; one without a limit shows them all.
    void boundBoxLimits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("kept");
        QTest::newRow("the column's length") << WindowKit::ColumnLength << 15; // callsign VARCHAR(15)
        QTest::newRow("a length of its own") << 6 << 6;
        QTest::newRow("no limit") << WindowKit::NoLimit << 20;
    }
    void boundBoxLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, kept);
        TestEnv env;
        Tdm data;
        data.members->append();
        QWidget parent;
        DbEdit* box = WindowKit::boundEdit("calltxt", data.memsrc, QStringLiteral("callsign"), limit, &parent);
        QCOMPARE(box->objectName(), QStringLiteral("calltxt"));
        QTest::keyClicks(box, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(box->text().size(), kept);
        // What the box took reaches the row (which keeps the column's length at most).
        QCOMPARE(data.members->asString(QStringLiteral("callsign")), box->text().left(15));
    }

    // Shown again, a window starts where a new one would: on its first
    // control, with no text left selected from the last visit.
    void reusedWindowStartsAsNew()
    {
        ReusedDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.box);
        dialog.other->setSelection(0, 4);
        dialog.button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), dialog.button);
        dialog.hide();
        dialog.show();
        // The control the window gives the focus to as it becomes active.
        QCOMPARE(dialog.focusWidget(), dialog.box);
        QVERIFY(!dialog.other->hasSelectedText());
    }

    // Each showing of the warning dialog starts on OK, whichever button was
    // pressed the time before; a notice that only informs has no Cancel.
    void warningStartsOnOkAndNoticeHasNoCancel()
    {
        Twarnfrm::resetSeam();
        Twarnfrm warn;
        struct Seen
        {
            QWidget* focus = nullptr;
            bool cancelShown = false;
        };
        QList<Seen> seen;
        // Answers the dialog as the operator does, once it is up.
        const auto answer = [&](QList<int> keys) {
            QTimer::singleShot(0, &warn, [&warn, &seen, keys] {
                QVERIFY(QTest::qWaitForWindowActive(&warn));
                seen.append({warn.focusWidget(), warn.cancelbtn->isVisible()});
                for (int key : keys)
                    QTest::keyClick(warn.focusWidget(), Qt::Key(key));
            });
        };
        answer({Qt::Key_Tab, Qt::Key_Space}); // to Cancel and pressed
        QVERIFY(!warn.ask(QStringLiteral("Delete Friday Training Net?")));
        answer({Qt::Key_Return});
        QVERIFY(warn.ask(QStringLiteral("Delete WRNN555?")));
        answer({Qt::Key_Return});
        warn.inform(QStringLiteral("Duplicate entry ignored"));
        QCOMPARE(seen.size(), 3);
        for (const Seen& s : seen)
            QCOMPARE(s.focus, warn.okbtn);
        QVERIFY(seen.at(0).cancelShown);
        QVERIFY(seen.at(1).cancelShown);
        QVERIFY(!seen.at(2).cancelShown);
        QCOMPARE(WarningAnswer, 1);
    }

    void boundCheckBoxStoresItsTick()
    {
        TestEnv env;
        Tdm data;
        data.members->append();
        QWidget parent;
        DbCheckBox* box =
            WindowKit::boundCheck("membox", QStringLiteral("Member"), data.memsrc, QStringLiteral("current"), &parent);
        QCOMPARE(box->accessibleName(), QStringLiteral("Member"));
        box->click();
        QVERIFY(data.members->value(QStringLiteral("current")).toBool());
    }
};

QTEST_MAIN(TestWindowKit)
#include "tst_windowkit.moc"
