#ifndef MOVARI_ABSTRACTQUERYMODEL_P_H
#define MOVARI_ABSTRACTQUERYMODEL_P_H

#include "abstractquerymodel.h"
#include "reply.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace Movari {

class AssetRepository;

/** Private part of a query model; each model derives its own, holding its request and rows. */
class AbstractQueryModelPrivate
{
public:
    AbstractQueryModelPrivate();
    AbstractQueryModelPrivate(const AbstractQueryModelPrivate &) = delete;
    AbstractQueryModelPrivate &operator=(const AbstractQueryModelPrivate &) = delete;
    virtual ~AbstractQueryModelPrivate();

    /** Starts the model's query, when a manager is set and the request is valid. */
    virtual void doQuery() = 0;
    /** Drops the rows. */
    virtual void doClearResults() = 0;
    /** Whether clear() has anything to drop: by default, whether there are rows. */
    [[nodiscard]] virtual bool hasResults() const;

    /** Emits loadingChanged() when the flag changes. */
    void setLoading(bool loading);
    /** Emits errorMessageChanged() when the text changes; null and empty are the same. */
    void setErrorMessage(const QString &message);

    /** Makes @p reply the running one and announces the loading state.
     *
     *  On its finished(), the model takes the attributions or the error, then runs
     *  @p storeResultState (for state the subclass keeps from the reply, such as paging
     *  requests), and only then emits its signals: a slot reacting to them sees the final
     *  state and may start the next query. Other handlers are connected before this call,
     *  with the model as context object, so that cancel() cuts them off. */
    void monitorReply(Reply *reply, std::function<void(Reply *)> storeResultState = {});
    /** Cancels the running query and (re)starts the delay timer; nothing without a manager. */
    void scheduleQuery();

    /** Merges @p batch, results of @p source, into @p rows sorted by @p keys, which holds the
     *  key each row was placed by. A result that is the same as a row with its key is merged
     *  into that row, any other one is inserted after the rows with its key; one row
     *  changed or inserted at a time. Stops when @p source is cancelled meanwhile, e.g. by a
     *  slot connected to the row signals. */
    template <typename T, typename KeyOf>
    void mergeResults(const Reply *source, std::vector<T> &rows, std::vector<qint64> &keys, std::vector<T> &&batch, KeyOf keyOf);

    AbstractQueryModel *q_ptr = nullptr;
    /** Guarded: a Manager destroyed before the model reads as none. */
    QPointer<Manager> manager;
    /** The running reply, or null. */
    QPointer<Reply> reply;
    std::vector<Attribution> attributions;
    QTimer queryTimer;
    int queryDelay = 0;
    QString errorMessage;
    bool loading = false;

private:
    friend class AbstractQueryModel;

    void query();
    void replyFinished(Reply *finished, const std::function<void(Reply *)> &storeResultState);
    /** Detaches the running reply from the model and has it deleted once control returns
     *  to the event loop, which is safe also from inside one of its own signals. */
    void releaseReply();
    void connectLogoRefresh();
    void refreshLogos();

    /** The repository whose downloads refresh the rows. */
    QPointer<AssetRepository> logoSource;
};

template <typename T, typename KeyOf>
void AbstractQueryModelPrivate::mergeResults(const Reply *source, std::vector<T> &rows, std::vector<qint64> &keys, std::vector<T> &&batch, KeyOf keyOf)
{
    auto q = q_ptr;
    for (auto &result : batch) {
        if (reply != source) {
            return;
        }
        const qint64 key = keyOf(result);
        auto row = std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        bool merged = false;
        for (; row < keys.size() && keys[row] == key; ++row) {
            if (T::isSame(result, rows[row])) {
                // the row keeps its place and the key it was placed by
                rows[row] = T::merge(rows[row], result);
                const auto idx = q->index(int(row));
                Q_EMIT q->dataChanged(idx, idx, {});
                merged = true;
                break;
            }
        }
        if (merged) {
            continue;
        }
        q->beginInsertRows({}, int(row), int(row));
        rows.insert(rows.begin() + std::ptrdiff_t(row), std::move(result));
        keys.insert(keys.begin() + std::ptrdiff_t(row), key);
        q->endInsertRows();
    }
}

}

#endif
