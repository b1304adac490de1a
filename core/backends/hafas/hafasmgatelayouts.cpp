// Coach codes, train compositions and platform sectors of HafasMgateParser.

#include "hafasmgateparser.h"
#include "logging_p.h"
#include "platform.h"
#include "platformsection.h"
#include "scopedxmlstreamreader.h"
#include "vehicle.h"

#include <QDebug>
#include <QJsonDocument>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <string_view>

using namespace Movari;

namespace {

// One row of the table below, tying a coach attribute code to the feature it stands for. The code
// is a view of a string literal, so rows can be built at compile time.
struct CoachFeatureCode {
    std::string_view code;
    Feature::Type type;
    Feature::Availability availability;
};

// sorted by code; rows with NoFeature are known codes that give nothing
constexpr std::array coachFeatureCodes{
    CoachFeatureCode{"AbteilBusiness", Feature::NoFeature, Feature::Available},
    CoachFeatureCode{"AbteilFamilien", Feature::NoFeature, Feature::Available},
    CoachFeatureCode{"AbteilKinderwagen", Feature::NoFeature, Feature::Available},
    CoachFeatureCode{"AbteilRollstuhl", Feature::WheelchairAccessible, Feature::Available},
    CoachFeatureCode{"AbteilVeloPl", Feature::BikeStorage, Feature::Available},
    CoachFeatureCode{"AbteilVeloRes", Feature::BikeStorage, Feature::Conditional},
    CoachFeatureCode{"FA", Feature::NoFeature, Feature::Available},
    CoachFeatureCode{"NiederflurEinstieg", Feature::NoFeature, Feature::Available},
};
// The lookup is a binary search, which would miss rows if the table were out of order. The order
// is by character value, so upper case sorts before lower case; a misplaced new row stops the
// build here.
static_assert(std::is_sorted(coachFeatureCodes.begin(), coachFeatureCodes.end(), [](const auto &lhs, const auto &rhs) {
    return lhs.code < rhs.code;
}));

// Wraps the characters without copying them, so the result is valid just as long as the string
// behind s. The table's literals meet that.
QLatin1StringView latin1(std::string_view s)
{
    return QLatin1StringView(s.data(), qsizetype(s.size()));
}
}

// Shared by the formation remarks and the train composition lists. Codes other than the two
// special ones, including an empty one, count as an ordinary passenger car.
VehicleSection::Type HafasMgateParser::parseVehicleSectionType(const QString &code)
{
    if (code == QLatin1String("WR")) {
        return VehicleSection::RestaurantCar;
    }
    if (code == QLatin1String("LK")) {
        return VehicleSection::Engine;
    }
    return VehicleSection::PassengerCar;
}

// Reads the same code as parseVehicleSectionType(), so one string yields both properties: "WR" is
// a restaurant car of unknown class, "W2" a passenger car of second class.
VehicleSection::Classes HafasMgateParser::parseVehicleSectionClass(const QString &code)
{
    if (code == QLatin1String("W2") || code == QLatin1String("2")) {
        return VehicleSection::SecondClass;
    }
    if (code == QLatin1String("1")) {
        return VehicleSection::FirstClass;
    }
    return VehicleSection::UnknownClass;
}

Feature HafasMgateParser::parseVehicleSectionFeature(const QString &code)
{
    // Finds the first row whose code isn't less than the one sought. The comparison is written
    // from the sought code's side, hence "greater than 0" for a row that sorts before it.
    const auto it = std::lower_bound(coachFeatureCodes.begin(), coachFeatureCodes.end(), code, [](const auto &entry, const QString &code) {
        return QStringView(code).compare(latin1(entry.code)) > 0;
    });
    // The search also stops at a neighbour when the code is missing, or at the end when it sorts
    // after the last row. Just an exact match counts; otherwise the code is logged and a default
    // Feature returned.
    if (it != coachFeatureCodes.end() && code == latin1((*it).code)) {
        return Feature((*it).type, (*it).availability);
    }
    qCDebug(coreLog) << "Unknown vehicle section feature code:" << code;
    return {};
}

