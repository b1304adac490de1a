/*
 * Finds stations and direct train trips of the Serbian railway by combining the operator's web
 * service with a bundled station list. The first query loads the bundled stations under normalized
 * names, adds manual spellings, and then downloads the operator's list to give those stations
 * their numeric ids. Station searches are answered from these maps without a further request,
 * while journey searches ask the service for one day's trains and filter them by time here. The
 * name map must be complete before the operator's list is matched against it, and a filled id map
 * is the sign that loading is done.
 */
#include "srbijavozbackend.h"

#include "asynctask.h"
#include "bundledstations_p.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "stationnameutil_p.h"
#include "stopover.h"
#include "timezonetable_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace Movari {
// One object is shared by the id map and several keys of the name map, so an id set through one of
// them is visible through the others. The id stays -1 until the operator's list names the station,
// and coordinates stay NAN when unknown.
class SrbStation
{
public:
    QString name;
    float longitude = NAN;
    float latitude = NAN;
    int id = -1;
};
}

namespace {
constexpr auto identifierType = "srbvozid"_L1;
constexpr auto defaultEndpoint = "https://webapi1.srbvoz.rs"_L1;
constexpr auto stationListPath = "/ekarta/api/stanica"_L1;
constexpr auto trainSearchPath = "/ekarta/api/listavozova/ListaVozova_Web"_L1;

// Both names are normalized before use, so an entry is needed only where the normalized forms
// still differ.
struct ManualMapping {
    const char16_t *operatorName;
    const char16_t *bundledName;
};

// Operator names that don't reach the key of their station in the bundled list.
constexpr ManualMapping manualMappings[] = {
    {u"Kos Mitrovica Sever", u"Kosovska Mitrovica Sever"},
    {u"Ban.milosevo Polje", u"Banatsko Milosevo"},
    {u"Subotica Predgrade", u"Subotica predgrađe"},
    {u"Skenderovo", u"Skenderevo"},
    {u"Gugalj", u"Гугаљ"},
    {u"Donje Jerinje", u"Jarinjë"},
    {u"Jerina", u"Jarinjë"},
    {u"Brvenik", u"Brevnik"},
    {u"Palanka", u"Smederevska Palanka"},
    {u"Petrovac-glozan", u"Bački Petrovac - Gložan"},
    {u"Osipaonica Stajali.", u"Osipaonica sta\u0458ali\u0161te"},
    {u"Pancevo Gl.stanica", u"Pančevo glavna"},
    {u"Resnik Kragujev.", u"Resnik Kragujevački"},
    {u"Karlovacki Vinograd", u"Karlovački vinogradi"},
};

// the first station to claim a key keeps it
template <typename Key>
void insertNew(QHash<Key, std::shared_ptr<SrbStation>> &map, const Key &key, std::shared_ptr<SrbStation> station)
{
    // Makes the order of insertion a priority: bundled names come before manual mappings, and
    // those before stations known only from the operator.
    if (!map.contains(key)) {
        map.insert(key, std::move(station));
    }
}

QTimeZone operatorTimeZone()
{
    // Used whenever the backend has no valid time zone configured.
    return timeZoneForId("Europe/Belgrade");
}

QString replaceSuffix(const QString &text, QLatin1StringView ending, QLatin1StringView replacement)
{
    if (!text.endsWith(ending)) {
        return text;
    }
    return QStringView(text).chopped(ending.size()) + replacement;
}

// A station without an operator id gets no identifier, so that -1 never ends up in a train search.
Location stationToLocation(const SrbStation &station)
{
    Location loc;
    loc.setType(Location::Stop);
    loc.setName(station.name);
    loc.setCoordinate(station.latitude, station.longitude);
    if (station.id != -1) {
        loc.setIdentifier(identifierType, QString::number(station.id));
    }
    return loc;
}

Attribution operatorAttribution(const QString &name, const QString &url)
{
    Attribution attr;
    attr.setName(name);
    attr.setUrl(QUrl(url));
    return attr;
}
}

