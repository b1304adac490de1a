/*
 * Brings one sharing system's feeds up to date in passes over its discovery document: the first
 * looks for a better feed version, the next reads the system information, the last loads the
 * requested feeds. processFeeds runs each pass, taking current copies from the cache and fetching
 * the rest; parsing version or system data sets the next state and leads to the next pass.
 * Coordinates of stations, vehicles and zones met on the way become the system's bounding box in
 * finalize. Errors go through fail, and finished is emitted once, when no feed request is
 * outstanding.
 */
#include "gbfsjob_p.h"
#include "abstractbackend.h"
#include "gbfsservicerepository_p.h"
#include "geojson_p.h"
#include "location.h"
#include "logging_p.h"
#include "requestwatch_p.h"

#include <QDebug>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPolygonF>
#include <QVersionNumber>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Movari;

namespace {

// single points are widened by this much, and values this far apart count as outliers
constexpr double widening = 250.0; // metres
// Also the diagonal in computeBoundingBox() above which the area is suspected of holding outliers
// at all.
constexpr double outlierGap = 50000.0; // metres

// readers know the feed layout up to version 2.x; from 3.0 on names and arrays differ
const QVersionNumber firstUnsupportedVersion(3, 0);

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

double distance(double lat1, double lon1, double lat2, double lon2)
{
    return Location::distance(float(lat1), float(lon1), float(lat2), float(lon2));
}

// an edge already on the 0.01 degree grid stays where it is
double floorToGrid(double value)
{
    // Products such as 0.29 * 100 come out as 28.999999999999996, which floor alone would turn
    // into 0.28. The box of an earlier run can come back through here, so without the tolerance
    // its edges could creep outwards with each run.
    const auto scaled = value * 100.0;
    const auto nearest = std::round(scaled);
    return (std::abs(scaled - nearest) < 1e-6 ? nearest : std::floor(scaled)) / 100.0;
}

double ceilToGrid(double value)
{
    // The same in the other direction: 0.07 * 100 gives 7.000000000000001, which ceil alone would
    // raise to 0.08. A value really between grid lines, such as 48.137, goes up to 48.14.
    const auto scaled = value * 100.0;
    const auto nearest = std::round(scaled);
    return (std::abs(scaled - nearest) < 1e-6 ? nearest : std::ceil(scaled)) / 100.0;
}

// Set on a reply before it is aborted for its size. An abort looks like any cancelled request
// afterwards, so handleNetworkError() needs this mark to give the real reason.
constexpr const char *oversizedProperty = "_movari_oversized";

// no bound would let one system's feed exhaust memory or hold a query forever
constexpr qint64 defaultMaximumFeedSize = 64 * 1024 * 1024;
constexpr int defaultTransferTimeout = 30000; // ms
// Both limits hold for all jobs of the process. The timeout is read when a request starts, the
// size at each progress report, so a changed size also affects running downloads.
qint64 maximumFeedSize = defaultMaximumFeedSize;
int transferTimeout = defaultTransferTimeout;

}

GBFSJob::GBFSJob(QNetworkAccessManager *nam, QObject *parent)
    : QObject(parent)
    , m_nam(nam)
{
}

GBFSJob::~GBFSJob() = default;

void GBFSJob::setTransferLimitsForTesting(qint64 maximumSize, int timeout)
{
    // Zero or a negative value brings back the default, which lets a test undo its change.
    maximumFeedSize = maximumSize > 0 ? maximumSize : defaultMaximumFeedSize;
    transferTimeout = timeout > 0 ? timeout : defaultTransferTimeout;
}

void GBFSJob::setRequestedData(std::vector<GBFS::FileType> &&requestedData)
{
    // Has to be set before discoverAndUpdate(), which may run its first steps at once. An empty
    // list means that no feed is left out.
    m_requestedData = std::move(requestedData);
}

GBFSJob::Error GBFSJob::error() const
{
    return m_error;
}

QString GBFSJob::errorMessage() const
{
    return m_errorMessage;
}