// Appends to sections and leaves what is already there. Cars keep the order of the array, and a
// car with missing fields is still added, with empty names and the default type.
void HafasMgateParser::parseFormationCars(const QJsonArray &cars, std::vector<VehicleSection> &sections)
{
    sections.reserve(sections.size() + cars.size());
    for (const auto &carValue : cars) {
        const auto car = carValue.toObject();
        VehicleSection section;
        section.setName(car.value(QLatin1String("number")).toString());
        const auto code = car.value(QLatin1String("type")).toString();
        section.setType(parseVehicleSectionType(code));
        section.setClasses(parseVehicleSectionClass(code));
        section.setPlatformSectionName(car.value(QLatin1String("section")).toString());

        std::vector<Feature> features;
        const auto attr = car.value(QLatin1String("CarAttributes")).toObject().value(QLatin1String("Attr"));
        // The attribute may be a single object or an array of them, so both shapes are read. With
        // neither, the car gets an empty feature list.
        if (attr.isObject()) {
            Feature::addToList(features, parseVehicleSectionFeature(attr.toObject().value(QLatin1String("code")).toString()));
        } else if (attr.isArray()) {
            for (const auto &a : attr.toArray()) {
                Feature::addToList(features, parseVehicleSectionFeature(a.toObject().value(QLatin1String("code")).toString()));
            }
        }
        section.setSectionFeatures(std::move(features));
        sections.push_back(std::move(section));
    }
}

// Reads the text of a formation remark. Unreadable JSON yields an empty vehicle and a log line,
// not a parser error, so a bad remark doesn't cost the rest of the answer.
Vehicle HafasMgateParser::parseFormationRemark(const QByteArray &data)
{
    Vehicle vehicle;
    // the JSON may be followed by other text
    const auto end = data.lastIndexOf('}');
    QJsonParseError error;
    // Cuts after the last closing brace, since trailing text would make the parser reject the
    // whole. Without any brace, end is -1 and the empty input is reported as an error below.
    const auto doc = QJsonDocument::fromJson(data.left(end + 1), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(coreLog) << error.errorString();
        return vehicle;
    }

    const auto group = doc.object()
                           .value(QLatin1String("SFormation"))
                           .toObject()
                           .value(QLatin1String("TrainGroups"))
                           .toObject()
                           .value(QLatin1String("TrainGroup"));
    QJsonArray cars;
    // "TrainGroup" comes as one object or as an array. Of an array just the first group is used;
    // cars of further groups don't appear in the vehicle.
    if (group.isObject()) {
        cars = group.toObject().value(QLatin1String("Car")).toArray();
    } else if (group.isArray()) {
        const auto groups = group.toArray();
        if (!groups.isEmpty()) {
            cars = groups.at(0).toObject().value(QLatin1String("Car")).toArray();
        }
    }

    std::vector<VehicleSection> sections;
    parseFormationCars(cars, sections);
    vehicle.setSections(std::move(sections));
    return vehicle;
}

// Turns positions in the service's own unit into fractions of the platform. With a length of 400,
// sectors 0 to 100 and 100 to 400 become 0 to 0.25 and 0.25 to 1.
Platform HafasMgateParser::makePlatform(std::vector<PlatformSection> &&sections, int length)
{
    // With no positive position there is nothing to scale by; the sectors keep their values, and a
    // division by zero is avoided.
    if (length > 0) {
        for (auto &section : sections) {
            section.setBegin(section.begin() / float(length));
            section.setEnd(section.end() / float(length));
        }
    }
    Platform platform;
    platform.setLength(1);
    platform.setSections(std::move(sections));
    return platform;
}

Platform HafasMgateParser::parsePlatformSectorRemark(const QByteArray &data)
{
    std::vector<PlatformSection> sections;
    // The service gives no length in this data, so the largest position seen in the sectors stands
    // in for it. It is complete just after the last one, which is why the scaling waits for
    // makePlatform().
    int length = 0;
    QXmlStreamReader reader(data);
    qint32 depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // The check sees each token before it is used and tracks its state in depth. A refused
        // token ends the reading, and the sectors collected so far are kept.
        if (ScopedXmlStreamReader::refuseToken(reader, depth)) {
            break;
        }
        if (reader.isStartElement() && reader.name() == QLatin1String("PS")) {
            const auto attrs = reader.attributes();
            // An absent or non-numeric attribute reads as 0, so such a sector starts or ends at
            // the platform's beginning.
            const auto begin = attrs.value(QLatin1String("s")).toInt();
            const auto end = attrs.value(QLatin1String("e")).toInt();
            length = std::max({length, begin, end});
            PlatformSection section;
            section.setName(attrs.value(QLatin1String("n")).toString());
            section.setBegin(float(begin));
            section.setEnd(float(end));
            sections.push_back(std::move(section));
        }
    }
    // Malformed XML is logged and the sectors before the fault are still returned, unlike a
    // formation remark, which is dropped as a whole.
    if (reader.hasError()) {
        qCDebug(coreLog) << reader.errorString();
    }
    return makePlatform(std::move(sections), length);
}

