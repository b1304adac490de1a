#ifndef MOVARI_LOADINFO_H
#define MOVARI_LOADINFO_H

#include "datatypes.h"
#include "load.h"

namespace Movari {

class LoadInfoPrivate;

/** Expected occupancy of a vehicle for one seating class. */
class MOVARI_EXPORT LoadInfo
{
    MOVARI_GADGET(LoadInfo)
    MOVARI_PROPERTY(Movari::Load::Category, load, setLoad)
    /** The service's name of the seating class; empty when the figure is not tied to a class. */
    MOVARI_PROPERTY(QString, seatingClass, setSeatingClass)
    MOVARI_JSON_LIST(LoadInfo)

public:
    /** Combines two reports, one entry per seating class with the larger load.
     *  A class-less entry is dropped once there are entries for classes. */
    [[nodiscard]] static std::vector<LoadInfo> mergeLists(const std::vector<LoadInfo> &lhs, const std::vector<LoadInfo> &rhs);
};

}

MOVARI_DECLARE_GADGET(LoadInfo)

#endif
