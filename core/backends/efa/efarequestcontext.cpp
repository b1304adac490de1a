/*
 * Decides whether a context can page: both identifiers must be set.
 */
#include "efarequestcontext.h"

using namespace Movari;

bool EfaRequestContext::isEmpty() const
{
    return sessionId.isEmpty() || requestId.isEmpty() || sessionId == QLatin1String("0");
}
