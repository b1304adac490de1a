#include "locationreply.h"
#include "locationreply_p.h"
#include "reply_p.h"

#include "abstractbackend.h"
#include "cache.h"
#include "ifopt_p.h"
#include "location.h"
#include "locationrequest.h"
#include "logging_p.h"
#include "resultorder_p.h"

#include <QHash>
#include <QStringList>
#include <QtMath>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Location::isSame() refuses places farther apart than this whatever else they share.
constexpr double MaximumSameDistance = 1000.0; // metres
// Location::distance()'s sphere
constexpr double EarthRadius = 6371000.0; // metres
// cells a little wider than needed, so that float rounding of distances can't matter
constexpr double CellMargin = 1.02;

// Location::isSame() compares places only with places of the same class.
int typeClass(Location::Type type)
{
    return type == Location::Stop ? Location::Place : type;
}

/** Rows of latitude and columns of longitude, wide enough that two places at most the grid's
 *  distance apart (on the sphere of Location::distance()) lie in the same or neighbouring
 *  cells, wherever they are: columns widen towards the poles and wrap at 180 degrees. */
class CellGrid
{
public:
    CellGrid(double distance, double maximumLatitude)
    {
        const double angle = distance / EarthRadius;
        m_rowHeight = qRadiansToDegrees(angle) * CellMargin;
        // |dlat| <= angle; sin(|dlon| / 2) <= sin(angle / 2) / cos(latitude) for both places
        const double ratio = std::sin(angle / 2.0) / std::cos(qDegreesToRadians(std::min(90.0, maximumLatitude)));
        if (ratio < 1.0) {
            const double width = qRadiansToDegrees(2.0 * std::asin(ratio)) * CellMargin;
            m_columns = std::max<qint64>(1, qint64(360.0 / width));
        }
        m_columnWidth = 360.0 / double(m_columns);
    }

    [[nodiscard]] quint64 cell(const Location &loc) const
    {
        return key(row(loc.latitude()), column(loc.longitude()));
    }

    template<typename Function>
    void forEachNeighbour(const Location &loc, Function &&function) const
    {
        const auto r = row(loc.latitude());
        const auto c = column(loc.longitude());
        for (qint64 dr = -1; dr <= 1; ++dr) {
            if (r + dr < 0) {
                continue;
            }
            if (m_columns <= 3) {
                for (qint64 col = 0; col < m_columns; ++col) {
                    function(key(r + dr, col));
                }
                continue;
            }
            for (qint64 dc = -1; dc <= 1; ++dc) {
                function(key(r + dr, (c + dc + m_columns) % m_columns));
            }
        }
    }

private:
    [[nodiscard]] qint64 row(float latitude) const
    {
        return qint64(std::floor((double(latitude) + 90.0) / m_rowHeight));
    }
    [[nodiscard]] qint64 column(float longitude) const
    {
        return qint64(std::floor((double(longitude) + 180.0) / m_columnWidth)) % m_columns;
    }
    [[nodiscard]] quint64 key(qint64 row, qint64 column) const
    {
        return quint64(row) * quint64(m_columns) + quint64(column);
    }

    double m_rowHeight = 180.0;
    double m_columnWidth = 360.0;
    qint64 m_columns = 1;
};

/** Indexes of places in ascending order, with the runs of merged ones found so far, so that
 *  each run is skipped in one step the next time. */
struct CandidateList {
    void push_back(int index)
    {
        indexes.push_back(index);
        skip.push_back(skip.size());
    }

    std::vector<int> indexes;
    /// skip[p] > p: the places from position p up to skip[p] are merged
    mutable std::vector<std::size_t> skip;
};

/** The places of one class that have values for the same identifier types. Two places that
 *  share an identifier type are the same only through equal identifiers (or the same IFOPT stop
 *  place); only places of groups without a common type need their names and distances looked
 *  at, so a group is searched by cell and name. */
struct LocationGroup {
    LocationGroup(int typeClass, QStringList &&keys, double maximumLatitude)
        : typeClass(typeClass)
        , keys(std::move(keys))
        , closeGrid(Location::sameDistanceThreshold(Location::Type(typeClass)), maximumLatitude)
    {
    }

