/*
 * Implements the journey query as a value whose copies share one record. Setters detach before
 * they write, but dateTime() and validate() deliberately write through the const record, so their
 * effect shows in every copy that shares it. cacheKey() digests the fields that shape the answer,
 * with the access and egress modes as they stand. Calling validate() first therefore lets queries
 * that normalise to the same modes share a key.
 */
#include "journeyrequest.h"
#include "datatypes_p.h"
#include "location_p.h"
#include "requestcontext_p.h"
#include "requestutil_p.h"

#include <QCryptographicHash>

using namespace Movari;

namespace Movari {
class JourneyRequestPrivate : public QSharedData
{
public:
    Location from;
    Location to;
    // filled in on first read, by every copy sharing the record at once
    mutable QDateTime dateTime;
    std::vector<RequestContext> contexts;
    // Not part of cacheKey(), because cache entries are filed under the backend's identifier in
    // addition to the key.
    QStringList backendIds;
    JourneyRequest::DateTimeMode dateTimeMode = JourneyRequest::Departure;
    JourneySection::Modes modes = JourneySection::PublicTransport | JourneySection::RentedVehicle;
    int maximumResults = 12;
    // Left out of cacheKey() too: it concerns line logos and not which journeys are found.
    bool downloadAssets = false;
    bool includeIntermediateStops = true;
    bool includePaths = false;
    // normalised in place by validate(), for every copy sharing the record
    mutable std::vector<IndividualTransport> accessModes{IndividualTransport(IndividualTransport::Walk)};
    mutable std::vector<IndividualTransport> egressModes{IndividualTransport(IndividualTransport::Walk)};
    std::vector<Line::Mode> lineModes;
};
}

MOVARI_MAKE_GADGET(JourneyRequest)
MOVARI_MAKE_PROPERTY(JourneyRequest, Location, from, setFrom)
MOVARI_MAKE_PROPERTY(JourneyRequest, Location, to, setTo)
MOVARI_MAKE_PROPERTY(JourneyRequest, JourneySection::Modes, modes, setModes)
MOVARI_MAKE_PROPERTY(JourneyRequest, int, maximumResults, setMaximumResults)
MOVARI_MAKE_PROPERTY(JourneyRequest, bool, includeIntermediateStops, setIncludeIntermediateStops)
MOVARI_MAKE_PROPERTY(JourneyRequest, bool, includePaths, setIncludePaths)
MOVARI_MAKE_PROPERTY(JourneyRequest, JourneyRequest::DateTimeMode, dateTimeMode, setDateTimeMode)
MOVARI_MAKE_PROPERTY(JourneyRequest, bool, downloadAssets, setDownloadAssets)

JourneyRequest::JourneyRequest(const Location &from, const Location &to)
    : d(new JourneyRequestPrivate)
{
    d->from = from;
    d->to = to;
}

QDateTime JourneyRequest::dateTime() const
{
    const JourneyRequestPrivate *dd = d.constData();
    // An invalid time stands for "now". Storing the first reading makes later calls agree;
    // otherwise a call in the next minute would yield another time and another cache key for the
    // same query.
    if (!dd->dateTime.isValid()) {
        dd->dateTime = QDateTime::currentDateTime();
    }
    return dd->dateTime;
}

void JourneyRequest::setDateTime(const QDateTime &dt)
{
    // Passing an invalid time returns the request to "now", to be resolved again on the next read.
    d->dateTime = dt;
}

void JourneyRequest::setDepartureTime(const QDateTime &dt)
{
    d->dateTime = dt;
    d->dateTimeMode = Departure;
}

void JourneyRequest::setArrivalTime(const QDateTime &dt)
{
    d->dateTime = dt;
    d->dateTimeMode = Arrival;
}

const std::vector<IndividualTransport> &JourneyRequest::accessModes() const
{
    return d->accessModes;
}

void JourneyRequest::setAccessModes(std::vector<IndividualTransport> &&accessModes)
{
    // Kept in the given order and unchecked; validate() does the normalising.
    d->accessModes = std::move(accessModes);
}

