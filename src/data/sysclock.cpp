/*
 * Supplies the program's current time from one process-wide mode: the system clock, that clock
 * shifted by a fixed offset, or a moment that stands still.
 */
#include "data/sysclock.h"

namespace {

enum class Mode { Real, Offset, Frozen };
Mode g_mode = Mode::Real;
qint64 g_offsetMs = 0;
QDateTime g_frozen;

} // namespace

namespace SysClock {

QDateTime now()
{
    switch (g_mode) {
    case Mode::Frozen:
        return g_frozen;
    case Mode::Offset:
        return QDateTime::currentDateTime().addMSecs(g_offsetMs);
    case Mode::Real:
        break;
    }
    return QDateTime::currentDateTime();
}

void setNow(const QDateTime& moment)
{
    g_mode = Mode::Offset;
    // Positive when moment lies ahead of the system clock; now() adds it to the running clock, so
    // time goes on from moment.
    g_offsetMs = QDateTime::currentDateTime().msecsTo(moment);
}

void freezeAt(const QDateTime& moment)
{
    g_mode = Mode::Frozen;
    g_frozen = moment;
}

void reset()
{
    g_mode = Mode::Real;
    g_offsetMs = 0;
}

double toDayNumber(const QDateTime& moment)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(moment.date());
    // Noon is 43200000 / 86400000.0 = 0.5, so 1900-01-01 12:00, two days after the epoch, gives
    // 2.5.
    const double fraction = moment.time().msecsSinceStartOfDay() / 86400000.0;
    return double(days) + fraction;
}

} // namespace SysClock
