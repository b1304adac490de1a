// Train formations embedded as JSON in the text of HAFAS mgate remarks.
#include "fuzzsupport.h"

#include "hafas/hafasmgateparser.h"
#include "vehicle.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)HafasMgateParser::parseFormationRemark(Fuzz::input(data, size));
    return 0;
}