    int typeClass;
    QStringList keys; ///< identifier types with a value
    CellGrid closeGrid; ///< cells of the distance below which places count as the same
    CandidateList all;
    CandidateList unlocated;
    QHash<quint64, CandidateList> close; ///< by cell of closeGrid
    QHash<quint64, QHash<int, CandidateList>> named; ///< by cell of the 1 km grid, then by name
};

class DuplicateMerger
{
public:
    explicit DuplicateMerger(std::vector<Location> &locations);
    void run();

private:
    void index();
    [[nodiscard]] int nameId(const QString &name);
    [[nodiscard]] bool isSameName(int lhs, int rhs);
    void collectCandidates(const Location &loc, int after);
    void addCandidates(const CandidateList &list, int after);
    [[nodiscard]] std::size_t firstUnmerged(const CandidateList &list, std::size_t position) const;
    [[nodiscard]] int nextCandidate();

    std::vector<Location> &m_locations;
    std::vector<bool> m_merged;
    CellGrid m_sameGrid{MaximumSameDistance, 90.0};
    std::vector<LocationGroup> m_groups;
    QHash<int, std::vector<int>> m_groupsOfClass;
    QHash<QString, CandidateList> m_byIdentifier; ///< by type and value
    QHash<QString, CandidateList> m_byStopPlace; ///< by IFOPT stop place
    QHash<QString, int> m_nameIds;
    std::vector<QString> m_names; ///< by id
    QHash<quint64, bool> m_sameNames;

    // ascending merge of the candidate lists of the place being merged
    struct Cursor {
        const CandidateList *list;
        std::size_t position;
    };
    std::vector<Cursor> m_cursors;
    std::priority_queue<std::pair<int, std::size_t>, std::vector<std::pair<int, std::size_t>>, std::greater<>> m_queue;
    int m_lastCandidate = -1;
};

QString identifierKey(const QString &type, const QString &value)
{
    return type + QChar(0) + value;
}

DuplicateMerger::DuplicateMerger(std::vector<Location> &locations)
    : m_locations(locations)
    , m_merged(locations.size(), false)
{
}

int DuplicateMerger::nameId(const QString &name)
{
    const auto it = m_nameIds.constFind(name);
    if (it != m_nameIds.constEnd()) {
        return it.value();
    }
    const auto id = int(m_names.size());
    m_nameIds.insert(name, id);
    m_names.push_back(name);
    return id;
}

bool DuplicateMerger::isSameName(int lhs, int rhs)
{
    const auto key = (quint64(std::min(lhs, rhs)) << 32) | quint64(std::max(lhs, rhs));
    const auto it = m_sameNames.constFind(key);
    if (it != m_sameNames.constEnd()) {
        return it.value();
    }
    // Location::isSameName() looks at both orders, so one answer serves both
    const bool same = Location::isSameName(m_names[lhs], m_names[rhs]);
    m_sameNames.insert(key, same);
    return same;
}

void DuplicateMerger::index()
{
    // also of places without a longitude: a merge can carry their latitude over to a coordinate
    double maximumLatitude = 0.0;
    for (const auto &loc : m_locations) {
        if (std::abs(loc.latitude()) <= 90.0f) {
            maximumLatitude = std::max(maximumLatitude, std::abs(double(loc.latitude())));
        }
    }
    m_sameGrid = CellGrid(MaximumSameDistance, maximumLatitude);

    QHash<QString, int> groupIds;
    const auto ifoptType = ifoptIdentifierType();
    for (int i = 0; i < int(m_locations.size()); ++i) {
        const auto &loc = m_locations[i];
        const auto cls = typeClass(loc.type());
        const auto identifiers = loc.identifiers();
        QStringList keys;
        for (auto it = identifiers.constBegin(); it != identifiers.constEnd(); ++it) {
            if (it.value().isEmpty()) {
                continue;
            }
            keys.push_back(it.key());
            m_byIdentifier[identifierKey(it.key(), it.value())].push_back(i);
            if (it.key() == ifoptType && cls == Location::Place) {
                m_byStopPlace[truncateIfopt(it.value(), 3).toString()].push_back(i);
            }
        }
        keys.sort();

        const QString signature = QString::number(cls) + QChar(0) + keys.join(QChar(0));
        auto groupIt = groupIds.constFind(signature);
        if (groupIt == groupIds.constEnd()) {
            groupIt = groupIds.insert(signature, int(m_groups.size()));
            m_groupsOfClass[cls].push_back(int(m_groups.size()));
            m_groups.emplace_back(cls, std::move(keys), maximumLatitude);
        }
        auto &group = m_groups[groupIt.value()];
        group.all.push_back(i);
        if (!loc.hasCoordinate()) {
            group.unlocated.push_back(i);
            continue;
        }
        group.close[group.closeGrid.cell(loc)].push_back(i);
        if (!loc.name().isEmpty()) {
            group.named[m_sameGrid.cell(loc)][nameId(loc.name())].push_back(i);
        }
    }
}

