#ifndef MOVARI_LOAD_H
#define MOVARI_LOAD_H

#include "movari_export.h"

#include <QMetaType>

namespace Movari {

/** How full a vehicle is expected to be. */
namespace Load {
Q_NAMESPACE_EXPORT(MOVARI_EXPORT)

enum Category : int {
    Unknown,
    Low,
    Medium,
    High,
    Full,
};
Q_ENUM_NS(Category)
}

}

#endif
