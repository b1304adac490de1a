#include "nearestpointsearch_p.h"

#include "location.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

using namespace Movari;

namespace {
constexpr qsizetype LeafSize = 8;
// work units (a distance or a box bound) per point and per search an answer may use
constexpr qint64 WorkPerItem = 32;
// the diameter Location::distance uses
constexpr double EarthDiameter = 12742000.0;
constexpr double ToRadians = std::numbers::pi / 180.0;
// beyond this, angles are too large for the box bounds to be trusted
constexpr float LargestBoundedAngle = 1000.0f;

bool isBoundedAngle(float degrees)
{
    return std::abs(degrees) <= LargestBoundedAngle;
}

// the point on the unit sphere; the chord between two of them gives the haversine term
void unitVector(float lat, float lon, double (&v)[3])
{
    const double phi = double(lat) * ToRadians;
    const double lambda = double(lon) * ToRadians;
    v[0] = std::cos(phi) * std::cos(lambda);
    v[1] = std::cos(phi) * std::sin(lambda);
    v[2] = std::sin(phi);
}
}

NearestPointSearch::NearestPointSearch(const QPolygonF &polyline, qsizetype searches)
    : m_polyline(polyline)
    , m_budget(WorkPerItem * (qint64(polyline.size()) + qint64(std::max<qsizetype>(searches, 0))))
{
}

void NearestPointSearch::add(Box &box, const Box &other) const
{
    if (other.state == Box::Empty || box.state == Box::Unbounded) {
        return;
    }
    if (other.state == Box::Unbounded || box.state == Box::Empty) {
        box = other;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        box.low[k] = std::min(box.low[k], other.low[k]);
        box.high[k] = std::max(box.high[k], other.high[k]);
    }
}

void NearestPointSearch::build()
{
    const auto leafCount = std::max<qsizetype>(1, (m_polyline.size() + LeafSize - 1) / LeafSize);
    m_leafBase = qsizetype(std::bit_ceil(std::size_t(leafCount)));
    m_depth = int(std::bit_width(std::size_t(m_leafBase))) - 1;
    m_boxes.assign(std::size_t(2 * m_leafBase), Box{{}, {}, Box::Empty});

    for (qsizetype i = 0; i < m_polyline.size(); ++i) {
        const auto lat = float(m_polyline.at(i).y());
        const auto lon = float(m_polyline.at(i).x());
        // a point whose distance is not a number is never the nearest one
        if (!std::isfinite(lat) || !std::isfinite(lon)) {
            continue;
        }
        Box point{{}, {}, Box::Unbounded};
        if (isBoundedAngle(lat) && isBoundedAngle(lon)) {
            point.state = Box::Bounded;
            unitVector(lat, lon, point.low);
            std::copy(std::begin(point.low), std::end(point.low), std::begin(point.high));
        }
        add(m_boxes[std::size_t(m_leafBase + i / LeafSize)], point);
    }
    for (auto node = m_leafBase - 1; node >= 1; --node) {
        auto box = m_boxes[std::size_t(2 * node)];
        add(box, m_boxes[std::size_t(2 * node + 1)]);
        m_boxes[std::size_t(node)] = box;
    }
}

float NearestPointSearch::lowerBound(const Box &box, const double (&query)[3], bool queryBounded) const
{
    if (box.state == Box::Empty) {
        return std::numeric_limits<float>::infinity();
    }
    if (box.state == Box::Unbounded || !queryBounded) {
        return 0.0f;
    }
    double chord2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double gap = std::max({0.0, box.low[k] - query[k], query[k] - box.high[k]});
        chord2 += gap * gap;
    }
    // sin²(d / D) is a quarter of the squared chord; the margins cover the rounding of both ways
    const double distance = EarthDiameter * std::asin(std::sqrt(std::min(1.0, chord2 / 4.0)));
    return float(distance * (1.0 - 1e-6) - 1e-3);
}

qsizetype NearestPointSearch::nearest(qsizetype from, float lat, float lon)
{
    const auto distanceAt = [&](qsizetype i) {
        return Location::distance(lat, lon, float(m_polyline.at(i).y()), float(m_polyline.at(i).x()));
    };
    if (from < 0 || from >= m_polyline.size()) {
        return from;
    }
    float best = distanceAt(from);
    qsizetype bestIndex = from;
    if (std::isnan(best)) {
        return from;
    }
    if (m_boxes.empty()) {
        build();
    }

    double query[3];
    unitVector(lat, lon, query);
    const bool queryBounded = isBoundedAngle(lat) && isBoundedAngle(lon);

    // once the budget is spent, still one descent to the most promising leaf
    const qint64 allowance = std::max<qint64>(m_budget, 2 * m_depth + 2 * LeafSize);
    qint64 spent = 0;
    m_stack.clear();
    m_stack.push_back({1, 0.0f});
    while (!m_stack.empty() && spent < allowance) {
        const auto [node, bound] = m_stack.back();
        m_stack.pop_back();

        const int level = int(std::bit_width(std::size_t(node))) - 1;
        const qsizetype span = m_leafBase >> level;
        const qsizetype firstLeaf = (node - (qsizetype(1) << level)) * span;
        const qsizetype last = std::min(m_polyline.size(), (firstLeaf + span) * LeafSize) - 1;
        const qsizetype first = std::max(firstLeaf * LeafSize, from);
        // nothing nearer here, and an equally near point only counts when it comes first
        if (last < first || bound > best || (bound >= best && first > bestIndex)) {
            continue;
        }

        if (node >= m_leafBase) {
            for (auto i = first; i <= last; ++i) {
                const auto distance = distanceAt(i);
                if (distance < best || (distance == best && i < bestIndex)) {
                    best = distance;
                    bestIndex = i;
                }
            }
            spent += last - first + 1;
            continue;
        }

        const Pending left{2 * node, lowerBound(m_boxes[std::size_t(2 * node)], query, queryBounded)};
        const Pending right{2 * node + 1, lowerBound(m_boxes[std::size_t(2 * node + 1)], query, queryBounded)};
        spent += 2;
        // the nearer box is searched first, so that the other one is more likely to be skipped
        if (right.bound < left.bound) {
            m_stack.push_back(left);
            m_stack.push_back(right);
        } else {
            m_stack.push_back(right);
            m_stack.push_back(left);
        }
    }
    m_budget = std::max<qint64>(0, m_budget - spent);
    return bestIndex;
}
