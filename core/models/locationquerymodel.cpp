#include "locationquerymodel.h"
#include "abstractquerymodel_p.h"

#include "locationcandidateindex_p.h"
#include "locationreply.h"
#include "resultorder_p.h"

#include <algorithm>
#include <queue>
#include <set>

using namespace Movari;

namespace Movari {
class LocationQueryModelPrivate : public AbstractQueryModelPrivate
{
public:
    void doQuery() override;
    void doClearResults() override;

    /** True when @p location doesn't fit @p req: a kind of place it doesn't ask for, or too far. */
    [[nodiscard]] static bool filterLocation(const LocationRequest &req, const Location &location);
    void mergeResults(const LocationReply *source, std::vector<Location> &&batch);
    /** The row of the first place, in row order, that Location::isSame() finds the same as
     *  @p location; -1 when there is none. */
    [[nodiscard]] int findSame(const Location &location);
    [[nodiscard]] int rowOf(int place) const;

    /** Row order of places: by the rank they were placed by; of equal ranks the later first. */
    struct RowOrder {
        const std::vector<LocationRank> *ranks;
        bool operator()(int lhs, int rhs) const
        {
            const auto &l = (*ranks)[std::size_t(lhs)];
            const auto &r = (*ranks)[std::size_t(rhs)];
            if (locationRankLessThan(l, r)) {
                return true;
            }
            if (locationRankLessThan(r, l)) {
                return false;
            }
            return lhs > rhs;
        }
    };

    std::vector<Location> locations;
    // Each row's place is numbered in the order of arrival; the number stays when rows are
    // inserted before it.
    std::vector<int> places; ///< by row
    std::vector<LocationRank> ranks; ///< by place, the rank it was placed by
    // duplicates are searched only among the places the index names
    LocationCandidateIndex index;
    std::vector<std::set<int, RowOrder>> lists; ///< the places of each list of the index, in row order
    std::vector<int> listIds;
    std::vector<int> oldListIds;
    LocationRequest request;
};
}

void LocationQueryModelPrivate::doQuery()
{
    if (!manager || !request.isValid()) {
        return;
    }
    auto reply = manager->queryLocation(request);
    QObject::connect(reply, &Reply::updated, q_ptr, [this, reply]() {
        mergeResults(reply, std::vector<Location>(reply->takeResult()));
    });
    monitorReply(reply);
}

void LocationQueryModelPrivate::doClearResults()
{
    locations.clear();
    places.clear();
    ranks.clear();
    index.clear();
    lists.clear();
}

bool LocationQueryModelPrivate::filterLocation(const LocationRequest &req, const Location &location)
{
    // a plain place (type 0) fits every filter
    const auto types = req.types();
    if (types.toInt() != 0 && location.type() != Location::Place && !(types & location.type())) {
        return true;
    }
    if (req.hasCoordinate() && req.maximumDistance() >= 1) {
        // a place without coordinate gives NaN, which is never too far
        const auto distance = Location::distance(req.latitude(), req.longitude(), location.latitude(), location.longitude());
        return distance > float(req.maximumDistance());
    }
    return false;
}

int LocationQueryModelPrivate::rowOf(int place) const
{
    const RowOrder order{&ranks};
    const auto it = std::lower_bound(places.begin(), places.end(), place, order);
    Q_ASSERT(it != places.end() && *it == place);
    return int(it - places.begin());
}

int LocationQueryModelPrivate::findSame(const Location &location)
{
    // the candidate lists merged in row order, up to the first row that is the same
    index.candidateLists(location, listIds);
    using Cursor = std::pair<std::set<int, RowOrder>::const_iterator, std::set<int, RowOrder>::const_iterator>;
    const RowOrder order{&ranks};
    const auto later = [&order](const Cursor &lhs, const Cursor &rhs) {
        return order(*rhs.first, *lhs.first);
    };
    std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> queue(later);
    for (const auto list : listIds) {
        const auto &places = lists[std::size_t(list)];
        if (!places.empty()) {
            queue.emplace(places.begin(), places.end());
        }
    }
    int last = -1;
    while (!queue.empty()) {
        auto cursor = queue.top();
        queue.pop();
        const int place = *cursor.first;
        if (++cursor.first != cursor.second) {
            queue.push(cursor);
        }
        // lists overlap: a place can be reached twice, one right after the other
        if (place == last) {
            continue;
        }
        last = place;
        const auto row = rowOf(place);
        if (Location::isSame(locations[std::size_t(row)], location)) {
            return row;
        }
    }
    return -1;
}

