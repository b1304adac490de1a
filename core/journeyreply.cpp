/*
 * Collects the journeys that backends report for one query and prepares them for the caller.
 * addResult() cleans an answer before it moves the paging contexts, applies the backend's time
 * zone and appends what is left, and it settles the pending operation last. finalizeResult() then
 * merges duplicates across backends, sorts, and removes paging contexts that lead nowhere. Empty
 * answers and "not found" errors are also entered in the negative cache.
 */
#include "journeyreply.h"
#include "journeyreply_p.h"

#include "abstractbackend.h"
#include "cache.h"
#include "journeyutil_p.h"
#include "logging_p.h"
#include "resultorder_p.h"
#include "stopover_p.h"

#include <algorithm>
#include <chrono>
#include <limits>

using namespace Movari;
using namespace std::chrono_literals;

namespace {
constexpr auto NegativeCacheLifetime = 2592000s; // 30 days

// Below these a wait or walk is noise of the service, not something to show.
constexpr int MinimumWaitDuration = 60;
constexpr int MinimumWalkDuration = 90;
constexpr int MinimumWalkDistance = 50;
// A path ten times longer than the straight line belongs to something else.
constexpr float MaximumPathDetour = 10.0f;
// Nobody walks or changes faster or further than this.
constexpr float MaximumTransferSpeed = 30.0f; // m/s
constexpr float MaximumTransferDistance = 100000.0f; // m

// A path is worth keeping a short walk for when it says more than a straight line between two
// ends: several sections, a description, or more than two points.
bool hasMeaningfulPath(const JourneySection &section)
{
    const auto path = section.path();
    if (path.isEmpty()) {
        return false;
    }
    if (path.sectionCount() > 1) {
        return true;
    }
    const auto pathSection = path.sections().front();
    return !pathSection.description().isEmpty() || pathSection.path().size() > 2;
}

bool isNegligible(const JourneySection &section)
{
    switch (section.mode()) {
    case JourneySection::Waiting:
        return section.duration() < MinimumWaitDuration;
    case JourneySection::Walking: {
        if (hasMeaningfulPath(section)) {
            return false;
        }
        if (section.duration() < MinimumWalkDuration) {
            return true;
        }
        const auto distance = section.distance();
        // A distance of 0 counts as unknown and not as short. Without a meaningful path, a walk of
        // 120 s and 40 m is dropped, while one of 120 s and 0 m stays.
        return distance > 0 && distance < MinimumWalkDistance;
    }
    default:
        return false;
    }
}

// A walk whose one end has no zone of its own takes the zone of the other end. The zone is
// applied by the rule for all times (floating times relabelled, UTC converted, matching
// offsets relabelled), so no instant moves.
void applyWalkTimeZones(JourneySection &section)
{
    auto from = section.from();
    auto to = section.to();
    auto fromZone = from.timeZone();
    const auto toZone = to.timeZone();
    // The ends are copies, so each has to be written back with its setter. At most one of the two
    // branches runs: after the first one both zones are valid, and with no valid zone there is
    // nothing to copy.
    if (!fromZone.isValid() && toZone.isValid()) {
        from.setTimeZone(toZone);
        section.setFrom(from);
        section.setScheduledDepartureTime(applyTimeZoneToDateTime(section.scheduledDepartureTime(), toZone));
        fromZone = toZone;
    }
    if (fromZone.isValid() && !toZone.isValid()) {
        to.setTimeZone(fromZone);
        section.setTo(to);
        section.setScheduledArrivalTime(applyTimeZoneToDateTime(section.scheduledArrivalTime(), fromZone));
    }
}

// The order of the steps matters. Walks are merged before negligible sections are dropped, so that
// two consecutive walks of 30 m are weighed as one of 60 m and do not vanish one by one. Paths are
// checked last, on the sections that remain.
void cleanupSections(std::vector<JourneySection> &sections)
{
    for (auto &section : sections) {
        if (section.mode() == JourneySection::Walking) {
            applyWalkTimeZones(section);
        }
    }

    // runs of walks become one walk
    auto out = sections.begin();
    // Compacts in place: the sections before out are finished, and out never overtakes it. A walk
    // that follows a finished walk is folded into it and does not advance out, so a run of any
    // length ends up in its first walk.
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        if (out != sections.begin() && (out - 1)->mode() == JourneySection::Walking && it->mode() == JourneySection::Walking) {
            auto &walk = *(out - 1);
            // Added in 64 bits and capped below, because two large int distances could overflow.
            const auto distance = qint64(walk.distance()) + it->distance();
            walk.setTo(it->to());
            walk.setScheduledArrivalTime(it->scheduledArrivalTime());
            walk.setExpectedArrivalTime(it->expectedArrivalTime());
            walk.setDistance(int(std::min<qint64>(distance, std::numeric_limits<int>::max())));
            continue;
        }
        // Avoids moving a section onto itself as long as nothing has been folded yet.
        if (out != it) {
            *out = std::move(*it);
        }
        ++out;
    }
    sections.erase(out, sections.end());

