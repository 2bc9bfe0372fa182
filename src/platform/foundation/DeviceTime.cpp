// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTime.h"

#include <cmath>
#include <limits>

namespace DeviceTime {

namespace {

constexpr qint64 kMSecsPerSecond = 1000;
constexpr qint64 kNanosecondsPerMSec = 1000000;
// The integer form of the header's nanosecond threshold, so both paths choose the same unit. For
// example, exactly 1e11 or -1e11 counts as nanoseconds, which is 100 seconds after 2001.
constexpr qint64 kIntegerNanosecondThreshold = 100000000000;
// Doubles at or beyond these do not convert to qint64.
constexpr double kInt64Limit = 9.2e18;

// Floor division, so that a time just before an epoch falls in the
// millisecond before it, not the one after.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    // C++ division truncates toward zero, so negative remainders are moved down one. For example,
    // -1 / 1000000 gives 0 with remainder -1, and so it returns -1.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

bool fitsInMSecs(qint64 seconds)
{
    // Rejects seconds whose count in milliseconds would overflow qint64, which is about 9.22e15
    // seconds either way.
    return seconds <= std::numeric_limits<qint64>::max() / kMSecsPerSecond
        && seconds >= std::numeric_limits<qint64>::min() / kMSecsPerSecond;
}

// Rounded to the nearest millisecond: a stored 1.001 is 1000.9999... once
// multiplied, and cutting that off would lose a millisecond.
QDateTime addMSecsChecked(const QDateTime& epoch, double milliseconds)
{
    // Rejects NaN, infinities and magnitudes of at least 9.2e18 before the cast, because a double
    // out of qint64 range has no defined integer conversion.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= kInt64Limit)
        return QDateTime();
    return epoch.addMSecs(static_cast<qint64>(std::round(milliseconds)));
}

} // namespace

const QDateTime& referenceEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

const QDateTime& macHfsEpoch()
{
    static const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // For example, 1.5 seconds becomes 1500.0 milliseconds, which is 1.5 seconds after 2001-01-01.
    return addMSecsChecked(referenceEpoch(), seconds * static_cast<double>(kMSecsPerSecond));
}

QDateTime fromReferenceWholeSeconds(qint64 seconds)
{
    return fitsInMSecs(seconds) ? referenceEpoch().addSecs(seconds) : QDateTime();
}

QDateTime fromReferenceMSecs(qint64 milliseconds)
{
    qint64 sinceUnix = 0;
    // Shifts the count from 2001 to the Unix epoch (978307200000 ms) and gives an invalid date
    // where the sum would overflow.
    if (__builtin_add_overflow(milliseconds, kReferenceEpochUnixSeconds * kMSecsPerSecond,
                               &sinceUnix))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(sinceUnix, Qt::UTC);
}

QDateTime fromReferenceNanoseconds(qint64 nanoseconds)
{
    // Rounds down even before the epoch. For example, -1 ns becomes -1 ms, which is
    // 2000-12-31T23:59:59.999, not the epoch itself.
    return fromReferenceMSecs(floorDiv(nanoseconds, kNanosecondsPerMSec));
}

bool isNanosecondTimestamp(double value) { return std::fabs(value) >= kNanosecondThreshold; }

QDateTime fromReferenceTimestamp(double value)
{
    if (std::isnan(value))
        return QDateTime();
    // An infinity passes this test and is then rejected by addMSecsChecked.
    if (isNanosecondTimestamp(value))
        return addMSecsChecked(referenceEpoch(), value / static_cast<double>(kNanosecondsPerMSec));
    return fromReferenceSeconds(value);
}

QDateTime fromReferenceTimestampInteger(qint64 value)
{
    // Stays in integers, so a large nanosecond value is divided exactly instead of losing digits
    // as a double.
    if (value >= kIntegerNanosecondThreshold || value <= -kIntegerNanosecondThreshold)
        return fromReferenceNanoseconds(value);
    return fromReferenceWholeSeconds(value);
}

double toReferenceSeconds(const QDateTime& time)
{
    return static_cast<double>(toReferenceMSecs(time)) / static_cast<double>(kMSecsPerSecond);
}

qint64 toReferenceMSecs(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() - kReferenceEpochUnixSeconds * kMSecsPerSecond;
}

qint64 toReferenceNanoseconds(const QDateTime& time)
{
    const qint64 milliseconds = toReferenceMSecs(time);
    qint64 nanoseconds = 0;
    // Overflows once the milliseconds exceed about 9.22e12 either way; the result saturates to the
    // limit of the same sign.
    if (__builtin_mul_overflow(milliseconds, kNanosecondsPerMSec, &nanoseconds))
        return milliseconds < 0 ? std::numeric_limits<qint64>::min()
                                : std::numeric_limits<qint64>::max();
    return nanoseconds;
}

QDateTime fromUnixSeconds(qint64 seconds)
{
    return fitsInMSecs(seconds) ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

qint64 toUnixSeconds(const QDateTime& time) { return time.toSecsSinceEpoch(); }

QDateTime fromMacHfsSeconds(qint64 seconds)
{
    return fitsInMSecs(seconds) ? macHfsEpoch().addSecs(seconds) : QDateTime();
}

qint64 toMacHfsSeconds(const QDateTime& time)
{
    return time.toSecsSinceEpoch() - kMacHfsEpochUnixSeconds;
}

QDateTime knownMacHfsDate(qint64 seconds)
{
    // This is 2082844800 + 86400 = 2082931200 seconds after 1904, which is 1970-01-02. Zero and
    // anything below it give an invalid date.
    constexpr qint64 kFirstKnown = -kMacHfsEpochUnixSeconds + 24 * 60 * 60;
    return seconds < kFirstKnown ? QDateTime() : fromMacHfsSeconds(seconds);
}

QDateTime knownReferenceDate(double seconds)
{
    constexpr double kFirstKnown = 24 * 60 * 60;
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // an invalid date.
    return !(seconds >= kFirstKnown) ? QDateTime() : fromReferenceSeconds(seconds);
}

} // namespace DeviceTime
