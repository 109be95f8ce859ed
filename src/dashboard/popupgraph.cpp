#include "popupgraph.h"

#include "widgets/kitpaths.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veska {

const QString popupGraph::kFontFamily = QStringLiteral("'Open Sans', sans-serif;");

namespace {

bool whole(double v)
{
    return std::floor(v) == v;
}

QFont graphFont(int points)
{
    QFont f(popupGraph::kFontFamily);
    f.setPointSize(points);
    return f;
}

const QColor kGrey(0xB0, 0xB2, 0xB2);
const QColor kLabelGrey(0x70, 0x70, 0x70);

// Collects the joined segments of one curve as polylines and keeps, per
// pixel column of a polyline, only its first, lowest, highest and last
// vertex: the column's vertical extent and its joins to the neighbours stay.
class ColumnPolyline {
public:
    explicit ColumnPolyline(QPainter &p) : p_(p) {}
    ~ColumnPolyline() { flush(); }

    void add(const QLineF &seg, bool endIsSample)
    {
        if (!open_ || seg.p1() != end_) {
            flush();
            open_ = true;
            vertex(seg.p1(), false);
        }
        vertex(seg.p2(), endIsSample);
        end_ = seg.p2();
    }

    void flush()
    {
        emitColumn();
        // Separate segments, not a polyline: Qt rasterises a polyline's joins
        // differently from the single segments the straightforward painter draws.
        lines_.clear();
        for (std::size_t i = 1; i < out_.size(); ++i)
            lines_.emplace_back(out_[i - 1], out_[i]);
        if (!lines_.empty())
            p_.drawLines(lines_.data(), int(lines_.size()));
        out_.clear();
        open_ = false;
        haveColumn_ = false;
    }

private:
    struct V {
        QPointF p;
        long n;
        bool sample;
    };
    void vertex(const QPointF &p, bool sample)
    {
        const double col = std::floor(p.x());
        const long n = count_++;
        if (!haveColumn_ || col != column_) {
            emitColumn();
            haveColumn_ = true;
            column_ = col;
            first_ = lo_ = hi_ = last_ = {p, n, sample};
            return;
        }
        if (p.y() < lo_.p.y())
            lo_ = {p, n, sample};
        if (p.y() > hi_.p.y())
            hi_ = {p, n, sample};
        last_ = {p, n, sample};
    }
    void emitColumn()
    {
        if (!haveColumn_)
            return;
        V v[4] = {first_, lo_.n < hi_.n ? lo_ : hi_, lo_.n < hi_.n ? hi_ : lo_, last_};
        long lastN = -1;
        for (const V &x : v)
            if (x.n > lastN) {
                out_.push_back(x.p);
                lastN = x.n;
            }
        haveColumn_ = false;
    }

    QPainter &p_;
    std::vector<QPointF> out_;
    std::vector<QLineF> lines_;
    bool open_ = false;
    QPointF end_;
    bool haveColumn_ = false;
    double column_ = 0;
    V first_{}, lo_{}, hi_{}, last_{};
    long count_ = 0;
};

} // namespace

popupGraph::popupGraph(const QString &title, const QString &xTitle, const QString &yTitle, const QString &xMin,
                       const QString &xMax, double yMin, double yMax, double xTickStep, double yTickStep,
                       const QStringList &curveTitles, const QList<QColor> &colours,
                       const QList<Qt::PenStyle> &styles, const QList<QStringList> &xs,
                       const QList<QStringList> &ys, const QList<bool> &points, int screenWidth, int screenHeight,
                       QWidget *parent)
    : QWidget(parent), char8PixelHeight(screenHeight / 1600.0 * 7), log_(programDirectory())
{
    Q_UNUSED(screenWidth);
    try {
        setObjectName(QStringLiteral("lastmeasImg"));
        p_title = title;
        xAxesTitle = xTitle;
        yAxesTitle = yTitle;
        int a = 0, b = 86399;
        if (!parseTimeOfDay(xMin, a) || !parseTimeOfDay(xMax, b))
            throw GraphError(QStringLiteral("time range %1 to %2 does not read as times of day").arg(xMin, xMax));
        ranges.xMin = a;
        ranges.xMax = b;
        ranges.xResolution = xTickStep;
        ranges.yMin = yMin;
        ranges.yMax = yMax;
        ranges.yResolution = yTickStep;
        ranges.yWhole = whole(yMin) && whole(yMax) && whole(yTickStep);
        p_curveTitles = curveTitles;
        p_legendColor = colours;
        p_legendStyle = styles;
        p_points = points;
        setCurves(xs, ys);
    } catch (const std::exception &e) {
        log_.error(errorText(e));
    }
}

