#ifndef MOVARI_EFAXMLPARSER_H
#define MOVARI_EFAXMLPARSER_H

#include "efaparser.h"
#include "location.h"
#include "pathsection.h"

#include <QDateTime>
#include <QHash>
#include <QPolygonF>
#include <QStringList>

#include <vector>

namespace Movari {

class JourneySection;

/** Reader of the full XML form of EFA answers (itdOdv, itdDeparture, itdPartialRoute, ...). */
class MOVARI_AUTOTEST_EXPORT EfaXmlParser : public EfaParser
{
public:
    EfaXmlParser();
    ~EfaXmlParser() override;

    [[nodiscard]] std::vector<Location> parseStopFinderResponse(const QByteArray &data) override;
    [[nodiscard]] std::vector<Stopover> parseDmResponse(const QByteArray &data) override;
    [[nodiscard]] std::vector<Journey> parseTripResponse(const QByteArray &data) override;

    /** One step of a described walking path. */
    struct PathDescription {
        int fromIndex = -1;
        int toIndex = -1;
        QString streetName;
        int travelTime = 0; ///< seconds
        int level = 0;
        int floorLevelChange = 0;
        PathSection::Maneuver maneuver = PathSection::Move;
    };

    /** Fills in the floor level changes of stairs, elevators and escalators from their neighbours. */
    static void resolvePathDescription(std::vector<PathDescription> &descriptions);
    /** Sections of @p polygon as the descriptions divide it; descriptions with unusable indexes are left out. */
    [[nodiscard]] static Path assemblePath(const std::vector<PathDescription> &descriptions, const QPolygonF &polygon);

private:
    void parseLocationCommon(ScopedXmlStreamReader &reader, Location &location) const;
    [[nodiscard]] Location parseItdOdvAssignedStop(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] Location parseOdvNameElem(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] Stopover parseDmDeparture(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] static QDateTime parseItdDateTime(ScopedXmlStreamReader &reader);
    [[nodiscard]] static QString parseOperatorName(ScopedXmlStreamReader &reader);
    [[nodiscard]] static QStringList parseInfoLink(ScopedXmlStreamReader &reader);
    [[nodiscard]] Journey parseTripRoute(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] std::vector<JourneySection> parseTripPartialRoute(ScopedXmlStreamReader &reader) const;
    void parseTripDeparture(ScopedXmlStreamReader &reader, JourneySection &section) const;
    void parseTripArrival(ScopedXmlStreamReader &reader, JourneySection &section) const;
    [[nodiscard]] std::vector<Stopover> parsePartialTripStopSequence(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] Stopover parsePartialTripIntermediateStop(ScopedXmlStreamReader &reader) const;
    [[nodiscard]] static QPolygonF parsePathCoordinates(ScopedXmlStreamReader &reader);
    [[nodiscard]] static std::vector<PathDescription> parsePathDescriptionList(ScopedXmlStreamReader &reader);
    [[nodiscard]] static QHash<QString, QString> parseGenericAttributeList(ScopedXmlStreamReader &reader);
    [[nodiscard]] Location parseTripPoint(ScopedXmlStreamReader &reader) const;

    // stops of the departure board's own stop finder, by identifier
    QHash<QString, Location> m_assignedStops;
};

}

#endif
