/*
 * Turns journey, departure board and location requests into signed JSON POST requests and hands
 * the parsed answers to the reply objects. The three query methods share one path: build a service
 * request, let makePostRequest() wrap and sign it, send it, and parse the data in a handler given
 * to handleReply(). They return false when nothing was sent. All of them use the one m_parser, so
 * a handler reads its error and paging state straight after its own parse call. Options have to be
 * set before init(), which passes line modes and product names on to that parser.
 */
#include "hafasmgatebackend.h"
#include "hafasmgaterequestcontext.h"

#include "cache.h"
#include "journey.h"
#include "journeyreply.h"
#include "journeyrequest.h"
#include "location.h"
#include "locationreply.h"
#include "locationrequest.h"
#include "stopover.h"
#include "stopoverreply.h"
#include "stopoverrequest.h"

#include <QCryptographicHash>
#include "logging_p.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

#include <algorithm>
#include <chrono>
#include <utility>

using namespace Movari;

namespace {
// own location results are reused for a month
constexpr std::chrono::seconds locationCacheLifetime{2592000};
// board pages the backend leaves for paging backwards: one hour each
constexpr int boardPageMinutes = 60;

// Like formatTime(), this prints the fields of dt as they stand in its own zone, so callers
// convert with toBackendTime() first.
QString formatDate(const QDateTime &dt)
{
    return dt.date().toString(QStringLiteral("yyyyMMdd"));
}

// Without an AM/PM marker in the pattern "hh" is the 24-hour clock: 17:05:09 becomes "170509".
QString formatTime(const QDateTime &dt)
{
    return dt.time().toString(QStringLiteral("hhmmss"));
}

// micro-degrees, computed in single precision like the coordinates themselves
int toMicroDegrees(float degrees)
{
    // The cast cuts towards zero rather than rounding: 13.5 becomes 13500000, and -0.0000005
    // becomes 0.
    return static_cast<int>(degrees * 1000000.0f);
}

// The service's "x" is the longitude and "y" the latitude, the reverse of the parameter order
// here. The parser reads "crd" objects the same way round.
QJsonObject coordinateToJson(float latitude, float longitude)
{
    return QJsonObject{
        {QStringLiteral("x"), toMicroDegrees(longitude)},
        {QStringLiteral("y"), toMicroDegrees(latitude)},
    };
}

// The result is the hexadecimal text, not the 16 raw bytes. makePostRequest() relies on that, as
// it hashes this text a second time for "mac".
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}
}

HafasMgateBackend::HafasMgateBackend()
{
    // Board paging contexts travel inside a QVariant, see queryStopover(), so their type is
    // registered before any query can run.
    qRegisterMetaType<HafasMgateRequestContext>();
}

HafasMgateBackend::~HafasMgateBackend() = default;

// Copies the finished configuration into the parser. Changes to the line modes or product names
// made later don't reach it unless this runs again.
void HafasMgateBackend::init()
{
    m_parser.setLocationIdentifierTypes(effectiveLocationIdentifierType(), m_standardLocationIdentifierType);
    m_parser.setLineModeMap(lineModeMap());
    m_parser.setStandardLocationIdentfierCountries(takeStandardLocationIdentifierCountries());
    // The mappings are needed by the parser alone, so they are moved out and the member is left
    // empty. A second init() without setting the option again would therefore give the parser an
    // empty list.
    m_parser.setProductNameMappings(std::exchange(m_productNameMappings, {}));
}

AbstractBackend::Capabilities HafasMgateBackend::capabilities() const
{
    Capabilities caps = NextJourneys | PreviousJourneys | PreviousStopovers | ArrivalQueries;
    // Secure follows from the scheme of the configured endpoint. The comparison is case-sensitive
    // and made at each call, so it reflects the endpoint of the moment.
    if (m_endpoint.startsWith(QLatin1String("https"))) {
        caps |= Secure;
    }
    return caps;
}

// Mirrors locationToJson(): a coordinate or a known identifier is enough to build a request, so a
// lookup is needed just when the location has neither.
bool HafasMgateBackend::needsLocationQuery(const Location &location, QueryType type) const
{
    Q_UNUSED(type)
    if (location.hasCoordinate()) {
        return false;
    }
    return locationIdentifier(location).isEmpty();
}