SrbijavozBackend::SrbijavozBackend()
    : m_endpoint(defaultEndpoint)
    , m_bundledStationListPath(BundledStations::defaultPath())
{
}

SrbijavozBackend::~SrbijavozBackend() = default;

AbstractBackend::Capabilities SrbijavozBackend::capabilities() const
{
    return Secure;
}

// The train search takes station ids only, so a name or coordinate has to be resolved first for
// either query type.
bool SrbijavozBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    return !location.hasIdentifier(identifierType);
}

// Has no effect on stations already loaded; the path is read by the next loadBundledStations().
void SrbijavozBackend::setBundledStationListPath(const QString &path)
{
    m_bundledStationListPath = path;
}

// Builds the key that station names, mappings and search texts are compared by, so a change here
// affects all of them alike. The suffix steps level out spelling variants: a key ending in "nice"
// becomes "nica", and one ending in "ci" loses its last letter. At most one of the three steps
// changes a given key, as no replacement produces an ending that a later step looks for.
QString SrbijavozBackend::normalizeName(const QString &name)
{
    static const QRegularExpression stationWords(u"station|halt"_s);
    // The two words are removed before normalization and match in lower case only.
    QString key = normalizeStationName(QString(name).remove(stationWords));
    key = replaceSuffix(key, "ce"_L1, "ca"_L1);
    key = replaceSuffix(key, "ci"_L1, "c"_L1);
    return replaceSuffix(key, "je"_L1, "ja"_L1);
}

// The previous argument is the time that comes before this one on the trip, or an invalid time for
// the first one.
QDateTime SrbijavozBackend::parseTime(const QString &text, QDate date, const QDateTime &previous)
{
    return clockTimeAfter(text.trimmed(), date, previous, operatorTimeZone());
}

void SrbijavozBackend::loadBundledStations() const
{
    // Loading may run again after a failed download, so the names of the earlier attempt are
    // dropped. The id map needs no such step, since loading is only started while it is empty.
    m_nameMap.clear();
    const auto stations = BundledStations::read(m_bundledStationListPath);
    const auto lang = preferredLanguage();
    // Order matters for the display name: the first non-empty value wins, beginning with the
    // user's language. For lookup, the names under all of these keys are registered.
    const QString keys[] = {
        "name:"_L1 + lang, u"int_name"_s, u"name:en"_s, u"alt_name:en"_s, u"name:sr-Latn"_s, u"name"_s, u"alt_name"_s, u"name:sr"_s,
    };
    m_nameMap.reserve(stations.size() * 3);
    for (const auto &value : stations) {
        const auto obj = value.toObject();
        auto station = std::make_shared<SrbStation>();
        for (const auto &key : keys) {
            const auto name = obj.value(key).toString();
            if (!name.isEmpty()) {
                station->name = name;
                break;
            }
        }
        // the list keeps the coordinates under each other's key
        station->latitude = static_cast<float>(obj.value("longitude"_L1).toDouble(NAN));
        // A missing or non-numeric value becomes NAN, the same as in a station that has no
        // coordinate.
        station->longitude = static_cast<float>(obj.value("latitude"_L1).toDouble(NAN));
        for (const auto &key : keys) {
            const auto it = obj.constFind(key);
            if (it != obj.constEnd()) {
                // The same pointer goes in under each name, so an operator entry that matches any
                // one of them reaches this station.
                insertNew(m_nameMap, normalizeName(it->toString()), station);
            }
        }
    }
}

// Adds the operator's spelling as a further key of an existing bundled station; no new station is
// made. It therefore has to run after loadBundledStations().
void SrbijavozBackend::addMapping(const QString &operatorName, const QString &bundledName) const
{
    const auto it = m_nameMap.constFind(normalizeName(bundledName));
    // A mapping whose bundled name has no key is logged and skipped, and the other mappings still
    // apply.
    if (it == m_nameMap.constEnd()) {
        qCWarning(coreLog) << "srbijavoz: Error in manual mapping from" << operatorName << "to" << bundledName;
        return;
    }
    // The pointer is copied first because inserting into the same hash can invalidate the
    // iterator.
    const auto station = it.value();
    insertNew(m_nameMap, normalizeName(operatorName), station);
}