    sections.erase(std::remove_if(sections.begin(), sections.end(), isNegligible), sections.end());

    for (auto &section : sections) {
        if (section.path().isEmpty() || !section.from().hasCoordinate() || !section.to().hasCoordinate()) {
            continue;
        }
        const auto straight = Location::distance(section.from(), section.to());
        const auto pathLength = section.path().distance();
        // With 100 m between the ends, a path of 1200 m is dropped and one of exactly 1000 m is
        // kept. Only the geometry goes, the section itself stays.
        if (MaximumPathDetour * straight < float(pathLength)) {
            qCDebug(coreLog) << "Dropping implausibly long path:" << straight << pathLength;
            section.setPath({});
        }
    }
}

bool isImplausible(const Journey &journey)
{
    const auto &sections = journey.sections();
    // Reached also when cleanupSections() has dropped every section of the journey.
    if (sections.empty()) {
        return true;
    }
    for (const auto &section : sections) {
        // Vehicles may well exceed these limits, so only movement between them is judged.
        if (section.mode() != JourneySection::Transfer && section.mode() != JourneySection::Walking) {
            continue;
        }
        if (!section.from().hasCoordinate() || !section.to().hasCoordinate()) {
            continue;
        }
        const auto distance = Location::distance(section.from(), section.to());
        const auto duration = section.duration();
        // The duration test keeps zero out of the division; such a section is still held to the
        // distance limit below. As an example, 4000 m in 100 s is 40 m/s and discards the whole
        // journey.
        if (duration >= 1 && distance / float(duration) > MaximumTransferSpeed) {
            qCDebug(coreLog) << "discarding journey based on insane transfer/walking speed:" << distance / float(duration) << "m/s";
            return true;
        }
        if (distance > MaximumTransferDistance) {
            qCDebug(coreLog) << "discarding journey with insane transfer/walking distance:" << distance << "m" << section.from().name()
                             << section.to().name();
            return true;
        }
    }
    return false;
}
}

void JourneyReplyPrivate::cleanup(std::vector<Journey> &journeys)
{
    for (auto &journey : journeys) {
        JourneyUtil::propagateTimeZones(journey);
        // The sections are taken out, edited as a plain vector and handed back, so the journey
        // must not be asked for them in between.
        auto sections = journey.takeSections();
        cleanupSections(sections);
        journey.setSections(std::move(sections));
    }
    journeys.erase(std::remove_if(journeys.begin(), journeys.end(), isImplausible), journeys.end());
}

void JourneyReplyPrivate::updatePagingContexts(const AbstractBackend *backend, const std::vector<Journey> &journeys)
{
    PagedReplyPrivate::updatePagingContexts(
        backend,
        journeys,
        [](const Journey &journey) {
            return journey.scheduledDepartureTime();
        },
        [](const Journey &journey) {
            return journey.scheduledArrivalTime();
        },
        true);
}