void LocationQueryModelPrivate::mergeResults(const LocationReply *source, std::vector<Location> &&batch)
{
    auto q = static_cast<LocationQueryModel *>(q_ptr);
    // ranked by the request of the query the rows belong to
    const auto req = source->request();
    const RowOrder order{&ranks};
    for (auto &location : batch) {
        if (reply != source) {
            return; // cancelled from a slot reacting to the last row
        }
        if (filterLocation(req, location)) {
            continue;
        }
        if (const auto same = findSame(location); same >= 0) {
            // the new one first: the reverse of the journey and stopover models
            auto &row = locations[std::size_t(same)];
            const auto place = places[std::size_t(same)];
            index.listsOf(row, oldListIds);
            row = Location::merge(location, row);
            // the merged place can have new identifiers, another cell or name
            index.listsOf(row, listIds);
            lists.resize(std::size_t(index.listCount()), std::set<int, RowOrder>(order));
            for (const auto list : oldListIds) {
                if (std::find(listIds.begin(), listIds.end(), list) == listIds.end()) {
                    lists[std::size_t(list)].erase(place);
                }
            }
            for (const auto list : listIds) {
                lists[std::size_t(list)].insert(place);
            }
            const auto idx = q->index(same);
            Q_EMIT q->dataChanged(idx, idx, {});
            continue;
        }
        const auto place = int(ranks.size());
        ranks.push_back(locationResultRank(req, location));
        const auto row = std::lower_bound(places.begin(), places.end(), place, order) - places.begin();
        index.listsOf(location, listIds);
        lists.resize(std::size_t(index.listCount()), std::set<int, RowOrder>(order));
        for (const auto list : listIds) {
            lists[std::size_t(list)].insert(place);
        }
        q->beginInsertRows({}, int(row), int(row));
        locations.insert(locations.begin() + row, std::move(location));
        places.insert(places.begin() + row, place);
        q->endInsertRows();
    }
}

LocationQueryModel::LocationQueryModel(QObject *parent)
    : AbstractQueryModel(new LocationQueryModelPrivate, parent)
{
}

LocationQueryModel::~LocationQueryModel() = default;

LocationRequest LocationQueryModel::request() const
{
    Q_D(const LocationQueryModel);
    return d->request;
}

void LocationQueryModel::setRequest(const LocationRequest &request)
{
    Q_D(LocationQueryModel);
    d->request = request;
    Q_EMIT requestChanged();
    d->scheduleQuery();
}

int LocationQueryModel::queryDelay() const
{
    Q_D(const LocationQueryModel);
    return d->queryDelay;
}

void LocationQueryModel::setQueryDelay(int delay)
{
    Q_D(LocationQueryModel);
    // a timer with a negative interval never starts: the model would never query
    delay = std::max(delay, 0);
    if (d->queryDelay == delay) {
        return;
    }
    d->queryDelay = delay;
    Q_EMIT queryDelayChanged();
}

const std::vector<Location> &LocationQueryModel::locations() const
{
    Q_D(const LocationQueryModel);
    return d->locations;
}

int LocationQueryModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const LocationQueryModel);
    return parent.isValid() ? 0 : int(d->locations.size());
}

QVariant LocationQueryModel::data(const QModelIndex &index, int role) const
{
    Q_D(const LocationQueryModel);
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->locations.size()) {
        return {};
    }
    const auto &location = d->locations[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return location.name();
    case LocationRole:
        return QVariant::fromValue(location);
    }
    return {};
}

QHash<int, QByteArray> LocationQueryModel::roleNames() const
{
    auto names = AbstractQueryModel::roleNames();
    names.insert(LocationRole, "location");
    return names;
}
