#ifndef MOVARI_MERGEUTIL_P_H
#define MOVARI_MERGEUTIL_P_H

#include "movari_export.h"

#include <QDateTime>
#include <QString>

namespace Movari {

/** @p dt unchanged unless it is a floating (local) time; then relabelled in the zone or
 *  offset of @p reference, if that has one. Date and time of day stay. */
MOVARI_AUTOTEST_EXPORT QDateTime alignFloatingTime(const QDateTime &dt, const QDateTime &reference);

/** Absolute difference in seconds, floating times read in the other side's zone or offset. */
MOVARI_AUTOTEST_EXPORT qint64 alignedTimeDifference(const QDateTime &lhs, const QDateTime &rhs);

/** Whether @p lhs is earlier than @p rhs, floating times read in the other side's zone or offset. */
MOVARI_AUTOTEST_EXPORT bool alignedTimeLessThan(const QDateTime &lhs, const QDateTime &rhs);

/** The scheduled time with the better zone information, preferring @p lhs. */
MOVARI_AUTOTEST_EXPORT QDateTime mergeScheduledTime(const QDateTime &lhs, const QDateTime &rhs);

/** The later expected time, given the best zone information of both.
 *  Only floating times are relabelled; others are converted and keep their instant. */
MOVARI_AUTOTEST_EXPORT QDateTime mergeExpectedTime(const QDateTime &lhs, const QDateTime &rhs);

/** The longer text; of two equally long ones the lower by UTF-16 code units. */
MOVARI_AUTOTEST_EXPORT QString mergeString(const QString &lhs, const QString &rhs);

}

#endif