const std::vector<IndividualTransport> &JourneyRequest::egressModes() const
{
    return d->egressModes;
}

void JourneyRequest::setEgressModes(std::vector<IndividualTransport> &&egressModes)
{
    d->egressModes = std::move(egressModes);
}

const std::vector<Line::Mode> &JourneyRequest::lineModes() const
{
    return d->lineModes;
}

void JourneyRequest::setLineModes(std::vector<Line::Mode> &&lineModes)
{
    d->lineModes = std::move(lineModes);
    // Sorting and removing duplicates makes equal selections equal in the cache key as well: modes
    // with the values 3, 1, 3 are stored as 1, 3.
    RequestUtil::makeUnique(d->lineModes);
}

QStringList JourneyRequest::backendIds() const
{
    return d->backendIds;
}

void JourneyRequest::setBackendIds(const QStringList &backendIds)
{
    d->backendIds = backendIds;
}

namespace {
QVariantList toVariantList(const std::vector<IndividualTransport> &modes)
{
    QVariantList l;
    l.reserve(modes.size());
    for (const auto &mode : modes) {
        l.push_back(QVariant::fromValue(mode));
    }
    return l;
}

// Plain means without a qualifier. A bike with the Park qualifier is not plain, so validate() does
// not take it for a bike that is carried along.
bool isPlain(const IndividualTransport &it, IndividualTransport::Mode mode)
{
    return it.mode() == mode && it.qualifier() == IndividualTransport::None;
}

template <typename Pred>
void removeIf(std::vector<IndividualTransport> &modes, Pred pred)
{
    modes.erase(std::remove_if(modes.begin(), modes.end(), pred), modes.end());
}

bool containsPlain(const std::vector<IndividualTransport> &modes, IndividualTransport::Mode mode)
{
    return std::any_of(modes.begin(), modes.end(), [mode](const auto &it) { return isPlain(it, mode); });
}

// Hashes mode and qualifier of each entry in list order, so the same modes in another order give
// another key.
void addKeyNames(QCryptographicHash &hash, const std::vector<IndividualTransport> &modes)
{
    static const auto modeEnum = QMetaEnum::fromType<IndividualTransport::Mode>();
    static const auto qualifierEnum = QMetaEnum::fromType<IndividualTransport::Qualifier>();
    for (const auto &it : modes) {
        RequestUtil::addKeyName(hash, modeEnum, it.mode());
        RequestUtil::addKeyName(hash, qualifierEnum, it.qualifier());
    }
}
}

QVariantList JourneyRequest::accessModesVariant() const
{
    return toVariantList(d->accessModes);
}

void JourneyRequest::setAccessModesVariant(const QVariantList &modes)
{
    d->accessModes = IndividualTransport::fromVariant(modes);
}

QVariantList JourneyRequest::egressModesVariant() const
{
    return toVariantList(d->egressModes);
}

void JourneyRequest::setEgressModesVariant(const QVariantList &modes)
{
    d->egressModes = IndividualTransport::fromVariant(modes);
}

QVariantList JourneyRequest::lineModesVariant() const
{
    return RequestUtil::toVariantList(d->lineModes);
}

void JourneyRequest::setLineModesVariant(const QVariantList &modes)
{
    // Goes through the setter to get the list sorted and free of duplicates.
    setLineModes(RequestUtil::lineModesFromVariant(modes));
}

bool JourneyRequest::isValid() const
{
    return !d->from.isEmpty() && !d->to.isEmpty();
}

