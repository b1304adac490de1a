/*
 * Stores a platform sector's name and extent; accessors and JSON conversion come from the macros,
 * and both ends start at -1, outside the valid 0 to 1.
 */
#include "platformsection.h"
#include "datatypes_p.h"

using namespace Movari;

namespace Movari {
class PlatformSectionPrivate : public QSharedData
{
public:
    QString name;
    float begin = -1.0f;
    float end = -1.0f;
};
}

MOVARI_MAKE_GADGET(PlatformSection)
MOVARI_MAKE_PROPERTY(PlatformSection, QString, name, setName)
MOVARI_MAKE_PROPERTY(PlatformSection, float, begin, setBegin)
MOVARI_MAKE_PROPERTY(PlatformSection, float, end, setEnd)
MOVARI_MAKE_JSON_LIST(PlatformSection)
MOVARI_MAKE_PLAIN_JSON(PlatformSection)
