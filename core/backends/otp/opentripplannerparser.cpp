/*
 * Turns the JSON answers of OpenTripPlanner services, GraphQL and REST alike, into locations,
 * departures and journeys. The entry points walk the containers of an answer and pass single
 * objects down to shared helpers: parseLocation for places, detectAndParseRoute for lines,
 * parseStopTime and parseLegTime for times. Alert texts take a side path: parseLine leaves them in
 * pendingAlerts, and whoever builds the departure or leg collects them with takePendingAlerts
 * before the next one is parsed, or they would become notes of the wrong object. The sharing
 * networks have to be set before parsing, as they decide how rented vehicles are typed.
 */
#include "opentripplannerparser.h"

#include "ifopt_p.h"
#include "journey.h"
#include "journeysection.h"
#include "lineutil_p.h"
#include "location.h"
#include "nearestpointsearch_p.h"
#include "path.h"
#include "pathsection.h"
#include "polylinedecoder_p.h"
#include "rentalvehicle.h"
#include "rentalvehiclestation.h"
#include "stopover.h"
#include "timezonetable_p.h"

#include <QLocale>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {

// A text that has no row in the table gives no feature at all, which is not the same as the
// explicit Unknown of "NO_INFORMATION".
struct BikesAllowed {
    QLatin1StringView text;
    Feature::Availability availability;
};
// both spellings the service generations use; matched exactly
constexpr BikesAllowed bikesAllowedTable[] = {
    {"ALLOWED"_L1, Feature::Available},
    {"NOT_ALLOWED"_L1, Feature::Unavailable},
    {"NO_INFORMATION"_L1, Feature::Unknown},
    {"allowed"_L1, Feature::Available},
    {"noInformation"_L1, Feature::Unknown},
    {"notAllowed"_L1, Feature::Unavailable},
};

// numbers from outside: anything beyond this many (milli)seconds or metres is nonsense anyway,
// and clamping first keeps the conversions and sums below defined
constexpr double maxMagnitude = 1e15;

// Fractions are cut off towards zero, and a missing or non-numeric value gives 0.
qint64 toInt64(const QJsonValue &value)
{
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so the finite
    // check has to come first.
    const auto d = value.toDouble();
    return std::isfinite(d) ? qint64(std::clamp(d, -maxMagnitude, maxMagnitude)) : 0;
}

// The bounds are those of int itself, which a double holds exactly: 3e9 becomes 2147483647 instead
// of an undefined conversion.
int toInt(const QJsonValue &value)
{
    const auto d = value.toDouble();
    return std::isfinite(d) ? int(std::clamp(d, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()))) : 0;
}

// A missing or non-string value reads as empty text and gives an invalid QDateTime, which callers
// can test with isValid().
QDateTime parseIsoTime(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// the value under @p key, or under @p fallback where an answer's dialect has no @p key
QJsonValue valueOr(const QJsonObject &obj, QLatin1StringView key, QLatin1StringView fallback)
{
    // An explicit null counts as missing too, because GraphQL answers list a requested field even
    // when it has no value.
    const auto it = obj.constFind(key);
    return it != obj.constEnd() && !it->isNull() ? *it : obj.value(fallback);
}

// the platform of a leg's end: of its stop (GraphQL) or of the place itself (REST)
QString platformCode(const QJsonObject &place)
{
    const auto platform = place.value("stop"_L1).toObject().value("platformCode"_L1).toString();
    return platform.isEmpty() ? place.value("platformCode"_L1).toString() : platform;
}

// the four single-vehicle kinds a sharing network's type set can name
constexpr auto singleVehicleTypes = RentalVehicle::Bicycle | RentalVehicle::Pedelec | RentalVehicle::ElectricKickScooter | RentalVehicle::ElectricMoped;

}

// The identifier type is the key under which the service's own ids are stored in a Location;
// parseLocationsByCoordinate reads them back with it to find duplicates. An empty IFOPT prefix
// turns off the extraction of IFOPT identifiers.
OpenTripPlannerParser::OpenTripPlannerParser(const QString &identifierType, const QString &ifoptPrefix)
    : identifierType(identifierType)
    , ifoptPrefix(ifoptPrefix)
{
}

OpenTripPlannerParser::~OpenTripPlannerParser() = default;