void popupGraph::setCurves(const QList<QStringList> &xs, const QList<QStringList> &ys)
{
    curves.clear();
    for (qsizetype c = 0; c < xs.size() && c < ys.size(); ++c) {
        CurveSamples s;
        for (qsizetype i = 0; i < xs[c].size() && i < ys[c].size(); ++i)
            s.append(xs[c][i], ys[c][i]);
        curves.append(std::move(s));
    }
    while (lineVisabilityArray.size() < curves.size())
        lineVisabilityArray.append(true);
}

void popupGraph::setLastMeasTime(const QString &timeOfDay)
{
    int s = 0;
    if (parseTimeOfDay(timeOfDay, s))
        lastMeasTime = s;
}

void popupGraph::autoscale()
{
    try {
        AutoscaleInput in;
        for (qsizetype c = 0; c < curves.size(); ++c) {
            in.curves.push_back(&curves[c]);
            in.visible.push_back(c < lineVisabilityArray.size() && lineVisabilityArray[c]);
        }
        in.windowView = windowView;
        in.timeWindow = timeWindow;
        in.lastMeasTime = lastMeasTime;
        ranges = autoscaleRanges(in, ranges);
        update();
    } catch (const std::exception &e) {
        log_.error(errorText(e));
    }
}

std::optional<GraphRows> popupGraph::parse_rsboutputFile(const QString &path)
{
    try {
        return parseGraphFile(path, log_);
    } catch (const std::exception &e) {
        log_.error(errorText(e));
        return std::nullopt;
    }
}

void popupGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintGraph(p, size());
}

void popupGraph::paintGraph(QPainter &p, const QSize &size)
{
    try {
        const int w = size.width(), h = size.height();
        p.setPen(Qt::white);
        p.setBrush(Qt::white);
        p.drawRect(0, 0, w - 1, h - 1);
        p.setBrush(Qt::NoBrush);

        p.setPen(Qt::black);
        p.setFont(graphFont(14));
        p.drawText(QPointF(w / 2.0 - 5.0 * p_title.size(), 35), p_title);

        // Axis titles: the first visible curve's; a blank where curves differ.
        if (!curves.isEmpty()) {
            qsizetype first = 0;
            for (qsizetype c = 0; c < curves.size(); ++c)
                if (c < lineVisabilityArray.size() && lineVisabilityArray[c]) {
                    first = c;
                    break;
                }
            for (qsizetype c = 0; c < curves.size(); ++c) {
                const QString xt = p_xTitleArray.value(c), yt = p_yTitleArray.value(c);
                if (c == first) {
                    xAxesTitle = xt;
                    yAxesTitle = yt;
                } else if (c > 0) {
                    xAxesTitle = xt != p_xTitleArray.value(c - 1) ? QStringLiteral(" ") : xt;
                    yAxesTitle = yt != p_yTitleArray.value(c - 1) ? QStringLiteral(" ") : yt;
                }
            }
        }

        const double left = p_xBufferL, right = w - p_xBufferR, top = p_yBuffer, bottom = h - p_yBuffer;
        const PlotMap m{QRectF(left, top, right - left, bottom - top), ranges};
        for (qsizetype c = 0; c < curves.size(); ++c) {
            if (!(c < lineVisabilityArray.size() && lineVisabilityArray[c]))
                continue;
            p.setPen(QPen(p_legendColor.value(c, Qt::black), 1, p_legendStyle.value(c, Qt::SolidLine)));
            if (optimisedPainting)
                paintCurveFast(p, m, int(c));
            else
                paintCurveNaive(p, m, int(c));
        }

        p.setPen(QPen(kGrey, 2));
        p.drawLine(QPointF(left, top), QPointF(right, top));
        p.drawLine(QPointF(right, top), QPointF(right, bottom));
        p.drawLine(QPointF(right, bottom), QPointF(left, bottom));
        p.drawLine(QPointF(left, bottom), QPointF(left, top));

        p.setFont(graphFont(10));
        for (const Tick &t : timeTicks(ranges, left, right - left, char8PixelHeight)) {
            p.setPen(QPen(kGrey, 1));
            p.drawLine(QPointF(t.pos, bottom - 5), QPointF(t.pos, bottom));
            if (t.label.isEmpty())
                continue;
            if (t.emphasised) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(QPointF(t.pos, bottom - 5), QPointF(t.pos, bottom));
            }
            p.setPen(t.emphasised ? QColor(Qt::black) : kLabelGrey);
            const double lw = t.label.size() * char8PixelHeight;
            p.drawText(QPointF(t.pos - lw / 2, bottom + xTickBuffer), t.label);
        }
        for (const Tick &t : valueTicks(ranges, bottom, bottom - top)) {
            p.setPen(QPen(kGrey, 1));
            p.drawLine(QPointF(left, t.pos), QPointF(left + 5, t.pos));
            if (t.label.isEmpty())
                continue;
            if (t.emphasised) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(QPointF(left, t.pos), QPointF(left + 5, t.pos));
            }
            p.setPen(t.emphasised ? QColor(Qt::black) : kLabelGrey);
            const double lw = t.label.size() * char8PixelHeight;
            p.drawText(QPointF(left - yTickBuffer - lw, t.pos + 3), t.label);
        }

        p.setPen(Qt::black);
        p.setFont(graphFont(12));
        p.save();
        p.translate(12, h / 2.0 + 3.5 * yAxesTitle.size());
        p.rotate(-90);
        p.drawText(QPointF(0, 0), yAxesTitle);
        p.restore();
        p.drawText(QPointF(w / 2.0 - 3.5 * xAxesTitle.size(), h - xAxesTitleBuffer), xAxesTitle);
    } catch (const std::exception &e) {
        log_.error(errorText(e));
    }
}

