/*
 * Decodes the four answer formats of the CGI interface into stopovers, locations and journeys.
 * Each parse method first clears the error state, then reads its format, and sets an error only if
 * the answer as a whole is unusable. Callers have to check error() after each call, since an empty
 * list alone can also be a valid answer. Journey answers are first inflated in memory and then
 * read by HafasBinaryJourneyReader; the XML and JSON answers are read directly with Qt's parsers.
 */
#include "hafasqueryparser.h"
#include "hafasbinaryjourneyreader_p.h"

#include "journey.h"
#include "jsonp.h"
#include "line.h"
#include "location.h"
#include "logging_p.h"
#include "route.h"
#include "scopedxmlstreamreader.h"
#include "stopover.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zlib.h>

#include <array>
#include <limits>

using namespace Movari;

namespace {

// a journey answer is a few hundred kilobytes at most; more is a compression bomb
constexpr qsizetype maximumDocumentSize = 8 * 1024 * 1024;
// Output is checked after each chunk, so the document exceeds the size limit by at most this much
// before it is dropped.
constexpr int inflateChunkSize = 1024;

// coordinates come as integer texts in millionths of a degree
bool parseMicroDegrees(const QString &text, double &degrees)
{
    // toInt() yields 0 for empty or malformed text, which would look like a real coordinate, so
    // callers have to test the return value. "50940000" gives 50.94.
    bool ok = false;
    const auto value = text.toInt(&ok);
    degrees = value / 1000000.0;
    return ok;
}

// a missing coordinate is no coordinate, not a point in the Gulf of Guinea
void setMicroDegreeCoordinate(Location &loc, const QString &latitude, const QString &longitude)
{
    // Both values have to parse before either is used; if one is missing, the location stays
    // without a coordinate.
    double lat = 0.0;
    double lon = 0.0;
    if (parseMicroDegrees(latitude, lat) && parseMicroDegrees(longitude, lon)) {
        loc.setCoordinate(static_cast<float>(lat), static_cast<float>(lon));
    }
}

// The texts are joined without a separator to match the format: "05.03.24" and "18:05" form
// "05.03.2418:05", read as 1924 and moved to 2024. Unparsable input stays an invalid QDateTime.
QDateTime parseBoardDateTime(const QString &date, const QString &time)
{
    auto dt = QDateTime::fromString(date + time, QStringLiteral("dd.MM.yyhh:mm"));
    // two-digit years are read as 19xx
    if (dt.isValid() && dt.date().year() <= 1999) {
        dt = dt.addYears(100);
    }
    return dt;
}

// Returns the inflated document, or an empty one if the input can't be started on or grows too
// large. Data that breaks off midway gives the part decoded so far; whether that is enough is left
// to the journey reader.
QByteArray inflateBody(const QByteArray &data)
{
    // zlib counts its input in uInt, so a larger size would be cut off by the cast below.
    if (data.size() > std::numeric_limits<uInt>::max()) {
        qCWarning(coreLog) << "Response too large:" << data.size();
        return {};
    }
    // Zeroing the structure also selects zlib's default allocation functions.
    z_stream stream{};
    // zlib declares its input pointer non-const but doesn't write through it, so the caller's data
    // stays untouched.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    // 15 + 32: maximum window, zlib or gzip wrapper detected from the header
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        qCWarning(coreLog) << "Failed to initialize zlib stream.";
        return {};
    }

    QByteArray document;
    std::array<char, inflateChunkSize> chunk;
    // A full chunk means more output may be waiting. A 1500-byte document takes two rounds: 1024
    // bytes with avail_out at 0, then 476 bytes and the end of the stream. A chunk that isn't full
    // without an end marker means the input ran out, which also ends the loop.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = inflateChunkSize;
        const auto res = inflate(&stream, Z_NO_FLUSH);
        // output made before a failure, e.g. a wrong checksum at the end, is sound
        document.append(chunk.data(), inflateChunkSize - stream.avail_out);
        if (document.size() > maximumDocumentSize) {
            qCWarning(coreLog) << "Response exceeds the size of any journey answer:" << document.size();
            // An oversized document is dropped completely, so the reader reports it as unreadable
            // and doesn't return part of it.
            document.clear();
            break;
        }
        if (res != Z_OK && res != Z_STREAM_END) {
            qCWarning(coreLog) << "Zlib decoding failed!" << res;
            break;
        }
        if (res == Z_STREAM_END) {
            break;
        }
    } while (stream.avail_out == 0);
    // Every way out of the loop passes here, so zlib's internal state is released after failures
    // too.
    inflateEnd(&stream);
    return document;
}
}

