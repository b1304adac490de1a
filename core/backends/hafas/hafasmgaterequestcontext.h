#ifndef MOVARI_HAFASMGATEREQUESTCONTEXT_H
#define MOVARI_HAFASMGATEREQUESTCONTEXT_H

#include "movari_export.h"

#include <QDateTime>
#include <QMetaType>

namespace Movari {

/** Paging state of a HAFAS mgate departure or arrival board: the time window of the page to fetch. */
class MOVARI_EXPORT HafasMgateRequestContext
{
    Q_GADGET
    Q_PROPERTY(QDateTime dateTime MEMBER dateTime)
    Q_PROPERTY(int duration MEMBER duration)

public:
    /** Start of the page; invalid for the request's own time. */
    QDateTime dateTime;
    /** Length of the page in minutes; below 1 asks for a number of results instead. */
    int duration = 0;

    // compared when the query core drops contexts that did not change
    [[nodiscard]] bool operator==(const HafasMgateRequestContext &other) const;
    [[nodiscard]] bool operator!=(const HafasMgateRequestContext &other) const;
};

}

Q_DECLARE_METATYPE(Movari::HafasMgateRequestContext)

#endif
