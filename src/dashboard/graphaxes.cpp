#include "graphaxes.h"

#include "core/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veska {

namespace {
// Tick counts are whole parts of a quotient of reals; 5.6 / 1.12 must give 5.
constexpr double kTickEpsilon = 1e-9;
// A value tick this close to the range's end, in steps, still counts: the
// range is a sum of reals.
constexpr double kStepEpsilon = 1e-6;
// More value ticks than this means a step that does not suit its range.
constexpr double kMaxValueTicks = 1000;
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

namespace {
// The time the window is placed by: before the first log tick the newest
// sample shown, and with none the clock, so the selected window shows from
// the start rather than the constructed day.
std::optional<int> windowEnd(const AutoscaleInput &in)
{
    if (in.lastMeasTime)
        return in.lastMeasTime;
    std::optional<double> newest;
    for (const CurveSamples *c : in.curves) {
        for (auto t = c->t.rbegin(); t != c->t.rend(); ++t) {
            if (std::isnan(*t))
                continue;
            if (!newest || *t > *newest)
                newest = *t;
            break;
        }
    }
    if (newest)
        return int(*newest);
    return in.clockTime;
}
} // namespace

double roundValueStep(double range)
{
    const double raw = range / 5;
    if (!(raw > 0) || !std::isfinite(raw))
        return raw;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power; // 1 to 10
    const double m = f < 1.5 ? 1 : f < 2.25 ? 2 : f < 3.75 ? 2.5 : f < 7.5 ? 5 : 10;
    return m * power;
}

GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous)
{
    if (in.curves.empty())
        return previous;
    GraphRanges r = previous;
    r.yWhole = false;
    std::vector<std::size_t> from(in.curves.size(), 0);

    if (in.windowView) {
        if (const std::optional<int> end = windowEnd(in)) {
            r.xMin = *end - in.timeWindow;
            r.xMax = *end + 60;
        }
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            const SampleTimes &t = in.curves[c]->t;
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
        in.curves[c]->v.range(from[c], lo, hi);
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
    r.yResolution = roundValueStep(hi - lo);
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

namespace {
// Ticks fall on whole multiples of the step; a step or range of 0 gives five
// intervals from the minimum.
bool evenTicks(const GraphRanges &r)
{
    const double range = r.yMax - r.yMin;
    return !(r.yResolution > 0) || !(range > 0) || !std::isfinite(range) || !std::isfinite(r.yResolution)
           || range / r.yResolution > kMaxValueTicks;
}

double firstMultiple(const GraphRanges &r)
{
    return std::ceil(r.yMin / r.yResolution - kStepEpsilon);
}

double tickValue(const GraphRanges &r, int i)
{
    if (evenTicks(r))
        return r.yMin + i * r.yResolution;
    return (firstMultiple(r) + i) * r.yResolution;
}

// Decimals the step needs, so that every label has the same form: two at
// most, unless the step itself is finer.
int stepDecimals(double step)
{
    const int most = std::max(2, 1 - int(std::floor(std::log10(step))));
    for (int d = 0; d < most; ++d) {
        const double x = step * std::pow(10.0, d);
        if (std::abs(x - std::round(x)) <= 1e-6 * std::max(1.0, x))
            return d;
    }
    return most;
}
} // namespace

QString valueLabel(const GraphRanges &r, int i)
{
    double v = tickValue(r, i);
    if (r.yWhole)
        return integerText(std::llround(v));
    if (evenTicks(r))
        return realText(roundTo2(v));
    if (std::abs(v) < r.yResolution * 1e-9)
        v = 0; // no "-0.0"
    // Room for the plain form of any double.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, stepDecimals(r.yResolution));
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight)
{
    std::vector<Tick> ticks;
    if (!(plotHeight > 0))
        return ticks;
    const double range = r.yMax - r.yMin;
    if (evenTicks(r)) {
        const double m = (r.yResolution == 0 || range == 0) ? 5.0 : range / r.yResolution;
        if (!std::isfinite(m))
            return ticks;
        const double interval = plotHeight / m;
        const int last = int(std::floor(std::min(m, kMaxValueTicks) + kTickEpsilon));
        for (int i = 0; i <= last; ++i) {
            Tick t{plotBottom - i * interval, valueLabel(r, i), false};
            thinLabels(t, i, 20, interval);
            ticks.push_back(t);
        }
        return ticks;
    }
    const double step = r.yResolution;
    const double interval = plotHeight * step / range;
    const double first = firstMultiple(r);
    const int count = int(std::floor(r.yMax / step + kStepEpsilon) - first) + 1;
    for (int i = 0; i < count; ++i) {
        const double v = (first + i) * step;
        Tick t{plotBottom - plotHeight * ((v - r.yMin) / range), valueLabel(r, i), false};
        thinLabels(t, i, 20, interval);
        ticks.push_back(t);
    }
    return ticks;
}

} // namespace veska
