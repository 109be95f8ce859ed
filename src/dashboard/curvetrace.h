#pragma once

// What each sample draws, and the optimised drawing of a curve kept between
// paints.

#include "graphaxes.h"
#include "graphsamples.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace veska {

// The part of a segment inside the plot rectangle.
std::optional<QLineF> clipToPlot(const QLineF &line, const QRectF &plot);

// What sample i (from 1 on, both samples valid numbers) draws.
struct SampleDraw {
    bool point = false;
    std::optional<QLineF> segment;
};
// The predecessor is valid when prevValid; i is the sample's index.
SampleDraw sampleDraw(const PlotMap &m, qsizetype i, bool prevValid, double tPrev, double vPrev, double t, double v);
// The same decision in data units: the segment's ends are (time, value)
// pairs, cut at the ranges' bounds.
SampleDraw sampleDrawData(const GraphRanges &r, qsizetype i, bool prevValid, double tPrev, double vPrev, double t,
                          double v);

// Joined samples more than this apart show as breaks.
inline constexpr double kJoinSeconds = 20;

// The optimised drawing of one curve on a grid of device pixels (`scale`
// of them per logical pixel). The segments of a joined run keep, per pixel
// column, only their first, lowest, highest and last vertex: the column's
// vertical extent and its joins to the neighbours stay. Of the points of
// joined samples falling on one pixel column, the first in each of
// kPointBins equal parts of their value span is drawn: about one per pixel
// row they cover, chosen by value alone, so that a new value range keeps
// the choice.
// Vertices are kept on the screen with the values they came from, so a new
// value range only maps those again (a few per pixel column) as long as no
// sample the drawing decided on leaves the range; a new time range or grid rebuilds
// from the samples of the time range alone. Built sample by sample in
// order, so samples appended to the curve only extend it; everything but
// the column still open is final.
class CurveTrace {
public:
    // Up to date for this mapping but for samples appended since.
    bool builtFor(const PlotMap &m, double scale, const CurveSamples &s) const;
    // Brings the trace to m and takes the samples not taken yet.
    void update(const PlotMap &m, double scale, const CurveSamples &s);
    // Unbuilt, but keeping its buffers for the next build.
    void forget() { built_ = false; }
    qsizetype taken() const { return next_; }
    // Samples update would read one by one.
    qsizetype pending(const PlotMap &m, double scale, const CurveSamples &s) const;
    // Names what is drawn since the last rebuild or new mapping: with the
    // counts of lines and points, what is drawn.
    std::uint64_t build() const { return build_; }

    // Segments and points of finished columns, in logical pixels.
    const std::vector<QLineF> &lines() const { return lines_; }
    const std::vector<QPointF> &points() const { return points_; }
    // Those of the column still open (a handful), into out.
    void openLines(std::vector<QLineF> &out) const;
    void openPoints(std::vector<QPointF> &out) const;

private:
    struct Vertex {
        QPointF p; // time, value
        long n = 0; // order of arrival
    };
    static constexpr int kPointBins = 64;
    void rebuild(const PlotMap &m, double scale, const CurveSamples &s);
    void reproject(const PlotMap &m, const CurveSamples &s);
    void take(const CurveSamples &s, qsizetype from, qsizetype to);
    void takeSample(const CurveSamples &s, qsizetype i);
    void note(double v);
    void addPoint(const QPointF &p, qsizetype i, bool joined);
    void flushPoints();
    template<typename Sink>
    void columnPoints(Sink sink) const;
    void addLine(const QPointF &a, const QPointF &b);
    void addSegment(const QLineF &seg);
    void vertex(const QPointF &p);
    void closeRun();
    template<typename Sink>
    void columnVertices(Sink sink) const;
    void emitColumn();
    QPointF screen(const QPointF &d) const { return QPointF(map_.X(d.x()), map_.Y(d.y())); }

    PlotMap map_{};
    double scale_ = 1;
    std::uint64_t stamp_ = 0;
    std::uint64_t build_ = 0;
    bool built_ = false;
    qsizetype next_ = 1; // the first sample only leads to the second
    // The values the decisions read: inside the value range they were
    // made for, a new range that holds them all decides alike.
    double vLo_ = 0, vHi_ = 0;
    bool anyValue_ = false, allInside_ = true;

    // Finished geometry on the screen, and what a new value mapping reads:
    // the values of the lines' ends (a cut end is no sample's), the
    // samples of the points.
    struct LineValues {
        double y1, y2;
    };
    std::vector<QLineF> lines_;
    std::vector<LineValues> lineValues_;
    std::vector<QPointF> points_;
    std::vector<std::uint32_t> pointSamples_;
    // The joined points of the pixel column being built.
    struct ColumnPoint {
        QPointF p; // time, value
        qsizetype i;
    };
    qsizetype lastPoint_ = -1; // sample of the last point
    double pointColumn_ = 0;
    std::vector<ColumnPoint> columnPoints_;
    // The joined run being built.
    bool open_ = false;
    QPointF end_;
    bool haveOut_ = false;
    QPointF lastOut_;
    bool haveColumn_ = false;
    double column_ = 0;
    Vertex first_{}, lo_{}, hi_{}, last_{};
    long count_ = 0;
};

} // namespace veska
