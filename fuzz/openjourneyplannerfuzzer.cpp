// Answers of OpenJourneyPlanner 1.0 and TRIAS 1.2 services: location searches, stop events and
// trips, read with the UIC identifier type set, as the backend of a service that has one does.
#include "fuzzsupport.h"

#include "journey.h"
#include "location.h"
#include "openjourneyplanner/openjourneyplannerparser.h"
#include "stopover.h"

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

namespace {
OpenJourneyPlannerParser makeParser()
{
    OpenJourneyPlannerParser parser;
    parser.setLocationIdentifierType(u"fuzz_ojp"_s);
    parser.setUicLocationIdentifierType(u"uic"_s);
    return parser;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    (void)makeParser().parseLocationInformationResponse(answer);
    (void)makeParser().parseStopEventResponse(answer);
    (void)makeParser().parseTripResponse(answer);
    return 0;
}
