#ifndef MOVARI_OEBBBACKEND_H
#define MOVARI_OEBBBACKEND_H

#include "hafas/hafasmgatebackend.h"

namespace Movari {

/** The Austrian federal railways: HAFAS mgate for everything, except coach layouts, which
 *  come from the railway's live train-information service. */
class MOVARI_EXPORT OebbBackend : public HafasMgateBackend
{
    Q_GADGET
    /** Scheme and host of the live train-information service; the railway's own by default. */
    Q_PROPERTY(QString trainInfoEndpoint MEMBER m_trainInfoEndpoint)

public:
    ~OebbBackend() override;

    /** Secure only when the train-information service is reached over TLS as well. */
    [[nodiscard]] Capabilities capabilities() const override;
    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;

private:
    QString m_trainInfoEndpoint = QStringLiteral("https://live.oebb.at");
};

}

#endif
