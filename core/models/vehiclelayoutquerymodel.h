#ifndef MOVARI_VEHICLELAYOUTQUERYMODEL_H
#define MOVARI_VEHICLELAYOUTQUERYMODEL_H

#include "abstractquerymodel.h"
#include "platform.h"
#include "stopover.h"
#include "vehicle.h"
#include "vehiclelayoutrequest.h"

namespace Movari {

class VehicleLayoutQueryModelPrivate;

/** The coaches of one train at one stop, front to back, with the train, the platform and
 *  the stopover they belong to. Shows the request's stopover while the query runs and the
 *  reply's once it finished; where coaches name only their platform section, their
 *  positions along the platform are inferred.
 *
 *  Roles: "vehicleSection" (the VehicleSection of one coach). */
class MOVARI_EXPORT VehicleLayoutQueryModel : public Movari::AbstractQueryModel // in full for the QML type registrar
{
    Q_OBJECT
    /** Setting it (also to an equal request) starts a new query. */
    Q_PROPERTY(Movari::VehicleLayoutRequest request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(Movari::Vehicle vehicle READ vehicle NOTIFY contentChanged)
    Q_PROPERTY(Movari::Platform platform READ platform NOTIFY contentChanged)
    Q_PROPERTY(Movari::Stopover stopover READ stopover NOTIFY contentChanged)

public:
    enum Roles {
        VehicleSectionRole = Qt::UserRole,
    };
    Q_ENUM(Roles)

    explicit VehicleLayoutQueryModel(QObject *parent = nullptr);
    ~VehicleLayoutQueryModel() override;

    [[nodiscard]] VehicleLayoutRequest request() const;
    void setRequest(const VehicleLayoutRequest &request);

    [[nodiscard]] Vehicle vehicle() const;
    [[nodiscard]] Platform platform() const;
    [[nodiscard]] Stopover stopover() const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void requestChanged();
    void contentChanged();

private:
    Q_DECLARE_PRIVATE(VehicleLayoutQueryModel)
};

}

#endif
