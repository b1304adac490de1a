/*
 * Collects the places reported for a location request, then merges duplicates and sorts what is
 * left. addResult() filters and appends places as they come in, addError() records failures, and
 * finalizeResult() does the merging before the sorting, so that ranks are computed from merged
 * places. The merger first files all places in numbered lists, then walks them in ascending order
 * and compares a place only with later ones from its candidate lists. Its steps share the merged
 * flags and the lists, whose number stays fixed once filing is done.
 */
#include "locationreply.h"
#include "locationreply_p.h"
#include "locationcandidateindex_p.h"
#include "reply_p.h"

#include "abstractbackend.h"
#include "cache.h"
#include "location.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "resultorder_p.h"


#include <algorithm>
#include <chrono>
#include <queue>

using namespace Movari;
using namespace std::chrono_literals;

namespace Movari {
class LocationReplyPrivate : public ReplyPrivate
{
public:
    void finalizeResult() override;

    void sortResult();

    LocationRequest request;
    std::vector<Location> result;
};
}

namespace {
constexpr auto NegativeCacheLifetime = 2592000s; // 30 days

// Nothing is served south of this; such results are bogus coordinates.
constexpr float SouthernmostLatitude = -65.0f;

/** The places of a candidate list in ascending order, with the runs of merged ones found so
 *  far, so that each run is skipped in one step the next time. */
struct CandidateList {
    // Must stay ascending, since addCandidates() does a binary search in it; index() ensures that
    // by filing places in order.
    std::vector<int> indexes;
    /// skip[p] > p: the places from position p up to skip[p] are merged
    std::vector<std::size_t> skip;
};

// Serves a single run() over the caller's vector, which it changes in place. A duplicate is folded
// into the earliest place it matches, and the comparison goes on with the merged place.
class DuplicateMerger
{
public:
    explicit DuplicateMerger(std::vector<Location> &locations);
    void run();

private:
    void index();
    void collectCandidates(const Location &loc, int after);
    void addCandidates(CandidateList &list, int after);
    [[nodiscard]] std::size_t firstUnmerged(CandidateList &list, std::size_t position) const;
    [[nodiscard]] int nextCandidate();

    std::vector<Location> &m_locations;
    std::vector<bool> m_merged;
    LocationCandidateIndex m_index;
    std::vector<CandidateList> m_lists; ///< by list of m_index
    std::vector<int> m_listIds;

    // ascending merge of the candidate lists of the place being merged
    struct Cursor {
        // Points into m_lists, which must not be resized while cursors exist; candidateLists()
        // creates no new lists, so index() is the only place that grows it.
        CandidateList *list;
        std::size_t position;
    };
    std::vector<Cursor> m_cursors;
    // Smallest place index on top, paired with the position of its cursor in m_cursors.
    std::priority_queue<std::pair<int, std::size_t>, std::vector<std::pair<int, std::size_t>>, std::greater<>> m_queue;
    int m_lastCandidate = -1;
};

DuplicateMerger::DuplicateMerger(std::vector<Location> &locations)
    : m_locations(locations)
    , m_merged(locations.size(), false)
{
}

void DuplicateMerger::index()
{
    for (int i = 0; i < int(m_locations.size()); ++i) {
        m_index.listsOf(m_locations[i], m_listIds);
        // listsOf() can create lists, so there has to be room for them before their numbers are
        // used.
        m_lists.resize(std::size_t(m_index.listCount()));
        for (const auto list : m_listIds) {
            auto &candidates = m_lists[std::size_t(list)];
            candidates.indexes.push_back(i);
            // An entry equal to its own position means that no merged run is known from there.
            candidates.skip.push_back(candidates.skip.size());
        }
    }
}

void DuplicateMerger::addCandidates(CandidateList &list, int after)
{
    // First place beyond the given one: with indexes 2, 5, 9 and after = 5 this is position 2,
    // place 9.
    const auto it = std::upper_bound(list.indexes.begin(), list.indexes.end(), after);
    const auto position = firstUnmerged(list, std::size_t(it - list.indexes.begin()));
    if (position == list.indexes.size()) {
        return;
    }
    m_cursors.push_back({&list, position});
    m_queue.emplace(list.indexes[position], m_cursors.size() - 1);
}

// Merges are never undone, so a skip once recorded stays valid. If positions 2 and 3 are merged
// and 4 is not, a search from 2 returns 4 and sets the skips of both 2 and 3 to 4. Returns the
// list's size if no unmerged place is left.
std::size_t DuplicateMerger::firstUnmerged(CandidateList &list, std::size_t position) const
{
    auto found = position;
    while (found < list.indexes.size()) {
        if (list.skip[found] > found) {
            found = list.skip[found];
        } else if (m_merged[list.indexes[found]]) {
            ++found;
        } else {
            break;
        }
    }
    // everything passed is merged: the next search jumps to here at once
    for (auto p = position; p < found;) {
        // Has to be read before the skip is overwritten, or the rest of the old path would be
        // lost.
        const auto next = list.skip[p] > p ? list.skip[p] : p + 1;
        list.skip[p] = found;
        p = next;
    }
    return found;
}

// Every later place that Location::isSame() can find the same as @p loc, and more.
void DuplicateMerger::collectCandidates(const Location &loc, int after)
{
    m_cursors.clear();
    m_queue = {};
    m_lastCandidate = after;
    m_index.candidateLists(loc, m_listIds);
    for (const auto list : m_listIds) {
        addCandidates(m_lists[std::size_t(list)], after);
    }
}

// Takes the smallest queued place and queues the next one of the same list. Places come out
// ascending, so copies from overlapping lists follow each other and comparing with the last one is
// enough to drop them. Returns -1 at the end.
int DuplicateMerger::nextCandidate()
{
    while (!m_queue.empty()) {
        const auto [candidate, cursorIndex] = m_queue.top();
        m_queue.pop();
        auto &cursor = m_cursors[cursorIndex];
        cursor.position = firstUnmerged(*cursor.list, cursor.position + 1);
        if (cursor.position < cursor.list->indexes.size()) {
            m_queue.emplace(cursor.list->indexes[cursor.position], cursorIndex);
        }
        // lists overlap: a place can be reached twice
        if (candidate == m_lastCandidate) {
            continue;
        }
        m_lastCandidate = candidate;
        return candidate;
    }
    return -1;
}

void DuplicateMerger::run()
{
    index();
    for (int i = 0; i < int(m_locations.size()); ++i) {
        if (m_merged[i]) {
            continue;
        }
        auto &loc = m_locations[i];
        collectCandidates(loc, i);
        for (auto j = nextCandidate(); j >= 0; j = nextCandidate()) {
            // The candidate lists also hold places that are not the same, so isSame() has the
            // final say.
            if (m_merged[j] || !Location::isSame(loc, m_locations[j])) {
                continue;
            }
            // The result stays at position i and isn't filed again, which is enough because later
            // searches only look at places after their own.
            loc = Location::merge(loc, m_locations[j]);
            m_merged[j] = true;
            // the merged place has other identifiers, a new coordinate and name
            collectCandidates(loc, j);
        }
    }

    // Closes the gaps while keeping the order: if the second of three places is merged, the third
    // moves to position 1 and the size becomes 2.
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_locations.size(); ++i) {
        if (!m_merged[i]) {
            if (out != i) {
                m_locations[out] = std::move(m_locations[i]);
            }
            ++out;
        }
    }
    m_locations.resize(out);
}
}

