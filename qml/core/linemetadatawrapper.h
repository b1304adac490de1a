#ifndef MOVARI_LINEMETADATAWRAPPER_H
#define MOVARI_LINEMETADATAWRAPPER_H

#include "line.h"

#include <QMetaType>

namespace Movari {

/** The "LineMetaData" singleton: built-in line metadata looked up from QML. */
class LineMetaDataWrapper
{
    Q_GADGET
public:
    /** A line of @p name and @p mode with the built-in colour and logos of such a line near
     *  the coordinate, if there is one; @p download also fetches the logos. */
    Q_INVOKABLE [[nodiscard]] Movari::Line lookup(const QString &name, double latitude, double longitude, int mode, bool download) const;
};

}

Q_DECLARE_METATYPE(Movari::LineMetaDataWrapper)

#endif
