#ifndef MOVARI_HAFASMGATEPARSER_H
#define MOVARI_HAFASMGATEPARSER_H

#include "feature.h"
#include "hafasmgatemessage.h"
#include "hafasmgateproductnamemapping.h"
#include "hafasparser.h"
#include "vehiclesection.h"

#include <QColor>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace Movari {

class Journey;
class JourneySection;
class Location;
class LoadInfo;
class Path;
class Platform;
class PlatformSection;
class Route;
class Stopover;
class Vehicle;

/** Reads the JSON answers of HAFAS mgate services: locations, departure and arrival boards,
 *  and trip searches with their paths, occupancy and coach and platform layouts.
 *
 *  Every entry point clears the error state first; a service error, a body that is not JSON
 *  or an answer of an unexpected shape leaves it set and gives an empty result.
 *  The coach code tables, train compositions and platform sectors are in hafasmgatelayouts.cpp.
 */
class MOVARI_AUTOTEST_EXPORT HafasMgateParser : public HafasParser
{
public:
    HafasMgateParser();
    ~HafasMgateParser();

    void setProductNameMappings(std::vector<HafasMgateProductNameMapping> &&mappings);

    /** Answer of a "LocGeoPos" or "LocMatch" request. */
    [[nodiscard]] std::vector<Location> parseLocations(const QByteArray &data) const;
    /** Answer of a "StationBoard" request. */
    [[nodiscard]] std::vector<Stopover> parseDepartures(const QByteArray &data) const;
    /** Answer of a "TripSearch" request; also sets the paging contexts. */
    [[nodiscard]] std::vector<Journey> parseJourneys(const QByteArray &data);
    /** "outCtxScrB" of the last trip search: asks for earlier journeys. */
    [[nodiscard]] QString previousPageContext() const;
    /** "outCtxScrF" of the last trip search: asks for later journeys. */
    [[nodiscard]] QString nextPageContext() const;

    // building blocks of the answers

    struct Ico {
        QColor bg;
        QColor fg;
    };

    /** True when @p obj reports no error; otherwise sets the error state. */
    bool parseError(const QJsonObject &obj) const;
    [[nodiscard]] std::vector<Location> parseLocations(const QJsonArray &locL) const;
    [[nodiscard]] std::vector<Route> parseProducts(const QJsonArray &prodL, const std::vector<Ico> &icos, const std::vector<QString> &operators) const;
    [[nodiscard]] static std::vector<Ico> parseIcos(const QJsonArray &icoL);
    [[nodiscard]] static std::vector<QString> parseOperators(const QJsonArray &opL);
    [[nodiscard]] static std::vector<HafasMgateMessage> parseRemarks(const QJsonArray &remL);
    [[nodiscard]] static std::vector<HafasMgateMessage> parseWarnings(const QJsonArray &himL);

    /** @p time is "hhmmss" optionally preceded by a day offset; @p tzOffset minutes east of UTC, if present. */
    [[nodiscard]] static QDateTime parseDateTime(const QString &date, const QJsonValue &time, const QJsonValue &tzOffset);
    /** @p side 'd' (departure) or 'a' (arrival), @p kind 'S' (scheduled) or 'R' (real-time). */
    [[nodiscard]] static QString parsePlatform(const QJsonObject &obj, char side, char kind);

    /** Applies the "msgL" entries of @p obj to @p stopover. */
    static void parseMessageList(Stopover &stopover, const QJsonObject &obj, const std::vector<HafasMgateMessage> &remarks,
                                 const std::vector<HafasMgateMessage> &warnings);
    /** Notes, cancellation, load, features and operator; layouts are left to the caller. */
    static void applyMessage(Stopover &stopover, const HafasMgateMessage &msg);

    [[nodiscard]] std::vector<Stopover> parseStationBoardResponse(const QJsonObject &res) const;
    [[nodiscard]] std::vector<Journey> parseTripSearch(const QJsonObject &res);

    /** Occupancy entries of "tcocL"; entries without a usable load keep their position. */
    [[nodiscard]] static std::vector<std::optional<LoadInfo>> parseLoads(const QJsonArray &tcocL);
    /** One path per "polyL" entry, one path section per hop between the referenced stops. */
    [[nodiscard]] static std::vector<Path> parsePolylines(const QJsonArray &polyL, const std::vector<Location> &locations);
    /** The path that the "polyG" of @p obj names, split along its "segL". */
    [[nodiscard]] static Path parsePolylineGroups(const QJsonObject &obj, const std::vector<Path> &paths);
    /** Makes @p location a rental station when @p stop names a sharing provider. */
    static void parseRentalProvider(const QJsonObject &stop, Location &location);

    /** One vehicle per "stcGrpL" group of @p common. */
    [[nodiscard]] static std::vector<Vehicle> parseTrainComposition(const QJsonObject &common);
    /** One platform per "tcpdL" entry of @p common. */
    [[nodiscard]] static std::vector<Platform> parsePlatformSectors(const QJsonObject &common);

    // coach codes and layouts embedded in remarks

    [[nodiscard]] static VehicleSection::Type parseVehicleSectionType(const QString &code);
    [[nodiscard]] static VehicleSection::Classes parseVehicleSectionClass(const QString &code);
    /** An empty feature for codes that give none. */
    [[nodiscard]] static Feature parseVehicleSectionFeature(const QString &code);
    /** Formation JSON embedded in a remark text. */
    [[nodiscard]] static Vehicle parseFormationRemark(const QByteArray &data);
    static void parseFormationCars(const QJsonArray &cars, std::vector<VehicleSection> &sections);
    /** Sector XML embedded in a remark text. */
    [[nodiscard]] static Platform parsePlatformSectorRemark(const QByteArray &data);

private:
    struct Common;
    struct SectionMessage;

    /** The "res" object of the first service result of one of @p methods; nullopt when there is
     *  none or when the answer reports an error or is unreadable (error state set then). */
    std::optional<QJsonObject> serviceResult(const QByteArray &data, std::initializer_list<QLatin1StringView> methods,
                                             QJsonObject *svcRes = nullptr) const;
    /** The lists of "common" in @p res; false (malformed answer) when it or one of the lists the
     *  results refer to is of the wrong type. @p commonObj receives the object itself. */
    [[nodiscard]] bool parseCommon(const QJsonObject &res, Common &result, QJsonObject *commonObj = nullptr) const;
    [[nodiscard]] static std::vector<SectionMessage> parseSectionMessages(const QJsonObject &jny, const Common &common);
    /** An answer that is not what was asked for, or not in the expected shape. */
    void setMalformedAnswer() const;
    /** @p zeroOffsetIsAbsent: an end's time-zone offset of 0 is read as no offset. */
    [[nodiscard]] JourneySection parseSection(const QJsonObject &sec, const QString &date, const Common &common, bool zeroOffsetIsAbsent) const;
    void parsePublicTransportSection(JourneySection &section, const QJsonObject &sec, const QString &date, const Common &common) const;
    /** Positions made relative to the longest extent, length 1. */
    [[nodiscard]] static Platform makePlatform(std::vector<PlatformSection> &&sections, int length);

    QString m_previousPageContext;
    QString m_nextPageContext;
    std::vector<HafasMgateProductNameMapping> m_productNameMappings;
};

}

#endif