void JourneyRequest::validate() const
{
    // constData() reaches the mutable lists without detaching, so these references edit the shared
    // record itself.
    auto &access = d.constData()->accessModes;
    auto &egress = d.constData()->egressModes;
    // Removes what makes no sense at each end. A car without a qualifier would have to come along
    // on the ride, being picked up belongs to the end of a journey, and being dropped off or
    // parking belongs to its start.
    removeIf(access, [](const auto &it) { return isPlain(it, IndividualTransport::Car) || it.qualifier() == IndividualTransport::Pickup; });
    removeIf(egress, [](const auto &it) {
        return isPlain(it, IndividualTransport::Car) || it.qualifier() == IndividualTransport::Dropoff || it.qualifier() == IndividualTransport::Park;
    });

    // Both flags are read before either list changes. With access {Bike} and egress {Walk}, egress
    // becomes {Walk, Bike}. With access {Walk} and egress {Bike}, the bike is removed, because
    // none was brought along, and the fallback below turns the empty egress into {Walk}.
    const auto accessBike = containsPlain(access, IndividualTransport::Bike);
    const auto egressBike = containsPlain(egress, IndividualTransport::Bike);
    if (accessBike && !egressBike) {
        // a bike taken along is there at the end as well
        egress.emplace_back(IndividualTransport::Bike);
    } else if (egressBike && !accessBike) {
        removeIf(egress, [](const auto &it) { return isPlain(it, IndividualTransport::Bike); });
    }

    // Has to follow the removals above, which may have emptied a list. After this, each list has
    // at least one entry.
    if (access.empty()) {
        access.emplace_back(IndividualTransport::Walk);
    }
    if (egress.empty()) {
        egress.emplace_back(IndividualTransport::Walk);
    }
}

const std::vector<RequestContext> &JourneyRequest::contexts() const
{
    return d->contexts;
}

RequestContext JourneyRequest::context(const AbstractBackend *backend) const
{
    return RequestContextUtil::context(d->contexts, backend);
}

void JourneyRequest::setContext(const AbstractBackend *backend, RequestContext &&context)
{
    RequestContextUtil::setContext(d->contexts, backend, std::move(context));
}

void JourneyRequest::purgeLoops(const JourneyRequest &other)
{
    RequestContext::purgeLoops(d->contexts, other.contexts());
}

QString JourneyRequest::cacheKey() const
{
    if (RequestContextUtil::hasPagingState(d->contexts)) {
        return {};
    }
    // The time enters the key in whole minutes: queries for 10:05:07 and 10:05:52 can share an
    // entry, one for 10:06:00 cannot.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // "now" is resolved first: a timeless key would be shared by every later "now" query
    hash.addData(QByteArray::number(dateTime().toSecsSinceEpoch() / 60));
    hash.addData(locationCacheKey(d->from).toUtf8());
    hash.addData(locationCacheKey(d->to).toUtf8());
    // The same time as departure and as arrival asks for different journeys, so the two must not
    // share a key.
    hash.addData(d->dateTimeMode == Departure ? "D" : "A");
    hash.addData(QMetaEnum::fromType<JourneySection::Modes>().valueToKeys(d->modes));
    hash.addData(QByteArray::number(d->maximumResults));
    hash.addData(d->includeIntermediateStops ? "I" : "-");
    hash.addData(d->includePaths ? "P" : "-");
    // The labels mark where each list begins. Without them, access {Walk, Bike} with egress {Walk}
    // would feed the hash the same sequence as access {Walk} with egress {Bike, Walk}.
    hash.addData("ACCESS");
    addKeyNames(hash, d->accessModes);
    hash.addData("EGRESS");
    addKeyNames(hash, d->egressModes);
    hash.addData("MODES");
    RequestUtil::addKeyNames(hash, d->lineModes);
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject JourneyRequest::toJson(const JourneyRequest &req)
{
    auto obj = gadgetToJson(staticMetaObject, &req);
    // insert() replaces a value already present under the same name, so these entries must follow
    // gadgetToJson() for the dedicated converters to decide the final form.
    obj.insert(QLatin1String("from"), Location::toJson(req.d->from));
    obj.insert(QLatin1String("to"), Location::toJson(req.d->to));
    obj.insert(QLatin1String("accessModes"), IndividualTransport::toJson(req.d->accessModes));
    obj.insert(QLatin1String("egressModes"), IndividualTransport::toJson(req.d->egressModes));
    return obj;
}
