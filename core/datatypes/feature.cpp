/*
 * Stores amenities and combines lists of them. The list operations rest on lessThan and isSame
 * agreeing: two features are the same exactly when neither sorts before the other, so a binary
 * search or a merge-join finds matches by position. There are two ways to combine: merge joins two
 * reports about one amenity and keeps the larger count, while addToCombinedList sums over several
 * coaches. Change the sort order and the sameness test only together.
 */
#include "feature.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"

#include <algorithm>
#include <limits>

using namespace Movari;

namespace Movari {
class FeaturePrivate : public QSharedData
{
public:
    QString name;
    QString description;
    Feature::Type type = Feature::NoFeature;
    Feature::Availability availability = Feature::Unknown;
    Disruption::Effect disruptionEffect = Disruption::NormalService;
    int quantity = 0;
};
}

MOVARI_MAKE_GADGET(Feature)
MOVARI_MAKE_PROPERTY(Feature, QString, name, setName)
MOVARI_MAKE_PROPERTY(Feature, QString, description, setDescription)
MOVARI_MAKE_PROPERTY(Feature, Feature::Type, type, setType)
MOVARI_MAKE_PROPERTY(Feature, Feature::Availability, availability, setAvailability)
MOVARI_MAKE_PROPERTY(Feature, Disruption::Effect, disruptionEffect, setDisruptionEffect)
MOVARI_MAKE_PROPERTY(Feature, int, quantity, setQuantity)
MOVARI_MAKE_JSON_LIST(Feature)

Feature::Feature(Type type, Availability availability)
    : Feature()
{
    d->type = type;
    d->availability = availability;
}

bool Feature::isSame(const Feature &lhs, const Feature &rhs)
{
    return lhs.d->type == rhs.d->type
        && (lhs.d->type != Other || QString::compare(lhs.d->name, rhs.d->name, Qt::CaseInsensitive) == 0);
}

static Feature::Availability mergeAvailability(Feature::Availability lhs, Feature::Availability rhs)
{
    // Unknown carries no information, so the other side wins. Otherwise Available gives way:
    // Available with Limited gives Limited. Between two restrictions the left one stays, so
    // Limited with Unavailable gives Limited, but swapped arguments give Unavailable.
    if (lhs == Feature::Unknown) {
        return rhs;
    }
    if (rhs == Feature::Unknown) {
        return lhs;
    }
    return lhs == Feature::Available ? rhs : lhs;
}

Feature Feature::merge(const Feature &lhs, const Feature &rhs)
{
    Feature result(lhs);
    result.setName(mergeString(lhs.d->name, rhs.d->name));
    result.setDescription(mergeString(lhs.d->description, rhs.d->description));
    result.setAvailability(mergeAvailability(lhs.d->availability, rhs.d->availability));
    result.setDisruptionEffect(std::max(lhs.d->disruptionEffect, rhs.d->disruptionEffect));
    // Both sides describe the same amenity, so counts aren't added: 2 and 3 give 3, and an unknown
    // 0 loses to a positive count.
    result.setQuantity(std::max(lhs.d->quantity, rhs.d->quantity));
    return result;
}

bool Feature::lessThan(const Feature &lhs, const Feature &rhs)
{
    // Names matter only when both sides are Other. Two WiFi features with different names are
    // equivalent here, just as in isSame.
    if (lhs.d->type != rhs.d->type || lhs.d->type != Other) {
        return lhs.d->type < rhs.d->type;
    }
    return QString::compare(lhs.d->name, rhs.d->name, Qt::CaseInsensitive) < 0;
}

void Feature::assignSorted(std::vector<Feature> &features, std::vector<Feature> &&source)
{
    std::sort(source.begin(), source.end(), &Feature::lessThan);
    features = std::move(source);
}

Feature Feature::findByType(const std::vector<Feature> &features, Type type)
{
    // A linear search, so the list needn't be sorted.
    const auto it = std::find_if(features.begin(), features.end(), [type](const Feature &f) {
        return f.d->type == type;
    });
    return it != features.end() ? *it : Feature();
}

// Appends in order, folding a feature into the last one when they are the same,
// so that duplicates within one input don't survive either.
static void appendMerged(std::vector<Feature> &result, const Feature &feature)
{
    if (!result.empty() && Feature::isSame(result.back(), feature)) {
        result.back() = Feature::merge(result.back(), feature);
    } else {
        result.push_back(feature);
    }
}

