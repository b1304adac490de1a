#ifndef MOVARI_POLYLINEENCODER_H
#define MOVARI_POLYLINEENCODER_H

#include <QByteArray>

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

}

#endif