void DuplicateMerger::addCandidates(const CandidateList &list, int after)
{
    const auto it = std::upper_bound(list.indexes.begin(), list.indexes.end(), after);
    const auto position = firstUnmerged(list, std::size_t(it - list.indexes.begin()));
    if (position == list.indexes.size()) {
        return;
    }
    m_cursors.push_back({&list, position});
    m_queue.emplace(list.indexes[position], m_cursors.size() - 1);
}

std::size_t DuplicateMerger::firstUnmerged(const CandidateList &list, std::size_t position) const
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

    const auto identifiers = loc.identifiers();
    const auto ifoptType = ifoptIdentifierType();
    const auto cls = typeClass(loc.type());
    for (auto it = identifiers.constBegin(); it != identifiers.constEnd(); ++it) {
        if (it.value().isEmpty()) {
            continue;
        }
        const auto same = m_byIdentifier.constFind(identifierKey(it.key(), it.value()));
        if (same != m_byIdentifier.constEnd()) {
            addCandidates(same.value(), after);
        }
        if (it.key() == ifoptType && cls == Location::Place) {
            const auto stopPlace = m_byStopPlace.constFind(truncateIfopt(it.value(), 3).toString());
            if (stopPlace != m_byStopPlace.constEnd()) {
                addCandidates(stopPlace.value(), after);
            }
        }
    }

    const auto groups = m_groupsOfClass.constFind(cls);
    if (groups == m_groupsOfClass.constEnd()) {
        return;
    }
    const bool located = loc.hasCoordinate();
    const auto name = loc.name().isEmpty() ? -1 : nameId(loc.name());
    for (const auto groupId : groups.value()) {
        const auto &group = m_groups[groupId];
        if (std::any_of(group.keys.begin(), group.keys.end(), [&loc](const QString &key) {
                return loc.hasIdentifier(key);
            })) {
            continue;
        }
        // nothing in common: names decide, and with coordinates on both sides also distance
        if (!located) {
            addCandidates(group.all, after);
            continue;
        }
        addCandidates(group.unlocated, after);
        group.closeGrid.forEachNeighbour(loc, [&](quint64 cell) {
            const auto it = group.close.constFind(cell);
            if (it != group.close.constEnd()) {
                addCandidates(it.value(), after);
            }
        });
        if (name < 0) {
            continue;
        }
        m_sameGrid.forEachNeighbour(loc, [&](quint64 cell) {
            const auto it = group.named.constFind(cell);
            if (it == group.named.constEnd()) {
                return;
            }
            for (auto nameIt = it.value().constBegin(); nameIt != it.value().constEnd(); ++nameIt) {
                if (isSameName(name, nameIt.key())) {
                    addCandidates(nameIt.value(), after);
                }
            }
        });
    }
}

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
            if (m_merged[j] || !Location::isSame(loc, m_locations[j])) {
                continue;
            }
            loc = Location::merge(loc, m_locations[j]);
            m_merged[j] = true;
            // the merged place has other identifiers, a new coordinate and name
            collectCandidates(loc, j);
        }
    }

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
        sorted.push_back(std::move(result[key.index]));
    }
    result = std::move(sorted);
}

void LocationReplyPrivate::finalizeResult()
{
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

    d->operationDone(this);
}

void LocationReply::addError(const AbstractBackend *backend, Reply::Error error, const QString &errorMsg)
{
    Q_D(LocationReply);
    Q_ASSERT(backend);
    if (!d->acceptsReport(this, backend)) {
        return;
    }
    if (error == Reply::NotFoundError) {
        Cache::addNegativeLocationCacheEntry(backend->backendId(), d->request.cacheKey(), NegativeCacheLifetime);
    } else {
        qCDebug(coreLog) << backend->backendId() << int(error) << errorMsg;
    }
    Reply::addError(error, errorMsg);
}
