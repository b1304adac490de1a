#ifndef MOVARI_LOCATIONQUERYMODEL_H
#define MOVARI_LOCATIONQUERYMODEL_H

#include "abstractquerymodel.h"
#include "location.h"
#include "locationrequest.h"

#include <vector>

namespace Movari {

class LocationQueryModelPrivate;

/** The places and stops found for one request, without those that don't fit it, with the
 *  results of several backends for the same place merged, ordered by distance from the
 *  searched coordinate or else by name.
 *
 *  Roles: "location" (the Location), "display" (Qt::DisplayRole: its name). */
class MOVARI_EXPORT LocationQueryModel : public Movari::AbstractQueryModel // in full for the QML type registrar
{
    Q_OBJECT
    /** Setting it (also to an equal request) starts a new query, after queryDelay. */
    Q_PROPERTY(Movari::LocationRequest request READ request WRITE setRequest NOTIFY requestChanged)
    /** Milliseconds between a change and the query, e.g. for search-as-you-type; 0 by default. */
    Q_PROPERTY(int queryDelay READ queryDelay WRITE setQueryDelay NOTIFY queryDelayChanged)

public:
    enum Roles {
        LocationRole = Qt::UserRole,
    };
    Q_ENUM(Roles)

    explicit LocationQueryModel(QObject *parent = nullptr);
    ~LocationQueryModel() override;

    [[nodiscard]] LocationRequest request() const;
    void setRequest(const LocationRequest &request);

    [[nodiscard]] int queryDelay() const;
    /** Applies from the next change; a negative delay counts as 0. */
    void setQueryDelay(int delay);

    [[nodiscard]] const std::vector<Location> &locations() const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void requestChanged();
    void queryDelayChanged();

private:
    Q_DECLARE_PRIVATE(LocationQueryModel)
};

}

#endif
