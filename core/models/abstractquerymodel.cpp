/*
 * Runs one query at a time for a list model and publishes its loading state, error text and
 * attributions. scheduleQuery() cancels what runs and starts a delay timer; when that fires,
 * query() clears the model and calls the subclass's doQuery(), and monitorReply() watches the
 * reply it is given until replyFinished() takes over the result. The held reply marks what is
 * current, so cancelling lets go of it before anything is announced. Signals follow the state they
 * report, because a slot may start the next query.
 */
#include "abstractquerymodel.h"
#include "abstractquerymodel_p.h"

#include "assetrepository.h"

using namespace Movari;

AbstractQueryModelPrivate::AbstractQueryModelPrivate() = default;
AbstractQueryModelPrivate::~AbstractQueryModelPrivate() = default;

bool AbstractQueryModelPrivate::hasResults() const
{
    return q_ptr->rowCount() > 0;
}

void AbstractQueryModelPrivate::setLoading(bool newLoading)
{
    if (loading == newLoading) {
        return;
    }
    loading = newLoading;
    Q_EMIT q_ptr->loadingChanged();
}

void AbstractQueryModelPrivate::setErrorMessage(const QString &message)
{
    // compared as texts: a null and an empty message are the same
    if (errorMessage == message) {
        return;
    }
    errorMessage = message;
    Q_EMIT q_ptr->errorMessageChanged();
}

void AbstractQueryModelPrivate::monitorReply(Reply *newReply, std::function<void(Reply *)> storeResultState)
{
    auto q = q_ptr;
    reply = newReply;
    QObject::connect(newReply, &Reply::finished, q, [this, newReply, store = std::move(storeResultState)]() {
        replyFinished(newReply, store);
    });
    // a reply destroyed under the model (its Manager went away) leaves nothing running
    QObject::connect(newReply, &QObject::destroyed, q, [this]() {
        // The QPointer is already null when destroyed() is emitted for the held reply; if it is
        // not null, a newer reply runs and the loading state stays.
        if (!reply) {
            setLoading(false);
        }
    });
    // Last, because a slot of loadingChanged() may call cancel(), which needs the reply held and
    // connected to undo it.
    setLoading(true);
}

void AbstractQueryModelPrivate::replyFinished(Reply *finished, const std::function<void(Reply *)> &storeResultState)
{
    if (reply != finished) {
        return;
    }
    // the whole end state first: a slot of the signals below may start the next query
    releaseReply();
    const bool wasLoading = loading;
    loading = false;
    const bool ok = finished->error() == Reply::NoError;
    bool errorChanged = false;
    if (ok) {
        Attribution::mergeLists(attributions, finished->takeAttributions());
    } else if (const auto message = finished->errorString(); message != errorMessage) {
        errorMessage = message;
        errorChanged = true;
    }
    if (storeResultState) {
        storeResultState(finished);
    }

    auto q = q_ptr;
    // The conditions are locals, since a slot of the first signal may start a query that changes
    // the members before the second test.
    if (wasLoading) {
        Q_EMIT q->loadingChanged();
    }
    if (ok) {
        Q_EMIT q->attributionsChanged();
    } else if (errorChanged) {
        Q_EMIT q->errorMessageChanged();
    }
}

void AbstractQueryModelPrivate::releaseReply()
{
    if (auto running = reply.data()) {
        reply = nullptr;
        // Cuts each connection that has the model as receiver, a subclass's handlers and the
        // destroyed() one of monitorReply() included, so the later deletion goes unnoticed.
        QObject::disconnect(running, nullptr, q_ptr, nullptr);
        running->deleteLater();
    }
}

void AbstractQueryModelPrivate::scheduleQuery()
{
    if (!manager) {
        return;
    }
    q_ptr->cancel();
    // Starting a running timer begins its interval anew: with a queryDelay of 100, changes at 0,
    // 60 and 90 ms give one query at 190 ms. With 0 it still waits for the event loop.
    queryTimer.start(queryDelay);
}

