#include "popupgraph.h"

#include "widgets/kitpaths.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>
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
        traces_.resize(std::size_t(curves.size()));
        if (optimisedPainting)
            buildTraces(m);
        if (!optimisedPainting || !curveLayer || !paintCurvesFromLayer(p, m, size)) {
            for (qsizetype c = 0; c < curves.size(); ++c) {
                if (!curveVisible(c))
                    continue;
                p.setPen(curvePen(c));
                if (optimisedPainting)
                    drawTrace(p, updatedTrace(m, int(c)));
                else
                    paintCurveNaive(p, m, int(c));
            }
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

bool popupGraph::curveVisible(qsizetype c) const
{
    return c < lineVisabilityArray.size() && lineVisabilityArray[c];
}

QPen popupGraph::curvePen(qsizetype c) const
{
    return QPen(p_legendColor.value(c, Qt::black), 1, p_legendStyle.value(c, Qt::SolidLine));
}

// The cached numbers; joined runs decimated per pixel column, repeated
// points on the same pixel drawn once. The trace is kept between paints and
// only extended by appended samples while the mapping stays.
CurveTrace &popupGraph::updatedTrace(const PlotMap &m, int c)
{
    const CurveSamples &s = curves[c];
    CurveTrace &trace = traces_[std::size_t(c)];
    if (!trace.builtFor(m, s))
        trace.reset(m, s);
    trace.extend(s);
    if (const qsizetype bad = trace.badSample(); bad >= 0)
        log_.error(errorText(GraphError(QStringLiteral("sample %1, %2 does not read as a time and a value")
                                            .arg(s.x[bad], s.y[bad]))));
    return trace;
}

namespace {

// Whether a point drawn with p's pen sets exactly one pixel to the pen's
// colour: a solid, opaque pen of at most 1 px, aliased, no transform, drawn
// over a 32-bit image.
bool pointsAsPixels(const QPainter &p, const QImage &img)
{
    const QPen &pen = p.pen();
    const QImage::Format f = img.format();
    return pen.style() == Qt::SolidLine && pen.widthF() <= 1 && pen.brush().style() == Qt::SolidPattern
        && pen.color().alpha() == 255 && !p.testRenderHint(QPainter::Antialiasing) && p.deviceTransform().isIdentity()
        && p.compositionMode() == QPainter::CompositionMode_SourceOver && !p.hasClipping()
        && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied);
}

// The pixel QPainter's drawPoint sets: the point rounded as qRound rounds,
// nothing outside the image.
void writePoints(QImage &img, const std::vector<QPointF> &points, QRgb colour)
{
    const int w = img.width(), h = img.height();
    const qsizetype stride = img.bytesPerLine();
    uchar *const bits = img.bits();
    for (const QPointF &pt : points) {
        const int x = qRound(pt.x()), y = qRound(pt.y());
        if (x < 0 || y < 0 || x >= w || y >= h)
            continue;
        reinterpret_cast<QRgb *>(bits + y * stride)[x] = colour;
    }
}

} // namespace

