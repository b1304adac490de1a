/*
 * Converts the JSON of a coach sequence into a stopover with a vehicle and a platform layout.
 * parse() resets its results, sorts out error answers and answers without data, then collects the
 * coaches through parseVehicleSection() and the platform's sectors through parsePlatformSection().
 * Line, route, stop and times are filled in from the same object. applyFallbackPositions() comes
 * near the end because it needs the complete coach list and the platform length gathered from the
 * sectors. On failure, error and errorMessage are set for the caller to pass on.
 */
#include "deutschebahnvehiclelayoutparser.h"

#include "feature.h"
#include "line.h"
#include "location.h"
#include "logging_p.h"
#include "platform.h"
#include "route.h"
#include "uiccoachnumber_p.h"
#include "vehicle.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

struct CategoryMode {
    QLatin1StringView category;
    Line::Mode mode;
};

// The mode has a second use: parse() names long-distance trains by train number and the others by
// line, so a category added here also decides how its trains are named.
constexpr CategoryMode categoryModes[] = {
    {"ICE"_L1, Line::LongDistanceTrain},
    {"IC"_L1, Line::LongDistanceTrain},
    {"EC"_L1, Line::LongDistanceTrain},
    {"RJ"_L1, Line::LongDistanceTrain},
    {"NJ"_L1, Line::LongDistanceTrain},
    {"RE"_L1, Line::LocalTrain},
    {"RB"_L1, Line::LocalTrain},
};

// The comparison is exact and respects case. A category that isn't in the table still counts as a
// train, just of no particular kind.
Line::Mode lineModeForCategory(const QString &category)
{
    const auto it = std::find_if(std::begin(categoryModes), std::end(categoryModes), [&category](const auto &entry) {
        return entry.category == category;
    });
    return it == std::end(categoryModes) ? Line::Train : it->mode;
}

struct EquipmentFeature {
    QLatin1StringView name;
    Feature::Type type;
};

// sorted by name, searched ignoring case
constexpr EquipmentFeature equipmentFeatures[] = {
    {"ABTEILKLEINKIND"_L1, Feature::ToddlerArea},
    {"BISTRO"_L1, Feature::Restaurant},
    {"FAMILIE"_L1, Feature::FamilyArea},
    {"INFO"_L1, Feature::InformationPoint},
    {"KLIMA"_L1, Feature::AirConditioning},
    {"PLAETZEFAHRRAD"_L1, Feature::BikeStorage},
    {"PLAETZEROLLSTUHL"_L1, Feature::WheelchairAccessible},
    {"ROLLSTUHLTOILETTE"_L1, Feature::WheelchairAccessibleToilet},
    {"RUHE"_L1, Feature::SilentArea},
};

Feature::Type featureForEquipment(const QString &name)
{
    // The binary search needs the table sorted under this same comparison; an entry out of order
    // could be missed. It stops at the first name not below the wanted one, so "GEPAECK" lands on
    // INFO, and the equality test afterwards is what rejects it.
    const auto it = std::lower_bound(std::begin(equipmentFeatures), std::end(equipmentFeatures), name, [](const auto &entry, const QString &n) {
        return QString::compare(entry.name, n, Qt::CaseInsensitive) < 0;
    });
    if (it != std::end(equipmentFeatures) && QString::compare(it->name, name, Qt::CaseInsensitive) == 0) {
        return it->type;
    }
    return Feature::NoFeature;
}

// the service gives numbers as text; anything else, including inf and nan, counts as 0
double number(const QJsonValue &value)
{
    double result = 0.0;
    if (value.isDouble()) {
        result = value.toDouble();
    } else {
        bool ok = false;
        // Reads with a decimal point whatever the locale: "12.5" works, "12,5" fails and counts as
        // 0.
        result = value.toString().toDouble(&ok);
        if (!ok) {
            result = 0.0;
        }
    }
    return std::isfinite(result) ? result : 0.0;
}

// "a b", without a stray blank when either part is missing (as in an answer without data)
QString joined(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return a + b;
    }
    return a + QLatin1Char(' ') + b;
}

// Numbers and names may come as JSON text or as JSON numbers. Format 'f' without decimals prints
// 8000105 in full, never with an exponent. Values of other kinds, or missing ones, give an empty
// text.
QString text(const QJsonValue &value)
{
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'f', 0);
    }
    return value.toString();
}

}

