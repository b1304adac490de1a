#ifndef MOVARI_MOVARIQMLPLUGIN_H
#define MOVARI_MOVARIQMLPLUGIN_H

#include <QQmlExtensionPlugin>

/** The "org.halvo.movari" module: registration beyond the generated one (meta types, the
 *  enumerations of the value classes, the line metadata singleton). */
class MovariQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char *uri) override;
};

#endif