GBFSService GBFSJob::service() const
{
    // The job's own copy: by the end it may have a system id, a discovery address and a bounding
    // box that differ from those passed in.
    return m_service;
}

QJsonDocument GBFSJob::feed(GBFS::FileType type) const
{
    // What this job has read comes first, so another process replacing or expiring the cached file
    // can't change the answer. A document that wasn't JSON is null and counts as not read, and the
    // stored copy is tried instead.
    if (type >= 0 && type < GBFS::UnknownFeed && !m_readFeeds[type].isNull()) {
        return m_readFeeds[type];
    }
    return m_cache.read(type);
}

void GBFSJob::keepFeed(GBFS::FileType type, const QJsonDocument &doc)
{
    // a system whose id can't name a cache directory gets no feeds, as from its (invalid) cache
    if (m_cache.isValid() && type >= 0 && type < GBFS::UnknownFeed) {
        m_readFeeds[type] = doc;
    }
}

// Entered once by the owner and a second time by parseVersionData() when it switches to another
// version; m_state tells parseDiscoverData() which of the two it is. finished may be emitted
// before this returns, so it has to be connected beforehand.
void GBFSJob::discoverAndUpdate(const GBFSService &service)
{
    m_service = service;
    if (!m_service.systemId.isEmpty()) {
        // Without a known id there is no cache to look into yet; parseSystemInformation() sets it
        // up once the id has been read.
        m_cache = GBFSFeedCache(m_service.systemId);
        if (m_cache.isCurrent(GBFS::DiscoveryFeed)) {
            qCDebug(coreLog) << "reusing cached discovery data" << m_service.systemId;
            m_discoveryDoc = m_cache.read(GBFS::DiscoveryFeed);
            // Keeps parseSystemInformation() from writing the same copy back, which would renew
            // its lifetime without a fetch.
            m_discoveryFetched = false;
            parseDiscoverData();
            return;
        }
    }
    if (!isHttps(m_service.discoveryUrl)) {
        fail(NetworkError, QStringLiteral("discovery address is not https"));
        return;
    }
    qCDebug(coreLog) << "fetching discovery data" << m_service.discoveryUrl;
    get(m_service.discoveryUrl, &GBFSJob::discoverFinished, GBFS::DiscoveryFeed);
}

void GBFSJob::get(const QUrl &url, void (GBFSJob::*handler)(QNetworkReply *, GBFS::FileType), GBFS::FileType type)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeout);
    // the transfer timeout only measures silence: a feed trickling in ends at the deadline too
    // a manager gone or retired meanwhile gives a reply that fails as closed, and nothing goes out
    auto reply = RequestWatch::get(m_nam, request);
    // a job destroyed with its query aborts and frees what it still waits for
    reply->setParent(this);
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // The total is -1 while the size is unknown, so the bytes received are checked as well; a
        // total announced as too large ends the transfer early.
        if (received > maximumFeedSize || total > maximumFeedSize) {
            // The mark has to come before abort(), which emits finished and so runs the handler
            // that reads it.
            reply->setProperty(oversizedProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler, type]() {
        (this->*handler)(reply, type);
    });
}

void GBFSJob::discoverFinished(QNetworkReply *reply, GBFS::FileType)
{
    reply->deleteLater();
    // A valid m_previousUrl means that this was the discovery of another version. The old document
    // is still in m_discoveryDoc then, so the job can go on with it without a new request.
    if (reply->error() != QNetworkReply::NoError) {
        // an application taking the manager away ends the job: no fallback request goes out
        if (!m_previousUrl.isValid() || RequestWatch::isClosedByApplication(reply)) {
            handleNetworkError(reply);
            return;
        }
        qCDebug(coreLog) << "new version discovery failed, falling back to old one" << reply->errorString();
        m_service.discoveryUrl = m_previousUrl;
        parseDiscoverData();
        return;
    }

    const auto doc = QJsonDocument::fromJson(reply->readAll());
    // a new version's discovery without feeds is as good as a failed one
    if (m_previousUrl.isValid() && selectFeeds(doc).isEmpty()) {
        qCDebug(coreLog) << "new version discovery failed, falling back to old one" << "no feeds";
        m_service.discoveryUrl = m_previousUrl;
        parseDiscoverData();
        return;
    }
    m_discoveryDoc = doc;
    m_discoveryFetched = true;
    parseDiscoverData();
}