// Replaces the whole table, so networks from an earlier call are not kept.
void OpenTripPlannerParser::setKnownRentalVehicleNetworks(const QHash<QString, RentalVehicleNetwork> &networks)
{
    knownRentalVehicleNetworks = networks;
}

// The variant holds either a RentalVehicle or a RentalVehicleStation, and the caller tells them
// apart by its meta type. Only the first entry of "networks" counts; an id that isn't in the known
// table still yields a network, with the id as its name but without configured vehicle types.
QVariant OpenTripPlannerParser::parseRentalVehicleData(const QJsonObject &obj) const
{
    RentalVehicleNetwork network;
    const auto networks = obj.value("networks"_L1).toArray();
    if (!networks.isEmpty()) {
        const auto networkId = networks.at(0).toString();
        const auto it = knownRentalVehicleNetworks.constFind(networkId);
        if (it != knownRentalVehicleNetworks.constEnd()) {
            network = it.value();
        } else {
            network.setName(networkId);
        }
    }

    // -1 stands for "not stated", so that a missing number can't pass for a real 0. With 0 spaces
    // and 1 bike the entry is a single vehicle; with 0 spaces and no bike count it is a station
    // with -1 available vehicles.
    const auto spaces = obj.value("spacesAvailable"_L1).toInt(-1);
    const auto vehicles = obj.value("bikesAvailable"_L1).toInt(-1);
    // how the services describe a single free-floating vehicle
    if (spaces == 0 && vehicles == 1) {
        RentalVehicle vehicle;
        vehicle.setNetwork(network);
        vehicle.setType(static_cast<RentalVehicle::VehicleType>(network.vehicleTypes().toInt()));
        return QVariant::fromValue(vehicle);
    }

    RentalVehicleStation station;
    station.setNetwork(network);
    station.setCapacity(spaces);
    station.setAvailableVehicles(vehicles);
    return QVariant::fromValue(station);
}

// Merges one JSON object into a location that may already hold data from an earlier fragment.
// Returns false only when a sharing entry has no valid network, which makes parseLocation discard
// the place as a whole.
bool OpenTripPlannerParser::parseLocationFragment(const QJsonObject &obj, Location &location) const
{
    // a platform is shown as its station
    const auto parentStation = obj.value("parentStation"_L1).toObject();
    // Nothing of the platform itself is read once there is a parent: name, id and coordinates all
    // come from the station. Platforms of one station thus end up with the same identifier, which
    // is what lets parseLocationsByCoordinate merge them.
    if (!parentStation.isEmpty()) {
        location.setType(Location::Stop);
        return parseLocationFragment(parentStation, location);
    }

    // The first fragment with a name wins, while coordinates, time zone and identifier are
    // overwritten by later fragments. The call order in parseLocation depends on this difference.
    if (location.name().isEmpty()) {
        location.setName(obj.value("name"_L1).toString());
    }
    const auto lat = obj.value("lat"_L1);
    // Without the type check a fragment lacking coordinates would reset those of an earlier
    // fragment to 0.
    if (lat.isDouble()) {
        location.setLatitude(float(lat.toDouble()));
    }
    const auto lon = obj.value("lon"_L1);
    if (lon.isDouble()) {
        location.setLongitude(float(lon.toDouble()));
    }
    const auto tzId = obj.value("timezone"_L1).toString();
    if (!tzId.isEmpty()) {
        if (const auto tz = timeZoneForId(tzId.toUtf8()); tz.isValid()) {
            location.setTimeZone(tz);
        }
    }

    const auto id = obj.value("id"_L1).toString();
    if (!id.isEmpty()) {
        location.setIdentifier(identifierType, id);
        // The size check guarantees that something follows the colon and keeps at() within range.
        // With the prefix "feed" the id "feed:de:1:2" has its colon at index 4, and the text from
        // index 5 on, "de:1:2", is the candidate. The full id is stored in any case; the IFOPT one
        // is added beside it.
        if (!ifoptPrefix.isEmpty() && id.size() > ifoptPrefix.size() + 1 && id.startsWith(ifoptPrefix) && id.at(ifoptPrefix.size()) == u':') {
            const auto ifopt = QStringView(id).mid(ifoptPrefix.size() + 1);
            if (isValidIfopt(ifopt)) {
                location.setIdentifier(ifoptIdentifierType(), ifopt.toString());
            }
        }
    }

    // A sharing entry settles the type of the place, so both branches return before "vehicleMode"
    // is looked at.
    const auto rental = obj.value("bikeRentalStation"_L1).toObject();
    if (!rental.isEmpty()) {
        const auto data = parseRentalVehicleData(rental);
        location.setData(data);
        if (data.metaType() == QMetaType::fromType<RentalVehicle>()) {
            location.setType(Location::RentedVehicle);
            return data.value<RentalVehicle>().network().isValid();
        }
        location.setType(Location::RentedVehicleStation);
        return data.value<RentalVehicleStation>().network().isValid();
    }

    // Carpool places override whatever type was set before, whereas other modes only turn a plain
    // Place into a Stop and leave a more specific type alone.
    const auto vehicleMode = obj.value("vehicleMode"_L1).toString();
    if (vehicleMode == "CARPOOL"_L1) {
        location.setType(Location::CarpoolPickupDropoff);
    } else if (!vehicleMode.isEmpty() && location.type() == Location::Place) {
        location.setType(Location::Stop);
    }
    return true;
}