QString HafasMgateBackend::micMacSalt() const
{
    return {};
}

// The option holds hexadecimal text, the member the decoded bytes that go into the hash. An empty
// salt switches the "mic"/"mac" pair off in makePostRequest().
void HafasMgateBackend::setMicMacSalt(const QString &salt)
{
    m_micMacSalt = QByteArray::fromHex(salt.toUtf8());
}

QString HafasMgateBackend::checksumSalt() const
{
    return {};
}

// Decoded like the other salt, but independent of it: with both set, the URL carries both
// signatures.
void HafasMgateBackend::setChecksumSalt(const QString &salt)
{
    m_checksumSalt = QByteArray::fromHex(salt.toUtf8());
}

QJsonArray HafasMgateBackend::conGroups() const
{
    return {};
}

// Replaces the list rather than adding to it, so setting the option twice doesn't leave duplicate
// groups. queryJourney() compares the modes of the request with these entries.
void HafasMgateBackend::setConGroups(const QJsonArray &conGroups)
{
    m_conGroups.clear();
    m_conGroups.reserve(conGroups.size());
    for (const auto &value : conGroups) {
        const auto obj = value.toObject();
        m_conGroups.push_back({
            IndividualTransport::fromJson(obj.value(QLatin1String("access")).toObject()),
            IndividualTransport::fromJson(obj.value(QLatin1String("egress")).toObject()),
            obj.value(QLatin1String("conGroup")).toString(),
        });
    }
}

QJsonArray HafasMgateBackend::productNameMappings() const
{
    return {};
}

// Keeps the mappings just until init() moves them into the parser. Their order matters there, as
// the first one with a matching "cls" is used.
void HafasMgateBackend::setProductNameMappings(const QJsonArray &mappings)
{
    m_productNameMappings.clear();
    m_productNameMappings.reserve(mappings.size());
    for (const auto &value : mappings) {
        m_productNameMappings.push_back(HafasMgateProductNameMapping::fromJson(value.toObject()));
    }
}

QJsonObject HafasMgateBackend::locationToJson(const Location &location) const
{
    // The identifier goes first because it names one exact station; the coordinate is the
    // fallback. The empty object returned at the end is what the queries test to give up without
    // sending.
    const auto id = locationIdentifier(location);
    if (!id.isEmpty()) {
        return QJsonObject{
            {QStringLiteral("extId"), id},
            {QStringLiteral("type"), QStringLiteral("S")},
        };
    }
    if (location.hasCoordinate()) {
        return QJsonObject{
            {QStringLiteral("crd"), coordinateToJson(location.latitude(), location.longitude())},
            {QStringLiteral("type"), QStringLiteral("C")},
        };
    }
    return {};
}

void HafasMgateBackend::addLineModeJourneyFilter(const std::vector<Line::Mode> &lineModes, QJsonArray &filters) const
{
    if (lineModes.empty()) {
        return;
    }
    // The bits of matching entries are joined into one value. If entries with the bitmasks 4 and 8
    // both have a requested mode, the filter value is 12, sent as the string "12".
    int32_t bitmask = 0;
    for (const auto &entry : lineModeMap()) {
        if (std::find(lineModes.begin(), lineModes.end(), entry.mode) != lineModes.end()) {
            bitmask |= entry.bitmask;
        }
    }
    // a filter of 0 would exclude everything
    if (bitmask == 0) {
        return;
    }
    filters.push_back(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("PROD")},
        {QStringLiteral("mode"), QStringLiteral("INC")},
        {QStringLiteral("value"), QString::number(bitmask)},
    });
}

