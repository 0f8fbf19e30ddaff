// What assistive software hears of the "Server Password" box, recorded where
// the platform's bridge would get it. The toolkit reports only while a bridge
// is active, so this runs on an X display with an accessibility bus of its
// own session (see the CMakeLists), as tst_a11yevents does.
#include "app/dbsetfrm.h"
#include "data/loggingdb.h"
#include "widgets/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

struct Heard
{
    QAccessible::Event type;
    const QObject* object; // compared only: the box is gone when it is looked at
    QString text;          // the text the event carries, if any
};
QList<Heard> g_heard;

void record(QAccessibleEvent* event)
{
    QString text;
    switch (event->type()) {
    case QAccessible::TextInserted:
        text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        text = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated: {
        const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        text = update->textRemoved() + update->textInserted();
        break;
    }
    case QAccessible::ValueChanged:
        text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    default:
        break;
    }
    g_heard.append({event->type(), event->object(), text});
}

// The texts of the events of one type from object.
QStringList heard(const QObject* object, QAccessible::Event type)
{
    QStringList out;
    for (const Heard& h : std::as_const(g_heard))
        if (h.object == object && h.type == type)
            out << h.text;
    return out;
}

// Runs work on the password box once the "Server Password" window is up.
void whenAsked(std::function<void(QLineEdit*)> work)
{
    QTimer::singleShot(10, qApp, [work]() mutable {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->windowTitle() != u"Server Password") {
            whenAsked(work);
            return;
        }
        work(dialog->findChild<QLineEdit*>());
    });
}

} // namespace

class TestServerPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QAccessible::installUpdateHandler(record);
        InstallAccessibility(qApp);
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "no accessibility bridge: run on X with the a11y bus",
                                  10000);
    }
    void init()
    {
        SetServerPassword(QString());
        g_heard.clear();
    }

    // Typing, mending and pasting a password: each step is heard as one
    // character typed or removed, never which; the box's value and text
    // say nothing of it either. The password typed is the one kept.
    void typedCharactersAreNeverHeard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("pa55\nsecond line"));
        const QLineEdit* box = nullptr;
        QStringList shown;
        bool passwordState = false;
        whenAsked([&](QLineEdit* edit) {
            box = edit;
            QTest::keyClicks(edit, QStringLiteral("Typ3d!"));
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Left);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClick(edit, Qt::Key_Home);
            QTest::keyClicks(edit, QStringLiteral("S"));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
            shown << iface->text(QAccessible::Value) << edit->text();
            if (QAccessibleTextInterface* text = iface->textInterface())
                shown << text->text(0, text->characterCount());
            passwordState = iface->state().passwordEdit;
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QVERIFY(Tdbsetfrm::askPassword(nullptr, QStringLiteral("The server wants a password.")));
        QCOMPARE(ServerPassword(), QStringLiteral("Spa55Typ3"));
        QVERIFY(box);
        QVERIFY(passwordState);

        const QStringList inserted = heard(box, QAccessible::TextInserted);
        const QStringList removed = heard(box, QAccessible::TextRemoved);
        // Six keys, one, and one paste of four; Backspace and Delete.
        QCOMPARE(inserted.size(), 8);
        QCOMPARE(inserted.join(QString()).size(), 11);
        QCOMPARE(removed.size(), 2);
        QStringList everything = shown;
        for (const Heard& h : std::as_const(g_heard))
            if (h.object == box)
                everything << h.text;
        for (const QChar c : QStringLiteral("Typ3d!Sa5"))
            QVERIFY2(!everything.join(u'|').contains(c),
                     qPrintable(QStringLiteral("'%1' was heard: %2").arg(c).arg(everything.join(u'|'))));
        // A character typed is one mask character, the same every time.
        const QString masks = inserted.join(QString()) + removed.join(QString());
        QCOMPARE(masks, QString(masks.size(), masks.at(0)));
    }

    // Text that assistive software puts into the box is taken as typed, and
    // the box goes on holding masks only.
    void textSetByAssistiveSoftwareIsKept()
    {
        whenAsked([](QLineEdit* edit) {
            QTest::keyClicks(edit, QStringLiteral("abc"));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
            iface->editableTextInterface()->insertText(1, QStringLiteral("XY"));
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClicks(edit, QStringLiteral("d"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QVERIFY(Tdbsetfrm::askPassword(nullptr, QStringLiteral("The server wants a password.")));
        QCOMPARE(ServerPassword(), QStringLiteral("aXYbcd"));
    }

    // Escape is Cancel: nothing is kept.
    void escapeCancels()
    {
        SetServerPassword(QStringLiteral("before"));
        whenAsked([](QLineEdit* edit) {
            QTest::keyClicks(edit, QStringLiteral("abc"));
            QTest::keyClick(edit, Qt::Key_Escape);
        });
        QVERIFY(!Tdbsetfrm::askPassword(nullptr, QStringLiteral("The server wants a password.")));
        QCOMPARE(ServerPassword(), QStringLiteral("before"));
    }
};

QTEST_MAIN(TestServerPassword)
#include "tst_serverpassword.moc"