// Builds a place from up to three fragments: the nested sharing entry, the nested stop and the
// object itself. The order matters: the name comes from the first fragment that has one, so a
// stop's name beats the label of the enclosing place, while the place's own coordinates, read
// last, beat those of the stop. If one fragment is rejected, the result is an empty Location.
Location OpenTripPlannerParser::parseLocation(const QJsonObject &obj) const
{
    Location location;
    // If there is no sharing entry, this passes an empty object, which changes nothing and returns
    // true.
    const bool rentalOk = parseLocationFragment(obj.value("bikeRentalStation"_L1).toObject(), location);
    bool stopOk = true;
    const auto stop = obj.value("stop"_L1).toObject();
    if (!stop.isEmpty()) {
        location.setType(Location::Stop);
        stopOk = parseLocationFragment(stop, location);
    }
    const bool ownOk = parseLocationFragment(obj, location);
    return rentalOk && stopOk && ownOk ? location : Location();
}

// Places that parseLocation rejected are left out, and those sharing an identifier are reduced to
// one.
std::vector<Location> OpenTripPlannerParser::parseLocationsByCoordinate(const QJsonObject &data) const
{
    const auto edges = data.value("stopsByRadius"_L1).toObject().value("edges"_L1).toArray();
    std::vector<std::pair<QString, Location>> keyed;
    keyed.reserve(edges.size());
    for (const auto &edge : edges) {
        auto location = parseLocation(edge.toObject().value("node"_L1).toObject());
        if (!location.isEmpty()) {
            // The key is taken in a statement of its own, because location is moved from in the
            // next one.
            auto id = location.identifier(identifierType);
            keyed.emplace_back(std::move(id), std::move(location));
        }
    }

    // the service lists a place once per matching platform or sharing entry
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &lhs, const auto &rhs) {
        // Entries with equal keys keep the order of the answer, so the one listed first is the one
        // that survives below. The result is therefore ordered by identifier and no longer by the
        // order of the answer.
        return lhs.first < rhs.first;
    });
    // places without an identifier can't be told apart: all of them stay
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [](const auto &lhs, const auto &rhs) {
                                // std::unique compares neighbours only, hence the sort before it.
                                // The keys "", "", "a", "a", "b" are reduced to "", "", "a", "b".
                                return !lhs.first.isEmpty() && lhs.first == rhs.first;
                            }),
                keyed.end());

    std::vector<Location> result;
    result.reserve(keyed.size());
    for (auto &entry : keyed) {
        result.push_back(std::move(entry.second));
    }
    return result;
}

// Keeps the order of the answer and leaves out rejected places, but doesn't merge duplicates.
std::vector<Location> OpenTripPlannerParser::parseLocationsByName(const QJsonObject &data) const
{
    const auto stations = data.value("stations"_L1).toArray();
    std::vector<Location> result;
    result.reserve(stations.size());
    for (const auto &station : stations) {
        auto location = parseLocation(station.toObject());
        if (!location.isEmpty()) {
            result.push_back(std::move(location));
        }
    }
    return result;
}

// Rejected entries stay in the result as empty locations, so an index in the result matches the
// same index in the array.
std::vector<Location> OpenTripPlannerParser::parseLocationsArray(const QJsonArray &array) const
{
    std::vector<Location> result;
    result.reserve(array.size());
    for (const auto &value : array) {
        result.push_back(parseLocation(value.toObject()));
    }
    return result;
}

