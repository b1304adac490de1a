#ifndef MOVARI_ACCESSIBILITYCLOUDBACKEND_H
#define MOVARI_ACCESSIBILITYCLOUDBACKEND_H

#include "abstractbackend.h"

#include <QString>

namespace Movari {

/** Working state of elevators and escalators near a coordinate, from an accessibility-data
 *  service's equipment feed.
 */
class MOVARI_EXPORT AccessibilityCloudBackend : public AbstractBackend
{
    Q_GADGET
    /** The application token the service issues; without one nothing is asked. */
    Q_PROPERTY(QString token MEMBER m_token)

public:
    AccessibilityCloudBackend();
    ~AccessibilityCloudBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;

private:
    /** @p text without the token, which Qt's error texts quote as part of the URL. */
    [[nodiscard]] QString withoutToken(QString text) const;

    QString m_token;
};

}

#endif
