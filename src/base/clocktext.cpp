/*
 * Turns a time of day into the clock's text and compares two successive ticks; it keeps no state,
 * so the caller must remember the previous time.
 */
#include "base/clocktext.h"

namespace {

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

ClockParts SplitClockTime(const QTime& time)
{
    return {twoDigits(time.hour()), twoDigits(time.minute()), twoDigits(time.second())};
}

QString ClockTimeText(const QTime& time, bool seconds, bool military)
{
    const ClockParts parts = SplitClockTime(time);
    const int hour = time.hour();
    QString hourText = parts.hour;
    if (!military && hour > 12)
        hourText = QString::number(hour - 12);

    QString text = hourText + QLatin1Char(':') + parts.minute;
    if (seconds)
        text += QLatin1Char('.') + parts.second;
    // Noon is already PM although its hour is not reduced: 12:05 gives "12:05 PM", 13:05 gives
    // "1:05 PM".
    if (!military)
        text += hour >= 12 ? QStringLiteral(" PM") : QStringLiteral(" AM");
    return text;
}

ClockTickEvents DecideClockTick(const QTime& previous, const QTime& current, bool seconds)
{
    ClockTickEvents events;
    // From 10:59:58 to 11:00:01 both fire: 58 > 1 and 59 > 0.
    events.minute = previous.second() > current.second();
    events.hour = previous.minute() > current.minute();
    events.redraw = seconds || previous.second() >= 1;
    return events;
}
