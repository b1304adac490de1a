#ifndef MOVARI_DEUTSCHEBAHNBACKEND_H
#define MOVARI_DEUTSCHEBAHNBACKEND_H

#include "hafas/hafasmgatebackend.h"

namespace Movari {

/** The German national railway: HAFAS mgate for everything, except coach layouts, which
 *  come from the railway's own coach-sequence service. */
class MOVARI_EXPORT DeutscheBahnBackend : public HafasMgateBackend
{
    Q_GADGET
    /** Scheme, host and path prefix of the coach-sequence service; the railway's own by default. */
    Q_PROPERTY(QString coachSequenceEndpoint MEMBER m_coachSequenceEndpoint)

public:
    ~DeutscheBahnBackend() override;

    /** Secure only when the coach-sequence service is reached over TLS as well. */
    [[nodiscard]] Capabilities capabilities() const override;
    bool queryVehicleLayout(const VehicleLayoutRequest &request, VehicleLayoutReply *reply, QNetworkAccessManager *nam) const override;

private:
    QString m_coachSequenceEndpoint = QStringLiteral("https://www.apps-bahn.de/wr");
};

}

#endif