// Train feature lists are stored as given; the merge-join needs them in order.
static const std::vector<Feature> &sortedList(const std::vector<Feature> &features, std::vector<Feature> &buffer)
{
    // The result refers either to the input or to the buffer, so both must outlive its use. An
    // ordered input is not copied.
    if (std::is_sorted(features.begin(), features.end(), &Feature::lessThan)) {
        return features;
    }
    buffer = features;
    // Stable, so same features keep their input order and the earlier one remains the left side
    // when they are merged.
    std::stable_sort(buffer.begin(), buffer.end(), &Feature::lessThan);
    return buffer;
}

std::vector<Feature> Feature::mergeLists(const std::vector<Feature> &lhsList, const std::vector<Feature> &rhsList)
{
    // Declared in this scope because lhs and rhs below may refer to them until the loop ends.
    std::vector<Feature> lhsBuffer;
    std::vector<Feature> rhsBuffer;
    const auto &lhs = sortedList(lhsList, lhsBuffer);
    const auto &rhs = sortedList(rhsList, rhsBuffer);

    std::vector<Feature> result;
    result.reserve(lhs.size() + rhs.size());
    auto lit = lhs.begin();
    auto rit = rhs.begin();
    // Each step consumes the smaller head, or both heads when they are the same. With WiFi twice
    // on the left and once on the right, the first pair merges, and appendMerged then folds the
    // second left one into that result.
    while (lit != lhs.end() || rit != rhs.end()) {
        if (lit == lhs.end()) {
            appendMerged(result, *rit++);
        } else if (rit == rhs.end()) {
            appendMerged(result, *lit++);
        } else if (isSame(*lit, *rit)) {
            appendMerged(result, merge(*lit++, *rit++));
        } else if (lessThan(*lit, *rit)) {
            // feature order, not just the type: features of type Other are ordered by name
            appendMerged(result, *lit++);
        } else {
            appendMerged(result, *rit++);
        }
    }
    return result;
}

static std::vector<Feature>::iterator findPosition(std::vector<Feature> &features, const Feature &feature)
{
    // Requires a sorted list. The result is the same feature if present, otherwise the place where
    // inserting keeps the order; callers tell these apart with isSame.
    return std::lower_bound(features.begin(), features.end(), feature, &Feature::lessThan);
}

void Feature::addToList(std::vector<Feature> &features, const Feature &feature)
{
    if (feature.d->type == NoFeature) {
        return;
    }
    const auto it = findPosition(features, feature);
    if (it != features.end() && isSame(*it, feature)) {
        *it = merge(*it, feature);
    } else {
        features.insert(it, feature);
    }
}

static bool isKnownAndUsable(Feature::Availability availability)
{
    // Limited and Conditional count as usable too.
    return availability != Feature::Unavailable && availability != Feature::Unknown;
}

void Feature::addToCombinedList(std::vector<Feature> &features, const Feature &feature)
{
    const auto it = findPosition(features, feature);
    if (it == features.end() || !isSame(*it, feature)) {
        features.insert(it, feature);
        return;
    }

    auto &element = *it;
    // A usable report replaces an unavailable one completely, count included: Unavailable with
    // quantity 1 followed by Available with quantity 2 gives 2, not 3. The next branch is the
    // mirror case, so the result doesn't depend on which came first. Unknown doesn't displace
    // Unavailable; that pair is merged below.
    if (element.d->availability == Unavailable && isKnownAndUsable(feature.d->availability)) {
        element = feature;
    } else if (feature.d->availability == Unavailable && isKnownAndUsable(element.d->availability)) {
        return;
    } else {
        // counts come from outside: saturate rather than overflow
        const auto quantity = std::clamp<qint64>(qint64(element.d->quantity) + feature.d->quantity,
                                                 std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        // The sum has to be taken before this assignment overwrites the element. For counts 2 and
        // 3, merge yields 3 and the setter then stores 5.
        element = merge(element, feature);
        element.setQuantity(int(quantity));
    }
}

QJsonObject Feature::toJson(const Feature &feature)
{
    auto obj = gadgetToJson(staticMetaObject, &feature);
    // 0 means not known, so it is left out; it is also the field's default.
    if (feature.d->quantity == 0) {
        obj.remove(QLatin1String("quantity"));
    }
    return obj;
}

Feature Feature::fromJson(const QJsonObject &obj)
{
    Feature feature;
    gadgetFromJson(staticMetaObject, obj, &feature);
    return feature;
}
