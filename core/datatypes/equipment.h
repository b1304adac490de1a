#ifndef MOVARI_EQUIPMENT_H
#define MOVARI_EQUIPMENT_H

#include "datatypes.h"
#include "disruption.h"

#include <QStringList>

namespace Movari {

class EquipmentPrivate;

/** State of an elevator or escalator. */
class MOVARI_EXPORT Equipment
{
public:
    enum Type : int {
        Unknown = 0,
        Elevator = 1,
        Escalator = 2,
    };

private:
    MOVARI_GADGET(Equipment)
    Q_ENUM(Type)
    MOVARI_PROPERTY(Movari::Equipment::Type, type, setType)
    /** NoService when out of order. */
    MOVARI_PROPERTY(Movari::Disruption::Effect, disruptionEffect, setDisruptionEffect)
    MOVARI_PROPERTY(QStringList, notes, setNotes)
    MOVARI_JSON(Equipment)

public:
    /** Cleans @p note and adds it unless an existing note already says it. */
    void addNote(const QString &note);

    /** @p lhs with the worse disruption effect, the notes of both and the larger type. */
    [[nodiscard]] static Equipment merge(const Equipment &lhs, const Equipment &rhs);
};

}

MOVARI_DECLARE_GADGET(Equipment)

#endif
