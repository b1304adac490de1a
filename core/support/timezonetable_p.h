#ifndef MOVARI_TIMEZONETABLE_P_H
#define MOVARI_TIMEZONETABLE_P_H

#include "movari_export.h"

#include <QByteArrayView>
#include <QTimeZone>

namespace Movari {

/** The time zone of an IANA identifier, built once per identifier and kept for the
 *  process lifetime. Identifiers arrive from outside (cache files, portals), so
 *  unknown ones are answered with an invalid zone but never stored, and the table
 *  may be used from several threads.
 */
MOVARI_AUTOTEST_EXPORT QTimeZone timeZoneForId(QByteArrayView ianaId);

}

#endif
