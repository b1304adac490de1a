/*
 * Runs a journey query and offers its results as list rows. The private class only picks the
 * Manager call and the time that sorts a row; the shared paged template sends, merges and keeps
 * the rows and paging requests. Setting a request schedules a query, replies add rows as they
 * arrive, and a finished reply supplies the requests the paging methods send.
 */
#include "journeyquerymodel.h"
#include "pagedquerymodel_p.h"

#include "journeyreply.h"
#include "journeyutil_p.h"
#include "resultorder_p.h"

using namespace Movari;

namespace Movari {
class JourneyQueryModelPrivate : public PagedQueryModelPrivate<JourneyRequest, Journey, JourneyReply>
{
protected:
    // First queries and page queries both come through here, after their callers have checked that
    // there is a manager.
    JourneyReply *send(Manager *manager, const JourneyRequest &req) const override
    {
        return manager->queryJourney(req);
    }
    qint64 sortKey(const JourneyReply *reply, const Journey &journey) const override
    {
        // The reply isn't needed: the key comes from the journey alone, so scheduledDepartureTime
        // need not ascend from row to row.
        Q_UNUSED(reply)
        return timeSortKey(JourneyUtil::firstPublicTransportDeparture(journey));
    }
};
}

JourneyQueryModel::JourneyQueryModel(QObject *parent)
    : AbstractQueryModel(new JourneyQueryModelPrivate, parent)
{
    // canQuery() depends on the loading flag, so both paging properties are announced again
    // whenever that changes.
    connect(this, &AbstractQueryModel::loadingChanged, this, &JourneyQueryModel::canQueryPrevNextChanged);
}

JourneyQueryModel::~JourneyQueryModel() = default;

JourneyRequest JourneyQueryModel::request() const
{
    Q_D(const JourneyQueryModel);
    return d->request;
}

void JourneyQueryModel::setRequest(const JourneyRequest &request)
{
    Q_D(JourneyQueryModel);
    // Stored before the signal and the scheduling: slots already read the new request, and
    // doQuery() sends what is stored here.
    d->request = request;
    Q_EMIT requestChanged();
    d->scheduleQuery();
}

const std::vector<Journey> &JourneyQueryModel::journeys() const
{
    Q_D(const JourneyQueryModel);
    return d->rows;
}

bool JourneyQueryModel::canQueryNext() const
{
    Q_D(const JourneyQueryModel);
    return d->canQuery(JourneyQueryModelPrivate::Page::Next);
}

bool JourneyQueryModel::canQueryPrevious() const
{
    Q_D(const JourneyQueryModel);
    return d->canQuery(JourneyQueryModelPrivate::Page::Previous);
}

void JourneyQueryModel::queryNext()
{
    Q_D(JourneyQueryModel);
    // Without a manager this also ends in the warning, even while canQueryNext() is true.
    d->queryPage(JourneyQueryModelPrivate::Page::Next, "Cannot query next journeys");
}

void JourneyQueryModel::queryPrevious()
{
    Q_D(JourneyQueryModel);
    d->queryPage(JourneyQueryModelPrivate::Page::Previous, "Cannot query previous journeys");
}

int JourneyQueryModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const JourneyQueryModel);
    return parent.isValid() ? 0 : int(d->rows.size());
}

QVariant JourneyQueryModel::data(const QModelIndex &index, int role) const
{
    Q_D(const JourneyQueryModel);
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= d->rows.size()) {
        return {};
    }
    const auto &journey = d->rows[std::size_t(index.row())];
    switch (role) {
    case JourneyRole:
        return QVariant::fromValue(journey);
    case ScheduledDepartureTime:
        return journey.scheduledDepartureTime();
    case ScheduledArrivalTime:
        return journey.scheduledArrivalTime();
    }
    return {};
}

QHash<int, QByteArray> JourneyQueryModel::roleNames() const
{
    auto names = AbstractQueryModel::roleNames();
    names.insert(JourneyRole, "journey");
    names.insert(ScheduledDepartureTime, "scheduledDepartureTime");
    names.insert(ScheduledArrivalTime, "scheduledArrivalTime");
    return names;
}
