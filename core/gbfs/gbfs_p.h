#ifndef MOVARI_GBFS_P_H
#define MOVARI_GBFS_P_H

#include "movari_export.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Movari {

/** Feed names and small readers shared by the sharing-system (GBFS) code. */
namespace GBFS {

/** The feed files of a system. The values index the feed table and the feed cache's
 *  lifetime table, so they are fixed. */
enum FileType : int {
    DiscoveryFeed = 0,
    SystemInformationFeed = 1,
    StationInformationFeed = 2,
    StationStatusFeed = 3,
    FreeBikeStatusFeed = 4,
    VersionsFeed = 5,
    VehicleTypesFeed = 6,
    GeofencingZonesFeed = 7,
    SystemHoursFeed = 8,
    SystemCalendarFeed = 9,
    SystemRegionsFeed = 10,
    SystemPricingPlansFeed = 11,
    SystemAlertsFeed = 12,
    UnknownFeed = 13, ///< a name the feed table doesn't know
};

/** The feed's own name; defined for the known types only, never for UnknownFeed. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT const char *feedName(FileType type);
/** The type of a feed named in a discovery document: the exact name, or a name with ".json"
 *  appended of which a table name begins with the part before the suffix. Case matters. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT FileType fileTypeForName(const QString &name);

/** An identifier that may be sent as number or string: whole numbers up to 2^53 as their
 *  decimal text, other numbers as "0", strings unchanged, anything else empty. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QString readIdentifier(const QJsonValue &value);
/** Degrees from a number, or from a string holding one (C locale); NaN otherwise. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT double readCoordinate(const QJsonValue &value);
[[nodiscard]] MOVARI_AUTOTEST_EXPORT double latitude(const QJsonObject &obj);
[[nodiscard]] MOVARI_AUTOTEST_EXPORT double longitude(const QJsonObject &obj);

/** A feed's payload: the "data" object of the root, else the root object itself. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QJsonObject dataObject(const QJsonDocument &doc);
[[nodiscard]] MOVARI_AUTOTEST_EXPORT QJsonValue dataValue(const QJsonDocument &doc, QLatin1StringView key);

/** System ids from remote feeds name directories and files: empty ids, ".", anything
 *  holding ".." or "/" and control characters are refused. */
[[nodiscard]] MOVARI_AUTOTEST_EXPORT bool isUsableSystemId(const QString &systemId);

}
}

#endif
