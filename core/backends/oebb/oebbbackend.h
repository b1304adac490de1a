#ifndef MOVARI_OEBBBACKEND_H
#define MOVARI_OEBBBACKEND_H

#include "hafas/hafasmgatebackend.h"

namespace Movari {

/** The Austrian federal railways: HAFAS mgate for everything, except coach layouts, which
 *  come from the railway's live train-information service. */
class MOVARI_EXPORT OebbBackend : public HafasMgateBackend
{
public:
    ~OebbBackend() override;

    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;
};

}

#endif
