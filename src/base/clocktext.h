#pragma once

#include <QString>
#include <QTime>

// The clock's text and tick rules, kept apart from the control so they can be
// checked without a window.

// Hour (0 to 23), minute and second of a time of day, each padded to two digits.
struct ClockParts
{
    QString hour;
    QString minute;
    QString second;
};

ClockParts SplitClockTime(const QTime& time);

// "hh:mm", then ".ss" when seconds are shown, then " AM"/" PM" in the 12-hour
// form. Afternoon hours lose their padding (13 gives "1"); hours 0 to 12 keep
// two digits, so midnight to noon reads "00" to "12".
QString ClockTimeText(const QTime& time, bool seconds, bool military);

// What one tick of the clock does beyond its every-tick event, given the
// time of the previous tick.
struct ClockTickEvents
{
    bool minute = false; // a new minute has begun
    bool hour = false;   // a new hour has begun
    bool redraw = false;
};

// A new minute shows as a second that went backwards, a new hour as a minute
// that went backwards, so a skipped tick still fires once. A previous tick of
// midnight (after a paint or a change of Seconds) therefore fires neither.
// With seconds hidden the text is redrawn only when the previous second was 1
// or more.
ClockTickEvents DecideClockTick(const QTime& previous, const QTime& current, bool seconds);
