#ifndef MOVARI_UIC_P_H
#define MOVARI_UIC_P_H

#include "movari_export.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>

namespace Movari {

/** Identifier type under which locations store UIC station codes. */
inline QString uicIdentifierType()
{
    return QStringLiteral("uic");
}

/** Whether @p code is a seven-digit UIC station code (leading zeros allowed only with a country list).
 *  @param countries UIC country codes to accept, sorted ascending; empty to accept any. */
MOVARI_AUTOTEST_EXPORT bool isUicStationCode(QStringView code, std::span<const uint8_t> countries = {});

}

#endif
