#include "widgets/announce.h"
#include "widgets/serverbanner.h"

#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The banner that says the club server is away: shown while it is away or
// while kept check-ins are still being sent, its text and accessible name
// following the count, each change of state said once to the screen reader.
class TestServerBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Announce::clearHistory(); }

    void followsTheServer_data()
    {
        QTest::addColumn<QStringList>("steps"); // "away N" or "back N": reachable, N waiting
        QTest::addColumn<QStringList>("shown"); // the banner's text after each step, empty when hidden
        QTest::addColumn<QStringList>("said");  // what the screen reader was told, in order

        const QString away0 = ServerBanner::textFor(false, 0);
        const QString away1 = ServerBanner::textFor(false, 1);
        const QString away2 = ServerBanner::textFor(false, 2);
        const QString sending2 = ServerBanner::textFor(true, 2);
        const QString sending1 = ServerBanner::textFor(true, 1);
        const QString allThere = QStringLiteral("The club server is back: every check-in is on it");

        QTest::newRow("away, two taken, back, sent")
            << QStringList{u"away 0"_s, u"away 1"_s, u"away 2"_s, u"back 2"_s, u"back 1"_s, u"back 0"_s}
            << QStringList{away0, away1, away2, sending2, sending1, QString()}
            << QStringList{away0, sending2, allThere};
        QTest::newRow("away and back, nothing taken")
            << QStringList{u"away 0"_s, u"back 0"_s} << QStringList{away0, QString()} << QStringList{away0, allThere};
        QTest::newRow("reachable all along")
            << QStringList{u"back 0"_s, u"back 0"_s} << QStringList{QString(), QString()} << QStringList{};
        QTest::newRow("lost again while sending")
            << QStringList{u"away 1"_s, u"back 1"_s, u"away 1"_s, u"back 0"_s}
            << QStringList{away1, sending1, away1, QString()} << QStringList{away1, sending1, away1, allThere};
    }
    void followsTheServer()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, said);

        QWidget window;
        auto* banner = new ServerBanner(&window);
        (new QVBoxLayout(&window))->addWidget(banner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!banner->isVisible());

        for (int i = 0; i < steps.size(); ++i) {
            const QStringList step = steps[i].split(QLatin1Char(' '));
            banner->setState(step[0] == QLatin1String("back"), step[1].toInt());
            QCOMPARE(banner->isVisible(), !shown[i].isEmpty());
            if (!shown[i].isEmpty()) {
                QCOMPARE(banner->text(), shown[i]);
                QCOMPARE(banner->accessibleName(), shown[i]);
            }
        }
        QCOMPARE(Announce::history(), said);
    }

    void wording()
    {
        QCOMPARE(ServerBanner::textFor(false, 3),
                 QStringLiteral("The club server cannot be reached: check-ins are kept on this computer and sent when "
                                "it returns (3 waiting)"));
        QCOMPARE(ServerBanner::textFor(true, 1),
                 QStringLiteral("The club server is back: sending 1 check-in kept on this computer"));
        QCOMPARE(ServerBanner::textFor(true, 0), QString());
    }
};

QTEST_MAIN(TestServerBanner)
#include "tst_serverbanner.moc"