// Geocoder entries have their own field names, "lng" and "description", and are therefore read
// here instead of through parseLocation.
std::vector<Location> OpenTripPlannerParser::parseGeocodeResult(const QJsonArray &array) const
{
    std::vector<Location> result;
    result.reserve(array.size());
    for (const auto &value : array) {
        const auto obj = value.toObject();
        Location location;
        location.setLatitude(float(obj.value("lat"_L1).toDouble(0.0)));
        location.setLongitude(float(obj.value("lng"_L1).toDouble(0.0)));
        auto name = obj.value("description"_L1).toString();
        // The five characters are the word and its space: "stop Main Street" becomes "Main
        // Street". The match is case-sensitive.
        if (name.startsWith("stop "_L1)) {
            name.remove(0, 5);
        }
        location.setName(name);
        const auto id = obj.value("id"_L1).toString();
        if (!id.isEmpty()) {
            location.setIdentifier(identifierType, id);
        }
        result.push_back(std::move(location));
    }
    return result;
}

// Adds one text per alert to pendingAlerts, in the translation that suits the user's languages
// best; alerts without translations add nothing.
void OpenTripPlannerParser::parseAlerts(const QJsonArray &alerts) const
{
    // The language list is fetched once per parser, as this runs for every parsed line. A later
    // change of the locale isn't noticed by an existing parser.
    if (!m_uiLanguagesLoaded) {
        m_uiLanguages = QLocale().uiLanguages();
        m_uiLanguagesLoaded = true;
    }

    for (const auto &alertValue : alerts) {
        const auto translations = alertValue.toObject().value("alertDescriptionTextTranslations"_L1).toArray();
        if (translations.isEmpty()) {
            continue;
        }
        // The rank is the position in the user's language list, lower being better. If no
        // translation matches, chosen stays 0 and the first one is used.
        qsizetype bestRank = std::numeric_limits<qsizetype>::max();
        qsizetype chosen = 0;
        for (qsizetype i = 0; i < translations.size(); ++i) {
            const auto language = translations.at(i).toObject().value("language"_L1).toString();
            // Searching only below the best rank so far means that a later translation must be
            // strictly better to win. With the user languages "de-DE", "de", "en" and the
            // translations "en", "de", the first gets rank 2, then "de" is tried against positions
            // 0 and 1, matches at 0 and is chosen.
            const auto end = std::min(bestRank, m_uiLanguages.size());
            for (qsizetype j = 0; j < end; ++j) {
                // The prefix match lets a bare "de" serve a user language such as "de-AT".
                if (m_uiLanguages.at(j).startsWith(language)) {
                    bestRank = j;
                    chosen = i;
                    break;
                }
            }
        }
        pendingAlerts.push_back(translations.at(chosen).toObject().value("text"_L1).toString());
    }
}

// Handing the list over also empties it; otherwise the next departure or leg would repeat these
// notes.
QStringList OpenTripPlannerParser::takePendingAlerts() const
{
    return std::exchange(pendingAlerts, {});
}

// The services send bare hex digits, so "FF0000" becomes "#FF0000". A missing key isn't null here
// but reads as "#" alone, which QColor can't parse, so it gives an invalid colour as well.
QColor OpenTripPlannerParser::parseColor(const QJsonValue &value)
{
    if (value.isNull()) {
        return {};
    }
    return QColor::fromString(QString(u'#' + value.toString()));
}

