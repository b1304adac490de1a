/*
 * Holds what reading an EFA answer needs whatever its XML form: mapping service numbers to modes,
 * turning coordinate text into paths, collecting key/value lists and judging whether an answer was
 * readable. The mapping and reading helpers are static and keep no state, so they work without a
 * parser object. Shared state is the stop identifier type, the request context and the error
 * message. checkDocument() sets that message once a derived parser has read the answer to its end,
 * and hasError() merely tests it for text.
 */
#include "efaparser.h"

#include "logging_p.h"
#include "path.h"
#include "pathsection.h"
#include "scopedxmlstreamreader.h"

#include <QLatin1StringView>
#include <QXmlStreamReader>

#include <array>

using namespace Movari;

namespace {
// indexed by the service's means-of-transport number
constexpr std::array<Line::Mode, EfaParser::motTypeCount> motTypeTable{
    Line::Train, // 0
    Line::RapidTransit, // 1
    Line::Metro, // 2
    Line::RapidTransit, // 3
    Line::Tramway, // 4
    Line::Bus, // 5
    Line::Bus, // 6
    Line::BusRapidTransit, // 7
    Line::Funicular, // 8
    Line::Ferry, // 9
    Line::Taxi, // 10
    Line::Unknown, // 11
    Line::Air, // 12
    Line::LocalTrain, // 13
    Line::LongDistanceTrain, // 14
    Line::LongDistanceTrain, // 15
    Line::LongDistanceTrain, // 16
    Line::Bus, // 17
    Line::Train, // 18
    Line::Bus, // 19
};

// Pairs a service code with a mode; several codes may share one, as 101 and 102 both give Bike.
struct IndividualTransportCode {
    int code;
    IndividualTransport::Mode mode;
};
// the service gives no qualifier in answers, so none is made up here
constexpr std::array<IndividualTransportCode, 5> individualTransportTable{{
    {100, IndividualTransport::Walk},
    {101, IndividualTransport::Bike},
    {102, IndividualTransport::Bike},
    {103, IndividualTransport::Car},
    {104, IndividualTransport::Car},
}};
}

EfaParser::EfaParser() = default;
EfaParser::~EfaParser() = default;

void EfaParser::setLocationIdentifierType(const QString &idType)
{
    m_locationIdentifierType = idType;
}

EfaRequestContext EfaParser::requestContext() const
{
    return m_requestContext;
}

Line::Mode EfaParser::motTypeToLineMode(int motType)
{
    // operator[] of std::array need not check its index, so the range is tested first: 19 still
    // reads the last entry, while 20 and -1 are logged and give Unknown.
    if (motType < 0 || motType >= motTypeCount) {
        qCDebug(coreLog) << "Unknown means of transport: " << motType;
        return Line::Unknown;
    }
    return motTypeTable[motType];
}

IndividualTransport EfaParser::motTypeToIndividualTransportMode(int motType)
{
    // Codes are matched by value, not used as an index, so 103 finds Car whatever the table's
    // order. A code not listed is logged and falls back to Walk.
    for (const auto &entry : individualTransportTable) {
        if (entry.code == motType) {
            return IndividualTransport(entry.mode);
        }
    }
    qCDebug(coreLog) << "Unknown means of individual transport: " << motType;
    return IndividualTransport(IndividualTransport::Walk);
}

bool EfaParser::isDummyStopId(QStringView id)
{
    return id == QLatin1StringView("99999997") || id == QLatin1StringView("99999998");
}

QPolygonF EfaParser::parsePathCoordinatesElement(ScopedXmlStreamReader &reader)
{
    const auto text = reader.readElementText(QXmlStreamReader::SkipChildElements);
    QPolygonF polygon;
    for (const auto point : QStringView(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For "7.1,50.2" the comma is at 3, so left(3) is the longitude and mid(4) the latitude. A
        // piece without a comma, or with a second one, is skipped and the rest still read.
        const auto comma = point.indexOf(QLatin1Char(','));
        // exactly two pieces
        if (comma < 0 || point.indexOf(QLatin1Char(','), comma + 1) >= 0) {
            continue;
        }
        const auto lon = point.left(comma).toDouble();
        const auto lat = point.mid(comma + 1).toDouble();
        // written so that "nan" counts as out of range too
        if (!(lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0)) {
            qCWarning(coreLog) << "discarding path with invalid coordinates!";
            return {};
        }
        polygon.push_back(QPointF(lon, lat));
    }
    return polygon;
}

Path EfaParser::polygonToPath(const QPolygonF &polygon)
{
    PathSection section;
    section.setPath(polygon);
    Path path;
    path.setSections({section});
    return path;
}

QHash<QString, QString> EfaParser::parseKeyValueList(ScopedXmlStreamReader &reader, const char *elemName, const char *keyName, const char *valueName)
{
    // A repeated key keeps its last value, and an entry lacking one of the two children is stored
    // with an empty string in its place.
    QHash<QString, QString> result;
    while (reader.readNextSibling()) {
        if (!reader.isElement(elemName)) {
            continue;
        }
        auto entryReader = reader.subReader();
        QString key;
        QString value;
        while (entryReader.readNextSibling()) {
            if (entryReader.isElement(keyName)) {
                key = entryReader.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (entryReader.isElement(valueName)) {
                value = entryReader.readElementText(QXmlStreamReader::SkipChildElements);
            }
        }
        result.insert(key, value);
    }
    return result;
}

bool EfaParser::hasError() const
{
    return !m_errorMessage.isEmpty();
}

QString EfaParser::errorMessage() const
{
    return m_errorMessage;
}

// Call this only after xsr has read everything, since an error further on would not show in
// hasError() yet.
void EfaParser::checkDocument(const QByteArray &data, const QXmlStreamReader &xsr, QLatin1StringView root)
{
    m_errorMessage.clear();
    if (xsr.hasError()) {
        m_errorMessage = QLatin1StringView("Unreadable answer: ") + xsr.errorString();
        return;
    }
    // the document is well-formed, which a maintenance page may be too: look at its root
    QXmlStreamReader head(data);
    // xsr is past the root by now, so a second reader starts over and stops at the first start
    // element.
    while (!head.atEnd() && head.readNext() != QXmlStreamReader::StartElement) {
    }
    if (!head.isStartElement() || head.name() != root) {
        m_errorMessage = QLatin1StringView("Unexpected answer: no ") + root + QLatin1StringView(" document");
    }
}
