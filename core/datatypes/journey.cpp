#include "journey.h"
#include "datatypes_p.h"
#include "mergeutil_p.h"

#include <algorithm>
#include <optional>

using namespace Movari;

namespace Movari {
class JourneyPrivate : public QSharedData
{
public:
    std::vector<JourneySection> sections;
};
}

MOVARI_MAKE_GADGET(Journey)
MOVARI_MAKE_JSON_LIST(Journey)

const std::vector<JourneySection> &Journey::sections() const
{
    return d->sections;
}

std::vector<JourneySection> Journey::takeSections()
{
    std::vector<JourneySection> sections;
    sections.swap(d->sections);
    return sections;
}

void Journey::setSections(std::vector<JourneySection> &&sections)
{
    d->sections = std::move(sections);
}

QVariantList Journey::sectionsVariant() const
{
    QVariantList l;
    l.reserve(qsizetype(d->sections.size()));
    std::copy(d->sections.begin(), d->sections.end(), std::back_inserter(l));
    return l;
}

QDateTime Journey::scheduledDepartureTime() const
{
    return d->sections.empty() ? QDateTime() : d->sections.front().scheduledDepartureTime();
}

bool Journey::hasExpectedDepartureTime() const
{
    return !d->sections.empty() && d->sections.front().hasExpectedDepartureTime();
}

QDateTime Journey::expectedDepartureTime() const
{
    return d->sections.empty() ? QDateTime() : d->sections.front().expectedDepartureTime();
}

int Journey::departureDelay() const
{
    return d->sections.empty() ? 0 : d->sections.front().departureDelay();
}

QDateTime Journey::scheduledArrivalTime() const
{
    return d->sections.empty() ? QDateTime() : d->sections.back().scheduledArrivalTime();
}

bool Journey::hasExpectedArrivalTime() const
{
    return !d->sections.empty() && d->sections.back().hasExpectedArrivalTime();
}

QDateTime Journey::expectedArrivalTime() const
{
    return d->sections.empty() ? QDateTime() : d->sections.back().expectedArrivalTime();
}

int Journey::arrivalDelay() const
{
    return d->sections.empty() ? 0 : d->sections.back().arrivalDelay();
}

int Journey::duration() const
{
    return int(scheduledDepartureTime().secsTo(scheduledArrivalTime()));
}

int Journey::numberOfChanges() const
{
    const auto rides = std::count_if(d->sections.begin(), d->sections.end(), [](const auto &section) {
        return section.mode() == JourneySection::PublicTransport;
    });
    return std::max(0, int(rides) - 1);
}

Disruption::Effect Journey::disruptionEffect() const
{
    auto effect = Disruption::NormalService;
    for (const auto &section : d->sections) {
        effect = std::max(effect, section.disruptionEffect());
    }
    return effect;
}

void Journey::applyMetaData(bool download)
{
    for (auto &section : d->sections) {
        section.applyMetaData(download);
    }
}

static bool isCountingSection(const JourneySection &section)
{
    switch (section.mode()) {
    case JourneySection::PublicTransport:
    case JourneySection::RentedVehicle:
    case JourneySection::IndividualTransport:
        return true;
    default:
        return false;
    }
}

bool Journey::isSame(const Journey &lhs, const Journey &rhs)
{
    auto lit = lhs.d->sections.begin();
    auto rit = rhs.d->sections.begin();
    const auto lend = lhs.d->sections.end();
    const auto rend = rhs.d->sections.end();
    while (true) {
        lit = std::find_if(lit, lend, isCountingSection);
        rit = std::find_if(rit, rend, isCountingSection);
        if (lit == lend || rit == rend) {
            return lit == lend && rit == rend;
        }
        if (!JourneySection::isSame(*lit, *rit)) {
            return false;
        }
        ++lit;
        ++rit;
    }
}

namespace {
/* Sort position of one section in Journey::merge.
 *
 * Ordering by pairwise aligned comparison is not a strict weak ordering (an invalid
 * time "equals" everything, a floating time is read in whichever zone the other side
 * has), which makes std::sort undefined. So each section gets one fixed instant:
 * floating times are read in a single reference zone (the first named zone among the
 * departures, else the first fixed offset), which gives the pairwise order exactly
 * as long as floating times meet no more than that one zone or offset; a section
 * without departure time keeps its place in its own journey (just after where the
 * section before it ends, or just before the next timed departure). Equal instants
 * order by mode, then by input position, so lhs is preferred when sections merge. */
struct SortKey {
    bool valid = false;
    qint64 secs = 0; // whole seconds, as the pairwise time difference counts them
    int bias = 0; // -1 just before, +1 just after an instant borrowed from a neighbour
    int mode = 0;
    std::size_t index = 0;