// Reads a line object and, as a side effect, queues its alerts. The direction stays unset;
// parseRoute adds it where a trip is known.
OpenTripPlannerParser::RouteInfo OpenTripPlannerParser::parseLine(const QJsonObject &obj) const
{
    parseAlerts(obj.value("alerts"_L1).toArray());

    Line line;
    auto name = obj.value("shortName"_L1).toString();
    if (name.isEmpty()) {
        name = obj.value("longName"_L1).toString();
    }
    line.setName(name);
    line.setOperatorName(obj.value("agency"_L1).toObject().value("name"_L1).toString());

    // The mode comes as a name or as a GTFS route type number in "type", or else as a name in
    // "transportMode", depending on the dialect.
    const auto type = obj.value("type"_L1);
    if (type.isString()) {
        line.setMode(lineModeFromModeString(type.toString()));
    } else if (type.isDouble()) {
        line.setMode(lineModeFromGtfsRouteType(type.toInt(-1)));
    } else {
        line.setMode(lineModeFromModeString(obj.value("transportMode"_L1).toString()));
    }

    // Colours are either grouped in "presentation" or sit directly in the line object.
    const auto presentation = obj.value("presentation"_L1).toObject();
    const auto &colors = presentation.isEmpty() ? obj : presentation;
    line.setColor(parseColor(colors.value("color"_L1)));
    line.setTextColor(parseColor(colors.value("textColor"_L1)));

    RouteInfo info;
    info.route.setLine(line);

    const auto bikesAllowed = obj.value("bikesAllowed"_L1).toString();
    const auto it = std::find_if(std::begin(bikesAllowedTable), std::end(bikesAllowedTable), [&bikesAllowed](const auto &row) {
        return row.text == bikesAllowed;
    });
    if (it != std::end(bikesAllowedTable)) {
        info.features.emplace_back(Feature::BikeStorage, it->availability);
    }
    return info;
}

// The trip's own short name is the last resort for the line name, after the route's short and long
// names.
OpenTripPlannerParser::RouteInfo OpenTripPlannerParser::parseRoute(const QJsonObject &trip) const
{
    auto info = parseLine(trip.value("route"_L1).toObject());
    if (info.route.line().name().isEmpty()) {
        // This is a copy, so the changed line has to be set on the route again to take effect.
        auto line = info.route.line();
        line.setName(trip.value("tripShortName"_L1).toString());
        info.route.setLine(line);
    }
    info.route.setDirection(trip.value("tripHeadsign"_L1).toString());
    return info;
}

// Here the trip's short name comes first, the reverse of parseRoute. Flat fields bring neither
// alerts nor bike features.
OpenTripPlannerParser::RouteInfo OpenTripPlannerParser::parseInlineRoute(const QJsonObject &obj) const
{
    Line line;
    // REST legs name their line in flat fields: the route's names, agency and mode text
    const auto routeType = obj.value("routeType"_L1);
    line.setMode(routeType.isDouble() ? lineModeFromGtfsRouteType(routeType.toInt(-1)) : lineModeFromModeString(obj.value("mode"_L1).toString()));
    auto name = obj.value("tripShortName"_L1).toString();
    if (name.isEmpty()) {
        name = obj.value("routeShortName"_L1).toString();
    }
    if (name.isEmpty()) {
        name = obj.value("routeLongName"_L1).toString();
    }
    line.setName(name);
    line.setOperatorName(obj.value("agencyName"_L1).toString());
    line.setColor(parseColor(obj.value("routeColor"_L1)));
    line.setTextColor(parseColor(obj.value("routeTextColor"_L1)));

    RouteInfo info;
    info.route.setLine(line);
    info.route.setDirection(obj.value("headsign"_L1).toString());
    return info;
}

// The shape of the object decides which parser is used: a nested "trip" wins over a nested "line",
// and flat fields are the fallback. Works for departures and for legs.
OpenTripPlannerParser::RouteInfo OpenTripPlannerParser::detectAndParseRoute(const QJsonObject &obj) const
{
    const auto trip = obj.value("trip"_L1).toObject();
    if (!trip.isEmpty()) {
        return parseRoute(trip);
    }
    const auto line = obj.value("line"_L1).toObject();
    if (!line.isEmpty()) {
        return parseLine(line);
    }
    return parseInlineRoute(obj);
}

// Numbers are seconds counted from the service day and may exceed 24 hours: 90000 means 25 hours
// after its start, which for a trip past midnight falls on the next calendar day. Text is an
// absolute ISO time, for which serviceDay plays no part.
QDateTime OpenTripPlannerParser::parseStopTime(qint64 serviceDay, const QJsonValue &value)
{
    if (value.isDouble()) {
        return QDateTime::fromSecsSinceEpoch(serviceDay + toInt64(value), Qt::UTC);
    }
    return parseIsoTime(value);
}

