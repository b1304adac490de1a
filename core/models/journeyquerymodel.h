#ifndef MOVARI_JOURNEYQUERYMODEL_H
#define MOVARI_JOURNEYQUERYMODEL_H

#include "abstractquerymodel.h"
#include "journey.h"
#include "journeyrequest.h"

#include <vector>

namespace Movari {

class JourneyQueryModelPrivate;

/** The journeys for one request, sorted by their first public-transport departure, with
 *  the results of every backend merged in as they arrive, and paging to earlier and
 *  later journeys.
 *
 *  Roles: "journey" (the Journey), "scheduledDepartureTime", "scheduledArrivalTime". */
class MOVARI_EXPORT JourneyQueryModel : public Movari::AbstractQueryModel // in full for the QML type registrar
{
    Q_OBJECT
    /** Setting it (also to an equal request) starts a new query. */
    Q_PROPERTY(Movari::JourneyRequest request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(bool canQueryNext READ canQueryNext NOTIFY canQueryPrevNextChanged)
    Q_PROPERTY(bool canQueryPrevious READ canQueryPrevious NOTIFY canQueryPrevNextChanged)

public:
    enum Roles {
        JourneyRole = Qt::UserRole,
        /** The journey's own scheduled departure, not its sort key. */
        ScheduledDepartureTime,
        ScheduledArrivalTime,
    };
    Q_ENUM(Roles)

    explicit JourneyQueryModel(QObject *parent = nullptr);
    ~JourneyQueryModel() override;

    [[nodiscard]] JourneyRequest request() const;
    void setRequest(const JourneyRequest &request);

    [[nodiscard]] const std::vector<Journey> &journeys() const;

    /** Not loading, with rows, and a later page is offered. */
    [[nodiscard]] bool canQueryNext() const;
    /** Not loading, with rows, and an earlier page is offered. */
    [[nodiscard]] bool canQueryPrevious() const;
    /** Adds the later journeys to the rows; only a warning when canQueryNext() is false. */
    Q_INVOKABLE void queryNext();
    /** Adds the earlier journeys to the rows; only a warning when canQueryPrevious() is false. */
    Q_INVOKABLE void queryPrevious();

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void requestChanged();
    void canQueryPrevNextChanged();

private:
    Q_DECLARE_PRIVATE(JourneyQueryModel)
};

}

#endif
