#include "timezonetable_p.h"

#include <QHash>
#include <QMutex>

using namespace Movari;

namespace {
struct TimeZoneTable {
    QMutex mutex;
    QHash<QByteArray, QTimeZone> zones;
};

// The zone backend opens files named after the identifier, so only the
// identifier syntax gets there: no relative or absolute paths.
bool isPlausibleZoneId(QByteArrayView id)
{
    if (id.size() > 64 || id.startsWith('/') || id.endsWith('/')) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_'
              || c == '-' || c == '+' || c == ':')) {
            return false;
        }
    }
    return !id.contains("//");
}
}

QTimeZone Movari::timeZoneForId(QByteArrayView ianaId)
{
    if (ianaId.isEmpty() || !isPlausibleZoneId(ianaId)) {
        return {};
    }

    static TimeZoneTable table;
    {
        QMutexLocker locker(&table.mutex);
        const auto it = table.zones.constFind(ianaId.toByteArray());
        if (it != table.zones.constEnd()) {
            return it.value();
        }
    }

    // constructing the zone reads tzdata, keep that outside the lock
    const auto id = ianaId.toByteArray();
    QTimeZone tz(id);
    if (!tz.isValid()) {
        return {};
    }
    QMutexLocker locker(&table.mutex);
    table.zones.insert(id, tz);
    return tz;
}
