// JSONP stop suggestions and near-JSON station lists of the older HAFAS query interface.
#include "fuzzsupport.h"

#include "hafas/hafasqueryparser.h"
#include "location.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    HafasQueryParser parser;
    Fuzz::setUpHafasParser(parser);
    (void)parser.parseGetStopResponse(answer);
    (void)parser.parseQueryLocationResponse(answer);
    return 0;
}