HafasQueryParser::HafasQueryParser() = default;
HafasQueryParser::~HafasQueryParser() = default;

// Walks the XML as a stream and builds one stopover per Journey element. Journeys read before the
// document breaks off are kept and returned without an error.
std::vector<Stopover> HafasQueryParser::parseStationBoardResponse(const QByteArray &data, bool isArrival) const
{
    clearErrorState();
    qCDebug(coreLog).noquote() << data;

    QXmlStreamReader reader;
    // a board of journeys only has no common root element
    const bool wrap = data.startsWith("<Journey");
    if (wrap) {
        reader.addData(QByteArrayLiteral("<dummyRoot>"));
    }
    reader.addData(data);
    if (wrap) {
        reader.addData(QByteArrayLiteral("</dummyRoot>"));
    }

    std::vector<Stopover> result;
    // Filled from the St element and copied into each journey that follows it. Journeys on a board
    // without that element get an empty stop.
    Location station;
    bool isBoard = false;
    qint32 depth = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (ScopedXmlStreamReader::refuseToken(reader, depth) || !reader.isStartElement()) {
            continue;
        }
        const auto attrs = reader.attributes();
        // Once set it stays set. It tells a board without journeys, which is a valid empty result,
        // from some other document.
        isBoard = isBoard || reader.name() == QLatin1String("StationTable") || reader.name() == QLatin1String("Journey");
        if (reader.name() == QLatin1String("St")) {
            station.setName(attrs.value(QLatin1String("name")).toString());
            setLocationIdentifier(station, attrs.value(QLatin1String("evaId")).toString());
        } else if (reader.name() == QLatin1String("Journey")) {
            Stopover stopover;
            const auto scheduled =
                parseBoardDateTime(attrs.value(QLatin1String("fpDate")).toString(), attrs.value(QLatin1String("fpTime")).toString());
            QDateTime expected;
            // An absent delay leaves the expected time invalid, meaning no live data, while "0"
            // means on time and gives an expected time equal to the scheduled one. With "5", 18:05
            // becomes 18:10.
            const auto delay = attrs.value(QLatin1String("e_delay"));
            if (!delay.isEmpty()) {
                expected = scheduled.addSecs(qint64(delay.toInt()) * 60); // minutes of any int fit
            }
            if (isArrival) {
                stopover.setScheduledArrivalTime(scheduled);
                stopover.setExpectedArrivalTime(expected);
            } else {
                stopover.setScheduledDepartureTime(scheduled);
                stopover.setExpectedDepartureTime(expected);
            }
            stopover.setScheduledPlatform(attrs.value(QLatin1String("platform")).toString());
            stopover.setExpectedPlatform(attrs.value(QLatin1String("newpl")).toString());
            // Cancellation is read from "delay", a different attribute than the "e_delay" minutes
            // above.
            if (attrs.value(QLatin1String("delay")) == QLatin1String("cancel")) {
                stopover.setDisruptionEffect(Disruption::NoService);
            }

            Route route;
            route.setDirection(attrs.value(QLatin1String("targetLoc")).toString());
            Line line;
            auto lineName = attrs.value(QLatin1String("hafasname")).toString();
            if (lineName.isEmpty()) {
                // Fallback name: the text before '#', with runs of whitespace collapsed, so "Bus
                // 16#Bus" becomes "Bus 16".
                const auto prod = attrs.value(QLatin1String("prod"));
                const auto hash = prod.indexOf(QLatin1Char('#'));
                lineName = (hash < 0 ? prod : prod.left(hash)).toString().simplified();
            }
            line.setName(lineName);
            line.setMode(parseLineMode(attrs.value(QLatin1String("class"))));
            route.setLine(line);
            stopover.setRoute(route);
            stopover.setStopPoint(station);
            result.push_back(std::move(stopover));
        }
    }
    // a page of something else, or a board broken off before its first journey, is no empty board
    if (!isBoard || (reader.hasError() && result.empty())) {
        setError(Reply::OtherError, QStringLiteral("Unreadable station board"));
    }
    return result;
}