// A trace built from scratch takes every sample of its curve. The curves'
// traces are independent, and so are a trace's points and lines: a large
// build runs two threads per curve, one for each.
void popupGraph::buildTraces(const PlotMap &m)
{
    constexpr qsizetype kThreadSamples = 20000;
    std::vector<CurveTrace *> pending;
    for (qsizetype c = 0; c < curves.size(); ++c) {
        if (!curveVisible(c))
            continue;
        const CurveSamples &s = curves[c];
        CurveTrace &trace = traces_[std::size_t(c)];
        if (!trace.builtFor(m, s))
            trace.reset(m, s);
        if (trace.badSample() < 0 && s.size() - trace.nextToTake(s) >= kThreadSamples)
            pending.push_back(&trace);
    }
    if (pending.empty())
        return;
    // Each built in copies of its own (neighbouring traces share cache
    // lines): the points in one, the lines in another.
    std::vector<CurveTrace> lineParts, pointParts;
    lineParts.reserve(pending.size());
    pointParts.reserve(pending.size());
    for (CurveTrace *t : pending) {
        pointParts.push_back(*t);
        lineParts.push_back(std::move(*t));
    }
    struct Job {
        CurveTrace *part;
        const CurveSamples *samples;
        CurveTrace::Parts parts;
    };
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const CurveSamples *s = &curves[std::distance(traces_.data(), pending[k])];
        jobs.push_back({&lineParts[k], s, CurveTrace::LinesOnly});
        jobs.push_back({&pointParts[k], s, CurveTrace::PointsOnly});
    }
    auto run = [](Job j) {
        CurveTrace local = std::move(*j.part);
        local.extend(*j.samples, j.parts);
        *j.part = std::move(local);
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs.size() - 1);
    std::size_t started = 1;
    try {
        for (; started < jobs.size(); ++started)
            threads.emplace_back(run, jobs[started]);
    } catch (const std::system_error &) {
        // No thread to be had: the rest are built here.
    }
    run(jobs.front());
    for (std::size_t k = started; k < jobs.size(); ++k)
        run(jobs[k]);
    for (std::thread &th : threads)
        th.join();
    for (std::size_t k = 0; k < pending.size(); ++k) {
        lineParts[k].takePoints(std::move(pointParts[k]));
        *pending[k] = std::move(lineParts[k]);
    }
}

void popupGraph::drawTrace(QPainter &p, const CurveTrace &trace, QImage *direct)
{
    // One call per kind: Qt strokes each line of a batch on its own, as if
    // drawn singly, so the pixels stay those of the single segments.
    if (!trace.lines().empty())
        p.drawLines(trace.lines().data(), int(trace.lines().size()));
    openLines_.clear();
    trace.openLines(openLines_);
    if (!openLines_.empty())
        p.drawLines(openLines_.data(), int(openLines_.size()));
    if (trace.points().empty())
        return;
    if (direct && pointsAsPixels(p, *direct))
        writePoints(*direct, trace.points(), p.pen().color().rgba());
    else
        p.drawPoints(trace.points().data(), int(trace.points().size()));
}