bool DeutscheBahnVehicleLayoutParser::parse(const QByteArray &data)
{
    // Clears what an earlier call left, so that an old error can't be taken for one of this
    // answer.
    stopover = {};
    error = Reply::NoError;
    errorMessage.clear();

    QJsonParseError parseError;
    const auto doc = QJsonDocument::fromJson(data, &parseError);
    // An unreadable body gives an empty object here, passes the error lookup and is caught by the
    // check for "data" below.
    const auto top = doc.object();
    const auto errorObj = top.value("error"_L1).toObject();
    if (!errorObj.isEmpty()) {
        // The distinction matters to the backend, which stores a negative cache entry for
        // NotFoundError only.
        error = errorObj.value("id"_L1).toInt() == 404 ? Reply::NotFoundError : Reply::OtherError;
        errorMessage = text(errorObj.value("msg"_L1));
        return false;
    }
    // not an answer without coaches: that would be cached as the train's layout
    if (!top.value("data"_L1).isObject()) {
        error = Reply::OtherError;
        errorMessage = parseError.error != QJsonParseError::NoError ? u"Unreadable answer: "_s + parseError.errorString() : u"Unexpected answer"_s;
        return false;
    }

    const auto formation = top.value("data"_L1).toObject().value("istformation"_L1).toObject();
    const auto category = text(formation.value("zuggattung"_L1));

    Vehicle vehicle;
    vehicle.setName(joined(category, text(formation.value("zugnummer"_L1))));
    const auto groups = formation.value("allFahrzeuggruppe"_L1).toArray();
    // The groups are flattened into one coach list in the order of the answer, so a train made of
    // several coupled units becomes a single vehicle.
    for (const auto &group : groups) {
        const auto coaches = group.toObject().value("allFahrzeug"_L1).toArray();
        for (const auto &coach : coaches) {
            parseVehicleSection(vehicle, coach.toObject());
        }
    }
    {
        // The first two coaches decide: beginning at 0.1 and 0.3 means forward, at 0.9 and 0.7
        // backward. It has to happen before applyFallbackPositions(), whose rising positions would
        // make a train without positions look forward.
        const auto sections = vehicle.sections();
        // equal positions (none given) say nothing about the direction
        if (sections.size() > 1 && sections[0].platformPositionBegin() != sections[1].platformPositionBegin()) {
            vehicle.setDirection(sections[0].platformPositionBegin() < sections[1].platformPositionBegin() ? Vehicle::Forward : Vehicle::Backward);
        }
    }

    const auto halt = formation.value("halt"_L1).toObject();
    Platform platform;
    platform.setName(text(halt.value("gleisbezeichnung"_L1)));
    const auto sectors = halt.value("allSektor"_L1).toArray();
    for (const auto &sector : sectors) {
        parsePlatformSection(platform, sector.toObject());
    }

    Location stop;
    stop.setType(Location::Stop);
    stop.setName(text(halt.value("bahnhofsname"_L1)));
    const auto stationNumber = text(halt.value("evanummer"_L1));
    // Without a number the stop gets no identifier at all, not an empty one.
    if (!stationNumber.isEmpty()) {
        stop.setIdentifier(u"ibnr"_s, stationNumber);
    }

    Line line;
    line.setMode(lineModeForCategory(category));
    Route route;
    const auto lineDesignation = text(formation.value("liniebezeichnung"_L1));
    if (!lineDesignation.isEmpty() && line.mode() != Line::LongDistanceTrain) {
        line.setName(joined(category, lineDesignation));
        route.setName(vehicle.name());
    } else {
        line.setName(vehicle.name());
    }
    route.setLine(line);
    stopover.setRoute(route);
    stopover.setStopPoint(stop);

    // A missing time gives an invalid QDateTime, as for the arrival at a train's first stop.
    stopover.setScheduledArrivalTime(QDateTime::fromString(halt.value("ankunftszeit"_L1).toString(), Qt::ISODate));
    stopover.setScheduledDepartureTime(QDateTime::fromString(halt.value("abfahrtszeit"_L1).toString(), Qt::ISODate));
    stopover.setScheduledPlatform(platform.name());

    // May change both objects, so it comes before they are handed to the stopover.
    applyFallbackPositions(vehicle, platform);
    stopover.setVehicleLayout(vehicle);
    stopover.setPlatformLayout(platform);
    return true;
}

