/*
 * Turns encoded polyline text into integers, and pairs of them into points. One cursor moves
 * forward through the text, so single integer reads and readPolygon() share a position, and the
 * coordinate sums carry over between readPolygon() calls.
 */
#include "polylinedecoder_p.h"

#include <algorithm>
#include <limits>

using namespace Movari;

static constexpr int32_t EndMarker = std::numeric_limits<int32_t>::max();
static constexpr double Precision = 100000.0;

PolylineDecoderBase::PolylineDecoderBase(const char *begin, const char *end)
    : m_cursor(reinterpret_cast<const uint8_t *>(begin))
    , m_end(reinterpret_cast<const uint8_t *>(end))
{
}

PolylineDecoderBase::PolylineDecoderBase(QByteArrayView text)
    : PolylineDecoderBase(text.data(), text.data() + text.size())
{
}

bool PolylineDecoderBase::hasNext() const
{
    return m_cursor != m_end && *m_cursor != 0;
}

qsizetype PolylineDecoderBase::remaining() const
{
    return m_end - m_cursor;
}

bool PolylineDecoderBase::readNextInt(int32_t &value)
{
    // unsigned: groups shifted past the sign bit must not be undefined
    uint32_t result = 0;
    unsigned int shift = 0;
    while (hasNext()) {
        const uint8_t c = *m_cursor++;
        // A character below 63 wraps to a value above 31 and so counts as a group with more to
        // follow.
        const uint8_t group = c - 63;
        result |= uint32_t(group & 0x1F) << shift;
        shift = (shift + 5) % 32;
        if (group <= 31) {
            // The lowest bit holds the sign: "D" is 68 - 63 = 5, which gives 2 ^ 0xFFFFFFFF = -3,
            // while 4 gives 2.
            value = int32_t((result >> 1) ^ (0u - (result & 1)));
            return true;
        }
    }
    return false;
}

int32_t PolylineDecoderBase::readNextIntNonDifferential()
{
    int32_t value = 0;
    return readNextInt(value) ? value : EndMarker;
}

void PolylineDecoder::readPolygon(QPolygonF &polygon, int maxPoints)
{
    if (maxPoints > 0) {
        // a point takes at least two characters: a hostile count can't make us allocate more than that
        polygon.reserve(polygon.size() + std::min<qsizetype>(maxPoints, remaining() / 2));
    }

    while (hasNext() && maxPoints != 0) {
        int32_t latitude = 0;
        int32_t longitude = 0;
        // Both differences are read before either sum changes, so half a point leaves the sums
        // untouched.
        if (!readNextInt(latitude) || !readNextInt(longitude)) {
            return;
        }
        m_latitude += latitude;
        m_longitude += longitude;
        polygon.push_back(QPointF(double(m_longitude) / Precision, double(m_latitude) / Precision));
        if (maxPoints > 0) {
            --maxPoints;
        }
    }
}
