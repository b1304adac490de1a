#ifndef MOVARI_DISRUPTION_H
#define MOVARI_DISRUPTION_H

#include "movari_export.h"

#include <QMetaType>

namespace Movari {

/** Disruption information of stopovers, journey sections and equipment. */
namespace Disruption {
Q_NAMESPACE_EXPORT(MOVARI_EXPORT)

enum Effect : int {
    NormalService = 0,
    NoService = 1024,
};
Q_ENUM_NS(Effect)
}

}

#endif
