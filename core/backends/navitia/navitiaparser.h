#ifndef MOVARI_NAVITIAPARSER_H
#define MOVARI_NAVITIAPARSER_H

#include "attribution.h"
#include "movari_export.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace Movari {

class Journey;
class JourneySection;
class Location;
class NoteListBuilder;
class Route;
class Stopover;

/** Reads the JSON answers of a Navitia service into the data model.
 *
 *  One parser per answer. Results keep the order of the answer's arrays; the answer's paging
 *  links and data-source attributions are kept for the backend to read afterwards.
 */
class MOVARI_EXPORT NavitiaParser
{
public:
    NavitiaParser();

    [[nodiscard]] std::vector<Location> parsePlacesNearby(const QByteArray &data);
    [[nodiscard]] std::vector<Location> parsePlaces(const QByteArray &data);
    /** Departures, or arrivals: an arrival answer lists its stop times under "arrivals". */
    [[nodiscard]] std::vector<Stopover> parseDepartures(const QByteArray &data);
    [[nodiscard]] std::vector<Journey> parseJourneys(const QByteArray &data);
    /** The service's own error text of an error answer. */
    [[nodiscard]] static QString parseErrorMessage(const QByteArray &data);

    /** True when the last body read was no JSON object at all (rather than an empty answer). */
    [[nodiscard]] bool hasError() const;
    [[nodiscard]] QString errorMessage() const;

    QUrl nextLink;
    QUrl prevLink;
    std::vector<Attribution> attributions;
    QJsonArray disruptions;

    [[nodiscard]] Stopover parseDeparture(const QJsonObject &obj) const;
    [[nodiscard]] Journey parseJourney(const QJsonObject &obj) const;
    [[nodiscard]] JourneySection parseJourneySection(const QJsonObject &obj) const;
    void parseLinks(const QJsonArray &links);
    void parseAttributions(const QJsonArray &publishers);

private:
    [[nodiscard]] QJsonObject readDocument(const QByteArray &data);
    [[nodiscard]] std::vector<Location> parsePlaceList(const QByteArray &data, QLatin1StringView key);
    void setDisruptions(const QJsonArray &disruptions);
    /** Applies the disruption a "disruption" link names to @p target (a Stopover or a
     *  JourneySection), its message to @p notes, the target's notes while its links are read. */
    template <typename T>
    void parseDisruptionLink(T &target, NoteListBuilder &notes, const QJsonObject &link) const;
    /** Line and route from an item's "display_informations", with its disruption links applied to @p target. */
    template <typename T>
    [[nodiscard]] Route parseRoute(const QJsonObject &item, T &target) const;

    // "uri" of each disruption to its index, built once per answer
    QHash<QString, qsizetype> m_disruptionIndex;
    // what a link to each disruption applies, read and cleaned once per answer
    struct DisruptionEffect {
        QString message;
        bool noService = false;
    };
    std::vector<DisruptionEffect> m_disruptionEffects;
    QString m_errorMessage;
};

}

#endif
