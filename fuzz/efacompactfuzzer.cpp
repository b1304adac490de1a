// Compact XML answers of EFA services: stop finder, departure monitor and trips.
#include "fuzzsupport.h"

#include "efa/efacompactparser.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::parseEfaAnswer(Fuzz::input(data, size), [] {
        return std::make_unique<EfaCompactParser>();
    });
    return 0;
}
