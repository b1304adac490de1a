#ifndef MOVARI_ZPCGSTATION_P_H
#define MOVARI_ZPCGSTATION_P_H

#include <QString>

#include <cmath>

namespace Movari::ZPCG {

/** A station of the bundled list, with the Montenegrin operator's spelling once its list named it. */
struct Station {
    QString name;
    /** Empty while the operator's list has not named the station. */
    QString zpcgName;
    float latitude = NAN;
    float longitude = NAN;
};

}

#endif
