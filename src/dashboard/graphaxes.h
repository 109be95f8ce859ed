#pragma once

// The graph's ranges, autoscale, tick placement and screen mapping.

#include "graphsamples.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace veska {

// Ranges and tick steps of the graph.
struct GraphRanges {
    double xMin = 0, xMax = 86399, xResolution = 5 * 3600;
    double yMin = 0, yMax = 1000, yResolution = 200;
    bool yWhole = true; // labels without a point (a constructed whole range)
};

// Time between x ticks for a span, both in seconds.
double timeTickStep(double span);

struct AutoscaleInput {
    std::vector<const CurveSamples *> curves;
    std::vector<bool> visible;
    bool windowView = true;
    int timeWindow = 600;
    std::optional<int> lastMeasTime;
    // The clock's time of day (UTC): places the window until a sample's
    // time is known.
    std::optional<int> clockTime;
};
// Nothing changes without curves. The window ends a minute after the newest
// time: the last log tick's, else the curves' newest sample's, else the
// clock's; with none of them the time range stays as it was.
GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous);

// A fifth of a value range rounded to the nearest round step (1, 2, 2.5 or
// 5 × 10ⁿ), so that ticks fall on values such as 0, 200, 400.
double roundValueStep(double range);

struct Tick {
    double pos;    // x of a time tick, y of a value tick
    QString label; // "" when not labelled
    bool emphasised; // drawn again in black, 2 px, with a black label
};
// Ticks from plot left (bottom) over the plot width (height). A time label
// needs its characters' estimated width (charWidth each) or labelRoom, the
// painter's measured width of a label with a gap, whichever is more: labels
// that would touch are thinned to every k-th.
std::vector<Tick> timeTicks(const GraphRanges &r, double plotLeft, double plotWidth, double charWidth,
                            double labelRoom = 0);
// Value ticks fall on the whole multiples of the y step within the range.
std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight);
// The label of value tick i, with as many decimals as the step needs (at
// most two), the same on every tick.
QString valueLabel(const GraphRanges &r, int i);

// Screen mapping of the plot rectangle.
struct PlotMap {
    QRectF plot; // left, top margin to right, bottom margin
    GraphRanges r;
    double X(double t) const { return plot.left() + plot.width() * (t - r.xMin) / (r.xMax - r.xMin); }
    double Y(double v) const { return plot.bottom() - plot.height() * (v - r.yMin) / (r.yMax - r.yMin); }
    bool inTime(double t) const { return t >= r.xMin && t <= r.xMax; }
    bool inValue(double v) const { return v >= r.yMin && v <= r.yMax; }
};

} // namespace veska
