#include "platformutil_p.h"

#include <QLatin1StringView>

using namespace Movari;
using namespace Qt::Literals::StringLiterals;

// Tried in this order, ignoring case.
static constexpr QLatin1StringView PlatformPrefixes[] = {
    "---"_L1,
    "bahnsteig"_L1,
    "bstg."_L1,
    "gleis"_L1,
    "pl."_L1,
    "platform"_L1,
};

QString Movari::cleanPlatformName(const QString &name)
{
    for (const auto prefix : PlatformPrefixes) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive)) {
            continue;
        }
        // a word that merely starts like a prefix is a name of its own ("Gleisdreieck")
        if (name.size() > prefix.size() && QChar(prefix.back()).isLetter() && name.at(prefix.size()).isLetter()) {
            continue;
        }
        return QStringView(name).mid(prefix.size()).trimmed().toString();
    }
    return name;
}

bool Movari::isPlatformChanged(const QString &scheduledPlatform, const QString &expectedPlatform)
{
    return !scheduledPlatform.isEmpty() && !expectedPlatform.isEmpty() && scheduledPlatform != expectedPlatform;
}