// Picks the feed list from the "data" object, which holds either one entry per language or the
// list itself. An empty array means that none was found; nothing in the job is changed, so
// discoverFinished() can use it to test a document first.
QJsonArray GBFSJob::selectFeeds(const QJsonDocument &doc) const
{
    const auto payload = doc.object().value(QLatin1String("data")).toObject();
    const auto feedsOf = [&payload](const QString &key) {
        return payload.value(key).toObject().value(QLatin1String("feeds")).toArray();
    };

    if (payload.size() == 1) {
        const auto feeds = feedsOf(payload.begin().key());
        // With {"feeds": [...]} the only key is "feeds" itself. Its value is an array and not an
        // object, so the language reading comes out empty and the array is taken directly.
        return feeds.isEmpty() ? payload.value(QLatin1String("feeds")).toArray() : feeds;
    }
    if (payload.size() > 1) {
        const auto languages = QLocale().uiLanguages();
        for (const auto &tag : languages) {
            // For "de-AT" the keys "de-AT", "de-at" and "de" are tried in this order before the
            // user's next language.
            auto feeds = feedsOf(tag);
            if (feeds.isEmpty()) {
                feeds = feedsOf(tag.toLower());
            }
            if (feeds.isEmpty() && tag.size() > 2 && tag.at(2) == QLatin1Char('-')) {
                feeds = feedsOf(tag.left(2));
            }
            if (!feeds.isEmpty()) {
                return feeds;
            }
        }
        qCDebug(coreLog) << "picking first language, as none matches" << languages;
        return feedsOf(payload.begin().key()); // keys are sorted
    }
    return {};
}

void GBFSJob::parseDiscoverData()
{
    if (!m_discoveryDoc.object().value(QLatin1String("data")).toObject().isEmpty()) {
        m_feeds = selectFeeds(m_discoveryDoc);
    }
    if (m_feeds.isEmpty()) {
        fail(DataError, QStringLiteral("no feed found in discovery response!"));
        return;
    }
    // The first discovery leads to the version check. After a switch, or a fallback from one, the
    // state is no longer NotStarted and the check is skipped, so a job changes version at most
    // once.
    m_state = m_state == NotStarted ? CheckingVersions : ReadingSystemInformation;
    processFeeds();
}

bool GBFSJob::shouldFetchFile(GBFS::FileType type) const
{
    // Only the data feeds are asked about here; version and system information feeds are read
    // whether requested or not, because the passes depend on them.
    return m_requestedData.empty() || std::find(m_requestedData.begin(), m_requestedData.end(), type) != m_requestedData.end();
}