// The curves painted once into an image of the widget's size and copied
// from there while nothing they depend on changes. Before the curves the
// plot area holds only the white background, so the copy gives the same
// pixels, as long as the painter maps 1:1 and the title stays clear of it.
bool popupGraph::paintCurvesFromLayer(QPainter &p, const PlotMap &m, const QSize &size)
{
    QPaintDevice *dev = p.device();
    if (!dev || !p.deviceTransform().isIdentity() || dev->devicePixelRatio() != 1
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Curves stay within a pixel of the plot frame.
    const QRect band = m.plot.toAlignedRect().adjusted(-3, -3, 3, 3) & QRect(QPoint(0, 0), size);
    if (band.isEmpty())
        return false;
    if (!p_title.isEmpty()) {
        const QFontMetricsF fm(graphFont(14));
        const QRectF title = fm.boundingRect(p_title).translated(size.width() / 2.0 - 5.0 * p_title.size(), 35);
        if (title.adjusted(-2, -2, 2, 2).intersects(band))
            return false;
    }
    const QImage::Format format = dev->devType() == QInternal::Image ? static_cast<QImage *>(dev)->format()
                                                                      : QImage::Format_ARGB32_Premultiplied;

    // What the drawing depends on, but for the samples taken.
    std::vector<quint64> key{quint64(size.width()), quint64(size.height()), quint64(format),
                             quint64(p.renderHints()), quint64(band.left()), quint64(band.top()),
                             quint64(band.width()), quint64(band.height())};
    std::vector<LayerCurve> drawn;
    for (qsizetype c = 0; c < curves.size(); ++c) {
        if (!curveVisible(c))
            continue;
        const CurveTrace &t = updatedTrace(m, int(c));
        const QPen pen = curvePen(c);
        key.insert(key.end(), {quint64(c), t.build(), quint64(pen.color().rgba64()), quint64(pen.style())});
        LayerCurve d{int(c), qsizetype(t.lines().size()), qsizetype(t.points().size()), {}};
        t.openLines(d.open);
        drawn.push_back(std::move(d));
    }
    if (key != layerKey_ || layer_.size() != size || layer_.format() != format) {
        if (layer_.size() != size || layer_.format() != format)
            layer_ = QImage(size, format);
        layer_.bits(); // detached before the painter holds it
        QPainter lp(&layer_);
        lp.setRenderHints(p.renderHints());
        lp.fillRect(band, Qt::white);
        for (const LayerCurve &d : drawn) {
            lp.setPen(curvePen(d.curve));
            drawTrace(lp, traces_[std::size_t(d.curve)], &layer_);
        }
        layerKey_ = std::move(key);
    } else {
        updateLayerStripe(p.renderHints(), band, drawn);
    }
    layerCurves_ = std::move(drawn);
    p.drawImage(band.topLeft(), layer_, band);
    return true;
}

namespace {

// Lines and points reaching into the stripe; a pixel painted for either
// lies within a pixel of its geometry.
bool reaches(const QLineF &l, double left, double right)
{
    return std::min(l.x1(), l.x2()) - 2 <= right && std::max(l.x1(), l.x2()) + 2 >= left;
}

} // namespace

// Only samples were taken since the image was painted: what they added and
// the open columns they replaced lie in a stripe of pixel columns. The
// stripe is painted afresh in a scratch image by everything reaching into
// it, in curve order, and copied over; outside it nothing changed.
void popupGraph::updateLayerStripe(QPainter::RenderHints hints, const QRect &band,
                                   const std::vector<LayerCurve> &drawn)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto cover = [&](const QLineF &l) {
        lo = std::min({lo, l.x1(), l.x2()});
        hi = std::max({hi, l.x1(), l.x2()});
    };
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const LayerCurve &now = drawn[k], &before = layerCurves_[k];
        if (now.lines == before.lines && now.points == before.points && now.open == before.open)
            continue;
        const CurveTrace &t = traces_[std::size_t(now.curve)];
        for (qsizetype i = before.lines; i < now.lines; ++i)
            cover(t.lines()[std::size_t(i)]);
        for (qsizetype i = before.points; i < now.points; ++i)
            cover(QLineF(t.points()[std::size_t(i)], t.points()[std::size_t(i)]));
        for (const QLineF &l : before.open)
            cover(l);
        for (const QLineF &l : now.open)
            cover(l);
    }
    if (lo > hi)
        return;
    const QRect stripe = QRect(QPoint(int(std::floor(lo)) - 3, band.top()), QPoint(int(std::ceil(hi)) + 3, band.bottom()))
        & band;
    if (stripe.isEmpty())
        return;
    if (scratch_.size() != layer_.size() || scratch_.format() != layer_.format())
        scratch_ = QImage(layer_.size(), layer_.format());
    {
        QPainter sp(&scratch_);
        sp.setRenderHints(hints);
        sp.fillRect(stripe, Qt::white);
        const double left = stripe.left(), right = stripe.right() + 1;
        for (const LayerCurve &d : drawn) {
            const CurveTrace &t = traces_[std::size_t(d.curve)];
            sp.setPen(curvePen(d.curve));
            stripeLines_.clear();
            for (const QLineF &l : t.lines())
                if (reaches(l, left, right))
                    stripeLines_.push_back(l);
            for (const QLineF &l : d.open)
                if (reaches(l, left, right))
                    stripeLines_.push_back(l);
            if (!stripeLines_.empty())
                sp.drawLines(stripeLines_.data(), int(stripeLines_.size()));
            stripePoints_.clear();
            for (const QPointF &pt : t.points())
                if (pt.x() - 2 <= right && pt.x() + 2 >= left)
                    stripePoints_.push_back(pt);
            if (!stripePoints_.empty())
                sp.drawPoints(stripePoints_.data(), int(stripePoints_.size()));
        }
    }
    QPainter lp(&layer_);
    lp.setCompositionMode(QPainter::CompositionMode_Source);
    lp.drawImage(stripe.topLeft(), scratch_, stripe);
}

} // namespace veska