// Gives one platform per "tcpdL" entry, also for an entry without sectors. Stops refer to these by
// position through "tcpdX", so leaving one out would shift the later ones.
std::vector<Platform> HafasMgateParser::parsePlatformSectors(const QJsonObject &common)
{
    const auto tcpdL = common.value(QLatin1String("tcpdL")).toArray();
    std::vector<Platform> platforms;
    platforms.reserve(tcpdL.size());
    for (const auto &tcpdValue : tcpdL) {
        const auto sectorList = tcpdValue.toObject().value(QLatin1String("PS")).toArray();
        std::vector<PlatformSection> sections;
        sections.reserve(sectorList.size());
        // Measured per platform; carried over from the entry before, it would shrink the sectors
        // of a shorter platform.
        int length = 0;
        for (const auto &sectorValue : sectorList) {
            const auto sector = sectorValue.toObject();
            const auto begin = sector.value(QLatin1String("s")).toInt();
            const auto end = sector.value(QLatin1String("e")).toInt();
            length = std::max({length, begin, end});
            PlatformSection section;
            section.setName(sector.value(QLatin1String("n")).toString());
            section.setBegin(float(begin));
            section.setEnd(float(end));
            sections.push_back(std::move(section));
        }
        platforms.push_back(makePlatform(std::move(sections), length));
    }
    return platforms;
}

// Works in two steps: first the coaches are built, with their type looked up by index in "stcLiL",
// then each group picks its coaches by index from "stcCarL". The result has one vehicle per group,
// in order, as "stcGX" refers to it by position.
std::vector<Vehicle> HafasMgateParser::parseTrainComposition(const QJsonObject &common)
{
    const auto typeList = common.value(QLatin1String("stcLiL")).toArray();
    const auto carList = common.value(QLatin1String("stcCarL")).toArray();
    std::vector<VehicleSection> cars;
    cars.reserve(carList.size());
    for (const auto &carValue : carList) {
        const auto car = carValue.toObject();
        VehicleSection section;
        section.setName(car.value(QLatin1String("number")).toString());
        // a coach without a type refers to no entry of the type list
        const auto typeIdx = car.value(QLatin1String("type")).toInt(-1);
        // A bad index leaves the type and class at their defaults, but the coach is still added
        // below, because the groups count on its position in the list.
        if (typeIdx >= 0 && typeIdx < typeList.size()) {
            const auto code = typeList.at(typeIdx).toObject().value(QLatin1String("id")).toString();
            section.setType(parseVehicleSectionType(code));
            section.setClasses(parseVehicleSectionClass(code));
        }
        std::vector<Feature> features;
        for (const auto &attr : car.value(QLatin1String("attrL")).toArray()) {
            Feature::addToList(features, parseVehicleSectionFeature(attr.toObject().value(QLatin1String("c")).toString()));
        }
        section.setSectionFeatures(std::move(features));
        cars.push_back(std::move(section));
    }

    const auto groupList = common.value(QLatin1String("stcGrpL")).toArray();
    std::vector<Vehicle> vehicles;
    vehicles.reserve(groupList.size());
    for (const auto &groupValue : groupList) {
        const auto carIdxs = groupValue.toObject().value(QLatin1String("carL")).toArray();
        std::vector<VehicleSection> sections;
        sections.reserve(carIdxs.size());
        for (const auto &carIdx : carIdxs) {
            // Anything but an integer turns into -1 and is skipped like an index past the end. The
            // vehicle then just has fewer sections.
            const auto idx = carIdx.toInt(-1);
            if (idx >= 0 && idx < qsizetype(cars.size())) {
                // Copied, not moved, since the same coach may be named by more than one group.
                sections.push_back(cars[idx]);
            }
        }
        Vehicle vehicle;
        vehicle.setSections(std::move(sections));
        vehicles.push_back(std::move(vehicle));
    }
    return vehicles;
}
