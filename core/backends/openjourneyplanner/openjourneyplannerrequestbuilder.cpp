/*
 * Writes each request as one XML document in memory, in the OJP or the TRIAS dialect depending on
 * m_useTrias. The three build methods hand a content callback to writeDocument, which puts the
 * envelope, the request element and its timestamp around whatever the callback writes. Header and
 * footer belong together, as the footer closes exactly the elements the header opened. The
 * requestor reference and the dialect must be set before a build call, since a document takes both
 * as they stand at that moment.
 */
#include "openjourneyplannerrequestbuilder.h"

#include "journeyrequest.h"
#include "location.h"
#include "locationrequest.h"
#include "stopoverrequest.h"
#include "uic_p.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
// the namespaces of the published SIRI, OJP 1.0 and TRIAS 1.2 schemas
constexpr auto siriNamespace = "http://www.siri.org.uk/siri"_L1;
constexpr auto ojpNamespace = "http://www.vdv.de/ojp"_L1;
constexpr auto triasNamespace = "http://www.vdv.de/trias"_L1;

// Access modes that have a word in the OJP request. A mode without a row, such as Car, is passed
// over by buildTripRequest.
struct AccessMode {
    IndividualTransport::Mode mode;
    QLatin1StringView text;
};
constexpr std::array<AccessMode, 2> accessModes{{
    {IndividualTransport::Walk, "walk"_L1},
    {IndividualTransport::Bike, "cycle"_L1},
}};

QString coordinate(float value)
{
    return QString::number(double(value), 'g', 6);
}

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Converted to UTC first, so the text ends in "Z" and is unambiguous: 14:00 at UTC+2 becomes
// 12:00:00Z. An invalid time gives an empty string, which writeLocationContext takes as no time.
QString requestTime(const QDateTime &dt)
{
    return dt.toUTC().toString(Qt::ISODate);
}

// Longitude is written first although latitude is the first parameter. Both elements are in the
// SIRI namespace in either dialect.
void writeCoordinates(QXmlStreamWriter &writer, float latitude, float longitude)
{
    writer.writeTextElement(siriNamespace, u"Longitude"_s, coordinate(longitude));
    writer.writeTextElement(siriNamespace, u"Latitude"_s, coordinate(latitude));
}
}

void OpenJourneyPlannerRequestBuilder::setRequestorRef(const QString &requestorRef)
{
    m_requestorRef = requestorRef;
}

void OpenJourneyPlannerRequestBuilder::setUseTrias(bool useTrias)
{
    m_useTrias = useTrias;
}

QString OpenJourneyPlannerRequestBuilder::dialectNamespace() const
{
    return m_useTrias ? QString(triasNamespace) : QString(ojpNamespace);
}