std::vector<Location> HafasQueryParser::parseGetStopResponse(const QByteArray &data) const
{
    clearErrorState();
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(JsonP::decode(data), &error);
    // A failed parse leaves doc null, so this only logs; the isObject() check below reports the
    // error.
    if (error.error != QJsonParseError::NoError) {
        qCWarning(coreLog) << error.errorString();
        qCDebug(coreLog) << data;
    }
    // no empty answer: that would be remembered for a month
    if (!doc.isObject()) {
        setError(Reply::OtherError, QStringLiteral("Unreadable stop suggestions"));
        return {};
    }

    // An object without a "suggestions" array counts as a valid answer with no matches.
    const auto suggestions = doc.object().value(QLatin1String("suggestions")).toArray();
    std::vector<Location> result;
    result.reserve(suggestions.size());
    for (const auto &value : suggestions) {
        const auto obj = value.toObject();
        const auto id = obj.value(QLatin1String("extId")).toString();
        // A suggestion without an identifier is left out, as later queries would have nothing to
        // address it by.
        if (id.isEmpty()) {
            continue;
        }
        Location loc;
        setLocationIdentifier(loc, id);
        loc.setName(obj.value(QLatin1String("value")).toString());
        setMicroDegreeCoordinate(loc, obj.value(QLatin1String("ycoord")).toString(), obj.value(QLatin1String("xcoord")).toString());
        result.push_back(std::move(loc));
    }
    return result;
}

// Strict JSON is tried first and the text is repaired only if that fails, so a well-formed answer
// is never altered.
std::vector<Location> HafasQueryParser::parseQueryLocationResponse(const QByteArray &data) const
{
    clearErrorState();
    QJsonParseError error;
    auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(coreLog) << error.errorString();
        qCDebug(coreLog) << data;
        // keys may come without quotes
        static const QRegularExpression bareKeyRegExp(QStringLiteral("([a-zI]+)\\s*:"));
        auto text = QString::fromUtf8(data);
        // Turns {stops:[]} into {"stops":[]}. Keys already in quotes don't match, because their
        // closing quote stands between the letters and the colon.
        text.replace(bareKeyRegExp, QStringLiteral("\"\\1\":"));
        doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        qCDebug(coreLog) << error.errorString();
    }
    if (!doc.isObject()) {
        setError(Reply::OtherError, QStringLiteral("Unreadable stop list"));
        return {};
    }

    const auto stops = doc.object().value(QLatin1String("stops")).toArray();
    std::vector<Location> result;
    result.reserve(stops.size());
    for (const auto &value : stops) {
        const auto obj = value.toObject();
        Location loc;
        setLocationIdentifier(loc, obj.value(QLatin1String("extId")).toString());
        loc.setName(obj.value(QLatin1String("name")).toString());
        // y is the latitude and x the longitude, passed in that order.
        setMicroDegreeCoordinate(loc, obj.value(QLatin1String("y")).toString(), obj.value(QLatin1String("x")).toString());
        result.push_back(std::move(loc));
    }
    return result;
}

std::vector<Journey> HafasQueryParser::parseQueryJourneyResponse(const QByteArray &data) const
{
    clearErrorState();
    const auto document = inflateBody(data);
    HafasBinaryJourneyReader reader(*this, document);
    auto journeys = reader.read();
    // The service's own error takes precedence over an unreadable header, so "nothing found" isn't
    // reported as a broken answer.
    if (reader.hasServiceError()) {
        setError(Reply::NotFoundError, QString());
    } else if (reader.hasHeaderError()) {
        // nothing compressed at all (a maintenance page, say), or too little: no answer, not one without journeys
        setError(Reply::OtherError, QStringLiteral("Unreadable journey answer"));
    }
    return journeys;
}

// 1830 is 18:30 on the base date; 2515 is 01:15 on the next day, as 2515 / 2400 is 1 and 25 % 24
// is 1.
QDateTime HafasQueryParser::parseBinaryTime(QDate baseDate, uint16_t time)
{
    // Has to be checked first: 65535 would otherwise be taken for a time 27 days later.
    if (time == 0xFFFF) {
        return {};
    }
    const int hours = (time / 100) % 24;
    const int minutes = time % 100;
    return QDateTime(baseDate.addDays(time / 2400), QTime(hours, minutes));
}
