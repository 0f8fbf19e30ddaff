/*
 * Pins down how a time of day is written as text and what changes between two clock ticks. Both
 * halves are table-driven: a _data slot fills the rows, and the slot of the same name runs once
 * per row and compares the result with the expected columns. No row depends on another, and the
 * times are fixed values, so the real clock plays no part.
 */
#include "base/clocktext.h"

#include <QTest>

class TestClockText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeText_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<bool>("military");
        QTest::addColumn<QString>("text");
        // Hours from 13 on lose 12 and are written without padding: 21 becomes 9. The seconds
        // follow a dot, not a colon.
        QTest::newRow("evening") << QTime(21, 7, 45) << true << false << "9:07.45 PM";
        QTest::newRow("evening, no seconds, no dot") << QTime(21, 7, 45) << false << false << "9:07 PM";
        QTest::newRow("morning keeps padding") << QTime(9, 5, 30) << true << false << "09:05.30 AM";
        // Hour 0 is not turned into 12 in the 12-hour form, so a quarter past midnight reads 00:15
        // with AM.
        QTest::newRow("hour after midnight reads 00") << QTime(0, 15, 0) << true << false << "00:15.00 AM";
        QTest::newRow("noon is PM, not shortened") << QTime(12, 0, 0) << true << false << "12:00.00 PM";
        QTest::newRow("1 PM unpadded") << QTime(13, 30, 0) << false << false << "1:30 PM";
        QTest::newRow("last second of the day") << QTime(23, 59, 59) << true << false << "11:59.59 PM";
        // The 24-hour form drops the AM/PM suffix and leaves the hour as it is, padded to two
        // digits.
        QTest::newRow("24-hour form") << QTime(21, 7, 45) << true << true << "21:07.45";
        QTest::newRow("24-hour morning, no seconds") << QTime(9, 5, 30) << false << true << "09:05";
    }
    void timeText()
    {
        QFETCH(QTime, time);
        QFETCH(bool, seconds);
        QFETCH(bool, military);
        QFETCH(QString, text);
        QCOMPARE(ClockTimeText(time, seconds, military), text);
    }

    void tick_data()
    {
        QTest::addColumn<QTime>("previous");
        QTest::addColumn<QTime>("current");
        QTest::addColumn<bool>("seconds");
        QTest::addColumn<bool>("minute");
        QTest::addColumn<bool>("hour");
        QTest::addColumn<bool>("redraw");
        QTest::newRow("across midnight") << QTime(23, 59, 59) << QTime(0, 0, 0) << true << true << true << true;
        QTest::newRow("new hour") << QTime(10, 59, 59) << QTime(11, 0, 0) << true << true << true << true;
        // The seconds jump from 58 to 3 without passing 0, so the minute has to come from
        // comparing the two times, not from waiting for second 0.
        QTest::newRow("skipped tick still gives the minute once")
            << QTime(10, 15, 58) << QTime(10, 16, 3) << true << true << false << true;
        QTest::newRow("same minute") << QTime(10, 15, 3) << QTime(10, 15, 4) << true << false << false << true;
        // A previous time of exactly 00:00:00 yields no minute or hour event, although both differ
        // from 10:16.
        QTest::newRow("after a reset to midnight")
            << QTime(0, 0, 0) << QTime(10, 16, 0) << false << false << false << false;
        // This row and the next both move one second within a minute with seconds hidden, so the
        // previous second alone makes the difference: 1 redraws, 0 does not.
        QTest::newRow("seconds hidden, previous second 1 or more redraws")
            << QTime(10, 15, 1) << QTime(10, 15, 2) << false << false << false << true;
        QTest::newRow("seconds hidden, previous second 0 does not")
            << QTime(10, 15, 0) << QTime(10, 15, 1) << false << false << false << false;
    }
    void tick()
    {
        QFETCH(QTime, previous);
        QFETCH(QTime, current);
        QFETCH(bool, seconds);
        QFETCH(bool, minute);
        QFETCH(bool, hour);
        QFETCH(bool, redraw);
        const ClockTickEvents events = DecideClockTick(previous, current, seconds);
        QCOMPARE(events.minute, minute);
        QCOMPARE(events.hour, hour);
        QCOMPARE(events.redraw, redraw);
    }
};

QTEST_APPLESS_MAIN(TestClockText)
#include "tst_clocktext.moc"
