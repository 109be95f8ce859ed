#pragma once

// The trend graph's rules as plain functions: graph file lines, sample
// numbers, autoscale, tick placement and the curve drawing decisions. Times
// are seconds from the midnight of the graph's fixed day (a window reaching
// back before midnight has a negative minimum).

#include "core/errorlog.h"
#include "core/errors.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace veska {

VESKA_ERROR_TYPE(GraphError);

inline const QString kUnknownDatafileFormat = QStringLiteral("unknown datafile format");

// "%H:%M:%S" (one or two digits per field); false when it does not parse.
bool parseTimeOfDay(const QString &text, int &seconds);
// "%H:%M:%S" of a time, wrapped into the day.
QString timeOfDayText(double seconds);
// A value that reads as a number ("12.5", "-3", "1e-05").
bool readNumber(const QString &text, double &out);

// Names one history of a curve's samples: a copy, a clear or a dropped
// sample starts a new one, an appended sample keeps it. A drawing built
// from the samples under one stamp stays right for the same stamp with
// more samples.
class SampleStamp {
public:
    SampleStamp() : v_(next()) {}
    SampleStamp(const SampleStamp &) : v_(next()) {}
    SampleStamp(SampleStamp &&o) noexcept : v_(o.v_) { o.v_ = next(); }
    SampleStamp &operator=(const SampleStamp &o)
    {
        if (this != &o)
            v_ = next();
        return *this;
    }
    SampleStamp &operator=(SampleStamp &&o) noexcept
    {
        if (this != &o) {
            v_ = o.v_;
            o.v_ = next();
        }
        return *this;
    }
    void renew() { v_ = next(); }
    std::uint64_t value() const { return v_; }

private:
    static std::uint64_t next()
    {
        static std::atomic<std::uint64_t> counter{0};
        return ++counter;
    }
    std::uint64_t v_;
};

// One curve: the texts as parsed from the graph file, and their numbers,
// converted once when the sample arrives.
struct CurveSamples {
    enum Kind : std::uint8_t { Valid, Missing, BadTime, BadValue };
    QStringList x, y;
    std::vector<double> t, v;
    std::vector<Kind> kind;
    SampleStamp stamp;
    // The leading samples whose times read and do not run backwards and
    // whose values are numbers or missing: a drawing may skip those of them
    // before the time range.
    qsizetype ordered = 0;

    qsizetype size() const { return x.size(); }
    void clear();
    void append(const QString &time, const QString &value);
    void dropLast(qsizetype n);
};

// The four lists of a graph file.
struct GraphRows {
    QStringList time, ghi, dni, dhi;
    qsizetype size() const { return time.size(); }
};

// One data line of a graph file, without its line end, appended to rows.
// A line with neither comma nor tab adds "unknown datafile format" to the
// error log and is skipped; one with fewer than four fields throws.
void parseGraphLine(const QString &line, GraphRows &rows, const ErrorLog &log);
// The whole file, lines from the third on. Throws GraphError.
GraphRows parseGraphFile(const QString &path, const ErrorLog &log);

// Reads only what was appended to the graph file since the last read. The
// whole file is read again when it was replaced, truncated or deleted:
// its first two lines or the last line read no longer stand where they stood.
class GraphFileReader {
public:
    struct Delta {
        bool reset = false;   // rows replace the curves
        qsizetype dropLast = 0; // rows of an unfinished last line read before
        GraphRows rows;
    };
    // Throws GraphError (missing file, a short line); then nothing is taken
    // over and the next read tries the same lines again.
    Delta read(const QString &path, const ErrorLog &log);
    void invalidate();

private:
    QString path_;
    qint64 committed_ = 0;     // end of the last complete line parsed
    QByteArray head_;          // the first two lines as read
    qint64 lastLineStart_ = 0; // the last complete line parsed: where and what
    QByteArray lastLine_;
    qsizetype tentativeRows_ = 0;
};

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
// Ticks from plot left (bottom) over the plot width (height).
std::vector<Tick> timeTicks(const GraphRanges &r, double plotLeft, double plotWidth, double charWidth);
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

// The part of a segment inside the plot rectangle.
std::optional<QLineF> clipToPlot(const QLineF &line, const QRectF &plot);

// What sample i (from 1 on, both samples valid numbers) draws.
struct SampleDraw {
    bool point = false;
    std::optional<QLineF> segment;
};
// The predecessor is valid when prevValid; i is the sample's index.
SampleDraw sampleDraw(const PlotMap &m, qsizetype i, bool prevValid, double tPrev, double vPrev, double t, double v);

// Joined samples more than this apart show as breaks.
inline constexpr double kJoinSeconds = 20;

// The optimised drawing of one curve under one mapping. The segments of a
// joined run keep, per pixel column, only their first, lowest, highest and
// last vertex: the column's vertical extent and its joins to the neighbours
// stay. Points are kept once per pixel. Built sample by sample in order, so
// samples appended to the curve only extend it; everything but the column
// still open is final.
class CurveTrace {
public:
    // Whether the trace was built for this mapping and this curve's history.
    bool builtFor(const PlotMap &m, const CurveSamples &s) const;
    void reset(const PlotMap &m, const CurveSamples &s);
    // Unbuilt, but keeping its buffers for the next build.
    void forget() { built_ = false; }
    // Takes the samples not taken yet; stops for good at a sample that does
    // not read as a time and a value.
    // A build may take the points and the lines in two copies of the trace
    // at once, joined by takePoints; the kinds taken must be the same for
    // all samples of one trace.
    enum Parts { Both, PointsOnly, LinesOnly };
    void extend(const CurveSamples &s, Parts parts = Both);
    // The points, from a copy of this trace extended alike with PointsOnly.
    void takePoints(CurveTrace &&o);
    qsizetype taken() const { return next_; }
    // Where extend would start: samples before the time range are skipped.
    qsizetype nextToTake(const CurveSamples &s) const;
    // Names the build since the last reset: with taken(), what is drawn.
    std::uint64_t build() const { return build_; }
    // The sample that stopped the curve, -1 when none did.
    qsizetype badSample() const { return bad_; }

    // Segments of finished columns.
    const std::vector<QLineF> &lines() const { return lines_; }
    // Segments of the column still open (a handful), into out.
    void openLines(std::vector<QLineF> &out) const;
    const std::vector<QPointF> &points() const { return points_; }

private:
    struct Vertex {
        QPointF p;
        long n = 0; // order of arrival
    };
    void point(const QPointF &pt);
    void addSegment(const QLineF &seg);
    void vertex(const QPointF &p);
    void closeRun();
    template<typename Sink>
    void columnVertices(Sink sink) const;
    void emitColumn();

    PlotMap map_{};
    std::uint64_t stamp_ = 0;
    std::uint64_t build_ = 0;
    bool built_ = false;
    qsizetype next_ = 1; // the first sample only leads to the second
    qsizetype bad_ = -1;

    std::vector<QLineF> lines_;
    std::vector<QPointF> points_;
    // Points of the current pixel column: each pixel once. A point is known
    // by its floored row and whether it rounds to the next column and row;
    // an entry holds the number of the column that last saw it.
    std::vector<std::uint32_t> seen_;
    std::uint32_t columnNo_ = 0;
    double rowBase_ = 0;
    double pointColumn_ = -1e300;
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
