#ifndef MOVARI_SCALECHECK_H
#define MOVARI_SCALECHECK_H

#include <QString>

#include <functional>

namespace Movari::Test {

/** How the time of one piece of work grows from input size n to 8n. */
struct Growth {
    double smallSeconds = 0.0;
    double largeSeconds = 0.0;
    double ratio() const;
    /** "<what>: 8n/n = ratio (small s, large s)", for failure messages. */
    QString describe(const QString &what) const;
};

/** Times @p work at size @p n and at 8 * @p n, the fastest of @p repeats runs each, so that a
 *  loaded machine makes the figures slower but not the ratio larger. @p work builds its input
 *  outside the timed part where it can: it gets the size and a start callback to call once the
 *  input is ready. */
Growth measureGrowth(qsizetype n, const std::function<void(qsizetype size, const std::function<void()> &startTiming)> &work,
                     int repeats = 3);

/** Linear work grows about 8x from n to 8n, quadratic about 64x: anything above this bound
 *  fails a scale test. */
constexpr double MaximumLinearGrowth = 20.0;

/** True when @p work grows at most MaximumLinearGrowth from @p n to 8n; measures a second
 *  time before failing, as one noisy run can double a ratio. @p message gets the figures. */
bool growsLinearly(const QString &what, qsizetype n,
                   const std::function<void(qsizetype size, const std::function<void()> &startTiming)> &work,
                   QString *message);

}

/** Fails the test function when @p work (see Movari::Test::measureGrowth) grows faster than linearly. */
#define MOVARI_VERIFY_LINEAR(what, n, work)                                                   \
    do {                                                                                      \
        QString movariScaleMessage;                                                           \
        const bool movariScaleOk = Movari::Test::growsLinearly(what, n, work, &movariScaleMessage); \
        qInfo("%s", qPrintable(movariScaleMessage));                                          \
        QVERIFY2(movariScaleOk, qPrintable(movariScaleMessage));                              \
    } while (false)

#endif
