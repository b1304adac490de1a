// Encoded polylines, read as integers and as points in steps of varying size.
#include "fuzzsupport.h"

#include "polylinedecoder_p.h"

#include <QPolygonF>

using namespace Movari;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text = Fuzz::input(data, size);
    PolylineDecoderBase integers(text);
    while (integers.hasNext()) {
        (void)integers.readNextIntNonDifferential();
    }
    // the first byte picks the step, the rest is the polyline
    if (text.isEmpty()) {
        return 0;
    }
    PolylineDecoder decoder(QByteArrayView(text).sliced(1));
    QPolygonF polygon;
    const int step = static_cast<signed char>(text.at(0));
    for (int i = 0; i < 64 && decoder.hasNext(); ++i) {
        decoder.readPolygon(polygon, step);
    }
    return 0;
}
