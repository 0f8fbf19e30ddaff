#pragma once

#include <QDateTime>

// The one source of "now" for session ids and time stamps, so tests can
// start a session at a moment of their choosing.
namespace SysClock {

QDateTime now();
// From now on, now() returns exactly moment until changed.
void freezeAt(const QDateTime& moment);
// Back to the real clock.
void reset();

// A date-time as a day number: days since 30 December 1899, the time of day
// as the fraction.
double toDayNumber(const QDateTime& moment);

} // namespace SysClock
