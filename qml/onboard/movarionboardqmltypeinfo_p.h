#ifndef MOVARI_MOVARIONBOARDQMLTYPEINFO_P_H
#define MOVARI_MOVARIONBOARDQMLTYPEINFO_P_H

// What MovariOnboardQmlPlugin::registerTypes registers by hand, declared for the module's
// type information only (see movari_qml_type_information in cmake/MovariQmlModule.cmake):
// the QML tools read nothing but the .qmltypes file, which qmltyperegistrar writes from
// declarations.

#include "onboardstatus.h"

#include <QtQml/qqml.h>

namespace MovariOnboardQmlTypeInfo {

struct OnboardStatusForeign {
    Q_GADGET
    QML_FOREIGN(Movari::OnboardStatus)
    QML_NAMED_ELEMENT(OnboardStatus)
};

}

#endif