// The stop point isn't set here; parseDeparturesForStop adds it, since an answer states it once
// for many departures.
Stopover OpenTripPlannerParser::parseDeparture(const QJsonObject &obj) const
{
    Stopover stopover;
    const auto serviceDay = toInt64(obj.value("serviceDay"_L1));
    stopover.setScheduledArrivalTime(parseStopTime(serviceDay, obj.value("scheduledArrival"_L1)));
    stopover.setScheduledDepartureTime(parseStopTime(serviceDay, obj.value("scheduledDeparture"_L1)));
    // Without this flag the expected times stay unset, even if the answer contains realtime
    // values, so that a departure doesn't seem to be tracked live.
    if (obj.value("realtime"_L1).toBool()) {
        stopover.setExpectedArrivalTime(parseStopTime(serviceDay, obj.value("realtimeArrival"_L1)));
        stopover.setExpectedDepartureTime(parseStopTime(serviceDay, obj.value("realtimeDeparture"_L1)));
    }
    stopover.setScheduledPlatform(obj.value("stop"_L1).toObject().value("platformCode"_L1).toString());

    auto info = detectAndParseRoute(obj);
    stopover.setRoute(info.route);
    stopover.setFeatures(std::move(info.features));
    // Has to come after detectAndParseRoute, which is what queues the alerts of this departure's
    // line.
    stopover.addNotes(takePendingAlerts());
    return stopover;
}

// Appends to result, so that parseDepartures can gather several stops in one list.
void OpenTripPlannerParser::parseDeparturesForStop(const QJsonObject &row, std::vector<Stopover> &result) const
{
    const auto stop = parseLocation(row);
    const auto stoptimes = row.value("stoptimes"_L1).toArray();
    result.reserve(result.size() + stoptimes.size());
    for (const auto &stoptime : stoptimes) {
        auto departure = parseDeparture(stoptime.toObject());
        departure.setStopPoint(stop);
        result.push_back(std::move(departure));
    }
}

// Departures stay grouped by place in the order of the answer; they aren't sorted by time across
// places.
std::vector<Stopover> OpenTripPlannerParser::parseDepartures(const QJsonObject &data) const
{
    std::vector<Stopover> result;
    const auto edges = data.value("nearest"_L1).toObject().value("edges"_L1).toArray();
    for (const auto &edge : edges) {
        parseDeparturesForStop(edge.toObject().value("node"_L1).toObject().value("place"_L1).toObject(), result);
    }
    return result;
}

// Takes the REST form, where departures are grouped in patterns with a "times" array each. The
// stop point of the results remains unset.
std::vector<Stopover> OpenTripPlannerParser::parseDeparturesArray(const QJsonArray &array) const
{
    std::vector<Stopover> result;
    for (const auto &pattern : array) {
        const auto times = pattern.toObject().value("times"_L1).toArray();
        result.reserve(result.size() + times.size());
        for (const auto &time : times) {
            result.push_back(parseDeparture(time.toObject()));
        }
    }
    return result;
}

// Numbers are milliseconds since the epoch here, unlike the seconds in parseStopTime. A null or
// missing value gives an invalid time.
QDateTime OpenTripPlannerParser::parseLegTime(const QJsonValue &value)
{
    if (value.isDouble()) {
        return QDateTime::fromMSecsSinceEpoch(toInt64(value), Qt::UTC);
    }
    if (value.isString()) {
        return parseIsoTime(value);
    }
    return {};
}

// Not const, because besides the journeys it stores the contexts for searching later and earlier.
// Each call overwrites both.
std::vector<Journey> OpenTripPlannerParser::parseJourneys(const QJsonObject &data)
{
    const auto plan = data.value("plan"_L1).toObject();
    const auto itineraries = plan.value("itineraries"_L1).toArray();
    std::vector<Journey> result;
    result.reserve(itineraries.size());
    for (const auto &itinerary : itineraries) {
        result.push_back(parseJourney(itinerary.toObject()));
    }

    const auto searchWindow = plan.value("searchWindowUsed"_L1).toInt(0);
    // An answer without paging fields leaves an invalid time and a window of 0 in the contexts.
    nextJourneyContext = {parseLegTime(plan.value("nextDateTime"_L1)), searchWindow};
    previousJourneyContext = {parseLegTime(plan.value("prevDateTime"_L1)), searchWindow};
    return result;
}

Journey OpenTripPlannerParser::parseJourney(const QJsonObject &itinerary) const
{
    const auto legs = itinerary.value("legs"_L1).toArray();
    std::vector<JourneySection> sections;
    sections.reserve(legs.size());
    for (const auto &leg : legs) {
        sections.push_back(parseJourneySection(leg.toObject()));
    }
    Journey journey;
    journey.setSections(std::move(sections));
    return journey;
}

