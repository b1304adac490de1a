#ifndef MOVARI_HAFASMGATEPRODUCTNAMEMAPPING_H
#define MOVARI_HAFASMGATEPRODUCTNAMEMAPPING_H

#include "movari_export.h"

#include <QStringList>

class QJsonObject;

namespace Movari {

/** Where the line and route names of one product class are found in a product object. */
struct MOVARI_AUTOTEST_EXPORT HafasMgateProductNameMapping {
    /** The product class this applies to, -1 for none. */
    int cls = -1;
    /** JSON pointers into the product object, tried in order. */
    QStringList lineName;
    QStringList routeName;

    /** Reads one entry of the "productNameMappings" option. */
    [[nodiscard]] static HafasMgateProductNameMapping fromJson(const QJsonObject &obj);
};

}

#endif
