/*
 * Offers the stopovers of one request as a flat list model. Storing a request schedules a query;
 * the private class supplies what is specific to stopovers, namely how a request is sent to the
 * manager and by which time key a row sorts. The public methods read the request and rows from
 * that private object and hand paging to it, so the model class holds no state of its own.
 */
#include "stopoverquerymodel.h"
#include "pagedquerymodel_p.h"

#include "resultorder_p.h"
#include "stopoverreply.h"

using namespace Movari;

namespace Movari {
class StopoverQueryModelPrivate : public PagedQueryModelPrivate<StopoverRequest, Stopover, StopoverReply>
{
protected:
    StopoverReply *send(Manager *manager, const StopoverRequest &req) const override
    {
        return manager->queryStopover(req);
    }
    qint64 sortKey(const StopoverReply *reply, const Stopover &stopover) const override
    {
        // by the mode of the query the rows belong to, also when the model's request
        // changed meanwhile without a manager to start a new query
        return stopoverTimeKey(reply->request(), stopover);
    }
};
}

StopoverQueryModel::StopoverQueryModel(QObject *parent)
    : AbstractQueryModel(new StopoverQueryModelPrivate, parent)
{
    // Whether a page can be queried depends on the loading state too, so bindings on both
    // properties would go stale without this forward.
    connect(this, &AbstractQueryModel::loadingChanged, this, &StopoverQueryModel::canQueryPrevNextChanged);
}

StopoverQueryModel::~StopoverQueryModel() = default;

StopoverRequest StopoverQueryModel::request() const
{
    Q_D(const StopoverQueryModel);
    return d->request;
}

void StopoverQueryModel::setRequest(const StopoverRequest &request)
{
    Q_D(StopoverQueryModel);
    // Stored before the signal, so that a slot reading request() already gets the new one.
    d->request = request;
    Q_EMIT requestChanged();
    d->scheduleQuery();
}

const std::vector<Stopover> &StopoverQueryModel::departures() const
{
    Q_D(const StopoverQueryModel);
    return d->rows;
}

bool StopoverQueryModel::canQueryNext() const
{
    Q_D(const StopoverQueryModel);
    return d->canQuery(StopoverQueryModelPrivate::Page::Next);
}

bool StopoverQueryModel::canQueryPrevious() const
{
    Q_D(const StopoverQueryModel);
    return d->canQuery(StopoverQueryModelPrivate::Page::Previous);
}

void StopoverQueryModel::queryNext()
{
    Q_D(StopoverQueryModel);
    d->queryPage(StopoverQueryModelPrivate::Page::Next, "Cannot query next departures");
}

void StopoverQueryModel::queryPrevious()
{
    Q_D(StopoverQueryModel);
    d->queryPage(StopoverQueryModelPrivate::Page::Previous, "Cannot query previous departures");
}

int StopoverQueryModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const StopoverQueryModel);
    return parent.isValid() ? 0 : int(d->rows.size());
}

QVariant StopoverQueryModel::data(const QModelIndex &index, int role) const
{
    Q_D(const StopoverQueryModel);
    // The sign is tested before the cast, which would turn -1 into a huge index; with 3 rows, row
    // 3 is refused as well.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->rows.size() || role != DepartureRole) {
        return {};
    }
    return QVariant::fromValue(d->rows[std::size_t(index.row())]);
}

QHash<int, QByteArray> StopoverQueryModel::roleNames() const
{
    auto names = AbstractQueryModel::roleNames();
    names.insert(DepartureRole, "departure");
    return names;
}
