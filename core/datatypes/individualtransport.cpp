/*
 * Describes a way of travelling without public transport as a mode and a qualifier, compares such
 * values, and converts loosely typed variant lists into typed vectors.
 */
#include "individualtransport.h"
#include "datatypes_p.h"

using namespace Movari;

namespace Movari {
class IndividualTransportPrivate : public QSharedData
{
public:
    IndividualTransport::Mode mode = IndividualTransport::Walk;
    IndividualTransport::Qualifier qualifier = IndividualTransport::None;
};
}

MOVARI_MAKE_GADGET(IndividualTransport)
MOVARI_MAKE_PROPERTY(IndividualTransport, IndividualTransport::Mode, mode, setMode)
MOVARI_MAKE_PROPERTY(IndividualTransport, IndividualTransport::Qualifier, qualifier, setQualifier)
MOVARI_MAKE_PLAIN_JSON(IndividualTransport)
MOVARI_MAKE_JSON_LIST(IndividualTransport)

IndividualTransport::IndividualTransport(Mode mode, Qualifier qualifier)
    : d(new IndividualTransportPrivate)
{
    d->mode = mode;
    d->qualifier = qualifier;
}

bool IndividualTransport::operator==(const IndividualTransport &other) const
{
    // Compares the contents, so values with separate records can still be equal.
    return d->mode == other.d->mode && d->qualifier == other.d->qualifier;
}

bool IndividualTransport::operator!=(const IndividualTransport &other) const
{
    return !(*this == other);
}

std::vector<IndividualTransport> IndividualTransport::fromVariant(const QVariantList &list)
{
    std::vector<IndividualTransport> result;
    result.reserve(list.size());
    for (const auto &v : list) {
        // An exact type match is taken over directly; only other variants are tried as property
        // maps.
        if (v.metaType() == QMetaType::fromType<IndividualTransport>()) {
            result.push_back(v.value<IndividualTransport>());
        } else if (v.canConvert<QVariantMap>()) {
            // Starts out as Walk with None, and the map's properties are then applied to it.
            IndividualTransport it;
            gadgetFromVariantMap(staticMetaObject, v.toMap(), &it);
            result.push_back(std::move(it));
        } else {
            // An unusable entry becomes a default value instead of being skipped, so the result
            // has the input's length and positions still correspond.
            result.emplace_back();
        }
    }
    return result;
}
