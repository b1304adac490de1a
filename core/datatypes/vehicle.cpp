/*
 * Holds the data of a coach layout and answers questions about the train as a whole by walking its
 * coaches: where it begins and ends, and which amenities it has. Nothing derived is cached, so a
 * query reflects the coaches last set. Merging and the JSON conversion treat the train-wide fields
 * here and hand the coaches to VehicleSection and the amenities to Feature.
 */
#include "vehicle.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"

#include <algorithm>
#include <limits>

using namespace Movari;

namespace Movari {
class VehiclePrivate : public QSharedData
{
public:
    QString name;
    std::vector<VehicleSection> sections;
    Vehicle::Direction direction = Vehicle::UnknownDirection;
    std::vector<Feature> features;
};
}

MOVARI_MAKE_GADGET(Vehicle)
MOVARI_MAKE_PROPERTY(Vehicle, QString, name, setName)
MOVARI_MAKE_PROPERTY(Vehicle, Vehicle::Direction, direction, setDirection)
MOVARI_MAKE_JSON_LIST(Vehicle)

std::vector<VehicleSection> Vehicle::sections() const
{
    return d->sections;
}

std::vector<VehicleSection> Vehicle::takeSections()
{
    // Swapping with an empty local leaves the stored list empty for certain; a plain move would
    // leave it in an unspecified state.
    std::vector<VehicleSection> sections;
    sections.swap(d->sections);
    return sections;
}

void Vehicle::setSections(std::vector<VehicleSection> &&sections)
{
    d->sections = std::move(sections);
}

void Vehicle::setSections(const std::vector<VehicleSection> &sections)
{
    d->sections = sections;
}

QVariantList Vehicle::sectionsVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->sections.size()));
    // Each coach is converted implicitly to a QVariant as it is appended.
    std::copy(d->sections.begin(), d->sections.end(), std::back_inserter(l));
    return l;
}

std::vector<Feature> Vehicle::features() const
{
    return d->features;
}

std::vector<Feature> Vehicle::takeFeatures()
{
    std::vector<Feature> features;
    features.swap(d->features);
    return features;
}

void Vehicle::setFeatures(std::vector<Feature> &&features)
{
    d->features = std::move(features);
}

bool Vehicle::isEmpty() const
{
    return d->name.isEmpty() && d->sections.empty() && d->direction == UnknownDirection && d->features.empty();
}

float Vehicle::platformPositionBegin() const
{
    // without coaches there is no position, not a huge one
    if (d->sections.empty()) {
        return -1.0f;
    }
    auto begin = std::numeric_limits<float>::max();
    for (const auto &section : d->sections) {
        // An unknown begin is negative and so wins the minimum: begins of 0.2 and -1 give -1,
        // which marks the whole train as unknown.
        begin = std::min(begin, section.platformPositionBegin());
    }
    return begin;
}

float Vehicle::platformPositionEnd() const
{
    // Starting at -1 covers the train without coaches. A coach without a known end does not count
    // here: ends of 0.4 and -1 give 0.4.
    auto end = -1.0f;
    for (const auto &section : d->sections) {
        end = std::max(end, section.platformPositionEnd());
    }
    return end;
}

float Vehicle::platformPositionForSection(const QString &sectionName) const
{
    const auto it = std::find_if(d->sections.begin(), d->sections.end(), [&sectionName](const VehicleSection &section) {
        return section.name() == sectionName;
    });
    if (it == d->sections.end()) {
        return -1.0f;
    }
    // A coach from 0.2 to 0.3 gives 0.25; one with both ends at their default of -1 gives -1, the
    // same as a coach not found.
    return ((*it).platformPositionBegin() + (*it).platformPositionEnd()) / 2.0f;
}

bool Vehicle::hasPlatformPositions() const
{
    return std::all_of(d->sections.begin(), d->sections.end(), [](const VehicleSection &section) {
        return section.hasPlatformPosition();
    });
}

bool Vehicle::hasPlatformSectionNames() const
{
    return std::all_of(d->sections.begin(), d->sections.end(), [](const VehicleSection &section) {
        return !section.platformSectionName().isEmpty();
    });
}

std::vector<Feature> Vehicle::combinedFeatures() const
{
    // Works on a copy, so the coaches' amenities are not added to the train's own stored list.
    auto features = d->features;
    for (const auto &section : d->sections) {
        for (const auto &feature : section.sectionFeatures()) {
            Feature::addToCombinedList(features, feature);
        }
    }
    return features;
}

Vehicle Vehicle::merge(const Vehicle &lhs, const Vehicle &rhs)
{
    Vehicle result;
    result.d->direction = lhs.d->direction != UnknownDirection ? lhs.d->direction : rhs.d->direction;
    result.d->name = mergeString(lhs.d->name, rhs.d->name);

    // Coaches are paired by index, not looked up by name. Where the names at an index differ,
    // VehicleSection::merge() keeps the lhs coach.
    if (lhs.d->sections.size() == rhs.d->sections.size()) {
        result.d->sections.reserve(lhs.d->sections.size());
        for (std::size_t i = 0; i < lhs.d->sections.size(); ++i) {
            result.d->sections.push_back(VehicleSection::merge(lhs.d->sections[i], rhs.d->sections[i]));
        }
    } else {
        // Here length beats the preference for lhs: with 5 coaches in lhs and 7 in rhs, all 7 come
        // from rhs unmerged.
        result.d->sections = lhs.d->sections.size() > rhs.d->sections.size() ? lhs.d->sections : rhs.d->sections;
    }

    result.d->features = Feature::mergeLists(lhs.d->features, rhs.d->features);
    return result;
}

QJsonObject Vehicle::toJson(const Vehicle &vehicle)
{
    auto obj = gadgetToJson(staticMetaObject, &vehicle);
    if (!vehicle.d->sections.empty()) {
        obj.insert(QLatin1String("sections"), VehicleSection::toJson(vehicle.d->sections));
    }
    if (!vehicle.d->features.empty()) {
        obj.insert(QLatin1String("features"), Feature::toJson(vehicle.d->features));
    }
    return obj;
}

Vehicle Vehicle::fromJson(const QJsonObject &obj)
{
    Vehicle vehicle;
    gadgetFromJson(staticMetaObject, obj, &vehicle);
    // A missing key, or a value that is not an array, converts to an empty QJsonArray.
    vehicle.d->sections = VehicleSection::fromJson(obj.value(QLatin1String("sections")).toArray());
    vehicle.d->features = Feature::fromJson(obj.value(QLatin1String("features")).toArray());
    return vehicle;
}
