#ifndef MOVARI_OPENJOURNEYPLANNERPARSER_H
#define MOVARI_OPENJOURNEYPLANNERPARSER_H

#include "journey.h"
#include "location.h"
#include "movari_export.h"
#include "path.h"
#include "pathsection.h"
#include "route.h"
#include "stopover.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>
#include <vector>

namespace Movari {

class NoteListBuilder;
class ScopedXmlStreamReader;

/** Reads the answers of OpenJourneyPlanner 1.0 and TRIAS 1.2 services.
 *
 *  Elements are recognised by their local name, so both dialects and any namespace prefixes
 *  are read alike; unknown elements are skipped. One parser reads one answer.
 */
class MOVARI_EXPORT OpenJourneyPlannerParser
{
public:
    /** Identifier type of the service's stop references. */
    void setLocationIdentifierType(const QString &idType);
    /** Identifier type under which stop references that are UIC station codes are stored as
     *  well; none when empty. */
    void setUicLocationIdentifierType(const QString &idType);

    [[nodiscard]] std::vector<Location> parseLocationInformationResponse(const QByteArray &responseData);
    [[nodiscard]] std::vector<Stopover> parseStopEventResponse(const QByteArray &responseData);
    [[nodiscard]] std::vector<Journey> parseTripResponse(const QByteArray &responseData);

    [[nodiscard]] bool hasError() const;
    /** The service's error description, or the text of the XML reader's error. */
    [[nodiscard]] QString errorMessage() const;
    /** The error is the service's own answer ("ErrorCondition"), not an unreadable document. */
    [[nodiscard]] bool isServiceError() const;

private:
    template <typename T, typename Delivery>
    std::vector<T> parseResponse(const QByteArray &responseData, const char *ojpName, const char *triasName, Delivery delivery);

    [[nodiscard]] std::vector<Location> parseLocationInformationDelivery(ScopedXmlStreamReader &&reader);
    [[nodiscard]] Location parseLocationInformationLocationResult(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] Location parseLocationInformationLocation(ScopedXmlStreamReader &&reader) const;
    void parseError(ScopedXmlStreamReader &&reader);
    void parseResponseContext(ScopedXmlStreamReader &&reader);
    void parseResponseContextPlaces(ScopedXmlStreamReader &&reader);
    void parseResponseContextSituations(ScopedXmlStreamReader &&reader);
    void parseSituation(ScopedXmlStreamReader &&reader);

    [[nodiscard]] std::vector<Stopover> parseStopEventDelivery(ScopedXmlStreamReader &&reader);
    [[nodiscard]] Stopover parseStopEventResult(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] Stopover parseStopEvent(ScopedXmlStreamReader &&reader) const;
    void parseCallAtStop(ScopedXmlStreamReader &&reader, Stopover &stopover) const;
    void parseService(ScopedXmlStreamReader &&reader, Route &route, NoteListBuilder &notes) const;
    [[nodiscard]] static std::pair<QDateTime, QDateTime> parseTime(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static Line::Mode parseMode(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static QString parseSituationRef(ScopedXmlStreamReader &&reader);

    [[nodiscard]] std::vector<Journey> parseTripDelivery(ScopedXmlStreamReader &&reader);
    [[nodiscard]] Journey parseTripResult(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] Journey parseTrip(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] JourneySection parseTimedLeg(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] JourneySection parseTransferLeg(ScopedXmlStreamReader &&reader) const;
    [[nodiscard]] static Path parseLegTrack(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static Path parsePathGuidance(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static PathSection parsePathGuildanceSection(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static PathSection parseTrackSection(ScopedXmlStreamReader &&reader);
    [[nodiscard]] static QString parseTextElement(ScopedXmlStreamReader &&reader);
    /** x = longitude, y = latitude; NaN for a missing or unreadable value. */
    [[nodiscard]] static QPointF parseGeoPosition(ScopedXmlStreamReader &&reader);

    void setLocationIdentifier(Location &loc, const QString &id) const;

    QString m_locationIdentifierType;
    QString m_uicLocationIdentifierType;
    QHash<QString, Location> m_contextLocations;
    // situation texts by reference, cleaned once per answer
    QHash<QString, QString> m_contextSituations;
    QString m_errorMessage;
    bool m_serviceError = false;
};

}

#endif