void GBFSJob::processFeeds()
{
    // the state and list as they stand now, whatever the steps of this pass change
    const auto state = m_state;
    const auto feeds = m_feeds;

    bool handled = false;
    std::array<bool, GBFS::UnknownFeed> seen{};
    for (const auto &feedValue : feeds) {
        // Parsing a cached feed can end the job within this loop; nothing may be started after
        // finished has been emitted.
        if (m_finished) {
            return;
        }
        const auto feed = feedValue.toObject();
        const auto name = feed.value(QLatin1String("name")).toString();
        const auto type = GBFS::fileTypeForName(name);
        const QUrl url(feed.value(QLatin1String("url")).toString());
        // addresses from remote documents are only followed over https
        if (type == GBFS::UnknownFeed || !isHttps(url)) {
            qCDebug(coreLog) << "Unhandled feed:" << name << url;
            continue;
        }

        bool handles = false;
        switch (type) {
        case GBFS::VersionsFeed:
            // Compared with the state at the start of the pass: a cached versions feed moves
            // m_state on while the loop still runs, and the feeds after it belong to a later pass.
            handles = state == CheckingVersions;
            break;
        case GBFS::SystemInformationFeed:
            handles = state == ReadingSystemInformation;
            break;
        case GBFS::StationInformationFeed:
        case GBFS::StationStatusFeed:
        case GBFS::FreeBikeStatusFeed:
        case GBFS::VehicleTypesFeed:
        case GBFS::GeofencingZonesFeed:
            handles = state == FetchingFeeds && shouldFetchFile(type);
            break;
        default:
            break;
        }
        if (!handles) {
            continue;
        }
        // a document may list a feed many times: one request (of up to the size limit) is enough
        if (seen[type]) {
            qCDebug(coreLog) << "ignoring repeated feed:" << name << url;
            continue;
        }
        // Set only for a feed that is really handled, so an entry with an unusable address doesn't
        // block a later good one of the same type.
        seen[type] = true;

        handled = true;
        if (m_cache.isValid() && m_cache.isCurrent(type)) {
            const auto doc = m_cache.read(type);
            keepFeed(type, doc);
            parseData(type, doc, false);
        } else {
            qCDebug(coreLog) << "fetching" << name;
            // Counted before the request goes out. The discovery request isn't counted, and its
            // handler doesn't count down either.
            ++m_pendingFetches;
            get(url, &GBFSJob::fetchFinished, type);
        }
    }

    if (m_finished) {
        return;
    }
    if (handled) {
        // With every feed taken from the cache no reply will come to finish the job, so it is done
        // here. Otherwise the last fetchFinished() does it.
        if (state == FetchingFeeds && m_pendingFetches == 0) {
            finalize();
        }
        return;
    }
    switch (state) {
    // A system need not offer a versions feed and then stays with its present discovery address.
    // Going without system information or without any requested feed is an error.
    case CheckingVersions:
        m_state = ReadingSystemInformation;
        queuePass();
        break;
    case ReadingSystemInformation:
        fail(DataError, QStringLiteral("no system information"));
        break;
    default:
        fail(DataError, QStringLiteral("no data"));
        break;
    }
}

void GBFSJob::queuePass()
{
    // Going through the event loop lets the running pass and its callers return before the next
    // one starts. Qt drops the queued call if the job is destroyed in between.
    QMetaObject::invokeMethod(this, &GBFSJob::processFeeds, Qt::QueuedConnection);
}

void GBFSJob::fetchFinished(QNetworkReply *reply, GBFS::FileType type)
{
    reply->deleteLater();
    // Taken before parsing, as parseSystemInformation() moves m_state to FetchingFeeds with no
    // fetch pending. Judged by the new state, the job would be finalized here before any data feed
    // was asked for.
    const auto state = m_state;
    --m_pendingFetches;

    if (reply->error() != QNetworkReply::NoError) {
        // nothing is stored from a job whose manager was taken away
        if (type != GBFS::GeofencingZonesFeed || RequestWatch::isClosedByApplication(reply)) {
            handleNetworkError(reply);
            return;
        }
        qCDebug(coreLog) << reply->url() << reply->errorString();
    } else {
        const auto doc = QJsonDocument::fromJson(reply->readAll());
        // Before the system id is known nothing can be stored. parseSystemInformation() later
        // writes the versions and system information that were fetched until then.
        if (m_cache.isValid()) {
            m_cache.write(type, doc);
        }
        keepFeed(type, doc);
        // After an error the remaining feeds are still kept and cached for later use, but they no
        // longer steer the job or add coordinates.
        if (m_error == NoError) {
            parseData(type, doc, true);
        }
    }

    if (m_pendingFetches == 0 && (state == FetchingFeeds || m_error != NoError)) {
        finalize();
    }
}

void GBFSJob::handleNetworkError(QNetworkReply *reply)
{
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->property(oversizedProperty).toBool()) {
        fail(NetworkError, QStringLiteral("feed larger than %1 bytes").arg(maximumFeedSize));
    } else {
        // Status 429 has its own error code, so callers can tell being throttled from a broken
        // connection.
        fail(status == 429 ? TooManyRequestsError : NetworkError, AbstractBackend::networkErrorString(reply));
    }
}

