#ifndef MOVARI_GBFSBACKEND_P_H
#define MOVARI_GBFSBACKEND_P_H

#include "abstractbackend.h"

namespace Movari {

/** Rental stations and free-floating vehicles near a coordinate, from every sharing system
 *  (GBFS) whose area holds the point: one discovery job per system brings its feeds into the
 *  feed cache, and each finished job's system is read from there. Location queries only.
 */
class MOVARI_AUTOTEST_EXPORT GBFSBackend : public AbstractBackend
{
    Q_GADGET

public:
    GBFSBackend();
    ~GBFSBackend() override;

    [[nodiscard]] Capabilities capabilities() const override;
    bool queryLocation(const LocationRequest &request, LocationReply *reply, QNetworkAccessManager *nam) const override;
};

}

#endif
