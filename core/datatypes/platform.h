#ifndef MOVARI_PLATFORM_H
#define MOVARI_PLATFORM_H

#include "datatypes.h"
#include "platformsection.h"

namespace Movari {

class PlatformPrivate;

/** The layout of one platform at a stop: its name, length and sectors. */
class MOVARI_EXPORT Platform
{
    MOVARI_GADGET(Platform)
    MOVARI_PROPERTY(QString, name, setName)
    /** Length in metres, -1 when not known. */
    MOVARI_PROPERTY(int, length, setLength)
    /** The sectors as variants, for QML. */
    Q_PROPERTY(QVariantList sections READ sectionsVariant STORED false)
    Q_PROPERTY(bool hasAbsoluteLength READ hasAbsoluteLength STORED false)
    MOVARI_JSON_LIST(Platform)

public:
    /** The sectors, in the order the backend reported them. */
    [[nodiscard]] std::vector<PlatformSection> sections() const;
    /** Moves the sectors out, leaving none. */
    [[nodiscard]] std::vector<PlatformSection> takeSections();
    void setSections(std::vector<PlatformSection> &&sections);

    /** No name, length or sectors. */
    [[nodiscard]] bool isEmpty() const;
    /** The length is known (1 is taken as a placeholder, not a length). */
    [[nodiscard]] bool hasAbsoluteLength() const;

    /** The platform with sectors, preferring @p lhs; of two without sectors, @p lhs
     *  completed by the name and length of @p rhs. */
    [[nodiscard]] static Platform merge(const Platform &lhs, const Platform &rhs);

private:
    [[nodiscard]] QVariantList sectionsVariant() const;
};

}

MOVARI_DECLARE_GADGET(Platform)

#endif
