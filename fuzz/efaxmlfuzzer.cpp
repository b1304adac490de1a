// Full XML answers of EFA services: stop finder, departure monitor and trips.
#include "fuzzsupport.h"

#include "efa/efaxmlparser.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::parseEfaAnswer(Fuzz::input(data, size), [] {
        return std::make_unique<EfaXmlParser>();
    });
    return 0;
}
