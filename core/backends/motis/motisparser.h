#ifndef MOVARI_MOTISPARSER_H
#define MOVARI_MOTISPARSER_H

#include "movari_export.h"
#include "reply.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace Movari {

class Journey;
class Location;
class Path;
class Route;
class Stopover;

/** Reads the JSON envelopes of a MOTIS routing server into the data model.
 *
 *  One parser per answer. Every parse function first reads the envelope: an error envelope,
 *  or an answer that is no envelope at all, sets the error and gives an empty result.
 */
class MOVARI_AUTOTEST_EXPORT MotisParser
{
public:
    /** The answer of a journey query, with the search interval the server used. */
    struct ConnectionsResult {
        std::vector<Journey> journeys;
        /** Seconds since the epoch; 0 when the answer has none. */
        qint64 intervalBegin = 0;
        qint64 intervalEnd = 0;
    };

    /** @p locationIdentifierType is the identifier type station ids are stored under. */
    explicit MotisParser(const QString &locationIdentifierType);

    /** InvalidRequestError for the server's own error answer, NetworkError for an unreadable one. */
    [[nodiscard]] Reply::Error error() const;
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

    [[nodiscard]] std::vector<Location> parseStations(const QByteArray &data);
    [[nodiscard]] std::vector<Stopover> parseStationEvents(const QByteArray &data);
    [[nodiscard]] ConnectionsResult parseConnections(const QByteArray &data);
    [[nodiscard]] Path parsePprPath(const QByteArray &data);
    [[nodiscard]] Path parseOsrmPath(const QByteArray &data);

private:
    /** The envelope's "content"; sets the error for an error envelope or a body that is none. */
    [[nodiscard]] QJsonObject readContent(const QByteArray &data);
    [[nodiscard]] Location parseStation(const QJsonObject &obj) const;
    [[nodiscard]] Journey parseConnection(const QJsonObject &con) const;
    [[nodiscard]] static Route parseRoute(const QJsonObject &obj);
    [[nodiscard]] static QDateTime parseScheduledTime(const QJsonObject &event);
    [[nodiscard]] static QDateTime parseExpectedTime(const QJsonObject &event);
    [[nodiscard]] static QString parseExpectedTrack(const QJsonObject &event);
    [[nodiscard]] static QDateTime parseTime(qint64 secsSinceEpoch);
    enum EventSide { Departure, Arrival };
    /** Times of @p side and the platforms the stopover doesn't have yet. */
    static void readEvent(Stopover &stop, const QJsonObject &event, EventSide side);

    QString m_locationIdentifierType;
    QString m_errorMessage;
    Reply::Error m_error = Reply::NoError;
};

}

#endif
