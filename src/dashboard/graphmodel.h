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

// One curve: the texts as parsed from the graph file, and their numbers,
// converted once when the sample arrives.
struct CurveSamples {
    enum Kind : std::uint8_t { Valid, Missing, BadTime, BadValue };
    QStringList x, y;
    std::vector<double> t, v;
    std::vector<Kind> kind;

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

} // namespace veska
