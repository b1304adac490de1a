#ifndef MOVARI_STOPOVERQUERYMODEL_H
#define MOVARI_STOPOVERQUERYMODEL_H

#include "abstractquerymodel.h"
#include "stopover.h"
#include "stopoverrequest.h"

#include <vector>

namespace Movari {

class StopoverQueryModelPrivate;

/** The departures or arrivals at one stop, sorted by the minute of their scheduled time,
 *  with the results of every backend merged in as they arrive, and paging to earlier and
 *  later ones.
 *
 *  Roles: "departure" (the Stopover, for arrival queries too). */
class MOVARI_EXPORT StopoverQueryModel : public Movari::AbstractQueryModel // in full for the QML type registrar
{
    Q_OBJECT
    /** Setting it (also to an equal request) starts a new query. */
    Q_PROPERTY(Movari::StopoverRequest request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(bool canQueryNext READ canQueryNext NOTIFY canQueryPrevNextChanged)
    Q_PROPERTY(bool canQueryPrevious READ canQueryPrevious NOTIFY canQueryPrevNextChanged)

public:
    enum Roles {
        /** The stopover, for arrival queries too. */
        DepartureRole = Qt::UserRole,
    };
    Q_ENUM(Roles)

    explicit StopoverQueryModel(QObject *parent = nullptr);
    ~StopoverQueryModel() override;

    [[nodiscard]] StopoverRequest request() const;
    void setRequest(const StopoverRequest &request);

    [[nodiscard]] const std::vector<Stopover> &departures() const;

    /** Not loading, with rows, and a later page is offered. */
    [[nodiscard]] bool canQueryNext() const;
    /** Not loading, with rows, and an earlier page is offered. */
    [[nodiscard]] bool canQueryPrevious() const;
    /** Adds the later stopovers to the rows; only a warning when canQueryNext() is false. */
    Q_INVOKABLE void queryNext();
    /** Adds the earlier stopovers to the rows; only a warning when canQueryPrevious() is false. */
    Q_INVOKABLE void queryPrevious();

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void requestChanged();
    void canQueryPrevNextChanged();

private:
    Q_DECLARE_PRIVATE(StopoverQueryModel)
};

}

#endif