void AbstractQueryModelPrivate::query()
{
    q_ptr->clear();
    doQuery();
}

void AbstractQueryModelPrivate::connectLogoRefresh()
{
    // Called by the constructor and by each change of manager; a second connection would refresh
    // the rows twice per download.
    if (logoSource) {
        return;
    }
    // the repository is created by the first Manager: a model made before it connects
    // when it gets its manager
    logoSource = AssetRepository::instance();
    if (logoSource) {
        QObject::connect(logoSource.data(), &AssetRepository::downloadFinished, q_ptr, [this]() {
            refreshLogos();
        });
    }
}

void AbstractQueryModelPrivate::refreshLogos()
{
    auto q = q_ptr;
    const int rows = q->rowCount();
    if (rows > 0) {
        // the rows are unchanged; views read the line logos again
        Q_EMIT q->dataChanged(q->index(0), q->index(rows - 1), {});
    }
}

AbstractQueryModel::AbstractQueryModel(AbstractQueryModelPrivate *dd, QObject *parent)
    : QAbstractListModel(parent)
    , d_ptr(dd)
{
    Q_D(AbstractQueryModel);
    d->q_ptr = this;
    d->queryTimer.setSingleShot(true);
    connect(&d->queryTimer, &QTimer::timeout, this, [d]() {
        d->query();
    });
    d->connectLogoRefresh();
}

AbstractQueryModel::~AbstractQueryModel()
{
    Q_D(AbstractQueryModel);
    // unobserved from now on, but it still has to go once it is done
    if (d->reply) {
        // With the reply as its own receiver, the connection survives the model.
        connect(d->reply.data(), &Reply::finished, d->reply.data(), &QObject::deleteLater);
    }
}

Manager *AbstractQueryModel::manager() const
{
    Q_D(const AbstractQueryModel);
    return d->manager;
}

void AbstractQueryModel::setManager(Manager *manager)
{
    Q_D(AbstractQueryModel);
    // A destroyed Manager reads as null here, so setting null afterwards is no change and emits
    // nothing.
    if (d->manager == manager) {
        return;
    }
    d->manager = manager;
    d->connectLogoRefresh();
    Q_EMIT managerChanged();
    d->scheduleQuery();
}

bool AbstractQueryModel::isLoading() const
{
    Q_D(const AbstractQueryModel);
    return d->loading;
}

QString AbstractQueryModel::errorMessage() const
{
    Q_D(const AbstractQueryModel);
    return d->errorMessage;
}

const std::vector<Attribution> &AbstractQueryModel::attributions() const
{
    Q_D(const AbstractQueryModel);
    return d->attributions;
}

QVariantList AbstractQueryModel::attributionsVariant() const
{
    Q_D(const AbstractQueryModel);
    QVariantList list;
    list.reserve(qsizetype(d->attributions.size()));
    for (const auto &attribution : d->attributions) {
        list.push_back(QVariant::fromValue(attribution));
    }
    return list;
}

void AbstractQueryModel::cancel()
{
    Q_D(AbstractQueryModel);
    // detached before anyone hears of it: a slot of loadingChanged() may start a new query
    const bool wasLoading = d->loading;
    d->releaseReply();
    d->loading = false;
    if (wasLoading) {
        Q_EMIT loadingChanged();
    }
}

void AbstractQueryModel::clear()
{
    Q_D(AbstractQueryModel);
    // Before the rows go: a mergeResults() loop whose signal led here sees that its source is no
    // longer held and stops instead of inserting into the cleared rows.
    cancel();
    if (d->hasResults()) {
        beginResetModel();
        d->doClearResults();
        endResetModel();
    }
    if (!d->attributions.empty()) {
        d->attributions.clear();
        Q_EMIT attributionsChanged();
    }
    d->setErrorMessage({});
}
