#ifndef MOVARI_EFAPARSER_H
#define MOVARI_EFAPARSER_H

#include "efarequestcontext.h"
#include "individualtransport.h"
#include "line.h"
#include "movari_export.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QHash>
#include <QPolygonF>
#include <QString>
#include <QStringView>

#include <vector>

class QXmlStreamReader;

namespace Movari {

class Journey;
class Location;
class Path;
class ScopedXmlStreamReader;
class Stopover;

/** Base of the readers of the two XML forms of EFA answers.
 *
 *  A parser is made for one answer and deleted afterwards. A broken answer yields what was
 *  complete up to the broken spot, and hasError() tells that it was no readable answer.
 */
class MOVARI_AUTOTEST_EXPORT EfaParser
{
public:
    EfaParser();
    virtual ~EfaParser();
    EfaParser(const EfaParser &) = delete;
    EfaParser &operator=(const EfaParser &) = delete;

    [[nodiscard]] virtual std::vector<Location> parseStopFinderResponse(const QByteArray &data) = 0;
    [[nodiscard]] virtual std::vector<Stopover> parseDmResponse(const QByteArray &data) = 0;
    [[nodiscard]] virtual std::vector<Journey> parseTripResponse(const QByteArray &data) = 0;

    /** The last answer was no complete XML document of the expected form (not XML, broken
     *  off, or another root element): its results are not to be trusted as the answer. */
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

    /** Identifier type under which the service's stop identifiers are stored. */
    void setLocationIdentifierType(const QString &idType);
    /** Session and request identifiers of the last parsed departure or trip answer. */
    [[nodiscard]] EfaRequestContext requestContext() const;

    /** Number of entries of the means-of-transport table (indexes 0 to motTypeCount - 1). */
    static constexpr int motTypeCount = 20;
    /** Line mode of an EFA means-of-transport index. */
    [[nodiscard]] static Line::Mode motTypeToLineMode(int motType);
    /** Individual transport of an EFA individual-transport code (100 and above). */
    [[nodiscard]] static IndividualTransport motTypeToIndividualTransportMode(int motType);
    /** The placeholder identifiers the services give places that are no stop. */
    [[nodiscard]] static bool isDummyStopId(QStringView id);
    /** Points of a "lon,lat lon,lat ..." coordinate string, read from the current element's
     *  text (which consumes it); empty when any point is out of range. */
    [[nodiscard]] static QPolygonF parsePathCoordinatesElement(ScopedXmlStreamReader &reader);
    /** A path of one section following @p polygon. */
    [[nodiscard]] static Path polygonToPath(const QPolygonF &polygon);
    /** The entries @p elemName of the current element, each with a key and a value child. */
    [[nodiscard]] static QHash<QString, QString>
    parseKeyValueList(ScopedXmlStreamReader &reader, const char *elemName, const char *keyName, const char *valueName);

protected:
    /** Sets the error state for @p data, which @p xsr has read to its end; @p root is the
     *  root element of the expected form. */
    void checkDocument(const QByteArray &data, const QXmlStreamReader &xsr, QLatin1StringView root);

    QString m_locationIdentifierType;
    EfaRequestContext m_requestContext;
    QString m_errorMessage;
};

}

#endif