// Both the real body and the dumped one are built here, so they differ in nothing but the "auth"
// object passed in.
QByteArray HafasMgateBackend::envelope(const QJsonObject &svcReq, const QJsonObject &auth) const
{
    QJsonObject top{
        {QStringLiteral("auth"), auth},
        {QStringLiteral("client"), m_client},
        {QStringLiteral("formatted"), false},
        {QStringLiteral("lang"), preferredLanguage()},
        {QStringLiteral("ver"), m_ver},
        {QStringLiteral("svcReqL"), QJsonArray{svcReq}},
    };
    // The key is left out altogether when the option is unset, rather than sent as an empty
    // string.
    if (!m_ext.isEmpty()) {
        top.insert(QLatin1String("ext"), m_ext);
    }
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

QByteArray HafasMgateBackend::dumpEnvelope(const QJsonObject &svcReq) const
{
    QJsonObject blankAuth;
    // Keeps the keys, so a dump still shows which credentials were configured, and replaces their
    // values by empty strings.
    for (auto it = m_auth.begin(); it != m_auth.end(); ++it) {
        blankAuth.insert(it.key(), QString());
    }
    return envelope(svcReq, blankAuth);
}

// The signatures cover the exact bytes placed in postData. Callers have to send that array
// unchanged; serializing the envelope again or altering it would break the match.
QNetworkRequest HafasMgateBackend::makePostRequest(const QJsonObject &svcReq, QByteArray &postData) const
{
    postData = envelope(svcReq, m_auth);

    QUrlQuery query;
    if (!m_micMacSalt.isEmpty()) {
        // "mic" is the hash of the body, and "mac" the hash of the hexadecimal text of "mic"
        // followed by the decoded salt. The salt itself isn't part of the URL.
        const auto mic = md5Hex(postData);
        query.addQueryItem(QStringLiteral("mic"), QString::fromLatin1(mic));
        query.addQueryItem(QStringLiteral("mac"), QString::fromLatin1(md5Hex(mic + m_micMacSalt)));
    }
    if (!m_checksumSalt.isEmpty()) {
        // Here the salt is appended to the body itself, not to a hash of it.
        query.addQueryItem(QStringLiteral("checksum"), QString::fromLatin1(md5Hex(postData + m_checksumSalt)));
    }

    QUrl url(m_endpoint);
    // A null string removes the query altogether, so an unsigned request has no trailing "?". In
    // both branches a query that was part of the configured endpoint is replaced.
    if (query.isEmpty()) {
        url.setQuery(QString());
    } else {
        url.setQuery(query);
    }

    QNetworkRequest netRequest(url);
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    applySslConfiguration(netRequest);
    return netRequest;
}

// The service gets dates and times without a zone, so they have to be local to it. For a backend
// two hours ahead of UTC, 22:30 UTC becomes 00:30 of the next day, which changes the date field
// too.
QDateTime HafasMgateBackend::toBackendTime(const QDateTime &dt) const
{
    const auto tz = timeZone();
    return tz.isValid() ? dt.toTimeZone(tz) : dt;
}

bool HafasMgateBackend::queryJourney(const JourneyRequest &request, JourneyReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.modes() & JourneySection::PublicTransport)) {
        return false;
    }

    // Both ends have to be expressible, and this is settled before anything is built or sent. One
    // empty object ends the query with false.
    const auto depLoc = locationToJson(request.from());
    const auto arrLoc = locationToJson(request.to());
    if (depLoc.isEmpty() || arrLoc.isEmpty()) {
        return false;
    }

    QJsonObject cfg{{QStringLiteral("polyEnc"), QStringLiteral("GPA")}};
    if (!m_rtMode.isEmpty()) {
        cfg.insert(QLatin1String("rtMode"), m_rtMode);
    }

    request.validate();
    QJsonArray filters;
    // A group is added when its access mode is among the requested ones and its egress mode
    // likewise. Several groups can match, and each adds a filter of its own; with no match the
    // request carries no group filter.
    for (const auto &group : m_conGroups) {
        const auto &access = request.accessModes();
        const auto &egress = request.egressModes();
        if (std::find(access.begin(), access.end(), group.access) != access.end()
            && std::find(egress.begin(), egress.end(), group.egress) != egress.end()) {
            filters.push_back(QJsonObject{
                {QStringLiteral("mode"), QStringLiteral("INC")},
                {QStringLiteral("type"), QStringLiteral("GROUP")},
                {QStringLiteral("value"), group.conGroup},
            });
        }
    }
    addLineModeJourneyFilter(request.lineModes(), filters);

    const auto dt = toBackendTime(request.dateTime());
    QJsonObject req{
        {QStringLiteral("depLocL"), QJsonArray{depLoc}},
        {QStringLiteral("arrLocL"), QJsonArray{arrLoc}},
        {QStringLiteral("extChgTime"), -1},
        {QStringLiteral("getEco"), false},
        {QStringLiteral("getIST"), false},
        {QStringLiteral("getPasslist"), request.includeIntermediateStops()},
        {QStringLiteral("getPolyline"), request.includePaths()},
        {QStringLiteral("getSimpleTrainComposition"), true},
        {QStringLiteral("getTrainComposition"), true},
        {QStringLiteral("numF"), request.maximumResults()},
        {QStringLiteral("outDate"), formatDate(dt)},
        {QStringLiteral("outTime"), formatTime(dt)},
        {QStringLiteral("outFrwd"), request.dateTimeMode() == JourneyRequest::Departure},
    };
    // A paging context of this backend's journey queries is the opaque string the parser took from
    // an earlier answer. A variant of another type, or an empty string, makes this a first request
    // without "ctxScr".
    const auto context = request.context(this).backendContext;
    if (context.metaType() == QMetaType::fromType<QString>()) {
        if (const auto ctxScr = context.toString(); !ctxScr.isEmpty()) {
            req.insert(QLatin1String("ctxScr"), ctxScr);
        }
    }
    if (!filters.isEmpty()) {
        req.insert(QLatin1String("jnyFltrL"), filters);
    }

    const QJsonObject svcReq{
        {QStringLiteral("cfg"), cfg},
        {QStringLiteral("meth"), QStringLiteral("TripSearch")},
        {QStringLiteral("req"), req},
    };
    QByteArray postData;
    const auto netRequest = makePostRequest(svcReq, postData);
    // The dump is serialized a second time with blanked credentials, so that work is done just
    // when logging is on. postData itself holds the real ones and mustn't be logged.
    if (isLoggingEnabled()) {
        logRequest(request, netRequest, dumpEnvelope(svcReq));
    }
    auto netReply = sendPost(nam, netRequest, postData);
    handleReply(reply, netReply, [this, reply](const QByteArray &data) {
        auto journeys = m_parser.parseJourneys(data);
        // An error has to be checked before the result is used: the parser returns an empty list
        // both for a failure and for an answer without journeys.
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        // The paging strings belong to the parse call just made, and the next parseJourneys()
        // clears them, so they are copied into the reply here.
        reply->setNextContext(this, m_parser.nextPageContext());
        reply->setPreviousContext(this, m_parser.previousPageContext());
        reply->addResult(this, std::move(journeys));
    });
    return true;
}

