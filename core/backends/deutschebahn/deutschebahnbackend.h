#ifndef MOVARI_DEUTSCHEBAHNBACKEND_H
#define MOVARI_DEUTSCHEBAHNBACKEND_H

#include "hafas/hafasmgatebackend.h"

namespace Movari {

/** The German national railway: HAFAS mgate for everything, except coach layouts, which
 *  come from the railway's own coach-sequence service. */
class MOVARI_EXPORT DeutscheBahnBackend : public HafasMgateBackend
{
public:
    ~DeutscheBahnBackend() override;

    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;
};

}

#endif
