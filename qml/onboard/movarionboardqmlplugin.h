#ifndef MOVARI_MOVARIONBOARDQMLPLUGIN_H
#define MOVARI_MOVARIONBOARDQMLPLUGIN_H

#include <QQmlExtensionPlugin>

/** The "org.halvo.movari.onboard" module: the onboard status object. */
class MovariOnboardQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char *uri) override;
};

#endif
