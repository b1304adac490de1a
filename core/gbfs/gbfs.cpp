/*
 * Translates between feed types and feed names through one table, and reads the values that feeds
 * write in differing ways. Identifiers and coordinates may come as numbers or strings, and a
 * payload may sit under "data" or at the root; the readers bring each to one form and give an
 * empty text or NaN for a value of another kind. The functions keep no state beyond a locale built
 * on first use. System ids are checked here before the feed cache builds paths from them.
 */
#include "gbfs_p.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace Movari;

namespace {

struct FeedTableEntry {
    const char *name;
    GBFS::FileType type;
};

// Row n names the type of value n; the two aliases come last, so they never name a file.
constexpr FeedTableEntry feedTable[] = {
    {"gbfs", GBFS::DiscoveryFeed},
    {"system_information", GBFS::SystemInformationFeed},
    {"station_information", GBFS::StationInformationFeed},
    {"station_status", GBFS::StationStatusFeed},
    {"free_bike_status", GBFS::FreeBikeStatusFeed},
    {"gbfs_versions", GBFS::VersionsFeed},
    {"vehicle_types", GBFS::VehicleTypesFeed},
    {"geofencing_zones", GBFS::GeofencingZonesFeed},
    {"system_hours", GBFS::SystemHoursFeed},
    {"system_calendar", GBFS::SystemCalendarFeed},
    {"system_regions", GBFS::SystemRegionsFeed},
    {"system_pricing_plans", GBFS::SystemPricingPlansFeed},
    {"system_alerts", GBFS::SystemAlertsFeed},
    {"vehicles_types", GBFS::VehicleTypesFeed},
    {"system regions", GBFS::SystemRegionsFeed},
};
static_assert(std::size(feedTable) == 15);

// Largest range of whole numbers a JSON number (a double) holds exactly.
constexpr double maxExactInteger = 9007199254740992.0; // 2^53

}

const char *GBFS::feedName(FileType type)
{
    // Nothing checks the index: UnknownFeed is 13 and would land on the first alias row,
    // "vehicles_types", so a caller has to rule it out first.
    return feedTable[type].name;
}

GBFS::FileType GBFS::fileTypeForName(const QString &name)
{
    const auto utf8 = name.toUtf8();
    const QByteArrayView view(utf8);
    const bool hasSuffix = view.endsWith(".json");
    const auto prefix = hasSuffix ? view.chopped(5) : QByteArrayView();
    for (const auto &entry : feedTable) {
        const QByteArrayView entryName(entry.name, std::strlen(entry.name));
        // The first fitting row wins, so table order matters for names with a suffix: "gbfs.json"
        // leaves "gbfs", which the first row takes before "gbfs_versions" is tried.
        if (entryName == view || (hasSuffix && entryName.startsWith(prefix))) {
            return entry.type;
        }
    }
    return UnknownFeed;
}

QString GBFS::readIdentifier(const QJsonValue &value)
{
    if (value.isDouble()) {
        // numeric station ids beyond 32 bits are real: write them exactly, never as "0"
        const auto d = value.toDouble();
        // Beyond 2^53 neighbouring whole numbers share one double, so the text could be a wrong
        // id; such values and fractions like 1.5 give "0".
        if (std::trunc(d) == d && std::fabs(d) <= maxExactInteger) {
            return QString::number(static_cast<qint64>(d));
        }
        return QStringLiteral("0");
    }
    return value.toString();
}

double GBFS::readCoordinate(const QJsonValue &value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        // the C locale alone would read "48,137" as 48137: a comma is no group separator here
        // (made once: feeds give thousands of coordinates)
        static const QLocale locale = [] {
            auto l = QLocale::c();
            l.setNumberOptions(QLocale::RejectGroupSeparator);
            return l;
        }();
        bool ok = false;
        // Spaces around the number are cut first; text that isn't a number as a whole, such as
        // "48.1N", leaves ok false and ends as NaN.
        const auto d = locale.toDouble(value.toString().trimmed(), &ok);
        if (ok) {
            return d;
        }
    }
    return NAN;
}

double GBFS::latitude(const QJsonObject &obj)
{
    return readCoordinate(obj.value(QLatin1String("lat")));
}

double GBFS::longitude(const QJsonObject &obj)
{
    return readCoordinate(obj.value(QLatin1String("lon")));
}

QJsonObject GBFS::dataObject(const QJsonDocument &doc)
{
    const auto root = doc.object();
    const auto data = root.value(QLatin1String("data"));
    return data.isObject() ? data.toObject() : root;
}

QJsonValue GBFS::dataValue(const QJsonDocument &doc, QLatin1StringView key)
{
    return dataObject(doc).value(key);
}

bool GBFS::isUsableSystemId(const QString &systemId)
{
    // A single dot inside an id is accepted: "city.bikes" passes, while "." and "a..b" don't.
    if (systemId.isEmpty() || systemId == QLatin1String(".") || systemId.contains(QLatin1String(".."))
        || systemId.contains(QLatin1Char('/'))) {
        return false;
    }
    return std::none_of(systemId.begin(), systemId.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
}