void GBFSJob::fail(Error error, const QString &message)
{
    // A later failure replaces an earlier one while fetches are still out.
    m_error = error;
    m_errorMessage = message;
    // with fetches still out, the last of them finishes the job
    if (m_pendingFetches == 0) {
        emitFinished();
    }
}

void GBFSJob::emitFinished()
{
    // Reached twice when fail() has already finished the job and fetchFinished() then calls
    // finalize(); the owner must still hear of it once.
    if (m_finished) {
        return;
    }
    m_finished = true;
    Q_EMIT finished();
}

void GBFSJob::parseData(GBFS::FileType type, const QJsonDocument &doc, bool fetched)
{
    switch (type) {
    case GBFS::SystemInformationFeed:
        parseSystemInformation(doc, fetched);
        break;
    case GBFS::VersionsFeed:
        parseVersionData(doc, fetched);
        break;
    case GBFS::StationInformationFeed:
        parseStationInformation(doc);
        break;
    case GBFS::FreeBikeStatusFeed:
        parseFreeBikeStatus(doc);
        break;
    case GBFS::GeofencingZonesFeed:
        parseGeofencingZones(doc);
        break;
    default:
        break; // only cached
    }
}

void GBFSJob::parseVersionData(const QJsonDocument &doc, bool fetched)
{
    m_versionDoc = doc;
    m_versionsFetched = fetched;

    // the greatest version the readers understand; equal versions keep the earlier entry
    QJsonObject best;
    // Segments are compared as numbers, so 2.10 beats 2.9. Of 2.2, 2.3 and 3.0 the 2.3 entry is
    // taken.
    QVersionNumber bestVersion;
    const auto versions = GBFS::dataValue(doc, QLatin1String("versions")).toArray();
    for (const auto &entryValue : versions) {
        const auto entry = entryValue.toObject();
        const auto version = QVersionNumber::fromString(entry.value(QLatin1String("version")).toString());
        if (entry.isEmpty() || !isHttps(QUrl(entry.value(QLatin1String("url")).toString())) || version.isNull()
            || !(version < firstUnsupportedVersion)) {
            continue;
        }
        if (best.isEmpty() || version > bestVersion) {
            best = entry;
            bestVersion = version;
        }
    }

    const QUrl candidate(best.value(QLatin1String("url")).toString());
    // Only the address decides: if the best entry is the document already in use, or no entry
    // fits, the job stays where it is.
    if (!candidate.isEmpty() && candidate != m_service.discoveryUrl) {
        qCDebug(coreLog) << "found newer version:" << candidate << m_service.discoveryUrl;
        // Needed by discoverFinished() to return to the old address, and also its sign that a
        // version switch is under way.
        m_previousUrl = m_service.discoveryUrl;
        m_service.discoveryUrl = candidate;
        m_state = SwitchingVersion;
        discoverAndUpdate(m_service);
        return;
    }
    m_state = ReadingSystemInformation;
    queuePass();
}

void GBFSJob::parseSystemInformation(const QJsonDocument &doc, bool fetched)
{
    const auto systemId = GBFS::dataValue(doc, QLatin1String("system_id")).toString();
    if (systemId.isEmpty()) {
        fail(DataError, QStringLiteral("unable to determine system_id!"));
        return;
    }
    // An id that came with the service is kept even if the feed names another one, so its cache
    // directory stays the same.
    if (m_service.systemId.isEmpty()) {
        m_service.systemId = systemId;
    }

    // Has to come before the writes and keepFeed() below: for a system whose id was unknown until
    // now, the earlier cache was invalid and took nothing.
    m_cache = GBFSFeedCache(m_service.systemId);
    if (m_discoveryFetched) {
        m_cache.write(GBFS::DiscoveryFeed, m_discoveryDoc);
    }
    if (fetched) {
        m_cache.write(GBFS::SystemInformationFeed, doc);
    }
    keepFeed(GBFS::SystemInformationFeed, doc);
    if (m_versionsFetched && !m_versionDoc.isEmpty()) {
        m_cache.write(GBFS::VersionsFeed, m_versionDoc);
    }

    // Set before the pass is queued, as processFeeds() reads the state when it runs.
    m_state = FetchingFeeds;
    queuePass();
}

