// XML station boards of the older HAFAS query interface.
#include "fuzzsupport.h"

#include "hafas/hafasqueryparser.h"
#include "stopover.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    HafasQueryParser parser;
    Fuzz::setUpHafasParser(parser);
    (void)parser.parseStationBoardResponse(answer, false);
    (void)parser.parseStationBoardResponse(answer, true);
    return 0;
}
