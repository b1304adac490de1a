// Answers of IVV ASS services: stop and object searches, departure boards and routes.
#include "fuzzsupport.h"

#include "ivvass/ivvassparser.h"
#include "journey.h"
#include "location.h"
#include "stopover.h"
#include "timezonetable_p.h"

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto tz = timeZoneForId("Europe/Berlin");
    const auto answer = Fuzz::input(data, size);
    (void)IvvAssParser(tz, u"fuzz_ivv"_s).parseLocations(answer);
    (void)IvvAssParser(tz, u"fuzz_ivv"_s).parseStopovers(answer);
    (void)IvvAssParser(tz, u"fuzz_ivv"_s).parseJourneys(answer);
    return 0;
}
