// Answers of Navitia services: places, places nearby, departures and arrivals, journeys and
// error answers.
#include "fuzzsupport.h"

#include "journey.h"
#include "location.h"
#include "navitia/navitiaparser.h"
#include "stopover.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    (void)NavitiaParser().parsePlacesNearby(answer);
    (void)NavitiaParser().parsePlaces(answer);
    (void)NavitiaParser().parseDepartures(answer);
    (void)NavitiaParser().parseJourneys(answer);
    (void)NavitiaParser::parseErrorMessage(answer);
    return 0;
}
