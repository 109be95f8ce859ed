#pragma once

// The trend graph's rules as plain functions: graph file lines, sample
// numbers, autoscale, tick placement and the curve drawing decisions. Times
// are seconds from the midnight of the graph's fixed day (a window reaching
// back before midnight has a negative minimum).

#include "core/errorlog.h"
#include "core/errors.h"

#include <QIODevice>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace veska {

VESKA_ERROR_TYPE(GraphError);

inline const QString kUnknownDatafileFormat = QStringLiteral("unknown datafile format");

// "%H:%M:%S" (one or two digits per field); false when it does not parse.
bool parseTimeOfDay(QStringView text, int &seconds);
// "%H:%M:%S" of a time, wrapped into the day.
QString timeOfDayText(double seconds);
// A value that reads as a number ("12.5", "-3", "1e-05").
bool readNumber(QStringView text, double &out);

// The most a graph file holds of one day at one row a second: rows, and
// bytes (a written row is far shorter than kGraphLineBytes).
inline constexpr qsizetype kGraphDayRows = 86400;
inline constexpr qint64 kGraphLineBytes = 64;
inline constexpr qint64 kGraphDayBytes = kGraphDayRows * kGraphLineBytes;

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

// One curve's samples as numbers: seconds of the day and a value, converted
// once when the sample arrives. Texts are kept only where the numbers
// cannot give them back ("N/A", "", what does not parse); the others are
// produced on request in the program's number and time forms.
struct CurveSamples {
    enum Kind : std::uint8_t { Valid, Missing, BadTime, BadValue };
    std::vector<double> t, v; // NaN where the text does not read
    std::vector<Kind> kind;
    SampleStamp stamp;
    // Where each run of samples whose times read and do not go backwards
    // starts: a drawing finds the samples of a time range by a binary search
    // per run, however often the times turn back.
    std::vector<qsizetype> runs;

    qsizetype size() const { return qsizetype(t.size()); }
    bool isEmpty() const { return t.empty(); }
    void clear();
    void append(QStringView time, QStringView value);
    // Appends all of another curve's samples.
    void append(const CurveSamples &o);
    void dropLast(qsizetype n);
    void dropFirst(qsizetype n);
    // Samples from this one on draw nothing: the first that does not read
    // as a time and a value (the second, when only the first does not).
    qsizetype drawableEnd() const { return stop_ < 0 ? size() : stop_; }

    QString timeText(qsizetype i) const;
    QString valueText(qsizetype i) const;
    QStringList x() const;
    QStringList y() const;

private:
    struct Text {
        qsizetype i;
        QString time, value; // null: produced from the number
    };
    const Text *textAt(qsizetype i) const;
    void noteStop(qsizetype i);
    std::vector<Text> texts_;
    qsizetype stop_ = -1;
};

// The rows of a graph file as three curves on the same times: GHI, DNI, DHI.
struct GraphRows {
    std::array<CurveSamples, 3> curves;
    qsizetype size() const { return curves[0].size(); }
    QStringList time() const { return curves[0].x(); }
    QStringList ghi() const { return curves[0].y(); }
    QStringList dni() const { return curves[1].y(); }
    QStringList dhi() const { return curves[2].y(); }
    void dropFirst(qsizetype n);
};

// One data line of a graph file, without its line end, appended to rows.
// A line with neither comma nor tab, or with fewer than four fields, adds
// "unknown datafile format" to the error log and is skipped. A line whose
// time or a value does not read is logged once, here, and kept: its curves
// end there when drawn. quiet logs nothing: the line is still being
// written and is read again when it is complete.
void parseGraphLine(QStringView line, GraphRows &rows, const ErrorLog &log, bool quiet = false);
// The whole file, lines from the third on, read as GraphFileReader reads
// it. Throws GraphError.
GraphRows parseGraphFile(const QString &path, const ErrorLog &log);

// Reads only what was appended to the graph file since the last read. The
// whole file is read again when it was replaced, truncated or deleted:
// its first two lines or the last line read no longer stand where they stood.
// A file far larger than a day's rows is read from its last kGraphDayBytes
// only, with the lines before them skipped and logged once; at most
// kGraphDayRows rows (the newest) are returned.
class GraphFileReader {
public:
    struct Delta {
        bool reset = false;   // rows replace the curves
        qsizetype dropLast = 0; // rows of an unfinished last line read before
        GraphRows rows;
    };
    // Throws GraphError (a missing file); then nothing is taken over and
    // the next read tries the same lines again.
    Delta read(const QString &path, const ErrorLog &log);
    // The same read from a device already open for reading; path names the
    // file (a new path is a new file) and goes into the error texts.
    Delta read(QIODevice &file, const QString &path, const ErrorLog &log);
    void invalidate();
    // Test-only: a smaller bound on what one read takes, in bytes and rows.
    void setDayBoundsForTests(qint64 bytes, qsizetype rows)
    {
        maxBytes_ = bytes;
        maxRows_ = rows;
    }

private:
    QString path_;
    qint64 committed_ = 0;     // end of the last complete line parsed
    QByteArray head_;          // the first two lines as read
    qint64 lastLineStart_ = 0; // the last complete line parsed: where and what
    QByteArray lastLine_;
    qsizetype tentativeRows_ = 0;
    qint64 maxBytes_ = kGraphDayBytes;
    qsizetype maxRows_ = kGraphDayRows;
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
// Vertices are kept in data units (time, value), so a new value range only
// maps them again (a few per pixel column) as long as no sample the
// drawing decided on leaves the range; a new time range or grid rebuilds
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
    void reproject(const PlotMap &m);
    void take(const CurveSamples &s, qsizetype from, qsizetype to);
    void takeSample(const CurveSamples &s, qsizetype i);
    void note(double v);
    void addPoint(const QPointF &p, bool joined);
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

    // Finished geometry in data units, and mapped to the screen.
    std::vector<QLineF> dataLines_, lines_;
    std::vector<QPointF> dataPoints_, points_;
    // The joined points of the pixel column being built.
    qsizetype lastPoint_ = -1; // sample of the last point
    double pointColumn_ = 0;
    std::vector<QPointF> columnPoints_;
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
