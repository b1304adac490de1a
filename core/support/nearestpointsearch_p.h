#ifndef MOVARI_NEARESTPOINTSEARCH_P_H
#define MOVARI_NEARESTPOINTSEARCH_P_H

#include "movari_export.h"

#include <QPolygonF>

#include <cstdint>
#include <vector>

namespace Movari {

/** Finds the polyline point nearest to a coordinate among the points at or after a start
 *  index, as the splits of a path at its instructions need it: the first of equally near
 *  points wins, distances are those of Location::distance. Points are longitude (x) and
 *  latitude (y) in degrees.
 *
 *  The points are grouped in a tree of bounding boxes over their order, so a search skips
 *  the stretches of the polyline that cannot hold a nearer point. All searches of one
 *  polyline share a work budget proportional to its points and the searches announced:
 *  ordinary paths stay far below it and get the exact nearest point; once an answer made
 *  to defeat the boxes has used it up, each further search only descends to its most
 *  promising points and takes the nearest of those. */
class MOVARI_AUTOTEST_EXPORT NearestPointSearch
{
public:
    /** @p searches is how many searches will follow, for the budget. */
    NearestPointSearch(const QPolygonF &polyline, qsizetype searches);

    /** The index of the point nearest to @p lat/@p lon among the points from @p from to the
     *  end; @p from itself when it is past the end or its distance is not a number. */
    [[nodiscard]] qsizetype nearest(qsizetype from, float lat, float lon);

private:
    // the latitudes and longitudes of some points, in degrees
    struct Box {
        enum State : uint8_t { Empty, Bounded, Unbounded };
        double latLow = 0.0;
        double latHigh = 0.0;
        double lonLow = 0.0;
        double lonHigh = 0.0;
        double leastCos = 0.0;
        State state = Empty;
    };

    void build();
    void add(Box &box, const Box &other) const;
    [[nodiscard]] float lowerBound(const Box &box, float lat, float lon, double queryCos) const;

    QPolygonF m_polyline;
    std::vector<Box> m_boxes; // implicit binary tree, root at 1, leaves from m_leafBase on
    qsizetype m_leafBase = 0;
    int m_depth = 0;
    qint64 m_budget = 0;
    struct Pending {
        qsizetype node;
        float bound;
    };
    std::vector<Pending> m_stack;
};

}

#endif
