#ifndef MOVARI_PATH_H
#define MOVARI_PATH_H

#include "datatypes.h"
#include "pathsection.h"

namespace Movari {

class PathPrivate;

/** The geometry of one journey section, in pieces. */
class MOVARI_EXPORT Path
{
    MOVARI_GADGET(Path)
    Q_PROPERTY(std::vector<Movari::PathSection> sections READ sections STORED false)
    Q_PROPERTY(int sectionCount READ sectionCount STORED false)
    Q_PROPERTY(int distance READ distance STORED false)
    MOVARI_JSON(Path)

public:
    [[nodiscard]] bool isEmpty() const;

    [[nodiscard]] std::vector<PathSection> sections() const;
    /** Moves the sections out, leaving none. */
    [[nodiscard]] std::vector<PathSection> takeSections();
    void setSections(std::vector<PathSection> &&sections);
    [[nodiscard]] int sectionCount() const;

    /** Length in metres, all sections together. */
    [[nodiscard]] int distance() const;
    /** First point of the first section, (0, 0) without one. */
    [[nodiscard]] QPointF startPoint() const;
    /** Last point of the last section, (0, 0) without one. */
    [[nodiscard]] QPointF endPoint() const;
};

}

MOVARI_DECLARE_GADGET(Path)

#endif
