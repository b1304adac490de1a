#ifndef MOVARI_ONBOARDFAKEMODE_P_H
#define MOVARI_ONBOARDFAKEMODE_P_H

#include "movarionboard_export.h"

#include <QByteArray>
#include <QJsonObject>

class QString;

namespace Movari {

/** Fake mode: the environment variable MOVARI_ONBOARD_FAKE_CONFIG names a JSON file that
 *  stands in for the Wi-Fi state and points to recorded portal answers, so that the whole
 *  chain runs without Wi-Fi and without network access.
 */
namespace OnboardFakeMode {

/** The variable is set, whatever its value: an empty one names no readable file, so the
 *  Wi-Fi state is unknown and every answer empty, and still nothing goes to the network. */
MOVARI_ONBOARD_AUTOTEST_EXPORT bool isEnabled();

/** The variable is set and not empty: recorded journeys are then never too old. */
MOVARI_ONBOARD_AUTOTEST_EXPORT bool keepsOldJourneys();

/** The fake configuration's object; empty (with a warning) when the file can't be read. */
MOVARI_ONBOARD_AUTOTEST_EXPORT QJsonObject configuration();

/** The raw recorded answer that the configuration names under @p key ("positionResponse",
 *  "journeyResponse"); a relative path counts from the configuration file's directory.
 *  Empty (with a warning) when it can't be read.
 */
MOVARI_ONBOARD_AUTOTEST_EXPORT QByteArray loadFakeResponse(const QString &key);

}

}

#endif