// Adds to the two lists that computeBoundingBox() measures. Latitude and longitude are judged
// separately, so the lists may differ in length and equal positions needn't belong together.
void GBFSJob::collectCoordinates(const QJsonArray &array)
{
    m_latitudes.reserve(m_latitudes.size() + array.size());
    m_longitudes.reserve(m_longitudes.size() + array.size());
    for (const auto &value : array) {
        const auto obj = value.toObject();
        const auto lat = GBFS::latitude(obj);
        // Values next to zero would stretch the area to the equator or the zero meridian, and ones
        // out of range can't be places. NaN fails the comparisons and drops out as well.
        if (std::abs(lat) > 0.001 && lat >= -90.0 && lat <= 90.0) {
            m_latitudes.push_back(lat);
        }
        const auto lon = GBFS::longitude(obj);
        if (std::abs(lon) > 0.001 && lon >= -180.0 && lon <= 180.0) {
            m_longitudes.push_back(lon);
        }
    }
}

void GBFSJob::parseStationInformation(const QJsonDocument &doc)
{
    const auto stations = GBFS::dataValue(doc, QLatin1String("stations")).toArray();
    qCDebug(coreLog) << stations.size() << "stations/docks";
    collectCoordinates(stations);
}

void GBFSJob::parseFreeBikeStatus(const QJsonDocument &doc)
{
    const auto bikes = GBFS::dataValue(doc, QLatin1String("bikes")).toArray();
    qCDebug(coreLog) << bikes.size() << "free floating vehicles";
    collectCoordinates(bikes);
}

void GBFSJob::parseGeofencingZones(const QJsonDocument &doc)
{
    const auto features = GBFS::dataValue(doc, QLatin1String("geofencing_zones")).toObject().value(QLatin1String("features")).toArray();
    for (const auto &feature : features) {
        // Longitude is x and latitude is y here, so top() is the smallest latitude. A box with no
        // extent in either direction is skipped, and the others add their two corners to the
        // lists.
        const auto box = readGeoJsonPolygonUnion(feature.toObject().value(QLatin1String("geometry")).toObject()).boundingRect();
        if ((box.width() == 0.0 && box.height() == 0.0) || box.left() < -180.0 || box.left() + box.width() > 180.0 || box.top() < -90.0
            || box.top() + box.height() > 90.0) {
            qCDebug(coreLog) << "invalid geofence box:" << box;
            continue;
        }
        m_latitudes.push_back(box.top());
        m_latitudes.push_back(box.top() + box.height());
        m_longitudes.push_back(box.left());
        m_longitudes.push_back(box.left() + box.width());
    }
}

// Widens minimum and maximum to the range of the values without far outliers. The values must be
// sorted in ascending order, and gap gives the distance of two of them in metres. An empty list
// leaves both limits as they were.
void Movari::trimmedRange(const std::vector<double> &values, double &minimum, double &maximum, const std::function<double(double, double)> &gap)
{
    const auto n = values.size();
    if (n == 0) {
        return;
    }

    // values set apart from the rest at either end don't count for mean and deviation
    std::size_t s = 0;
    // For latitudes 10, 48, 48.1 and 48.2 the step from 10 to 48 is far above 50 km, so s becomes
    // 1. At the upper end 0.1 degrees is about 11 km, so t stays at 3.
    while (s + 1 < n && gap(values[s], values[s + 1]) > outlierGap) {
        ++s;
    }
    std::size_t t = n - 1;
    while (t > s + 1 && gap(values[t], values[t - 1]) > outlierGap) {
        --t;
    }

    const auto count = double(t - s + 1);
    double mean = 0.0;
    for (auto i = s; i <= t; ++i) {
        mean += values[i] / count;
    }
    // deviations from the mean, so that rounding never makes the variance negative
    double variance = 0.0;
    for (auto i = s; i <= t; ++i) {
        variance += (values[i] - mean) * (values[i] - mean) / count;
    }
    const auto sigma = std::sqrt(variance);
    // In the same example the mean is 48.1 and sigma about 0.082, giving limits of about 47.86 and
    // 48.34. The searches run over the whole list and find 48 and 48.2, so the 10 is left out.
    const auto lowLimit = mean - 3.0 * sigma;
    const auto highLimit = mean + 3.0 * sigma;

    const auto loIt = std::lower_bound(values.begin(), values.end(), lowLimit);
    auto lo = loIt == values.end() ? lowLimit : *loIt;
    // the value before the first one reaching the upper limit
    const auto hiIt = std::lower_bound(values.begin(), values.end(), highLimit);
    auto hi = hiIt == values.begin() ? highLimit : *(hiIt - 1);

    lo = std::max(lo, values.front());
    hi = std::min(hi, values.back());
    minimum = std::min(minimum, lo);
    maximum = std::max(maximum, hi);
}

