// Binary journey answers of the older HAFAS query interface. The input is the inflated
// document; it is compressed here, since mutations of compressed bytes rarely inflate.
#include "fuzzsupport.h"

#include "hafas/hafasqueryparser.h"
#include "journey.h"

#include <zlib.h>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray compressed(qsizetype(compressBound(uLong(size))), Qt::Uninitialized);
    auto compressedSize = uLongf(compressed.size());
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedSize, data, uLong(size), 1) != Z_OK) {
        return 0;
    }
    compressed.truncate(qsizetype(compressedSize));
    HafasQueryParser parser;
    Fuzz::setUpHafasParser(parser);
    (void)parser.parseQueryJourneyResponse(compressed);
    return 0;
}
