// Platform sectors embedded as XML in the text of HAFAS mgate remarks.
#include "fuzzsupport.h"

#include "hafas/hafasmgateparser.h"
#include "platform.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)HafasMgateParser::parsePlatformSectorRemark(Fuzz::input(data, size));
    return 0;
}
