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
// beyond this, longitudes are too large for the box bounds to be trusted
constexpr float LargestBoundedLongitude = 1000.0f;

bool isBounded(float lat, float lon)
{
    return std::abs(lat) <= 90.0f && std::abs(lon) <= LargestBoundedLongitude;
}

// the least sin²(x / 2) for x from @p low to @p high degrees, the haversine of those angles
double leastHaversine(double low, double high)
{
    if (std::ceil(low / 360.0) * 360.0 <= high) {
        return 0.0;
    }
    const double a = std::sin(low * ToRadians / 2.0);
    const double b = std::sin(high * ToRadians / 2.0);
    return std::min(a * a, b * b);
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
    box.latLow = std::min(box.latLow, other.latLow);
    box.latHigh = std::max(box.latHigh, other.latHigh);
    box.lonLow = std::min(box.lonLow, other.lonLow);
    box.lonHigh = std::max(box.lonHigh, other.lonHigh);
    // the cosine of a latitude range is least at one of its ends
    box.leastCos = std::min(box.leastCos, other.leastCos);
}

void NearestPointSearch::build()
{
    const auto leafCount = std::max<qsizetype>(1, (m_polyline.size() + LeafSize - 1) / LeafSize);
    m_leafBase = qsizetype(std::bit_ceil(std::size_t(leafCount)));
    m_depth = int(std::bit_width(std::size_t(m_leafBase))) - 1;
    m_boxes.assign(std::size_t(2 * m_leafBase), Box{});

    for (qsizetype i = 0; i < m_polyline.size(); ++i) {
        const auto lat = float(m_polyline.at(i).y());
        const auto lon = float(m_polyline.at(i).x());
        // a point whose distance is not a number is never the nearest one
        if (!std::isfinite(lat) || !std::isfinite(lon)) {
            continue;
        }
        auto &leaf = m_boxes[std::size_t(m_leafBase + i / LeafSize)];
        if (!isBounded(lat, lon)) {
            leaf.state = Box::Unbounded;
        } else if (leaf.state == Box::Empty) {
            leaf = Box{lat, lat, lon, lon, 0.0, Box::Bounded};
        } else if (leaf.state == Box::Bounded) {
            leaf.latLow = std::min<double>(leaf.latLow, lat);
            leaf.latHigh = std::max<double>(leaf.latHigh, lat);
            leaf.lonLow = std::min<double>(leaf.lonLow, lon);
            leaf.lonHigh = std::max<double>(leaf.lonHigh, lon);
        }
    }
    for (auto node = m_leafBase; node < 2 * m_leafBase; ++node) {
        auto &leaf = m_boxes[std::size_t(node)];
        if (leaf.state == Box::Bounded) {
            leaf.leastCos = std::max(0.0, std::min(std::cos(leaf.latLow * ToRadians), std::cos(leaf.latHigh * ToRadians)));
        }
    }
    for (auto node = m_leafBase - 1; node >= 1; --node) {
        auto box = m_boxes[std::size_t(2 * node)];
        add(box, m_boxes[std::size_t(2 * node + 1)]);
        m_boxes[std::size_t(node)] = box;
    }
}

float NearestPointSearch::lowerBound(const Box &box, float lat, float lon, double queryCos) const
{
    if (box.state == Box::Empty) {
        return std::numeric_limits<float>::infinity();
    }
    if (box.state == Box::Unbounded || !isBounded(lat, lon)) {
        return 0.0f;
    }
    // the haversine formula with each of its terms at its least over the box
    const double a = leastHaversine(lat - box.latHigh, lat - box.latLow)
        + queryCos * box.leastCos * leastHaversine(lon - box.lonHigh, lon - box.lonLow);
    const double distance = EarthDiameter * std::asin(std::sqrt(std::min(1.0, a)));
    // the margins cover the rounding of both computations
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

    const double queryCos = std::max(0.0, std::cos(double(lat) * ToRadians));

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

        const Pending left{2 * node, lowerBound(m_boxes[std::size_t(2 * node)], lat, lon, queryCos)};
        const Pending right{2 * node + 1, lowerBound(m_boxes[std::size_t(2 * node + 1)], lat, lon, queryCos)};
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
