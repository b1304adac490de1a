#include "locationquerymodel.h"
#include "abstractquerymodel_p.h"

#include "locationreply.h"
#include "resultorder_p.h"

#include <algorithm>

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

    std::vector<Location> locations;
    /** The rank each row was placed by. */
    std::vector<LocationRank> ranks;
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
    ranks.clear();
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

void LocationQueryModelPrivate::mergeResults(const LocationReply *source, std::vector<Location> &&batch)
{
    auto q = static_cast<LocationQueryModel *>(q_ptr);
    // ranked by the request of the query the rows belong to
    const auto req = source->request();
    for (auto &location : batch) {
        if (reply != source) {
            return; // cancelled from a slot reacting to the last row
        }
        if (filterLocation(req, location)) {
            continue;
        }
        const auto same = std::find_if(locations.begin(), locations.end(), [&location](const Location &row) {
            return Location::isSame(row, location);
        });
        if (same != locations.end()) {
            // the new one first: the reverse of the journey and stopover models
            *same = Location::merge(location, *same);
            const auto idx = q->index(int(same - locations.begin()));
            Q_EMIT q->dataChanged(idx, idx, {});
            continue;
        }
        auto rank = locationResultRank(req, location);
        const auto row = std::lower_bound(ranks.begin(), ranks.end(), rank, locationRankLessThan) - ranks.begin();
        q->beginInsertRows({}, int(row), int(row));
        locations.insert(locations.begin() + row, std::move(location));
        ranks.insert(ranks.begin() + row, std::move(rank));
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