void GBFSJob::computeBoundingBox()
{
    if (m_latitudes.size() == 1) {
        const auto a = m_latitudes.front();
        // One degree of latitude is about 111 km, so 250 m come to roughly 0.00225 degrees on each
        // side.
        const auto d = widening / distance(a, 0.0, a + 1.0, 0.0);
        m_latitudes.push_back(a - d);
        m_latitudes.push_back(a + d);
    }
    if (m_longitudes.size() == 1 && !m_latitudes.empty()) {
        const auto b = m_longitudes.front();
        const auto p = m_latitudes.front();
        // A degree of longitude shrinks towards the poles, so it is measured at the known
        // latitude: at 60 degrees it is about 55.6 km and 250 m are about 0.0045 degrees. Without
        // a latitude there is no scale, and no box either.
        const auto e = widening / distance(p, b, p, b + 1.0);
        m_longitudes.push_back(b - e);
        m_longitudes.push_back(b + e);
    }

    // The service's present box stays if there are no coordinates or if the range found has no
    // height or width.
    auto box = m_service.boudingBox;
    if (!m_latitudes.empty() && !m_longitudes.empty()) {
        std::sort(m_latitudes.begin(), m_latitudes.end());
        std::sort(m_longitudes.begin(), m_longitudes.end());

        double south = m_latitudes.front();
        double north = m_latitudes.back();
        double west = m_longitudes.front();
        double east = m_longitudes.back();
        if (distance(south, west, north, east) > outlierGap) {
            // Starts from an inverted range, because trimmedRange() only ever widens what it is
            // given; starting from the full extent would keep the outliers in.
            south = 90.0;
            north = -90.0;
            west = 180.0;
            east = -180.0;
            trimmedRange(m_latitudes, south, north, [](double x, double y) {
                return distance(x, 0.0, y, 0.0);
            });
            // Longitude distances depend on the latitude, so latitudes are trimmed first and their
            // middle serves as the scale for the longitudes.
            const auto middle = (south + north) / 2.0;
            trimmedRange(m_longitudes, west, east, [middle](double x, double y) {
                return distance(middle, x, middle, y);
            });
        }
        if (south < north && west < east) {
            box = QRectF(west, south, east - west, north - south);
        }
    }

    // west and south move out, east and north stay, then move out themselves
    const auto west = floorToGrid(box.left());
    const auto south = floorToGrid(box.top());
    const auto east = ceilToGrid(box.left() + box.width());
    const auto north = ceilToGrid(box.top() + box.height());
    // The size is taken from the rounded edges, so that left plus width meets the rounded east
    // edge.
    m_service.boudingBox = QRectF(west, south, east - west, north - south);
    qCDebug(coreLog) << "bounding box:" << m_service.boudingBox;
}

void GBFSJob::finalize()
{
    // a failed job's data is partial: measuring and storing it would shrink the area for good
    if (m_error == NoError) {
        computeBoundingBox();
        // Stored before finished is emitted, so handlers already find the new area and discovery
        // address in the repository.
        GBFSServiceRepository::store(m_service);
    }
    emitFinished();
}
