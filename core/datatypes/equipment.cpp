/*
 * Holds the state of an elevator or escalator and merges two reports of it, taking the larger enum
 * value for type and effect and combining the notes.
 */
#include "equipment.h"
#include "datatypes_p.h"
#include "notesutil_p.h"

#include <algorithm>

using namespace Movari;

namespace Movari {
class EquipmentPrivate : public QSharedData
{
public:
    Equipment::Type type = Equipment::Unknown;
    Disruption::Effect disruptionEffect = Disruption::NormalService;
    QStringList notes;
};
}

MOVARI_MAKE_GADGET(Equipment)
MOVARI_MAKE_PROPERTY(Equipment, Equipment::Type, type, setType)
MOVARI_MAKE_PROPERTY(Equipment, Disruption::Effect, disruptionEffect, setDisruptionEffect)
MOVARI_MAKE_PROPERTY(Equipment, QStringList, notes, setNotes)
MOVARI_MAKE_PLAIN_JSON(Equipment)

void Equipment::addNote(const QString &note)
{
    addNormalizedNote(*this, normalizeNote(note));
}

Equipment Equipment::merge(const Equipment &lhs, const Equipment &rhs)
{
    Equipment result(lhs);
    // NoService (1024) beats NormalService (0), so one report of an outage is enough.
    result.setDisruptionEffect(std::max(lhs.d->disruptionEffect, rhs.d->disruptionEffect));
    result.setNotes(mergeNotes(lhs.d->notes, rhs.d->notes));
    // Unknown is 0, so any known type replaces it.
    result.setType(std::max(lhs.d->type, rhs.d->type));
    return result;
}
