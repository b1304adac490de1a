// Equipment feeds (GeoJSON) of the elevator and escalator status service.
#include "fuzzsupport.h"

#include "accessibilitycloud/accessibilitycloudparser.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EquipmentInfoResult result;
    (void)parseEquipmentInfos(result, Fuzz::input(data, size));
    return 0;
}