void SrbijavozBackend::addManualMappings() const
{
    for (const auto &mapping : manualMappings) {
        addMapping(QString::fromUtf16(mapping.operatorName), QString::fromUtf16(mapping.bundledName));
    }
    // This station is created here instead of being mapped to a bundled one. Its key comes from
    // the operator's shortened spelling, while users see the full name. It gets its id from the
    // operator's list like any other station.
    auto extra = std::make_shared<SrbStation>();
    extra->name = u"Subotica Javna Skladista"_s;
    extra->latitude = 46.094215f;
    extra->longitude = 19.696104f;
    insertNew(m_nameMap, normalizeName(u"Subotica Javna Skl."_s), std::move(extra));
}

void SrbijavozBackend::loadStations(QObject *task, QNetworkAccessManager *nam) const
{
    // Both steps finish before the request is sent, so the name map is complete when the
    // operator's entries are matched against it.
    loadBundledStations();
    addManualMappings();

    QUrl url(m_endpoint);
    url.setPath(stationListPath);
    auto netReply = sendGet(nam, QNetworkRequest(url));
    // Ties the network reply to the task: if the task is destroyed, the reply goes with it and the
    // handler below no longer runs.
    netReply->setParent(task);
    QObject::connect(netReply, &QNetworkReply::finished, task, [this, netReply]() {
        // Deletion waits for the event loop, so the reply can still be read in the rest of this
        // handler.
        netReply->deleteLater();
        QString errorString;
        if (netReply->error() != QNetworkReply::NoError) {
            errorString = networkErrorString(netReply);
        } else {
            QJsonParseError error;
            const auto doc = QJsonDocument::fromJson(readBody(netReply), &error);
            // The message is prepared before the entries are read, so a well-formed list without a
            // usable station has one too. After a parse error the document is null, its array is
            // empty and the loop does nothing.
            errorString = error.error == QJsonParseError::NoError ? u"No stations in the station list."_s : error.errorString();
            for (const auto &value : doc.array()) {
                const auto obj = value.toObject();
                const auto name = obj.value("naziv"_L1).toString();
                const auto id = obj.value("sifra"_L1).toInt(-1);
                // A missing or non-numeric id reads as -1, and such an entry cannot be used in a
                // train search.
                if (id < 0) {
                    continue;
                }
                const auto key = normalizeName(name);
                const auto it = m_nameMap.constFind(key);
                // A known station keeps its bundled name and coordinate and only gains the id.
                if (it != m_nameMap.constEnd()) {
                    const auto station = it.value();
                    station->id = id;
                    insertNew(m_idMap, id, station);
                    continue;
                }
                qCWarning(coreLog) << "Missing station data for" << name << ".";
                qCWarning(coreLog) << "To fix this, look for the station on OpenStreetMap,"
                                   << "fix its properties and regenerate the data in lib/networks/stations/";
                qCWarning(coreLog) << "Usually, the issue is a name mismatch. If the name used by Srbijavoz can not be added"
                                      "to OSM, you can add a mapping in the backend.";
                // A station missing from the bundled list is still usable: it can be found by name
                // and has an id, but its coordinate stays NAN.
                auto station = std::make_shared<SrbStation>();
                station->name = name;
                station->id = id;
                insertNew(m_nameMap, key, station);
                insertNew(m_idMap, id, std::move(station));
            }
        }
        // The error type separates a failed transfer from an answer that arrived but gave no
        // stations.
        m_download.finish(errorString, netReply->error() != QNetworkReply::NoError ? Reply::NetworkError : Reply::OtherError);
    });
}

bool SrbijavozBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    return runLocationQuery(request, reply, nam, true);
}

