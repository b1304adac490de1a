#ifndef MOVARI_POLYLINEDECODER_P_H
#define MOVARI_POLYLINEDECODER_P_H

#include "movari_export.h"

#include <QByteArrayView>
#include <QPolygonF>

#include <cstdint>

namespace Movari {

/** Reads the integers of an encoded polyline (zig-zag values in 5-bit groups,
 *  each stored as a printable character offset by 63).
 *  Holds only a view: the text must outlive the decoder. */
class MOVARI_EXPORT PolylineDecoderBase
{
public:
    PolylineDecoderBase(const char *begin, const char *end);
    explicit PolylineDecoderBase(QByteArrayView text);

    /** The next integer; 2147483647 at the end of the text, at a NUL, or when the text ends inside the integer. */
    [[nodiscard]] int32_t readNextIntNonDifferential();

    /** There is text left before the end or a NUL. */
    [[nodiscard]] bool hasNext() const;

protected:
    /** The next integer, or false when the text runs out before it is complete. */
    bool readNextInt(int32_t &value);
    [[nodiscard]] qsizetype remaining() const;

private:
    const uint8_t *m_cursor;
    const uint8_t *m_end;
};

/** Decodes two-dimensional polylines (latitude, then longitude, precision 1e-5),
 *  continuing where the previous call stopped. */
class MOVARI_EXPORT PolylineDecoder : public PolylineDecoderBase
{
public:
    using PolylineDecoderBase::PolylineDecoderBase;

    /** Appends up to @p maxPoints points (all when negative) to @p polygon;
     *  a point the text ends in the middle of is dropped. */
    void readPolygon(QPolygonF &polygon, int maxPoints = -1);

private:
    // wider than the values, so that sums of hostile input can't overflow
    int64_t m_latitude = 0;
    int64_t m_longitude = 0;
};

}

#endif
