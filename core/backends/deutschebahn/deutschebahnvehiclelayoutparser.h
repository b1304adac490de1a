#ifndef MOVARI_DEUTSCHEBAHNVEHICLELAYOUTPARSER_H
#define MOVARI_DEUTSCHEBAHNVEHICLELAYOUTPARSER_H

#include "movari_export.h"
#include "reply.h"
#include "stopover.h"

#include <QString>

class QByteArray;
class QJsonObject;

namespace Movari {

class Platform;
class Vehicle;

/** Reads one answer of the coach-sequence service into a stopover with its vehicle and
 *  platform layout. Short-lived: one parser per answer. */
class MOVARI_AUTOTEST_EXPORT DeutscheBahnVehicleLayoutParser
{
public:
    /** False when the answer carried an "error" object; error and errorMessage then tell why.
     *  A body that is not JSON counts as an answer without data. */
    bool parse(const QByteArray &data);

    /** Appends the coach @p obj to @p vehicle. */
    static void parseVehicleSection(Vehicle &vehicle, const QJsonObject &obj);
    /** Appends the sector @p obj to @p platform, growing its length to the sector's metres. */
    static void parsePlatformSection(Platform &platform, const QJsonObject &obj);
    /** Equal shares of the platform for coaches without positions. */
    static void applyFallbackPositions(Vehicle &vehicle, Platform &platform);

    Stopover stopover;
    Reply::Error error = Reply::NoError;
    QString errorMessage;
};

}

#endif
