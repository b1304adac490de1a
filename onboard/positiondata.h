#ifndef MOVARI_POSITIONDATA_H
#define MOVARI_POSITIONDATA_H

#include <QDateTime>
#include <QMetaType>

#include <limits>

namespace Movari {

/** A vehicle's position as an onboard portal reports it.
 *  NaN marks a number that is not known, an invalid timestamp a time that is not known.
 */
struct PositionData {
    /** Degrees. */
    float latitude = std::numeric_limits<float>::quiet_NaN();
    float longitude = std::numeric_limits<float>::quiet_NaN();
    /** km/h. */
    float speed = std::numeric_limits<float>::quiet_NaN();
    /** Degrees clockwise from north, 0 to 360. */
    float heading = std::numeric_limits<float>::quiet_NaN();
    /** Metres. */
    float altitude = std::numeric_limits<float>::quiet_NaN();
    QDateTime timestamp;
};

}

Q_DECLARE_METATYPE(Movari::PositionData)

#endif
