/*
 * Registers the type under the importing URI, as version 1.0.
 */
#include "movarionboardqmlplugin.h"

#include "onboardstatus.h"

#include <QQmlEngine>

void MovariOnboardQmlPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<Movari::OnboardStatus>(uri, 1, 0, "OnboardStatus");
}
