// Answers of the Austrian railway's live train-information service.
#include "fuzzsupport.h"

#include "oebb/oebbvehiclelayoutparser.h"
#include "stopover.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Stopover stopover;
    (void)OebbVehicleLayoutParser::parse(stopover, Fuzz::input(data, size));
    return 0;
}
