// HAFAS mgate answers: locations, station boards and trip searches.
#include "fuzzsupport.h"

#include "hafas/hafasmgateparser.h"
#include "journey.h"
#include "location.h"
#include "stopover.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    HafasMgateParser parser;
    Fuzz::setUpHafasParser(parser);
    // product names through JSON pointers, as configurations give them
    parser.setProductNameMappings({HafasMgateProductNameMapping::fromJson(QJsonDocument::fromJson(
        R"({"cls": 8, "lineName": ["/prodCtx/line", "/nameS"], "routeName": "/prodCtx/num"})").object())});
    (void)parser.parseLocations(answer);
    (void)parser.parseDepartures(answer);
    (void)parser.parseJourneys(answer);
    return 0;
}