void JourneyReplyPrivate::finalizeResult()
{
    // Without journeys an error reported by a backend has to stay, as it is the only outcome there
    // is to show.
    if (result.empty()) {
        return;
    }
    // Journeys from one backend outweigh the failure of another.
    clearError();

    // only journeys with the same first public-transport departure can be the same
    mergeSameResults([](const Journey &journey) {
        return timeSortKey(JourneyUtil::firstPublicTransportDeparture(journey));
    });
    // Sorting uses a different key from the merge: a journey that starts at 09:50 with a walk to a
    // 10:05 train is compared under 10:05 above and ordered under 09:50 here.
    sortResults([](const Journey &journey) {
        return timeSortKey(journey.scheduledDepartureTime());
    });

    // A context equal to the one this query was made with would fetch the same page again.
    nextRequest.purgeLoops(request);
    previousRequest.purgeLoops(request);
}

JourneyReply::JourneyReply(const JourneyRequest &req, QObject *parent)
    : Reply(new JourneyReplyPrivate, parent)
{
    Q_D(JourneyReply);
    d->setRequest(req);
}

JourneyReply::~JourneyReply() = default;

JourneyRequest JourneyReply::request() const
{
    Q_D(const JourneyReply);
    return d->request;
}

const std::vector<Journey> &JourneyReply::result() const
{
    Q_D(const JourneyReply);
    return d->result;
}

std::vector<Journey> &&JourneyReply::takeResult()
{
    Q_D(JourneyReply);
    return std::move(d->result);
}

JourneyRequest JourneyReply::nextRequest() const
{
    Q_D(const JourneyReply);
    return d->pageRequest(d->nextRequest);
}

JourneyRequest JourneyReply::previousRequest() const
{
    Q_D(const JourneyReply);
    return d->pageRequest(d->previousRequest);
}

void JourneyReply::setNextContext(const AbstractBackend *backend, const QVariant &data)
{
    Q_D(JourneyReply);
    d->setPageContext(backend, RequestContext::Next, data);
}

void JourneyReply::setPreviousContext(const AbstractBackend *backend, const QVariant &data)
{
    Q_D(JourneyReply);
    d->setPageContext(backend, RequestContext::Previous, data);
}

void JourneyReply::addResult(const AbstractBackend *backend, std::vector<Journey> &&res)
{
    Q_D(JourneyReply);
    Q_ASSERT(backend);
    // A refused report leaves before anything is touched: no journeys, no cache entry, no settled
    // operation.
    if (!d->acceptsReport(this, backend)) {
        return;
    }

    // Has to come before the checks for an empty answer, so that an answer of nothing but
    // implausible journeys is treated as empty. It also keeps discarded journeys from moving the
    // paging contexts.
    JourneyReplyPrivate::cleanup(res);

    if (d->request.dateTimeMode() == JourneyRequest::Departure && !res.empty()) {
        d->updatePagingContexts(backend, res);
    }

    if (const auto tz = backend->timeZone(); tz.isValid()) {
        for (auto &journey : res) {
            JourneyUtil::applyTimeZone(journey, tz);
        }
    }

    const auto downloadAssets = d->request.downloadAssets();
    for (auto &journey : res) {
        journey.applyMetaData(downloadAssets);
    }

    if (res.empty()) {
        // The key contains the query time to the minute, so the long lifetime does not silence the
        // backend for later departures. This check must stay ahead of the move of res below.
        Cache::addNegativeJourneyCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    }

    addAttribution(backend->attribution());

    if (!res.empty()) {
        d->appendResult(std::move(res));
        d->emitUpdated(this);
    }

    // Comes last so that the journeys are in place should this settle the last pending operation.
    d->operationDone(this);
}

void JourneyReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(JourneyReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    // "Not found" is an answer about the query and worth remembering; other errors may be
    // temporary, so they are only logged and the backend can be asked again.
    if (error == Reply::NotFoundError) {
        Cache::addNegativeJourneyCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
