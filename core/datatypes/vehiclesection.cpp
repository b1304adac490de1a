/*
 * Stores one coach and converts its amenities between two forms: the feature list, which is what
 * is kept, and a set of flags computed from it on each read. Writing flags rebuilds the list
 * through the same table that reading uses. Merging combines two reports of a coach and leans on
 * the defaults of the private class to stand for values not known. JSON reading runs the generic
 * reader first and then redoes the flag fields by name.
 */
#include "vehiclesection.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"

#include <QMetaEnum>

#include <algorithm>

using namespace Movari;

namespace Movari {
class VehicleSectionPrivate : public QSharedData
{
public:
    QString name;
    // Negative stands for not known, since 0 is a valid position.
    float platformPositionBegin = -1.0f;
    float platformPositionEnd = -1.0f;
    VehicleSection::Type type = VehicleSection::UnknownType;
    VehicleSection::Classes classes = VehicleSection::UnknownClass;
    int deckCount = 1;
    // Both sides is the neutral start for merge(), which intersects the sides: a report that
    // leaves this default does not restrict the other.
    VehicleSection::Sides connectedSides = VehicleSection::Front | VehicleSection::Back;
    QString platformSectionName;
    std::vector<Feature> sectionFeatures;
    Disruption::Effect disruptionEffect = Disruption::NormalService;
    Load::Category load = Load::Unknown;
};
}

MOVARI_MAKE_GADGET(VehicleSection)
MOVARI_MAKE_PROPERTY(VehicleSection, QString, name, setName)
MOVARI_MAKE_PROPERTY(VehicleSection, float, platformPositionBegin, setPlatformPositionBegin)
MOVARI_MAKE_PROPERTY(VehicleSection, float, platformPositionEnd, setPlatformPositionEnd)
MOVARI_MAKE_PROPERTY(VehicleSection, VehicleSection::Type, type, setType)
MOVARI_MAKE_PROPERTY(VehicleSection, VehicleSection::Classes, classes, setClasses)
MOVARI_MAKE_PROPERTY(VehicleSection, int, deckCount, setDeckCount)
MOVARI_MAKE_PROPERTY(VehicleSection, VehicleSection::Sides, connectedSides, setConnectedSides)
MOVARI_MAKE_PROPERTY(VehicleSection, Disruption::Effect, disruptionEffect, setDisruptionEffect)
MOVARI_MAKE_PROPERTY(VehicleSection, Load::Category, load, setLoad)
MOVARI_MAKE_PROPERTY(VehicleSection, QString, platformSectionName, setPlatformSectionName)
MOVARI_MAKE_JSON_LIST(VehicleSection)

namespace {
struct FlagFeature {
    VehicleSection::Feature flag;
    Feature::Type type;
};
// Read in both directions, by features() and setFeatures(). A flag without an entry would never be
// reported and would be dropped on writing.
constexpr FlagFeature FlagFeatureMap[] = {
    {VehicleSection::AirConditioning, Feature::AirConditioning},
    {VehicleSection::Restaurant, Feature::Restaurant},
    {VehicleSection::ToddlerArea, Feature::ToddlerArea},
    {VehicleSection::WheelchairAccessible, Feature::WheelchairAccessible},
    {VehicleSection::SilentArea, Feature::SilentArea},
    {VehicleSection::BikeStorage, Feature::BikeStorage},
};
}

VehicleSection::Features VehicleSection::features() const
{
    Features flags;
    for (const auto &feature : d->sectionFeatures) {
        if (feature.availability() == Movari::Feature::Unavailable) {
            continue;
        }
        const auto type = feature.type();
        for (const auto &entry : FlagFeatureMap) {
            if (entry.type == type) {
                flags |= entry.flag;
                break;
            }
        }
    }
    return flags;
}

void VehicleSection::setFeatures(Features flags)
{
    // Amenities of types outside the table, and entries marked unavailable, are lost here, as the
    // new list replaces the old one. Flags 5 (AirConditioning and ToddlerArea) give two features.
    std::vector<Movari::Feature> features;
    for (const auto &entry : FlagFeatureMap) {
        if (flags & entry.flag) {
            features.emplace_back(entry.type, Movari::Feature::Available);
        }
    }
    Movari::Feature::assignSorted(d->sectionFeatures, std::move(features));
}

QVariantList VehicleSection::featureList() const
{
    const auto flags = features();
    // NoFeatures counts as a key too, so there are 7 keys and the loop tests the bits 1 to 64,
    // enough to cover the highest flag, 32. Flags 9 give the list 1, 8.
    const auto keyCount = QMetaEnum::fromType<Features>().keyCount();
    QVariantList l;
    for (int i = 0; i < keyCount; ++i) {
        if (flags.toInt() & (1 << i)) {
            l.push_back(1 << i);
        }
    }
    return l;
}

std::vector<Movari::Feature> VehicleSection::sectionFeatures() const
{
    return d->sectionFeatures;
}

std::vector<Movari::Feature> VehicleSection::takeSectionFeatures()
{
    std::vector<Movari::Feature> features;
    features.swap(d->sectionFeatures);
    return features;
}

