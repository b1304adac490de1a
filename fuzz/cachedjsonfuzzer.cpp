// Result cache entries as a lookup reads them back: a JSON array of locations, journeys or
// stopovers, or of attributions in a companion file. Each result is written out again, as
// the next cache write or an application's export would.
#include "fuzzsupport.h"

#include "attribution.h"
#include "journey.h"
#include "location.h"
#include "stopover.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto array = QJsonDocument::fromJson(Fuzz::input(data, size)).array();
    (void)Location::toJson(Location::fromJson(array));
    (void)Journey::toJson(Journey::fromJson(array));
    (void)Stopover::toJson(Stopover::fromJson(array));
    (void)Attribution::toJson(Attribution::fromJson(array));
    return 0;
}