void Movari::mergeDuplicateLocations(std::vector<Location> &locations)
{
    DuplicateMerger(locations).run();
}

void LocationReplyPrivate::sortResult()
{
    // the rank is computed once per place; ties go by name, then by arrival
    struct Key {
        LocationRank rank;
        QString name;
        std::size_t index = 0;
    };
    std::vector<Key> keys(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        keys[i] = {locationResultRank(request, result[i]), result[i].name(), i};
    }

    // The index makes the order total, so the outcome is well defined although std::sort isn't
    // stable.
    std::sort(keys.begin(), keys.end(), [](const Key &lhs, const Key &rhs) {
        if (locationRankLessThan(lhs.rank, rhs.rank)) {
            return true;
        }
        if (locationRankLessThan(rhs.rank, lhs.rank)) {
            return false;
        }
        const auto cmp = QString::compare(lhs.name, rhs.name, Qt::CaseInsensitive);
        if (cmp != 0) {
            return cmp < 0;
        }
        return lhs.index < rhs.index;
    });

    std::vector<Location> sorted;
    sorted.reserve(result.size());
    for (const auto &key : keys) {
        // Keys hold distinct indexes, so no place is moved from twice.
        sorted.push_back(std::move(result[key.index]));
    }
    result = std::move(sorted);
}

void LocationReplyPrivate::finalizeResult()
{
    // Without any place the errors are kept; with at least one, a failure reported elsewhere no
    // longer counts.
    if (result.empty()) {
        return;
    }
    clearError();
    mergeDuplicateLocations(result);
    sortResult();
}

LocationReply::LocationReply(const LocationRequest &req, QObject *parent)
    : Reply(new LocationReplyPrivate, parent)
{
    Q_D(LocationReply);
    d->request = req;
}

LocationReply::~LocationReply() = default;

LocationRequest LocationReply::request() const
{
    Q_D(const LocationReply);
    return d->request;
}

const std::vector<Location> &LocationReply::result() const
{
    Q_D(const LocationReply);
    return d->result;
}

std::vector<Location> &&LocationReply::takeResult()
{
    Q_D(LocationReply);
    // Nothing is moved here yet, the places leave only when the caller moves from the returned
    // reference.
    return std::move(d->result);
}

void LocationReply::addResult(std::vector<Location> &&res)
{
    Q_D(LocationReply);
    if (!d->acceptsReport(this, nullptr)) {
        return;
    }

    res.erase(std::remove_if(res.begin(), res.end(),
                             [](const Location &loc) {
                                 // Places without a coordinate are kept, and so is one at exactly
                                 // the limit.
                                 if (loc.hasCoordinate() && loc.latitude() < SouthernmostLatitude) {
                                     qCDebug(coreLog) << "Dropping location in Antarctica" << loc.name() << loc.latitude() << loc.longitude();
                                     return true;
                                 }
                                 return false;
                             }),
              res.end());

    if (!res.empty()) {
        if (d->result.empty()) {
            d->result = std::move(res);
        } else {
            d->result.insert(d->result.end(), std::make_move_iterator(res.begin()), std::make_move_iterator(res.end()));
        }
        d->emitUpdated(this);
    }

    // Reached for an empty answer too, since that also settles the pending operation.
    d->operationDone(this);
}

void LocationReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(LocationReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    // Only a definite "not found" is remembered, other errors say nothing about whether the place
    // exists.
    if (error == Reply::NotFoundError) {
        Cache::addNegativeLocationCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
