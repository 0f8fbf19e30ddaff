/*
 * Answers now() from one file-wide mode: the system clock, or the moment freezeAt() stored, until
 * reset() switches back.
 */
#include "base/sysclock.h"

namespace {

enum class Mode { Real, Frozen };
Mode g_mode = Mode::Real;
QDateTime g_frozen;

} // namespace

namespace SysClock {

QDateTime now()
{
    switch (g_mode) {
    case Mode::Frozen:
        return g_frozen;
    case Mode::Real:
        break;
    }
    return QDateTime::currentDateTime();
}

void freezeAt(const QDateTime& moment)
{
    g_mode = Mode::Frozen;
    g_frozen = moment;
}

void reset()
{
    g_mode = Mode::Real;
}

double toDayNumber(const QDateTime& moment)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(moment.date());
    const double fraction = moment.time().msecsSinceStartOfDay() / 86400000.0;
    // The fraction counts forward even before the epoch: 18:00 on 29 December 1899 gives -1 + 0.75
    // = -0.25.
    return double(days) + fraction;
}

} // namespace SysClock