// Both ends of the section have to be set before the mode is handled, because
// parseRentedBicycleSection reads them back from the section.
JourneySection OpenTripPlannerParser::parseJourneySection(const QJsonObject &leg) const
{
    JourneySection section;
    const auto departure = parseLegTime(leg.value("startTime"_L1));
    const auto arrival = parseLegTime(leg.value("endTime"_L1));
    section.setScheduledDepartureTime(departure);
    section.setScheduledArrivalTime(arrival);
    if (leg.value("realTime"_L1).toBool()) {
        auto expected = parseLegTime(leg.value("expectedStartTime"_L1));
        // An absolute expected time is preferred, and otherwise the delay in seconds is added to
        // the schedule: 10:00 with a delay of 120 gives 10:02. A realtime leg without either
        // counts as on time.
        section.setExpectedDepartureTime(expected.isValid() ? expected : departure.addSecs(leg.value("departureDelay"_L1).toInt(0)));
        expected = parseLegTime(leg.value("expectedEndTime"_L1));
        section.setExpectedArrivalTime(expected.isValid() ? expected : arrival.addSecs(leg.value("arrivalDelay"_L1).toInt(0)));
    }

    const auto from = leg.value("from"_L1).toObject();
    section.setFrom(parseLocation(from));
    section.setScheduledDeparturePlatform(platformCode(from));
    const auto to = leg.value("to"_L1).toObject();
    section.setTo(parseLocation(to));
    section.setScheduledArrivalPlatform(platformCode(to));
    section.setDistance(toInt(leg.value("distance"_L1)));

    if (leg.value("transitLeg"_L1).toBool()) {
        section.setMode(JourneySection::PublicTransport);
        auto info = detectAndParseRoute(leg);
        section.setRoute(info.route);
        section.setFeatures(std::move(info.features));
    } else {
        const auto mode = leg.value("mode"_L1).toString();
        // Modes are compared without regard to case, since the services differ in how they spell
        // them.
        if (mode.compare("WALK"_L1, Qt::CaseInsensitive) == 0 || mode.compare("FOOT"_L1, Qt::CaseInsensitive) == 0) {
            section.setMode(JourneySection::Walking);
        } else if (mode.compare("BICYCLE"_L1, Qt::CaseInsensitive) == 0) {
            parseRentedBicycleSection(section, leg);
        } else if (mode.compare("CAR"_L1, Qt::CaseInsensitive) == 0) {
            section.setMode(JourneySection::IndividualTransport);
            section.setIndividualTransport(IndividualTransport(IndividualTransport::Car));
        } else {
            // The section is kept with its default mode, so the journey doesn't lose a leg.
            qWarning() << "Unhandled OTP mode:" << mode;
        }
    }
    // Only public transport legs queue alerts, but emptying the list for every leg keeps the notes
    // with the section they belong to.
    section.addNotes(takePendingAlerts());

    const auto intermediateStops = leg.value("intermediateStops"_L1).toArray();
    std::vector<Stopover> stops;
    stops.reserve(intermediateStops.size());
    for (const auto &stopValue : intermediateStops) {
        const auto obj = stopValue.toObject();
        Stopover stop;
        stop.setStopPoint(parseLocation(obj));
        auto platform = obj.value("platformCode"_L1).toString();
        if (platform.isEmpty()) {
            platform = obj.value("stop"_L1).toObject().value("platformCode"_L1).toString();
        }
        // A platform code on the call itself takes precedence over that of its nested stop.
        stop.setScheduledPlatform(platform);
        // REST answers give a stop's times as "arrival" and "departure"
        stop.setScheduledArrivalTime(parseLegTime(valueOr(obj, "scheduledArrivalTime"_L1, "arrival"_L1)));
        stop.setScheduledDepartureTime(parseLegTime(valueOr(obj, "scheduledDepartureTime"_L1, "departure"_L1)));
        stop.setExpectedArrivalTime(parseLegTime(obj.value("expectedArrivalTime"_L1)));
        stop.setExpectedDepartureTime(parseLegTime(obj.value("expectedDepartureTime"_L1)));
        stops.push_back(std::move(stop));
    }
    section.setIntermediateStops(std::move(stops));

    parsePath(section, leg);
    return section;
}