bool SrbijavozBackend::runLocationQuery(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    // The id map is tested and not the name map, because loadStations() fills the name map before
    // the download has even started. The request and this method are handed to defer() together
    // with the loader.
    if (m_idMap.isEmpty()) {
        return m_download.defer(this, &SrbijavozBackend::loadStations, &SrbijavozBackend::runLocationQuery, request, reply, nam, mayLoad);
    }

    const auto key = normalizeName(request.name());
    std::vector<Location> result;
    // Matches the search text anywhere in a key. Stations without an operator id are left out, as
    // no journey could be requested for them. The hash has no defined order, so neither have the
    // results.
    for (auto it = m_nameMap.constBegin(); it != m_nameMap.constEnd(); ++it) {
        if (it.value()->id != -1 && it.key().contains(key)) {
            result.push_back(stationToLocation(*it.value()));
        }
    }
    reply->addResult(std::move(result));
    // False because the result is already complete and no request was sent.
    return false;
}

bool SrbijavozBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    // Checked before anything is loaded, so a request without station ids does not cause a
    // download.
    if (request.from().identifier(identifierType).isEmpty() || request.to().identifier(identifierType).isEmpty()) {
        return false;
    }
    return runJourneyQuery(request, reply, nam, true);
}

bool SrbijavozBackend::runJourneyQuery(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam, bool mayLoad) const
{
    if (m_idMap.isEmpty()) {
        return m_download.defer(this, &SrbijavozBackend::loadStations, &SrbijavozBackend::runJourneyQuery, request, reply, nam, mayLoad);
    }

    const auto tz = timeZone().isValid() ? timeZone() : operatorTimeZone();
    QUrlQuery query;
    query.addQueryItem(u"stanicaod"_s, request.from().identifier(identifierType));
    query.addQueryItem(u"stanicado"_s, request.to().identifier(identifierType));
    // Only the day is sent, month first, and it is the day in the operator's zone. The requested
    // time of day is applied later, in parseTrains().
    query.addQueryItem(u"datum"_s, request.dateTime().toTimeZone(tz).date().toString(u"MM-dd-yyyy"));
    query.addQueryItem(u"brojputnika"_s, u"1"_s);
    query.addQueryItem(u"razred"_s, u"2"_s);
    QUrl url(m_endpoint);
    url.setPath(trainSearchPath);
    url.setQuery(query);

    auto netReply = sendGet(nam, QNetworkRequest(url));
    netReply->setParent(reply);
    // The request is captured by value because it is needed after this method has returned.
    QObject::connect(netReply, &QNetworkReply::finished, reply, [this, request, reply, netReply]() {
        netReply->deleteLater();
        if (netReply->error() != QNetworkReply::NoError) {
            reply->addError(this, Reply::NetworkError, networkErrorString(netReply));
            return;
        }
        parseTrains(readBody(netReply), request, reply);
    });
    return true;
}

// Tries the loaded stations first, then the two ends of the request, which keep the name and
// coordinate they came with. For any other id the result is a stop that has nothing but its
// identifier.
Location SrbijavozBackend::stationLocation(int id, const JourneyRequest &request) const
{
    const auto it = m_idMap.constFind(id);
    if (it != m_idMap.constEnd()) {
        return stationToLocation(*it.value());
    }
    const auto idText = QString::number(id);
    for (const auto &end : {request.from(), request.to()}) {
        if (end.identifier(identifierType) == idText) {
            return end;
        }
    }
    Location loc;
    loc.setType(Location::Stop);
    loc.setIdentifier(identifierType, idText);
    return loc;
}