void VehicleSection::setSectionFeatures(std::vector<Movari::Feature> &&features)
{
    Movari::Feature::assignSorted(d->sectionFeatures, std::move(features));
}

Movari::Feature VehicleSection::feature(Movari::Feature::Type type) const
{
    return Movari::Feature::findByType(d->sectionFeatures, type);
}

bool VehicleSection::hasPlatformPosition() const
{
    return d->platformPositionBegin >= 0.0f && d->platformPositionEnd >= 0.0f;
}

static VehicleSection::Type mergeType(VehicleSection::Type lhs, VehicleSection::Type rhs)
{
    // Relies on the order of the Type enumerators: UnknownType is the lowest and loses to a known
    // type, and RestaurantCar (5) beats PassengerCar (4).
    const auto larger = std::max(lhs, rhs);
    // a specific engine, power car or control car beats the generic passenger car
    if (larger == VehicleSection::PassengerCar && lhs > VehicleSection::UnknownType && rhs > VehicleSection::UnknownType) {
        // Engine (1) against PassengerCar (4) ends here and gives Engine; two passenger cars stay
        // PassengerCar.
        return std::min(lhs, rhs);
    }
    return larger;
}

VehicleSection VehicleSection::merge(const VehicleSection &lhs, const VehicleSection &rhs)
{
    if (lhs.d->name != rhs.d->name) {
        return lhs;
    }

    // The copy keeps the load and disruption effect of lhs; only the fields set below can take
    // something from rhs.
    VehicleSection result(lhs);
    if (lhs.d->platformPositionBegin < 0.0f) {
        result.setPlatformPositionBegin(rhs.d->platformPositionBegin);
    }
    if (lhs.d->platformPositionEnd < 0.0f) {
        result.setPlatformPositionEnd(rhs.d->platformPositionEnd);
    }
    result.setType(mergeType(lhs.d->type, rhs.d->type));
    // Classes add up: first (1) in one report and second (2) in the other give 3.
    result.setClasses(lhs.d->classes | rhs.d->classes);
    result.setDeckCount(std::max(lhs.d->deckCount, rhs.d->deckCount));
    // Sides narrow down instead: Front and Back (3) against Front (1) leaves Front, so a passage
    // counts only if both reports have it.
    result.setConnectedSides(lhs.d->connectedSides & rhs.d->connectedSides);
    result.setPlatformSectionName(mergeString(lhs.d->platformSectionName, rhs.d->platformSectionName));
    result.d->sectionFeatures = Movari::Feature::mergeLists(lhs.d->sectionFeatures, rhs.d->sectionFeatures);
    return result;
}

QJsonObject VehicleSection::toJson(const VehicleSection &section)
{
    auto obj = gadgetToJson(staticMetaObject, &section);
    if (!section.d->sectionFeatures.empty()) {
        obj.insert(QLatin1String("features"), Movari::Feature::toJson(section.d->sectionFeatures));
    }
    if (section.d->disruptionEffect == Disruption::NormalService) {
        obj.remove(QLatin1String("disruptionEffect"));
    }
    if (section.d->load == Load::Unknown) {
        obj.remove(QLatin1String("load"));
    }
    return obj;
}

// Flag names joined by "|". Unlike QMetaEnum::keysToValue an unknown name is skipped
// instead of turning the whole value into -1, which would set every flag; a value
// without any known name is not taken at all.
template <typename Flags>
static bool readFlags(const QJsonValue &value, Flags &flags)
{
    if (!value.isString()) {
        return false;
    }
    const auto me = QMetaEnum::fromType<Flags>();
    // The split parts are views into this string, so it has to stay alive through the loop.
    const auto text = value.toString();
    int result = 0;
    bool known = false;
    // "FirstClass|Foo|SecondClass" gives 1 | 2 = 3; "Foo" alone returns false and leaves flags as
    // they were.
    for (const auto key : QStringView(text).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const auto v = me.keyToValue(key.trimmed().toUtf8().constData(), &ok);
        if (ok) {
            result |= v;
            known = true;
        }
    }
    if (known) {
        flags = Flags::fromInt(result);
    }
    return known;
}

VehicleSection VehicleSection::fromJson(const QJsonObject &obj)
{
    VehicleSection section;
    gadgetFromJson(staticMetaObject, obj, &section);

    // the generic reader stores -1 (all flags) for a name it does not know
    const auto defaults = VehicleSection();
    // Both fields must be reset before readFlags(), which leaves its target alone when the key is
    // absent or names no known flag; otherwise the value of the generic reader would remain.
    section.d->classes = defaults.d->classes;
    section.d->connectedSides = defaults.d->connectedSides;
    readFlags(obj.value(QLatin1String("classes")), section.d->classes);
    readFlags(obj.value(QLatin1String("connectedSides")), section.d->connectedSides);

    const auto features = obj.value(QLatin1String("features"));
    // An array is read as full features, a string as the flag form: "Restaurant|BikeStorage" gives
    // flags 34 and so two available features. In other cases the list is not set here.
    if (features.isArray()) {
        section.setSectionFeatures(Movari::Feature::fromJson(features.toArray()));
    } else if (Features flags; readFlags(features, flags)) {
        section.setFeatures(flags);
    }
    return section;
}
