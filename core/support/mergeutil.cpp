/*
 * Compares and merges times and texts that describe the same thing but may differ in detail.
 * Floating times are first given the other side's zone or offset, so that a bare clock time can be
 * compared with a zoned one. Merging scheduled times picks one input unchanged, while merging
 * expected times picks the later one and may then re-express it in the other's zone or offset.
 */
#include "mergeutil_p.h"

#include <QTimeZone>

#include <cstdlib>

using namespace Movari;

// Beyond this a fixed offset is not a real one (Qt accepts it, but no zone has it).
static constexpr int MaxOffsetFromUtc = 16 * 3600;

static bool isUsableOffset(int offset)
{
    return std::abs(offset) <= MaxOffsetFromUtc;
}

// Adopts the zone of a named-zone time without moving the instant of anything but a floating time.
static QDateTime adoptTimeZone(const QDateTime &dt, const QTimeZone &tz)
{
    // Setting the zone keeps the clock time and changes the instant, whereas toTimeZone below
    // keeps the instant and changes the clock time.
    if (dt.timeSpec() == Qt::LocalTime) {
        QDateTime result = dt;
        result.setTimeZone(tz);
        return result;
    }
    return dt.toTimeZone(tz);
}

// Likewise for a fixed offset; an out-of-range offset is ignored.
static QDateTime adoptOffset(const QDateTime &dt, int offset)
{
    if (!isUsableOffset(offset)) {
        return dt;
    }
    // With an offset of 7200, a floating 10:00 becomes 10:00+02:00, but 10:00 UTC becomes
    // 12:00+02:00.
    if (dt.timeSpec() == Qt::LocalTime) {
        QDateTime result = dt;
        result.setOffsetFromUtc(offset);
        return result;
    }
    return dt.toOffsetFromUtc(offset);
}

QDateTime Movari::alignFloatingTime(const QDateTime &dt, const QDateTime &reference)
{
    if (dt.timeSpec() != Qt::LocalTime) {
        return dt;
    }
    switch (reference.timeSpec()) {
    case Qt::TimeZone:
        return adoptTimeZone(dt, reference.timeZone());
    case Qt::OffsetFromUTC:
        return adoptOffset(dt, reference.offsetFromUtc());
    // These offer nothing to adopt, so dt stays floating and is compared in the system's time
    // zone.
    case Qt::LocalTime:
    case Qt::UTC:
        break;
    }
    return dt;
}

qint64 Movari::alignedTimeDifference(const QDateTime &lhs, const QDateTime &rhs)
{
    // At most one side is relabelled. A floating 10:00 against 10:05+02:00 gives 300; an invalid
    // time gives 0, as secsTo does.
    return std::abs(alignFloatingTime(lhs, rhs).secsTo(alignFloatingTime(rhs, lhs)));
}

bool Movari::alignedTimeLessThan(const QDateTime &lhs, const QDateTime &rhs)
{
    return alignFloatingTime(lhs, rhs) < alignFloatingTime(rhs, lhs);
}

QDateTime Movari::mergeScheduledTime(const QDateTime &lhs, const QDateTime &rhs)
{
    if (!rhs.isValid()) {
        return lhs;
    }
    if (!lhs.isValid()) {
        return rhs;
    }
    switch (lhs.timeSpec()) {
    case Qt::TimeZone:
        return lhs;
    case Qt::OffsetFromUTC:
        return rhs.timeSpec() == Qt::TimeZone ? rhs : lhs;
    // Any rhs that isn't floating wins here, even when both are UTC.
    case Qt::LocalTime:
    case Qt::UTC:
        return rhs.timeSpec() == Qt::LocalTime ? lhs : rhs;
    }
    return lhs;
}

QDateTime Movari::mergeExpectedTime(const QDateTime &lhs, const QDateTime &rhs)
{
    if (!lhs.isValid()) {
        return rhs;
    }
    if (!rhs.isValid()) {
        return lhs;
    }

    // Equal times select lhs.
    const QDateTime &later = alignedTimeLessThan(lhs, rhs) ? rhs : lhs;
    if (later.timeSpec() == Qt::TimeZone) {
        return later;
    }
    if (lhs.timeSpec() == Qt::TimeZone) {
        return adoptTimeZone(later, lhs.timeZone());
    }
    if (rhs.timeSpec() == Qt::TimeZone) {
        return adoptTimeZone(later, rhs.timeZone());
    }

    if (later.timeSpec() == Qt::OffsetFromUTC) {
        return later;
    }
    // The later time is UTC or floating by now, so this offset belongs to the earlier one:
    // 10:00+02:00 and 08:05 UTC merge to 10:05+02:00.
    if (lhs.timeSpec() == Qt::OffsetFromUTC && isUsableOffset(lhs.offsetFromUtc())) {
        return adoptOffset(later, lhs.offsetFromUtc());
    }
    if (rhs.timeSpec() == Qt::OffsetFromUTC && isUsableOffset(rhs.offsetFromUtc())) {
        return adoptOffset(later, rhs.offsetFromUtc());
    }
    return later;
}

QString Movari::mergeString(const QString &lhs, const QString &rhs)
{
    // Neither rule depends on argument order, so swapping the inputs gives the same text.
    if (lhs.size() != rhs.size()) {
        return lhs.size() > rhs.size() ? lhs : rhs;
    }
    return lhs < rhs ? lhs : rhs;
}
