#ifndef MOVARI_STATIONNAMEUTIL_P_H
#define MOVARI_STATIONNAMEUTIL_P_H

#include "movari_export.h"

#include <QString>

#include <QDate>

class QDateTime;
class QTimeZone;

namespace Movari {

class JourneyRequest;

/** @p text with every Cyrillic letter replaced by its Latin transliteration, when the text
 *  has at least one Cyrillic code unit; otherwise @p text unchanged. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QString transliterateCyrillic(const QString &text);

/** @p text with "đ" and "ć" written as "dj" and "c". */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QString replaceSpecialLetters(const QString &text);

/** The key by which station names from different sources are matched:
 *  only a-z, 0-9 and inner white space other than the space. Never shown. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QString normalizeStationName(const QString &name);

/** Whether a journey with the given departure and arrival fits the time of @p request:
 *  departure not before it in departure mode, arrival not after it in arrival mode. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool isJourneyInRequestTime(const QDateTime &departure, const QDateTime &arrival,
                                                                  const JourneyRequest &request);

/** @p text read as a clock time (hours and minutes, maybe seconds) on @p date in @p tz, a day
 *  later when that is before @p previous (if valid); invalid when @p text is no time. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QDateTime clockTimeAfter(const QString &text, QDate date, const QDateTime &previous, const QTimeZone &tz);

}

#endif
