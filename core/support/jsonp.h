#ifndef MOVARI_JSONP_H
#define MOVARI_JSONP_H

#include "movari_export.h"

#include <QByteArray>

namespace Movari {

/** JSONP answers: JSON wrapped in a script call. */
namespace JsonP {

/** The JSON object or array inside a JSONP wrapper, or @p data unchanged when it has none. */
MOVARI_EXPORT QByteArray decode(const QByteArray &data);

}

}

#endif
