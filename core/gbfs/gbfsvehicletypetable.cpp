/*
 * Holds one system's vehicle types sorted by id and finds them by binary search. Both constructors
 * end in the one taking a document, which sets up the order that lookup() relies on. Fixed
 * identifiers are consulted only while the table is empty.
 */
#include "gbfsvehicletypetable_p.h"
#include "gbfsfeedcache_p.h"
#include "gbfsservice_p.h"
#include "logging_p.h"

#include <QDebug>
#include <QJsonArray>

#include <algorithm>

using namespace Movari;

namespace {

struct FallbackType {
    const char *typeId;
    GBFSVehicleTypeInfo::FormFactor formFactor;
    GBFSVehicleTypeInfo::Propulsion propulsion;
};

// identifiers of feeds from before vehicle_types existed
constexpr FallbackType fallbackTypes[] = {
    {"bike", GBFSVehicleTypeInfo::Bicycle, GBFSVehicleTypeInfo::Human},
    {"moped", GBFSVehicleTypeInfo::Moped, GBFSVehicleTypeInfo::UnknownPropulsion},
    {"scooter", GBFSVehicleTypeInfo::Scooter, GBFSVehicleTypeInfo::UnknownPropulsion},
    {"ebike", GBFSVehicleTypeInfo::Bicycle, GBFSVehicleTypeInfo::ElectricAssist},
    {"electric_moped", GBFSVehicleTypeInfo::Moped, GBFSVehicleTypeInfo::Electric},
};

// Must order like the comparison in lookup(), or its binary search misses entries.
bool lessByTypeId(const GBFSVehicleTypeInfo &lhs, const GBFSVehicleTypeInfo &rhs)
{
    return lhs.typeId < rhs.typeId;
}

}

GBFSVehicleTypeTable::GBFSVehicleTypeTable(const GBFSService &service)
    : GBFSVehicleTypeTable(GBFSFeedCache(service.systemId).read(GBFS::VehicleTypesFeed))
{
}

GBFSVehicleTypeTable::GBFSVehicleTypeTable(const QJsonDocument &doc)
{
    const auto types = GBFS::dataValue(doc, QLatin1String("vehicle_types")).toArray();
    m_types.reserve(types.size());
    for (const auto &type : types) {
        auto info = GBFSVehicleTypeInfo::fromJson(type.toObject());
        // lookup() answers an empty id before searching, so such an entry could not be found.
        if (!info.typeId.isEmpty()) {
            m_types.push_back(std::move(info));
        }
    }
    std::sort(m_types.begin(), m_types.end(), lessByTypeId);
    qCDebug(coreLog) << "Found" << m_types.size() << "vehicle types.";
}

GBFSVehicleTypeInfo GBFSVehicleTypeTable::lookup(const QString &typeId) const
{
    if (typeId.isEmpty()) {
        return {};
    }
    const auto it = std::lower_bound(m_types.begin(), m_types.end(), typeId, [](const GBFSVehicleTypeInfo &info, const QString &id) {
        return info.typeId < id;
    });
    // lower_bound gives the first entry not below the id, hence the equality test: with "a" and
    // "c" in the table, "b" lands on "c".
    if (it != m_types.end() && it->typeId == typeId) {
        return *it;
    }
    // A table with entries counts as complete: a "bike" it lacks gets an empty record, not the
    // fallback meaning.
    if (!m_types.empty()) {
        return {};
    }

    // The match is case-sensitive, and the record returned has no typeId or name. "ebike" gives
    // Bicycle with ElectricAssist, which rentalVehicleType() turns into Pedelec.
    for (const auto &fallback : fallbackTypes) {
        if (typeId == QLatin1String(fallback.typeId)) {
            GBFSVehicleTypeInfo info;
            info.formFactor = fallback.formFactor;
            info.propulsion = fallback.propulsion;
            return info;
        }
    }
    qCDebug(coreLog) << "unknown fallback vehicle type:" << typeId;
    return {};
}
