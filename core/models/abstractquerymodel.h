#ifndef MOVARI_ABSTRACTQUERYMODEL_H
#define MOVARI_ABSTRACTQUERYMODEL_H

#include "attribution.h"
#include "manager.h"
#include "movari_export.h"

#include <QAbstractListModel>
#include <QVariantList>

#include <memory>
#include <vector>

namespace Movari {

class AbstractQueryModelPrivate;

/** Common base of the list models that run one request on a Manager and show its results;
 *  each model names its roles in its own header.
 *
 *  A change of the manager or of the request starts a new query after a short delay, so
 *  that several changes in a row give one query. At most one reply runs at a time.
 */
class MOVARI_EXPORT AbstractQueryModel : public QAbstractListModel
{
    Q_OBJECT
    /** The Manager to query; not owned. */
    Q_PROPERTY(Movari::Manager *manager READ manager WRITE setManager NOTIFY managerChanged)
    /** A query started by this model is running. */
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    /** The message of the last failed query; empty when there is none. */
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    /** The data sources of the results of every query that finished without error. */
    Q_PROPERTY(QVariantList attributions READ attributionsVariant NOTIFY attributionsChanged)

public:
    ~AbstractQueryModel() override;

    /** Null when none is set, also after the Manager was destroyed. */
    [[nodiscard]] Manager *manager() const;
    void setManager(Manager *manager);

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] const std::vector<Attribution> &attributions() const;

    /** Stops the running query; the rows stay. */
    Q_INVOKABLE void cancel();
    /** Stops the running query and drops the rows, attributions and error message. */
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void managerChanged();
    void loadingChanged();
    void errorMessageChanged();
    void attributionsChanged();

protected:
    /** Takes ownership of @p dd, the subclass's own private record. */
    explicit AbstractQueryModel(AbstractQueryModelPrivate *dd, QObject *parent);

    std::unique_ptr<AbstractQueryModelPrivate> d_ptr;

private:
    [[nodiscard]] QVariantList attributionsVariant() const;

    friend class AbstractQueryModelPrivate;
    Q_DECLARE_PRIVATE(AbstractQueryModel)
};

}

#endif
