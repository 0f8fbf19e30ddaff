#include "data/datamodule.h"
#include "support/fakemainform.h"
#include "support/testenv.h"
#include "widgets/dbcontrols.h"
#include "widgets/windowkit.h"

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>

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
        FakeMainForm main;
        Tdm data;
        data.setMainForm(&main);
        data.members->append();
        QWidget parent;
        DbEdit* box = WindowKit::boundEdit("calltxt", data.memsrc, QStringLiteral("callsign"), limit, &parent);
        QCOMPARE(box->objectName(), QStringLiteral("calltxt"));
        QTest::keyClicks(box, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(box->text().size(), kept);
        // What the box took reaches the row (which keeps the column's length at most).
        QCOMPARE(data.members->asString(QStringLiteral("callsign")), box->text().left(15));
    }

    void boundCheckBoxStoresItsTick()
    {
        TestEnv env;
        FakeMainForm main;
        Tdm data;
        data.setMainForm(&main);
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