    bool operator<(const SortKey &other) const
    {
        if (valid != other.valid) {
            return !valid;
        }
        if (valid) {
            if (secs != other.secs) {
                return secs < other.secs;
            }
            if (bias != other.bias) {
                return bias < other.bias;
            }
        }
        if (mode != other.mode) {
            return mode < other.mode;
        }
        return index < other.index;
    }
};

QDateTime referenceTime(const std::vector<JourneySection> &sections)
{
    QDateTime offsetRef;
    for (const auto &section : sections) {
        const auto dt = section.scheduledDepartureTime();
        if (!dt.isValid()) {
            continue;
        }
        if (dt.timeSpec() == Qt::TimeZone) {
            return dt;
        }
        if (dt.timeSpec() == Qt::OffsetFromUTC && !offsetRef.isValid()) {
            offsetRef = dt;
        }
    }
    return offsetRef;
}

std::optional<qint64> instant(const QDateTime &dt, const QDateTime &reference)
{
    if (!dt.isValid()) {
        return {};
    }
    const auto aligned = reference.isValid() ? alignFloatingTime(dt, reference) : dt;
    if (!aligned.isValid()) {
        return {};
    }
    return aligned.toSecsSinceEpoch();
}

// Keys for the sections [begin, end) of one journey within the combined vector.
void computeKeys(const std::vector<JourneySection> &sections, std::size_t begin, std::size_t end, const QDateTime &reference, std::vector<SortKey> &keys)
{
    std::optional<qint64> previousEnd; // where the section before ended (or started)
    std::vector<std::size_t> leading; // untimed sections before the first timed one
    for (auto i = begin; i < end; ++i) {
        const auto &section = sections[i];
        auto &key = keys[i];
        key.mode = section.mode();
        key.index = i;

        if (const auto dep = instant(section.scheduledDepartureTime(), reference)) {
            key.valid = true;
            key.secs = *dep;
            for (const auto j : leading) {
                keys[j].valid = true;
                keys[j].secs = *dep;
                keys[j].bias = -1;
            }
            leading.clear();
            previousEnd = dep;
        } else if (previousEnd) {
            key.valid = true;
            key.secs = *previousEnd;
            key.bias = 1;
        } else {
            leading.push_back(i);
        }

        if (const auto arr = instant(section.scheduledArrivalTime(), reference)) {
            previousEnd = arr;
        }
    }
}
}

Journey Journey::merge(const Journey &lhs, const Journey &rhs)
{
    std::vector<JourneySection> combined;
    combined.reserve(lhs.d->sections.size() + rhs.d->sections.size());
    combined.insert(combined.end(), lhs.d->sections.begin(), lhs.d->sections.end());
    combined.insert(combined.end(), rhs.d->sections.begin(), rhs.d->sections.end());

    const auto reference = referenceTime(combined);
    std::vector<SortKey> keys(combined.size());
    computeKeys(combined, 0, lhs.d->sections.size(), reference, keys);
    computeKeys(combined, lhs.d->sections.size(), combined.size(), reference, keys);
    std::sort(keys.begin(), keys.end());

    // One pass: each section merges at most once, with its successor; the merged
    // section is not compared again with the next one.
    std::vector<JourneySection> result;
    result.reserve(combined.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto &current = combined[keys[i].index];
        if (i + 1 < keys.size()) {
            const auto &next = combined[keys[i + 1].index];
            const bool fuse = JourneySection::isSame(current, next)
                || (current.mode() != JourneySection::PublicTransport && current.mode() == next.mode());
            if (fuse) {
                result.push_back(JourneySection::merge(current, next));
                ++i;
                continue;
            }
        }
        result.push_back(current);
    }

    Journey journey;
    journey.setSections(std::move(result));
    return journey;
}

QJsonObject Journey::toJson(const Journey &journey)
{
    return QJsonObject{
        {QLatin1String("sections"), JourneySection::toJson(journey.d->sections)},
    };
}

Journey Journey::fromJson(const QJsonObject &obj)
{
    Journey journey;
    journey.setSections(JourneySection::fromJson(obj.value(QLatin1String("sections")).toArray()));
    return journey;
}