void OpenJourneyPlannerRequestBuilder::writeRequestTimestamp(QXmlStreamWriter &writer)
{
    writer.writeTextElement(siriNamespace, u"RequestTimestamp"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

// Opens three elements in either dialect and leaves them open for writeRequestFooter, so a level
// added to one branch needs its counterpart there. The namespaces are declared before the root
// element starts, which attaches them to it and makes the prefixes hold throughout the document.
// blankRequestorRef relies on the prefix "siri" chosen here.
void OpenJourneyPlannerRequestBuilder::writeRequestHeader(QXmlStreamWriter &writer) const
{
    writer.writeStartDocument();
    writer.writeNamespace(siriNamespace, u"siri"_s);
    if (m_useTrias) {
        writer.writeNamespace(triasNamespace, u"trias"_s);
        writer.writeStartElement(triasNamespace, u"Trias"_s);
        writer.writeAttribute(u"version"_s, u"1.2"_s);
        writer.writeStartElement(triasNamespace, u"ServiceRequest"_s);
    } else {
        writer.writeNamespace(ojpNamespace, u"ojp"_s);
        writer.writeStartElement(siriNamespace, u"OJP"_s);
        writer.writeAttribute(u"version"_s, u"1.0"_s);
        writer.writeStartElement(siriNamespace, u"OJPRequest"_s);
        writer.writeStartElement(siriNamespace, u"ServiceRequest"_s);
    }
    if (!m_requestorRef.isEmpty()) {
        writer.writeTextElement(siriNamespace, u"RequestorRef"_s, m_requestorRef);
    }
    writeRequestTimestamp(writer);
    // Opened only after the requestor reference and the timestamp, which thereby become children
    // of ServiceRequest and not of the payload.
    if (m_useTrias) {
        writer.writeStartElement(triasNamespace, u"RequestPayload"_s);
    }
}

// The callback must close each element it opens, because the writeEndElement after it is meant for
// the request element. The timestamp appears twice in a document, once in the envelope and once
// inside the request element.
template <typename WriteContent>
QByteArray OpenJourneyPlannerRequestBuilder::writeDocument(const char *ojpName, const char *triasName, WriteContent writeContent) const
{
    QByteArray output;
    QXmlStreamWriter writer(&output);
    const auto ns = dialectNamespace();
    writeRequestHeader(writer);
    writer.writeStartElement(ns, QLatin1StringView(m_useTrias ? triasName : ojpName));
    writeRequestTimestamp(writer);
    writeContent(writer, ns);
    writer.writeEndElement();
    writeRequestFooter(writer);
    return output;
}

// Leaving the time out is how buildTripRequest ties it to just one end of the trip.
void OpenJourneyPlannerRequestBuilder::writeLocationContext(QXmlStreamWriter &writer, const QString &name, const Location &location, const QString &time) const
{
    const auto ns = dialectNamespace();
    writer.writeStartElement(ns, name);
    writeLocationRef(writer, location);
    if (!time.isEmpty()) {
        writer.writeTextElement(ns, u"DepArrTime"_s, time);
    }
    writer.writeEndElement();
}

void OpenJourneyPlannerRequestBuilder::writeRequestFooter(QXmlStreamWriter &writer) const
{
    // ServiceRequest and the root, and between them RequestPayload (TRIAS) or OJPRequest (OJP)
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
}

// A UIC code wins over the coordinate when the location has both. With neither, the reference
// element stays empty.
void OpenJourneyPlannerRequestBuilder::writeLocationRef(QXmlStreamWriter &writer, const Location &location) const
{
    const auto ns = dialectNamespace();
    writer.writeStartElement(ns, m_useTrias ? u"LocationRef"_s : u"PlaceRef"_s);
    if (const auto uic = location.identifier(uicIdentifierType()); !uic.isEmpty()) {
        writer.writeTextElement(ns, m_useTrias ? u"StopPointRef"_s : u"StopPlaceRef"_s, uic);
    } else if (location.hasCoordinate()) {
        writer.writeStartElement(ns, u"GeoPosition"_s);
        writeCoordinates(writer, location.latitude(), location.longitude());
        writer.writeEndElement();
        writer.writeStartElement(ns, u"LocationName"_s);
        // the services want a name, even an arbitrary one
        writer.writeTextElement(ns, u"Text"_s, location.name().isEmpty() ? u" "_s : location.name());
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// A coordinate takes precedence over the name: the search area is then a circle with
// maximumDistance as its radius, and the name is not sent. Either way the results are restricted
// to stops.
QByteArray OpenJourneyPlannerRequestBuilder::buildLocationInformationRequest(const LocationRequest &request) const
{
    return writeDocument("OJPLocationInformationRequest", "LocationInformationRequest", [&](QXmlStreamWriter &writer, const QString &ns) {
        writer.writeStartElement(ns, u"InitialInput"_s);
        if (request.hasCoordinate()) {
            writer.writeStartElement(ns, u"GeoRestriction"_s);
            writer.writeStartElement(ns, u"Circle"_s);
            writer.writeStartElement(ns, u"Center"_s);
            writeCoordinates(writer, request.latitude(), request.longitude());
            writer.writeEndElement();
            writer.writeTextElement(ns, u"Radius"_s, QString::number(request.maximumDistance()));
            writer.writeEndElement();
            writer.writeEndElement();
        } else {
            writer.writeTextElement(ns, u"LocationName"_s, request.location().name());
        }
        writer.writeEndElement();

        writer.writeStartElement(ns, u"Restrictions"_s);
        writer.writeTextElement(ns, u"Type"_s, u"stop"_s);
        writer.writeTextElement(ns, u"NumberOfResults"_s, QString::number(request.maximumResults()));
        writer.writeEndElement();
    });
}

// Any mode other than QueryDeparture asks for arrivals. Previous and onward calls are switched
// off, so only the call at the requested stop is asked for.
QByteArray OpenJourneyPlannerRequestBuilder::buildStopEventRequest(const StopoverRequest &request) const
{
    return writeDocument("OJPStopEventRequest", "StopEventRequest", [&](QXmlStreamWriter &writer, const QString &ns) {
        writeLocationContext(writer, u"Location"_s, request.stop(), requestTime(request.dateTime()));

        writer.writeStartElement(ns, u"Params"_s);
        writer.writeTextElement(ns, u"StopEventType"_s, request.mode() == StopoverRequest::QueryDeparture ? u"departure"_s : u"arrival"_s);
        writer.writeTextElement(ns, u"IncludePreviousCalls"_s, flag(false));
        writer.writeTextElement(ns, u"IncludeOnwardCalls"_s, flag(false));
        writer.writeTextElement(ns, u"IncludeOperatingDays"_s, flag(false));
        writer.writeTextElement(ns, u"IncludeRealtimeData"_s, flag(true));
        writer.writeTextElement(ns, u"NumberOfResults"_s, QString::number(request.maximumResults()));
        writer.writeEndElement();
    });
}

QByteArray OpenJourneyPlannerRequestBuilder::buildTripRequest(const JourneyRequest &request) const
{
    return writeDocument("OJPTripRequest", "TripRequest", [&](QXmlStreamWriter &writer, const QString &ns) {
        const auto time = requestTime(request.dateTime());
        // The time goes to the end of the trip it applies to: for a departure at 10:00 Origin
        // carries it and Destination has none, for an arrival it is the other way round.
        const bool departure = request.dateTimeMode() == JourneyRequest::Departure;
        writeLocationContext(writer, u"Origin"_s, request.from(), departure ? time : QString());
        writeLocationContext(writer, u"Destination"_s, request.to(), departure ? QString() : time);

        if (!m_useTrias) {
            writer.writeStartElement(ns, u"IndividualTransportOptions"_s);
            // The first access mode with a row in the table is written and ends the loop, so at
            // most one Mode appears: Car followed by Bike gives "cycle". With no match the options
            // element stays empty.
            for (const auto &access : request.accessModes()) {
                const auto it = std::find_if(accessModes.begin(), accessModes.end(), [&access](const auto &entry) {
                    return entry.mode == access.mode();
                });
                if (it != accessModes.end()) {
                    writer.writeTextElement(ns, u"Mode"_s, it->text);
                    break;
                }
            }
            writer.writeEndElement();
        }

        writer.writeStartElement(ns, u"Params"_s);
        // One switch governs these three path details, so a request without paths asks for none of
        // them.
        writer.writeTextElement(ns, u"IncludeTrackSections"_s, flag(request.includePaths()));
        writer.writeTextElement(ns, u"IncludeLegProjection"_s, flag(request.includePaths()));
        writer.writeTextElement(ns, u"IncludeTurnDescription"_s, flag(request.includePaths()));
        writer.writeTextElement(ns, u"IncludeAccessibility"_s, flag(true));
        writer.writeTextElement(ns, u"IncludeIntermediateStops"_s, flag(request.includeIntermediateStops()));
        writer.writeTextElement(ns, u"IncludeFares"_s, flag(false));
        writer.writeTextElement(ns, u"NumberOfResults"_s, QString::number(request.maximumResults()));
        writer.writeEndElement();
    });
}

// Looks for the complete element, not for the reference's text alone, so the same characters
// elsewhere, for instance in a stop name, stay as they are. Prefix and element name must match
// what writeRequestHeader produces, otherwise nothing is replaced. The document passed in is left
// unchanged.
QByteArray OpenJourneyPlannerRequestBuilder::blankRequestorRef(const QByteArray &document) const
{
    if (m_requestorRef.isEmpty()) {
        return document;
    }
    // the reference escaped exactly as the writer wrote it into the document
    QByteArray escaped;
    {
        // A reference containing an ampersand stands in the document as an entity, so a search for
        // the raw text would not find it.
        QXmlStreamWriter writer(&escaped);
        writer.writeCharacters(m_requestorRef);
    }
    auto copy = document;
    const QByteArray element = "<siri:RequestorRef>" + escaped + "</siri:RequestorRef>";
    copy.replace(element, QByteArrayLiteral("<siri:RequestorRef></siri:RequestorRef>"));
    return copy;
}
