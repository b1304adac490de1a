#ifndef MOVARI_POLYLINEENCODER_H
#define MOVARI_POLYLINEENCODER_H

#include <QByteArray>

#include <cmath>
#include <cstdint>

namespace Movari::Test {

/** One value of an encoded polyline (zig-zag, 5-bit groups offset by 63), for writing test answers.
 *  Header-only, so that the benchmarks can use it without the test support library. */
inline QByteArray encodePolylineValue(int value)
{
    auto v = value < 0 ? ~(uint32_t(value) << 1) : uint32_t(value) << 1;
    QByteArray out;
    while (v >= 0x20) {
        out.push_back(char((0x20 | (v & 0x1f)) + 63));
        v >>= 5;
    }
    out.push_back(char(v + 63));
    return out;
}

/** Writes points (degrees) as an encoded polyline: each one rounded to 1e-5 degrees and
 *  stored as its difference to the point before. */
class PolylineEncoder
{
public:
    void addPoint(double lat, double lon)
    {
        const int newLat = int(std::lround(lat * 1e5));
        const int newLon = int(std::lround(lon * 1e5));
        m_text += encodePolylineValue(newLat - m_lat) + encodePolylineValue(newLon - m_lon);
        m_lat = newLat;
        m_lon = newLon;
    }
    [[nodiscard]] const QByteArray &text() const
    {
        return m_text;
    }

private:
    QByteArray m_text;
    int m_lat = 0;
    int m_lon = 0;
};

}

#endif