// Decides between a rented and an own bicycle. The network is looked for at the pick-up station,
// then in a free-floating vehicle at the start, and last at the drop-off station.
void OpenTripPlannerParser::parseRentedBicycleSection(JourneySection &section, const QJsonObject &leg) const
{
    const auto from = section.from();
    RentalVehicle vehicle;
    if (const auto station = from.rentalVehicleStation(); station.network().isValid()) {
        vehicle.setNetwork(station.network());
    } else if (from.type() == Location::RentedVehicle) {
        vehicle = from.rentalVehicle();
    } else if (const auto toStation = section.to().rentalVehicleStation(); toStation.network().isValid()) {
        vehicle.setNetwork(toStation.network());
    }

    const auto types = vehicle.network().vehicleTypes();
    // The type follows from the network only if it offers exactly one single-vehicle kind. A
    // network with bicycles and kick scooters counts 2 bits, one without configured types 0, and
    // both fall back to Bicycle.
    if (std::popcount(unsigned((types & singleVehicleTypes).toInt())) == 1) {
        vehicle.setType(static_cast<RentalVehicle::VehicleType>(types.toInt()));
    } else {
        vehicle.setType(RentalVehicle::Bicycle);
    }

    // A valid network is enough to call it rented, even if the leg lacks the "rentedBike" flag.
    if (leg.value("rentedBike"_L1).toBool() || vehicle.network().isValid()) {
        section.setMode(JourneySection::RentedVehicle);
        section.setRentalVehicle(vehicle);
    } else {
        section.setMode(JourneySection::IndividualTransport);
        section.setIndividualTransport(IndividualTransport(IndividualTransport::Bike));
    }
}

// Splits the polygon of the leg among its steps, so that each description goes with its part of
// the way.
void OpenTripPlannerParser::parsePath(JourneySection &section, const QJsonObject &leg)
{
    QPolygonF polygon;
    const auto geometry = leg.value("legGeometry"_L1).toObject();
    if (!geometry.isEmpty()) {
        const auto points = geometry.value("points"_L1).toString().toUtf8();
        // the stated length is only a hint: a point takes at least two characters
        polygon.reserve(std::clamp<qsizetype>(geometry.value("length"_L1).toInt(0), 0, points.size() / 2));
        PolylineDecoder decoder(points);
        decoder.readPolygon(polygon);
    }

    const auto steps = leg.value("steps"_L1).toArray();
    if (!steps.isEmpty()) {
        // There is one section per step even if the polygon is empty; the sections then carry
        // descriptions only.
        std::vector<PathSection> sections(steps.size());
        NearestPointSearch search(polygon, steps.size());
        qsizetype start = 0;
        for (qsizetype k = 0; k < steps.size(); ++k) {
            const auto step = steps.at(k).toObject();
            sections[k].setDescription(step.value("legStepText"_L1).toString());
            // The first step starts at point 0, and a section's end is known only once the next
            // step has been located. That is why each round fills in the path of the section
            // before it.
            if (k == 0 || polygon.isEmpty()) {
                continue;
            }
            // a step starts at the polygon point nearest to it, at or after the previous step's start
            const auto lat = float(step.value("lat"_L1).toDouble());
            const auto lon = float(step.value("lon"_L1).toDouble());
            const auto nearest = search.nearest(start, lat, lon);
            // The + 1 includes the nearest point, so neighbouring sections share it and the drawn
            // line has no gap. With 10 points and steps starting at 0, 4 and 7 the sections cover
            // 0 to 4, 4 to 7 and 7 to 9.
            sections[k - 1].setPath(QPolygonF(polygon.begin() + start, polygon.begin() + nearest + 1));
            start = nearest;
        }
        if (!polygon.isEmpty()) {
            // The last step has no successor to end it and runs to the end of the polygon; a
            // single step gets all of it.
            sections.back().setPath(QPolygonF(polygon.begin() + start, polygon.end()));
        }
        Path path;
        path.setSections(std::move(sections));
        section.setPath(path);
    } else if (!polygon.isEmpty()) {
        // A leg without steps becomes one section without a description.
        PathSection pathSection;
        pathSection.setPath(polygon);
        Path path;
        path.setSections({pathSection});
        section.setPath(path);
    }
}
