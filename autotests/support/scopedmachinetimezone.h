#ifndef MOVARI_SCOPEDMACHINETIMEZONE_H
#define MOVARI_SCOPEDMACHINETIMEZONE_H

#include <QByteArray>

namespace Movari::Test {

/** Makes @p zone (an IANA identifier) the process's local zone while it exists, as if the
 *  machine ran in it, and restores the previous one afterwards. */
class ScopedMachineTimeZone
{
public:
    explicit ScopedMachineTimeZone(const QByteArray &zone);
    ~ScopedMachineTimeZone();
    ScopedMachineTimeZone(const ScopedMachineTimeZone &) = delete;
    ScopedMachineTimeZone &operator=(const ScopedMachineTimeZone &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

}

#endif
