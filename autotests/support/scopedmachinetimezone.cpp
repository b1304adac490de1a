#include "scopedmachinetimezone.h"

#include <QtGlobal>

#include <ctime>

using namespace Movari::Test;

ScopedMachineTimeZone::ScopedMachineTimeZone(const QByteArray &zone)
    : m_previous(qgetenv("TZ"))
    , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    // the C library reads TZ only here; Qt's local-time conversions go through it
    tzset();
}

ScopedMachineTimeZone::~ScopedMachineTimeZone()
{
    if (m_hadPrevious) {
        qputenv("TZ", m_previous);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}
