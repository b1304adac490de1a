#ifndef MOVARI_BUNDLEDSTATIONS_P_H
#define MOVARI_BUNDLEDSTATIONS_P_H

#include "attribution.h"

#include <QJsonArray>
#include <QString>

namespace Movari {

/** The bundled station list of Serbia and Montenegro that the railway backends of both
 *  countries match operator names against. */
namespace BundledStations {

/** Where the list is compiled into the library's resources. */
[[nodiscard]] QString defaultPath();

/** The station objects of the list at @p path; none (with a warning) when it can't be read. */
[[nodiscard]] QJsonArray read(const QString &path);

/** The credit for the list's data, added to every answer that used it. */
[[nodiscard]] Attribution attribution();

}

}

#endif