// Turns each train into a journey with a single section. An answer that is not a JSON array is an
// error, while an empty array is a valid result without journeys.
void SrbijavozBackend::parseTrains(const QByteArray &data, const JourneyRequest &request, JourneyReply *reply) const
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        // not "no trains": that would be remembered as an empty answer
        reply->addError(this, Reply::OtherError,
                        error.error != QJsonParseError::NoError ? error.errorString() : u"Unexpected train search answer."_s);
        return;
    }

    const auto tz = timeZone().isValid() ? timeZone() : operatorTimeZone();
    // The service gives clock times without a date, so this has to be the same day that
    // runJourneyQuery() asked for.
    const auto date = request.dateTime().toTimeZone(tz).date();
    const auto noteKey = preferredLanguage() == "sr"_L1 ? "napomena"_L1 : "napomenaE"_L1;

    std::vector<Journey> journeys;
    for (const auto &value : doc.array()) {
        const auto train = value.toObject();
        const auto fromId = train.value("odsifra"_L1).toInt(-1);
        const auto toId = train.value("dosifra"_L1).toInt(-1);
        // The departure has no earlier time to follow, while the arrival is read with the
        // departure as its predecessor.
        const auto departure = parseTime(train.value("vremep"_L1).toString(), date, {});
        const auto arrival = parseTime(train.value("vremed"_L1).toString(), date, departure);
        // Trains with an unreadable time, or outside the requested time, are dropped here because
        // the search itself covers the whole day.
        if (!departure.isValid() || !arrival.isValid() || !isJourneyInRequestTime(departure, arrival, request)) {
            continue;
        }

        Line line;
        line.setName(QString::number(train.value("brvoz"_L1).toInt()));
        line.setMode(Line::Train);
        Route route;
        route.setLine(line);
        const auto stops = train.value("etTrasaVoza"_L1).toArray();
        if (!stops.isEmpty()) {
            // The destination is the last stop of the train's whole route, which can lie beyond
            // the station where the traveller gets off. It stays unset when that stop's id is not
            // known.
            const auto it = m_idMap.constFind(stops.last().toObject().value("sifrA_STANICE"_L1).toInt(-1));
            if (it != m_idMap.constEnd()) {
                route.setDestination(stationToLocation(*it.value()));
            }
        }

        JourneySection section;
        section.setMode(JourneySection::PublicTransport);
        section.setFrom(stationLocation(fromId, request));
        section.setTo(stationLocation(toId, request));
        section.setScheduledDepartureTime(departure);
        section.setScheduledArrivalTime(arrival);
        section.setRoute(route);
        const auto note = train.value(noteKey).toString().trimmed();
        if (!note.isEmpty()) {
            section.addNote(note);
        }

        // only the stops strictly between the two ends of the trip asked for
        std::vector<Stopover> intermediates;
        // The end is tested before a stop is added and the start after it, which leaves both out.
        // With stops 1 to 5 and a trip from 2 to 4, stop 2 sets the flag, stop 3 is added, and
        // stop 4 clears the flag before it could be added.
        bool inside = false;
        QDateTime previous = departure;
        for (const auto &stopValue : stops) {
            const auto stop = stopValue.toObject();
            const auto id = stop.value("sifrA_STANICE"_L1).toInt(-1);
            if (id == toId) {
                inside = false;
            }
            if (inside) {
                Stopover stopover;
                stopover.setStopPoint(stationLocation(id, request));
                // Each time is read relative to the last valid one, beginning with the departure
                // of the trip. An empty or unreadable time leaves that reference where it was, so
                // one gap does not disturb the stops after it.
                const auto arr = parseTime(stop.value("vremE_DOLASKA"_L1).toString(), date, previous);
                if (arr.isValid()) {
                    previous = arr;
                }
                // Read after the arrival, so that a valid arrival at this stop is the reference
                // for its departure.
                const auto dep = parseTime(stop.value("vremE_POLASKA"_L1).toString(), date, previous);
                if (dep.isValid()) {
                    previous = dep;
                }
                stopover.setScheduledArrivalTime(arr);
                stopover.setScheduledDepartureTime(dep);
                intermediates.push_back(std::move(stopover));
            }
            if (id == fromId) {
                inside = true;
            }
        }
        section.setIntermediateStops(std::move(intermediates));

        Journey journey;
        journey.setSections({section});
        journeys.push_back(std::move(journey));
    }

    // The sources are credited only when journeys built from their data are returned.
    if (!journeys.empty()) {
        addAttributions(reply, {operatorAttribution(u"Srbija Voz"_s, u"https://srbijavoz.rs"_s), BundledStations::attribution()});
    }
    reply->addResult(this, std::move(journeys));
}
