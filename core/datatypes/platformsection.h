#ifndef MOVARI_PLATFORMSECTION_H
#define MOVARI_PLATFORMSECTION_H

#include "datatypes.h"

namespace Movari {

class PlatformSectionPrivate;

/** One named sector of a platform and its extent along it. */
class MOVARI_EXPORT PlatformSection
{
    MOVARI_GADGET(PlatformSection)
    /** Sector name as shown on the platform. */
    MOVARI_PROPERTY(QString, name, setName)
    /** Relative position (0 to 1) where the sector begins, negative when not known. */
    MOVARI_PROPERTY(float, begin, setBegin)
    MOVARI_PROPERTY(float, end, setEnd)
    MOVARI_JSON_LIST(PlatformSection)
};

}

MOVARI_DECLARE_GADGET(PlatformSection)

#endif