bool HafasMgateBackend::queryStopover(const StopoverRequest &request, StopoverReply *reply, QNetworkAccessManager *nam) const
{
    const auto stbLoc = locationToJson(request.stop());
    if (stbLoc.isEmpty()) {
        return false;
    }

    const auto backendContext = request.context(this).backendContext;
    // With no context, or one of another type, the default one is used. It is expected to select
    // the plain request, through an invalid time and a duration below 1.
    const auto context = backendContext.metaType() == QMetaType::fromType<HafasMgateRequestContext>()
        ? backendContext.value<HafasMgateRequestContext>()
        : HafasMgateRequestContext{};
    // The time of a paging context wins over that of the request. The handler below captures
    // pageTime, so paging backwards again starts from the page just shown.
    const auto pageTime = toBackendTime(context.dateTime.isValid() ? context.dateTime : request.dateTime());

    QJsonObject req{
        {QStringLiteral("date"), formatDate(pageTime)},
        {QStringLiteral("time"), formatTime(pageTime)},
        {QStringLiteral("stbLoc"), stbLoc},
        {QStringLiteral("type"), request.mode() == StopoverRequest::QueryArrival ? QStringLiteral("ARR") : QStringLiteral("DEP")},
    };
    // A first request is limited by the number of entries, a paging request by its length in
    // minutes, so that a page ends where the following one began.
    if (context.duration < 1) {
        req.insert(QLatin1String("maxJny"), request.maximumResults());
    } else {
        req.insert(QLatin1String("dur"), QString::number(context.duration));
    }
    // an empty or unreadable version counts as an old one
    static const QVersionNumber equivalentFilterVersion(1, 20);
    // Versions are compared by number, not as text: "1.9" is older than 1.20 and gets the flag,
    // while "1.20" itself doesn't.
    if (QVersionNumber::fromString(m_ver) < equivalentFilterVersion) {
        req.insert(QLatin1String("stbFltrEquiv"), true);
    }
    QJsonArray filters;
    addLineModeJourneyFilter(request.lineModes(), filters);
    if (!filters.isEmpty()) {
        req.insert(QLatin1String("jnyFltrL"), filters);
    }

    const QJsonObject svcReq{
        {QStringLiteral("meth"), QStringLiteral("StationBoard")},
        {QStringLiteral("req"), req},
    };
    QByteArray postData;
    const auto netRequest = makePostRequest(svcReq, postData);
    if (isLoggingEnabled()) {
        logRequest(request, netRequest, dumpEnvelope(svcReq));
    }
    auto netReply = sendPost(nam, netRequest, postData);
    handleReply(reply, netReply, [this, reply, pageTime](const QByteArray &data) {
        auto stopovers = m_parser.parseDepartures(data);
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        HafasMgateRequestContext previous;
        // The previous page is the hour that ends at this page's start: for a board from 14:30 the
        // stored context says 13:30 and 60 minutes, and going back once more gives 12:30.
        previous.dateTime = pageTime.addSecs(-boardPageMinutes * 60);
        previous.duration = boardPageMinutes;
        reply->setPreviousContext(this, QVariant::fromValue(previous));
        reply->addResult(this, std::move(stopovers));
    });
    return true;
}

