/*
 * Checks the clock control by setting the time it reads and calling tick() directly, so nothing
 * depends on real seconds passing. Apart from the start-up test, which freezes SysClock while the
 * clock is built, each test stops the timer and installs its own time source. Where time has to
 * move, the source captures a local variable by reference: the test changes the variable, ticks
 * again and looks at the events, text or paints that result.
 */
#include "widgets/digitalclock.h"

#include "base/sysclock.h"

#include <QImage>
#include <QTest>
#include <QTimer>

namespace {

// Counts the paint events delivered to the widget it is installed on. It returns false for every
// event, so the widget still handles them and paints as usual.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestDigitalClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsTicking()
    {
        SysClock::freezeAt(QDateTime(QDate(2024, 3, 5), QTime(21, 7, 45)));
        TDigitalClock clock;
        // The frozen time is needed only while the constructor runs. It is released before the
        // first check because a failing QCOMPARE leaves the test at once, and the clock would stay
        // frozen for the tests after it.
        SysClock::reset();
        QCOMPARE(clock.size(), QSize(96, 22));
        QVERIFY(clock.timer()->isActive());
        QCOMPARE(clock.timer()->interval(), 1000);
        QCOMPARE(clock.accessibleDescription(), QStringLiteral("Clock"));
        // Named by the time it shows from the start, not only from the first tick.
        QCOMPARE(clock.accessibleName(), QStringLiteral("9:07 PM"));
        // The time text stays empty until the first tick, even though the accessible name is
        // already filled in.
        QVERIFY(clock.CurrentTime().isEmpty());
        QCOMPARE(clock.clockFont().family(), QStringLiteral("Arial"));
        QVERIFY(clock.clockFont().bold());
        QCOMPARE(clock.clockFont().pointSize(), 10);
    }

    void eventOrderAcrossMidnight()
    {
        TDigitalClock clock;
        // With the timer running, a real tick could slip in between and add entries to the list.
        clock.timer()->stop();
        QTime now(23, 59, 59);
        clock.setTimeSource([&now] { return now; });
        QStringList fired;
        // A wrong sender is recorded as a different string, so it shows up in the list comparison
        // below.
        clock.OnSecond = [&](TDigitalClock* sender) { fired << (sender == &clock ? "OnSecond" : "wrong sender"); };
        clock.OnMinute = [&](TDigitalClock*) { fired << "OnMinute"; };
        clock.OnHour = [&](TDigitalClock*) { fired << "OnHour"; };
        connect(&clock, &TDigitalClock::secondTick, this, [&] { fired << "secondTick"; });
        connect(&clock, &TDigitalClock::minuteTick, this, [&] { fired << "minuteTick"; });
        connect(&clock, &TDigitalClock::hourTick, this, [&] { fired << "hourTick"; });

        clock.tick();
        // The first tick reports only the second; neither a minute nor an hour is announced for
        // it.
        QCOMPARE(fired, QStringList({"OnSecond", "secondTick"}));
        QCOMPARE(clock.CurrentTime(), QStringLiteral("11:59.59 PM"));

        fired.clear();
        now = QTime(0, 0, 0);
        clock.tick();
        // From 23:59:59 to 00:00:00 the second, minute and hour all change. They are reported from
        // smallest to largest, and for each the callback runs before the signal.
        QCOMPARE(fired, QStringList({"OnSecond", "secondTick", "OnMinute", "minuteTick", "OnHour", "hourTick"}));
        // The hour after midnight is written 00, not 12, while 23:59:59 above reads as 11 PM.
        QCOMPARE(clock.CurrentTime(), QStringLiteral("00:00.00 AM"));
        // Screen readers get the time to the minute, as the control's name.
        QCOMPARE(clock.accessibleName(), QStringLiteral("00:00 AM"));
        QCOMPARE(clock.accessibleDescription(), QStringLiteral("Clock"));
    }

    // Previous tick 10:15:58, next 10:16:03: the minute fires once unless the
    // previous tick was reset to midnight in between.
    void minuteAfterSkippedTick_data()
    {
        // The step from 58 to 3 never passes second 0, so the minute has to be found by comparing
        // with the previous tick, not by waiting for a zero.
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("minutes");
        QTest::newRow("nothing") << "nothing" << 1;
        QTest::newRow("tick redraws of a shown clock keep the previous tick") << "shown" << 1;
        QTest::newRow("toolkit paint resets") << "paint" << 0;
        QTest::newRow("Seconds change resets") << "seconds" << 0;
    }
    void minuteAfterSkippedTick()
    {
        QFETCH(QString, between);
        QFETCH(int, minutes);
        TDigitalClock clock;
        clock.timer()->stop();
        QTime now(10, 15, 58);
        clock.setTimeSource([&now] { return now; });
        int minuteCount = 0;
        int hourCount = 0;
        clock.OnMinute = [&](TDigitalClock*) { ++minuteCount; };
        clock.OnHour = [&](TDigitalClock*) { ++hourCount; };
        PaintCounter paints;
        if (between == "shown") {
            clock.show();
            QVERIFY(QTest::qWaitForWindowExposed(&clock));
            // Installed only once the window is up, so the paints of its first showing are not
            // counted.
            clock.installEventFilter(&paints);
        }

        clock.tick();
        // grab() renders the widget outside any tick, which stands for a paint asked for by the
        // toolkit.
        if (between == "paint")
            (void)clock.grab();
        else if (between == "seconds")
            clock.setSeconds(true);
        now = QTime(10, 16, 3);
        clock.tick();

        QCOMPARE(minuteCount, minutes);
        QCOMPARE(hourCount, 0);
        // No events are processed between the ticks and this check, so a repaint that was merely
        // scheduled would leave the count short of 2.
        if (between == "shown")
            QCOMPARE(paints.count, 2); // each tick painted at once
    }

    void drawsTextOnFace()
    {
        TDigitalClock clock;
        clock.timer()->stop();
        clock.setTimeSource([] { return QTime(21, 7, 45); });
        clock.setClkFaceColor(Qt::black);
        clock.setFontcolor(QColor(0, 255, 0));
        clock.setFontsize(18);
        clock.resize(153, 29);

        // In this format each pixel is a plain opaque RGB value that can be compared directly with
        // qRgb().
        const QImage image = clock.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grab is in device pixels: at a ratio of 2 the image is 306 by 58.
        QCOMPARE(image.size(), QSize(153, 29) * clock.devicePixelRatioF());
        int text = 0;
        int other = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Only pixels in the exact font colour count as text; blended edge pixels of
                // smoothed glyphs fall under other.
                if (pixel == qRgb(0, 255, 0))
                    ++text;
                else if (pixel != qRgb(0, 0, 0))
                    ++other;
                // The text starts at 1,1: the top row and left column are face.
                if (x == 0 || y == 0)
                    QCOMPARE(pixel, qRgb(0, 0, 0));
            }
        }
        QVERIFY2(text > 50, qPrintable(QString::number(text)));
        // Mostly face: the glyphs cover a small part of the control.
        QVERIFY(text + other < image.width() * image.height() / 2);
    }
};

QTEST_MAIN(TestDigitalClock)
#include "tst_digitalclock.moc"
