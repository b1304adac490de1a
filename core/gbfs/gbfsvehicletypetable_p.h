#ifndef MOVARI_GBFSVEHICLETYPETABLE_P_H
#define MOVARI_GBFSVEHICLETYPETABLE_P_H

#include "gbfsvehicletypeinfo_p.h"

#include <QJsonDocument>

#include <vector>

namespace Movari {

class GBFSService;

/** The vehicle types of one system, read from its cached vehicle_types feed. */
class MOVARI_AUTOTEST_EXPORT GBFSVehicleTypeTable
{
public:
    explicit GBFSVehicleTypeTable(const GBFSService &service);
    /** The types of the vehicle_types feed @p doc. */
    explicit GBFSVehicleTypeTable(const QJsonDocument &doc);

    /** The record for @p typeId; an empty record for a type not known. A system without a
     *  vehicle_types feed gets the fixed meanings of the identifiers older feeds use. */
    [[nodiscard]] GBFSVehicleTypeInfo lookup(const QString &typeId) const;

private:
    std::vector<GBFSVehicleTypeInfo> m_types; // sorted by typeId, none empty
};

}

#endif