// Handles stops alone; a request without the Stop type is declined. A coordinate takes precedence
// over a name, and a request with neither is declined as well.
bool HafasMgateBackend::queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const
{
    if (!(request.types() & Location::Stop)) {
        return false;
    }

    QJsonObject svcReq;
    // Raises a zero or negative limit to 1, as is done for the search radius below, so the service
    // isn't asked for nothing.
    const auto maxLoc = std::max(request.maximumResults(), 1);
    if (request.hasCoordinate()) {
        const QJsonObject ring{
            {QStringLiteral("cCrd"), coordinateToJson(request.latitude(), request.longitude())},
            {QStringLiteral("maxDist"), std::max(request.maximumDistance(), 1)},
        };
        svcReq = QJsonObject{
            {QStringLiteral("meth"), QStringLiteral("LocGeoPos")},
            {QStringLiteral("req"),
             QJsonObject{
                 {QStringLiteral("ring"), ring},
                 {QStringLiteral("getStops"), true},
                 {QStringLiteral("getPOIs"), false},
                 {QStringLiteral("maxLoc"), maxLoc},
             }},
        };
    } else if (const auto name = request.name(); !name.isEmpty()) {
        const QJsonObject input{
            {QStringLiteral("loc"),
             QJsonObject{
                 {QStringLiteral("name"), name},
                 {QStringLiteral("type"), QStringLiteral("S")},
             }},
            {QStringLiteral("field"), QStringLiteral("S")},
            {QStringLiteral("maxLoc"), maxLoc},
        };
        svcReq = QJsonObject{
            {QStringLiteral("meth"), QStringLiteral("LocMatch")},
            {QStringLiteral("req"), QJsonObject{{QStringLiteral("input"), input}}},
        };
    } else {
        return false;
    }

    QByteArray postData;
    const auto netRequest = makePostRequest(svcReq, postData);
    if (isLoggingEnabled()) {
        logRequest(request, netRequest, dumpEnvelope(svcReq));
    }
    auto netReply = sendPost(nam, netRequest, postData);
    // The request is captured by value because its cache key is needed when the answer is handled,
    // and the caller's object is just a reference here.
    handleReply(reply, netReply, [this, reply, request](const QByteArray &data) {
        auto locations = m_parser.parseLocations(data);
        if (m_parser.error() != Reply::NoError) {
            reply->addError(this, m_parser.error(), m_parser.errorMessage());
            return;
        }
        // Caching comes first, since the next statement moves the list away. An answer with an
        // error has returned above and isn't cached, but an empty list without an error is.
        Cache::addLocationCacheEntry(backendId(), request.cacheKey(), locations, {}, locationCacheLifetime);
        reply->addResult(std::move(locations));
    });
    return true;
}
