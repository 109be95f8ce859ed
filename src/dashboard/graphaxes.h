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
};
// Nothing changes without curves; in the window view without a newest time
// the time range stays as it was.
GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous);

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
std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight);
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
