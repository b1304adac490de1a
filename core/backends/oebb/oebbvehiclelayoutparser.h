#ifndef MOVARI_OEBBVEHICLELAYOUTPARSER_H
#define MOVARI_OEBBVEHICLELAYOUTPARSER_H

#include "movari_export.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

class QByteArray;
class QDate;
class QJsonObject;
class QJsonValue;

namespace Movari {

class Stopover;

/** Reads one answer of the live train-information service into a stopover with its vehicle
 *  and platform layout. */
class MOVARI_AUTOTEST_EXPORT OebbVehicleLayoutParser
{
public:
    /** False only when the answer has neither a layout nor a valid scheduled time. */
    static bool parse(Stopover &stopover, const QByteArray &data);

    /** An {"days", "hours", "minutes"} offset from the start of @p date, or a text whose time of day
     *  starts at its third character; wall-clock time of the service's zone. Invalid for anything else. */
    [[nodiscard]] static QDateTime parseTime(const QDate &date, const QJsonValue &value);
    /** The zone the service's dates and times are in. */
    [[nodiscard]] static QTimeZone timeZone();
    /** The platform number under @p key, followed by the sectors text under the same key. */
    [[nodiscard]] static QString parsePlatformName(const QJsonObject &platform, const QJsonObject &sectors, const QString &key);
};

}

#endif
