#ifndef MOVARI_EFAREQUESTCONTEXT_H
#define MOVARI_EFAREQUESTCONTEXT_H

#include "movari_export.h"

#include <QMetaType>
#include <QString>

namespace Movari {

/** Paging state an EFA service hands out with departure and trip answers.
 *
 *  Deliberately without equality: the services may hand out the same identifiers for
 *  consecutive pages, and a page must never be dropped as "unchanged" by the query core.
 */
class MOVARI_EXPORT EfaRequestContext
{
public:
    QString sessionId;
    QString requestId;

    /** Nothing to page with: an identifier is missing, or the session is the stateless "0". */
    [[nodiscard]] bool isEmpty() const;
};

}

Q_DECLARE_METATYPE(Movari::EfaRequestContext)

#endif
