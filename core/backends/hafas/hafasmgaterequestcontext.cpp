/*
 * Equality needs the same duration and start; QDateTime compares instants, so differing time zones
 * can still match.
 */
#include "hafasmgaterequestcontext.h"

using namespace Movari;

bool HafasMgateRequestContext::operator==(const HafasMgateRequestContext &other) const
{
    return duration == other.duration && dateTime == other.dateTime;
}

bool HafasMgateRequestContext::operator!=(const HafasMgateRequestContext &other) const
{
    return !operator==(other);
}
