// Answers of MOTIS routing servers: station searches, station boards, connections and the
// foot and street paths.
#include "fuzzsupport.h"

#include "journey.h"
#include "location.h"
#include "motis/motisparser.h"
#include "path.h"
#include "stopover.h"

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto answer = Fuzz::input(data, size);
    const auto parser = [] {
        return MotisParser(QStringLiteral("fuzz"));
    };
    (void)parser().parseStations(answer);
    (void)parser().parseStationEvents(answer);
    (void)parser().parseConnections(answer);
    (void)parser().parsePprPath(answer);
    (void)parser().parseOsrmPath(answer);
    return 0;
}
