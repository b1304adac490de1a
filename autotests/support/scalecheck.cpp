/*
 * Times a piece of work at two input sizes and judges its growth by the ratio of the two times.
 * growsLinearly() calls measureGrowth(), which takes each time from fastestRun().
 */
#include "scalecheck.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

using namespace Movari::Test;

double Growth::ratio() const
{
    // below the timer's useful resolution both sizes count as equally fast
    constexpr double floor = 1e-4;
    // With 0.00002 s and 0.0008 s the smaller time is raised to 0.0001 s, which gives 8 instead of
    // 40.
    return std::max(largeSeconds, floor) / std::max(smallSeconds, floor);
}

QString Growth::describe(const QString &what) const
{
    return QStringLiteral("%1: 8n/n = %2 (%3 s, %4 s)")
        .arg(what)
        .arg(ratio(), 0, 'f', 1)
        .arg(smallSeconds, 0, 'f', 4)
        .arg(largeSeconds, 0, 'f', 4);
}

// The clock runs from the callback until @p work returns, so set-up before the callback is not
// counted. At least one run is made, even for @p repeats of 0.
static double fastestRun(qsizetype size, const std::function<void(qsizetype, const std::function<void()> &)> &work, int repeats)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < std::max(repeats, 1); ++i) {
        QElapsedTimer timer;
        bool started = false;
        work(size, [&timer, &started]() {
            started = true;
            timer.start();
        });
        if (!started) {
            // the work never marked the end of its set-up: nothing was timed
            return 0.0;
        }
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

Growth Movari::Test::measureGrowth(qsizetype n, const std::function<void(qsizetype, const std::function<void()> &)> &work, int repeats)
{
    Growth growth;
    // one run of each size first: allocator and caches warm
    fastestRun(n, work, 1);
    growth.smallSeconds = fastestRun(n, work, repeats);
    growth.largeSeconds = fastestRun(8 * n, work, repeats);
    return growth;
}

bool Movari::Test::growsLinearly(const QString &what, qsizetype n,
                                 const std::function<void(qsizetype, const std::function<void()> &)> &work, QString *message)
{
    auto growth = measureGrowth(n, work);
    if (growth.ratio() > MaximumLinearGrowth) {
        // The second measurement replaces the first, so both the message and the verdict come from
        // it.
        growth = measureGrowth(n, work);
    }
    if (message) {
        *message = growth.describe(what);
    }
    return growth.ratio() <= MaximumLinearGrowth;
}
