#ifndef MOVARI_HAFASMGATEMESSAGE_H
#define MOVARI_HAFASMGATEMESSAGE_H

#include "disruption.h"
#include "loadinfo.h"

#include <QString>
#include <QVariant>

namespace Movari {

/** One parsed remark ("remL") or warning ("himL") of an mgate answer. */
struct HafasMgateMessage {
    /** A note (QString, cleaned by normalizeNote() once for all its references), a Feature, a Vehicle or a Platform; null when the entry carries none of these. */
    QVariant content;
    Disruption::Effect effect = Disruption::NormalService;
    /** Occupancy read from an occupancy remark; Load::Unknown otherwise. */
    LoadInfo load;
    QString operatorName;
};

}

#endif
