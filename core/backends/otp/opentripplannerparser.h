#ifndef MOVARI_OPENTRIPPLANNERPARSER_H
#define MOVARI_OPENTRIPPLANNERPARSER_H

#include "feature.h"
#include "movari_export.h"
#include "opentripplannerrequestcontext.h"
#include "rentalvehiclenetwork.h"
#include "route.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <vector>

namespace Movari {

class Journey;
class JourneySection;
class Location;
class Stopover;

/** Reads the JSON answers of OpenTripPlanner services: the "data" object of a GraphQL answer
 *  (our documents alias every dialect onto one shape) or a REST answer.
 *
 *  Made for one answer. Nothing fails: missing keys or values of another JSON type read as
 *  empty or default values.
 */
class MOVARI_EXPORT OpenTripPlannerParser
{
public:
    /** @p identifierType is the type every "id" is stored under; an "id" starting with
     *  @p ifoptPrefix and a colon also gives the IFOPT identifier after it. */
    OpenTripPlannerParser(const QString &identifierType, const QString &ifoptPrefix = {});
    OpenTripPlannerParser(const OpenTripPlannerParser &) = delete;
    OpenTripPlannerParser &operator=(const OpenTripPlannerParser &) = delete;
    ~OpenTripPlannerParser();

    /** The configured sharing networks, by network id. */
    void setKnownRentalVehicleNetworks(const QHash<QString, RentalVehicleNetwork> &networks);

    /** "stopsByRadius" of a coordinate search: sorted by identifier, one place per identifier. */
    [[nodiscard]] std::vector<Location> parseLocationsByCoordinate(const QJsonObject &data) const;
    /** "stations" of a name search, in answer order. */
    [[nodiscard]] std::vector<Location> parseLocationsByName(const QJsonObject &data) const;
    /** A REST stop list; keeps every entry, also empty ones. */
    [[nodiscard]] std::vector<Location> parseLocationsArray(const QJsonArray &array) const;
    /** A REST geocoder answer. */
    [[nodiscard]] std::vector<Location> parseGeocodeResult(const QJsonArray &array) const;
    /** "nearest" departure rows, in answer order. */
    [[nodiscard]] std::vector<Stopover> parseDepartures(const QJsonObject &data) const;
    /** A REST stop-times answer; the stop points are left to the caller. */
    [[nodiscard]] std::vector<Stopover> parseDeparturesArray(const QJsonArray &array) const;
    /** "plan" of @p data; also sets both paging contexts. */
    [[nodiscard]] std::vector<Journey> parseJourneys(const QJsonObject &data);

    /** Where the service's next and previous pages start (invalid time when it gave none). */
    OpenTripPlannerRequestContext nextJourneyContext;
    OpenTripPlannerRequestContext previousJourneyContext;

    // building blocks of the answers

    /** What every route reader gives: the route and the bicycle transport feature, if stated. */
    struct RouteInfo {
        Route route;
        std::vector<Feature> features;
    };

    /** A place with its optional "stop" and "bikeRentalStation" parts; an empty location when
     *  a sharing network has no name. */
    [[nodiscard]] Location parseLocation(const QJsonObject &obj) const;
    /** Fills @p location from one part of a place; false for a sharing place of a nameless network. */
    bool parseLocationFragment(const QJsonObject &obj, Location &location) const;
    /** A RentalVehicle for a single free-floating vehicle, else a RentalVehicleStation. */
    [[nodiscard]] QVariant parseRentalVehicleData(const QJsonObject &obj) const;
    /** Adds the best-matching translation of every alert to the pending alerts. */
    void parseAlerts(const QJsonArray &alerts) const;
    [[nodiscard]] RouteInfo parseLine(const QJsonObject &obj) const;
    /** The route of a "trip" object. */
    [[nodiscard]] RouteInfo parseRoute(const QJsonObject &trip) const;
    /** The route fields a REST leg or stop time carries itself. */
    [[nodiscard]] RouteInfo parseInlineRoute(const QJsonObject &obj) const;
    /** Whichever of trip, line or inline fields @p obj has. */
    [[nodiscard]] RouteInfo detectAndParseRoute(const QJsonObject &obj) const;
    [[nodiscard]] Stopover parseDeparture(const QJsonObject &obj) const;
    /** The departures of one departure row, appended to @p result. */
    void parseDeparturesForStop(const QJsonObject &row, std::vector<Stopover> &result) const;
    [[nodiscard]] Journey parseJourney(const QJsonObject &itinerary) const;
    [[nodiscard]] JourneySection parseJourneySection(const QJsonObject &leg) const;

    /** A number is seconds after @p serviceDay (UTC), anything else ISO 8601 text. */
    [[nodiscard]] static QDateTime parseStopTime(qint64 serviceDay, const QJsonValue &value);
    /** A number is milliseconds since the epoch (UTC), a string ISO 8601 text. */
    [[nodiscard]] static QDateTime parseLegTime(const QJsonValue &value);
    /** A hexadecimal colour without "#". */
    [[nodiscard]] static QColor parseColor(const QJsonValue &value);

private:
    void parseRentedBicycleSection(JourneySection &section, const QJsonObject &leg) const;
    static void parsePath(JourneySection &section, const QJsonObject &leg);
    /** The pending alerts, handed over. */
    [[nodiscard]] QStringList takePendingAlerts() const;

    QString identifierType;
    QString ifoptPrefix;
    QHash<QString, RentalVehicleNetwork> knownRentalVehicleNetworks;
    // alerts of the route last read, waiting for the stopover or section they belong to
    mutable QStringList pendingAlerts;
    // user-interface languages, looked up on the first alert
    mutable QStringList m_uiLanguages;
    mutable bool m_uiLanguagesLoaded = false;
};

}

#endif
