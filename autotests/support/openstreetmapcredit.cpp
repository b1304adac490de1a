/*
 * Searches a list of attributions for the OpenStreetMap credit and logs the whole list when it is
 * missing.
 */
#include "openstreetmapcredit.h"

#include <QDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

bool Movari::Test::hasOpenStreetMapCredit(const std::vector<Attribution> &attributions)
{
    // One entry must match in all four fields; matches spread over several entries do not count.
    const auto found = std::any_of(attributions.begin(), attributions.end(), [](const Attribution &a) {
        return a.name() == u"OpenStreetMap®"_s && a.url() == QUrl(u"https://www.openstreetmap.org/"_s) && a.license() == "ODbL"_L1
            && a.licenseUrl() == QUrl(u"https://opendatacommons.org/licenses/odbl/"_s);
    });
    if (!found) {
        for (const auto &a : attributions) {
            qWarning() << "attribution:" << a.name() << a.url() << a.license() << a.licenseUrl();
        }
    }
    return found;
}
