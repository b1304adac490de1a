#ifndef MOVARI_IVVASSPARSER_H
#define MOVARI_IVVASSPARSER_H

#include "journey.h"
#include "line.h"
#include "loadinfo.h"
#include "location.h"
#include "movari_export.h"
#include "route.h"
#include "stopover.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QTimeZone>

#include <array>
#include <utility>
#include <vector>

class QJsonObject;
class QJsonValue;

namespace Movari {

/** One product (kind of service) of IVV ASS answers and requests. */
struct IvvAssProduct {
    QLatin1StringView name;
    Line::Mode mode;
};

/** The products in the order the service lists them; several may share a mode. */
inline constexpr std::array<IvvAssProduct, 10> ivvAssProducts{{
    {QLatin1StringView("Boat"), Line::Ferry},
    {QLatin1StringView("Bus"), Line::Bus},
    {QLatin1StringView("CommunityBus"), Line::Bus},
    {QLatin1StringView("LightRail"), Line::Tramway},
    {QLatin1StringView("LongDistanceTrains"), Line::LongDistanceTrain},
    {QLatin1StringView("OnDemandServices"), Line::Taxi},
    {QLatin1StringView("RailReplacementServices"), Line::Bus},
    {QLatin1StringView("RegionalTrains"), Line::LocalTrain},
    {QLatin1StringView("SuburbanTrains"), Line::RapidTransit},
    {QLatin1StringView("Underground"), Line::Metro},
}};

/** Line mode of an IVV ASS product name (exact, case-sensitive); Unknown with a warning otherwise. */
MOVARI_AUTOTEST_EXPORT Line::Mode productToLineMode(const QString &product);
/** Gives @p dt, when it carries a fixed offset, the zone @p tz if that zone has exactly this offset then. */
MOVARI_AUTOTEST_EXPORT void adoptTimeZone(QDateTime &dt, const QTimeZone &tz);

/** Reads the JSON answers of an IVV "ASS" web service: stop, object and coordinate searches,
 *  departure boards and routes. One parser reads one answer.
 */
class MOVARI_AUTOTEST_EXPORT IvvAssParser
{
public:
    /** @p identifierType: the type of the identifiers that are no IFOPT identifiers. */
    IvvAssParser(const QTimeZone &timeZone, const QString &identifierType);

    [[nodiscard]] std::vector<Location> parseLocations(const QByteArray &data);
    [[nodiscard]] std::vector<Stopover> parseStopovers(const QByteArray &data);
    [[nodiscard]] std::vector<Journey> parseJourneys(const QByteArray &data);

    /** The answer's error text, or why it could not be read; empty for a usable answer. */
    [[nodiscard]] QString errorMessage() const;

private:
    /** The answer's top-level object; false (with the error message set) when it is none or reports an error. */
    [[nodiscard]] bool readDocument(const QByteArray &data, QJsonObject &top);
    [[nodiscard]] bool parseError(const QJsonObject &top);
    /** The location and the platform named in the name of a "Post". */
    [[nodiscard]] std::pair<Location, QString> parseLocation(const QJsonObject &obj) const;
    /** Scheduled and expected time. */
    [[nodiscard]] std::pair<QDateTime, QDateTime> parseTimes(const QJsonObject &obj, QLatin1StringView expectedKey, QLatin1StringView scheduledKey) const;
    [[nodiscard]] static Route parseLine(const QJsonObject &obj);
    [[nodiscard]] static std::vector<LoadInfo> parseLoad(const QJsonValue &value);
    [[nodiscard]] static Path parsePath(const QJsonObject &segment);

    QString m_errorMessage;
    QTimeZone m_timeZone;
    QString m_identifierType;
};

}

#endif
