#include "graphaxes.h"

#include "core/numbertext.h"

#include <algorithm>
#include <cmath>

namespace veska {

namespace {
// Tick counts are whole parts of a quotient of reals; 5.6 / 1.12 must give 5.
constexpr double kTickEpsilon = 1e-9;
} // namespace

double timeTickStep(double span)
{
    double minutes;
    if (span > 10 * 3600)
        minutes = 120;
    else if (span > 300 * 60)
        minutes = 60;
    else if (span > 190 * 60)
        minutes = 30;
    else if (span > 90 * 60)
        minutes = 20;
    else if (span > 45 * 60)
        minutes = 10;
    else if (span > 20 * 60)
        minutes = 5;
    else if (span > 10 * 60)
        minutes = 2;
    else
        minutes = 1;
    return minutes * 60;
}

GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous)
{
    if (in.curves.empty())
        return previous;
    GraphRanges r = previous;
    r.yWhole = false;
    std::vector<std::size_t> from(in.curves.size(), 0);

    if (in.windowView) {
        if (in.lastMeasTime) {
            r.xMin = *in.lastMeasTime - in.timeWindow;
            r.xMax = *in.lastMeasTime + 60;
        }
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            const std::vector<SampleTime> &t = in.curves[c]->t;
            // The oldest sample of the unbroken run of window samples at the
            // end; the one before it counts too (it joins the left edge).
            std::size_t k = t.size();
            while (k > 0 && t[k - 1] >= r.xMin)
                --k;
            from[c] = (k == t.size() || k == 0) ? 0 : k - 1;
        }
    } else {
        r.xMin = 0;
        r.xMax = 86399;
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            if (!in.visible[c])
                continue;
            for (double t : in.curves[c]->t) {
                if (std::isnan(t))
                    continue;
                r.xMin = std::min(r.xMin, t);
                r.xMax = std::max(r.xMax, t);
            }
        }
    }
    r.xResolution = timeTickStep(r.xMax - r.xMin);

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t c = 0; c < in.curves.size(); ++c) {
        if (!in.visible[c])
            continue;
        const std::vector<double> &v = in.curves[c]->v;
        for (std::size_t i = from[c]; i < v.size(); ++i) {
            if (std::isnan(v[i]))
                continue;
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
    }
    if (std::isinf(lo))
        lo = -2.0;
    if (std::isinf(hi))
        hi = 2.0;
    // Values near the largest double would make the range overflow to
    // infinity; beyond this they lie off the plot.
    constexpr double edge = std::numeric_limits<double>::max() / 4;
    lo = std::clamp(lo, -edge, edge);
    hi = std::clamp(hi, -edge, edge);
    if (lo == 0 && hi == 0) {
        lo = -1.0;
        hi = 1.0;
    }
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    } else {
        const double fifth = (hi - lo) / 5;
        lo -= fifth;
        hi += fifth;
    }
    r.yMin = lo;
    r.yMax = hi;
    r.yResolution = (hi - lo) / 5;
    return r;
}

namespace {
// Labels that need more room than a tick interval: every k-th keeps its label
// (and a longer tick mark), the others lose theirs.
void thinLabels(Tick &t, int i, double needed, double interval)
{
    if (needed <= interval)
        return;
    const int k = int(std::floor(needed / interval)) + 1;
    if (i % k == 0)
        t.emphasised = true;
    else
        t.label.clear();
}
} // namespace

std::vector<Tick> timeTicks(const GraphRanges &r, double plotLeft, double plotWidth, double charWidth,
                            double labelRoom)
{
    std::vector<Tick> ticks;
    const double span = r.xMax - r.xMin;
    // A graph shrunk below its frame margins has no room for ticks.
    if (!(span > 0) || !(r.xResolution > 0) || !(plotWidth > 0))
        return ticks;
    const double n = span / r.xResolution;
    const double interval = plotWidth / n;
    const int last = int(std::floor(n + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        const QString text = timeOfDayText(r.xMin + i * r.xResolution);
        const double w = std::max(text.size() * charWidth, labelRoom);
        Tick t{plotLeft + i * interval, text, false};
        thinLabels(t, i, w, interval);
        ticks.push_back(t);
    }
    return ticks;
}

QString valueLabel(const GraphRanges &r, int i)
{
    const double v = r.yMin + i * r.yResolution;
    if (r.yWhole)
        return integerText(std::llround(v));
    return realText(roundTo2(v));
}

std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight)
{
    std::vector<Tick> ticks;
    if (!(plotHeight > 0))
        return ticks;
    const double range = r.yMax - r.yMin;
    const double m = (r.yResolution == 0 || range == 0) ? 5.0 : range / r.yResolution;
    const double interval = plotHeight / m;
    const int last = int(std::floor(m + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        Tick t{plotBottom - i * interval, valueLabel(r, i), false};
        thinLabels(t, i, 20, interval);
        ticks.push_back(t);
    }
    return ticks;
}

} // namespace veska
