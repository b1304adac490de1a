// Answers of the German railway's coach-sequence service.
#include "fuzzsupport.h"

#include "deutschebahn/deutschebahnvehiclelayoutparser.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DeutscheBahnVehicleLayoutParser parser;
    (void)parser.parse(Fuzz::input(data, size));
    return 0;
}