void DeutscheBahnVehicleLayoutParser::parseVehicleSection(Vehicle &vehicle, const QJsonObject &obj)
{
    VehicleSection section;
    section.setName(text(obj.value("wagenordnungsnummer"_L1)));
    const auto position = obj.value("positionamhalt"_L1).toObject();
    // Percent become a share of the platform: "37.5" is stored as 0.375. Missing values make begin
    // and end both 0, which applyFallbackPositions() takes as no position.
    section.setPlatformPositionBegin(float(number(position.value("startprozent"_L1)) / 100.0));
    section.setPlatformPositionEnd(float(number(position.value("endeprozent"_L1)) / 100.0));

    const auto category = text(obj.value("kategorie"_L1));
    // "LOK" and "TRIEBKOPF" must be the whole category, while "STEUERWAGEN" may be part of a
    // longer word. What matches none of them is first taken for a passenger car.
    if (category.compare("LOK"_L1, Qt::CaseInsensitive) == 0) {
        section.setType(VehicleSection::Engine);
    } else if (category.compare("TRIEBKOPF"_L1, Qt::CaseInsensitive) == 0) {
        section.setType(VehicleSection::PowerCar);
    } else if (category.contains("STEUERWAGEN"_L1, Qt::CaseInsensitive)) {
        section.setType(VehicleSection::ControlCar);
    } else {
        section.setType(VehicleSection::PassengerCar);
    }

    const auto coachNumber = text(obj.value("fahrzeugnummer"_L1));
    const auto designation = text(obj.value("fahrzeugtyp"_L1));
    section.setClasses(uicCoachClasses(coachNumber, designation));
    section.setDeckCount(uicCoachDeckCount(coachNumber, designation));
    const auto uicType = uicCoachType(coachNumber, designation);
    // The type derived from the coach number only refines the default; an engine, power car or
    // control car recognised from the category stays as it is.
    if (uicType != VehicleSection::UnknownType && section.type() == VehicleSection::PassengerCar) {
        section.setType(uicType);
    }

    // Starts from the features derived from the coach number and type, to which the equipment
    // listed in the answer is added.
    auto features = uicCoachFeatures(coachNumber, designation);
    const auto equipment = obj.value("allFahrzeugausstattung"_L1).toArray();
    for (const auto &item : equipment) {
        const auto name = text(item.toObject().value("ausstattungsart"_L1));
        const auto type = featureForEquipment(name);
        if (type == Feature::NoFeature) {
            qCDebug(coreLog) << "Unhandled vehicle section equipment:" << name;
            continue;
        }
        Feature::addToList(features, Feature(type, Feature::Available));
    }
    section.setSectionFeatures(std::move(features));

    const auto status = text(obj.value("status"_L1));
    // A coach without a status counts as open. A text other than exactly "OFFEN" marks it as out
    // of service.
    if (!status.isEmpty() && status != "OFFEN"_L1) {
        section.setDisruptionEffect(Disruption::NoService);
    }

    // The list is taken out, extended and put back, so the coaches keep the order of the calls, on
    // which the direction in parse() and the fallback positions depend.
    auto sections = vehicle.takeSections();
    sections.push_back(std::move(section));
    vehicle.setSections(std::move(sections));
}

void DeutscheBahnVehicleLayoutParser::parsePlatformSection(Platform &platform, const QJsonObject &obj)
{
    PlatformSection section;
    section.setName(text(obj.value("sektorbezeichnung"_L1)));
    const auto position = obj.value("positionamgleis"_L1).toObject();
    section.setBegin(float(number(position.value("startprozent"_L1)) / 100.0));
    section.setEnd(float(number(position.value("endeprozent"_L1)) / 100.0));
    auto sections = platform.takeSections();
    sections.push_back(std::move(section));
    platform.setSections(std::move(sections));

    // The larger end counts, so the sector may be given in either direction. Over all calls the
    // length becomes the farthest metre, rounded up: sectors ending at 52.4 and 104.8 give 53,
    // then 105. Missing metres read as 0 and leave the length alone.
    const auto metres = std::max(number(position.value("startmeter"_L1)), number(position.value("endemeter"_L1)));
    if (metres > 0.0) {
        // a length beyond int would make the conversion undefined
        const auto length = int(std::min(std::ceil(metres), double(std::numeric_limits<int>::max())));
        platform.setLength(std::max(platform.length(), length));
    }
}

void DeutscheBahnVehicleLayoutParser::applyFallbackPositions(Vehicle &vehicle, Platform &platform)
{
    auto sections = vehicle.takeSections();
    // One coach with an extent is enough to keep all positions as they came, since made-up ones
    // could overlap the real ones.
    const auto noPositions = std::all_of(sections.begin(), sections.end(), [](const VehicleSection &section) {
        return section.platformPositionBegin() == section.platformPositionEnd();
    });
    if (sections.empty() || !noPositions) {
        // The coaches were taken out above, so they have to be put back on this path too.
        vehicle.setSections(std::move(sections));
        return;
    }
    const auto n = sections.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Four coaches get 0 to 0.25, 0.25 to 0.5 and so on up to exactly 1. Each begin is
        // computed like the end before it, which leaves no gaps between coaches.
        sections[i].setPlatformPositionBegin(float(double(i) / double(n)));
        sections[i].setPlatformPositionEnd(float(double(i + 1) / double(n)));
    }
    vehicle.setSections(std::move(sections));
    // A length known from the sectors wins. Otherwise each coach counts 25, so four give 100; the
    // coach count is capped before multiplying so that the product fits an int.
    if (platform.length() < 1) {
        platform.setLength(int(std::min<std::size_t>(n, std::numeric_limits<int>::max() / 25) * 25));
    }
}