// Every sample converted from its texts and drawn on its own.
void popupGraph::paintCurveNaive(QPainter &p, const PlotMap &m, int c)
{
    const QStringList &xs = curves[c].x, &ys = curves[c].y;
    auto missing = [](const QString &v) { return v.isEmpty() || v.contains(QLatin1String("N/A")); };
    for (qsizetype i = 1; i < xs.size(); ++i) {
        if (missing(ys[i]))
            continue;
        int t = 0, tp = 0;
        double v = 0, vp = 0;
        if (!parseTimeOfDay(xs[i], t) || !readNumber(ys[i], v)) {
            log_.error(errorText(GraphError(QStringLiteral("sample %1, %2 does not read as a time and a value")
                                                .arg(xs[i], ys[i]))));
            return;
        }
        const bool prevValid = !missing(ys[i - 1]);
        if (prevValid && (!parseTimeOfDay(xs[i - 1], tp) || !readNumber(ys[i - 1], vp))) {
            log_.error(errorText(GraphError(QStringLiteral("sample %1, %2 does not read as a time and a value")
                                                .arg(xs[i - 1], ys[i - 1]))));
            return;
        }
        const SampleDraw d = sampleDraw(m, i, prevValid, tp, vp, t, v);
        if (d.point)
            p.drawPoint(QPointF(m.X(t), m.Y(v)));
        if (d.segment)
            p.drawLine(*d.segment);
    }
}

// The cached numbers; joined runs decimated per pixel column, repeated
// points on the same pixel drawn once.
void popupGraph::paintCurveFast(QPainter &p, const PlotMap &m, int c)
{
    const CurveSamples &s = curves[c];
    std::vector<QPointF> points;
    points.reserve(4096);
    struct Pixel {
        double fx, fy, rx, ry;
        bool operator==(const Pixel &o) const = default;
    };
    // Points already drawn in the current pixel column: each pixel once.
    std::vector<Pixel> columnPixels;
    double column = -1e300;
    ColumnPolyline poly(p);
    const qsizetype n = s.size();
    for (qsizetype i = 1; i < n; ++i) {
        const CurveSamples::Kind k = s.kind[std::size_t(i)];
        if (k == CurveSamples::Missing)
            continue;
        const CurveSamples::Kind kp = s.kind[std::size_t(i - 1)];
        if (k != CurveSamples::Valid || (i == 1 && kp != CurveSamples::Missing && kp != CurveSamples::Valid)) {
            const qsizetype bad = k != CurveSamples::Valid ? i : i - 1;
            log_.error(errorText(GraphError(QStringLiteral("sample %1, %2 does not read as a time and a value")
                                                .arg(s.x[bad], s.y[bad]))));
            break;
        }
        const double t = s.t[std::size_t(i)], v = s.v[std::size_t(i)];
        const double tp = s.t[std::size_t(i - 1)], vp = s.v[std::size_t(i - 1)];
        const QPointF pt(m.X(t), m.Y(v));
        SampleDraw d;
        // The common case, both inside and joined, without the general rules;
        // the same segment sampleDraw would give.
        if (i >= 2 && kp == CurveSamples::Valid && m.inTime(t) && m.inValue(v) && m.inTime(tp) && m.inValue(vp)
            && tp != t && std::abs(t - tp) <= kJoinSeconds) {
            d.point = true;
            d.segment = QLineF(QPointF(m.X(tp), m.Y(vp)), pt);
        } else {
            d = sampleDraw(m, i, kp != CurveSamples::Missing, tp, vp, t, v);
        }
        if (d.point) {
            const Pixel px{std::floor(pt.x()), std::floor(pt.y()), std::round(pt.x()), std::round(pt.y())};
            if (px.fx != column) {
                column = px.fx;
                columnPixels.clear();
            }
            if (std::find(columnPixels.begin(), columnPixels.end(), px) == columnPixels.end()) {
                columnPixels.push_back(px);
                points.push_back(pt);
            }
        }
        if (d.segment)
            poly.add(*d.segment, false);
    }
    poly.flush();
    if (!points.empty())
        p.drawPoints(points.data(), int(points.size()));
}

} // namespace veska
