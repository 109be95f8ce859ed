#include "popupgraph.h"

#include "pixelwriter.h"

#include "widgets/kitpaths.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPointer>
#include <QCoreApplication>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <exception>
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

// White over a rectangle of device pixels.
void fillWhite(const PixelTarget &t, const QRect &r)
{
    const QRect a = r & t.rect;
    for (int y = a.top(); y <= a.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(t.bits + y * t.stride) + a.left(), a.width(), qRgb(255, 255, 255));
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
    : QWidget(parent), char8PixelHeight(screenHeight / 1600.0 * 7), log_(programDirectory()), curves_(log_)
{
    connectCurves();
    // Every pixel is painted here; what the graph wrote last stays under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    watchPaints(true);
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
        curves_.setSamples(xs, ys);
        for (qsizetype c = 0; c < curves_.count(); ++c) {
            curves_.setTitles(c, curveTitles.value(c), {}, {});
            curves_.setColour(c, colours.value(c, Qt::black));
            curves_.setStyle(c, styles.value(c, Qt::SolidLine));
            curves_.setPoints(c, points.value(c, false));
        }
    } catch (const std::exception &e) {
        log_.error(errorText(e));
    }
}

void popupGraph::connectCurves()
{
    // Every change of the curves is drawn at the next paint.
    connect(&curves_, &GraphCurves::colourChanged, this, [this](int c) {
        update();
        emit colourChanged(c);
    });
    connect(&curves_, &GraphCurves::styleChanged, this, [this](int c) {
        update();
        emit styleChanged(c);
    });
    connect(&curves_, &GraphCurves::visibilityChanged, this, [this](int c) {
        update();
        emit visibilityChanged(c);
    });
    connect(&curves_, &GraphCurves::samplesChanged, this, [this](int c) {
        repaintWhatChanged();
        emit samplesChanged(c);
    });
    connect(&curves_, &GraphCurves::curvesChanged, this, qOverload<>(&QWidget::update));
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
        for (qsizetype c = 0; c < curves_.count(); ++c) {
            in.curves.push_back(&curves_.at(c).samples);
            in.visible.push_back(curves_.at(c).visible);
        }
        in.windowView = windowView;
        in.timeWindow = timeWindow;
        in.lastMeasTime = lastMeasTime;
        in.clockTime = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
        ranges = autoscaleRanges(in, ranges);
        repaintWhatChanged();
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
    inPaintEvent_ = true;
    paintGraph(p, size());
    inPaintEvent_ = false;
}

void popupGraph::hideEvent(QHideEvent *event)
{
    shown_.reset();
    QWidget::hideEvent(event);
}

bool popupGraph::ShownFrame::operator==(const ShownFrame &o) const
{
    return bits == o.bits && stride == o.stride && imageSize == o.imageSize && format == o.format
        && offset == o.offset && scale == o.scale && band == o.band && curves == o.curves;
}

// Whatever another widget paints over the graph is no frame of its own:
// the next paint writes the graph whole.
void popupGraph::otherWidgetPainted(const QWidget *w, const QRegion &region)
{
    if (!shown_ || w == this || w->window() != window() || w->isAncestorOf(this))
        return;
    const QRect painted = region.boundingRect().translated(w->mapTo(w->window(), QPoint()));
    if (painted.intersects(rect().translated(mapTo(window(), QPoint()))))
        shown_.reset();
}

// Sees every paint in the program for the graphs painting in place (an
// ancestor paints around an opaque child, never over it).
class GraphPaintWatch : public QObject {
public:
    using QObject::QObject;
    std::vector<popupGraph *> graphs;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!o->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::Paint:
            for (popupGraph *g : graphs)
                g->otherWidgetPainted(static_cast<QWidget *>(o), static_cast<QPaintEvent *>(e)->region());
            break;
        // A window shown, resized or made anew may have a new backing store,
        // possibly at the old one's address.
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        case QEvent::WinIdChange:
        case QEvent::PlatformSurface:
            for (popupGraph *g : graphs)
                if (o == g || static_cast<QWidget *>(o)->isAncestorOf(g))
                    g->shown_.reset();
            break;
        default:
            break;
        }
        return false;
    }
};

namespace {

QPointer<GraphPaintWatch> paintWatch;

} // namespace

void popupGraph::watchPaints(bool on)
{
    if (on && !paintWatch && QCoreApplication::instance()) {
        paintWatch = new GraphPaintWatch(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(paintWatch);
    }
    if (!paintWatch)
        return;
    std::vector<popupGraph *> &gs = paintWatch->graphs;
    if (on)
        gs.push_back(this);
    else
        gs.erase(std::remove(gs.begin(), gs.end(), this), gs.end());
}

popupGraph::~popupGraph()
{
    watchPaints(false);
}

namespace {

// Device pixels per logical pixel of a painter that only scales (a screen
// at 125 % or 150 %); 1 for any other transform.
QSize deviceSize(const QSize &size, double scale)
{
    return QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
}

double deviceScale(const QPainter &p)
{
    const QTransform t = p.deviceTransform();
    if (t.type() <= QTransform::TxScale && t.m11() == t.m22() && t.m11() > 0)
        return t.m11();
    return 1;
}

} // namespace

popupGraph::FrameState popupGraph::frameState(const QSize &size, double scale) const
{
    return FrameState{ranges, size, scale, p_title, xAxesTitle, yAxesTitle,
                      {p_xBufferL, p_xBufferR, p_yBuffer, xTickBuffer, yTickBuffer, xAxesTitleBuffer},
                      char8PixelHeight, optimisedPainting, curveLayer};
}

bool popupGraph::FrameState::operator==(const FrameState &o) const
{
    return r.xMin == o.r.xMin && r.xMax == o.r.xMax && r.xResolution == o.r.xResolution && r.yMin == o.r.yMin
        && r.yMax == o.r.yMax && r.yResolution == o.r.yResolution && r.yWhole == o.r.yWhole && size == o.size
        && scale == o.scale && title == o.title && xTitle == o.xTitle && yTitle == o.yTitle
        && buffers == o.buffers && char8 == o.char8 && optimised == o.optimised && layer == o.layer;
}

// After new samples or ranges: the whole graph when anything but the kept
// curves' newest columns changed, else only those columns, else nothing.
void popupGraph::repaintWhatChanged()
{
    const double scale = devicePixelRatioF();
    if (!painted_ || !isVisible() || !(painted_->frame == frameState(size(), scale))) {
        update();
        return;
    }
    const double left = p_xBufferL, right = width() - p_xBufferR, top = p_yBuffer, bottom = height() - p_yBuffer;
    const PlotMap m{QRectF(left, top, right - left, bottom - top), ranges};
    traces_.resize(std::size_t(curves_.count()));
    buildTraces(m, scale);
    std::vector<LayerCurve> drawn;
    const std::vector<quint64> key
        = layerKeyFor(m, deviceSize(size(), scale), painted_->format, painted_->hints, painted_->band, scale, drawn);
    if (key != layerKey_ || drawn.size() != layerCurves_.size()) {
        update();
        return;
    }
    if (const std::optional<QRect> stripe = changedStripe(painted_->band, scale, drawn))
        update(QRectF(QPointF(stripe->topLeft()) / scale, QSizeF(stripe->size()) / scale)
                   .toAlignedRect()
                   .adjusted(-1, -1, 1, 1));
}

void popupGraph::paintGraph(QPainter &p, const QSize &size)
{
    try {
        const int w = size.width(), h = size.height();
        const double left = p_xBufferL, right = w - p_xBufferR, top = p_yBuffer, bottom = h - p_yBuffer;
        const PlotMap m{QRectF(left, top, right - left, bottom - top), ranges};
        const double scale = deviceScale(p);
        // The kept curve image replaces the plot's pixels whole: the
        // background is painted only around it.
        const std::optional<QRect> band
            = optimisedPainting && curveLayer ? layerBand(p, m, size, scale) : std::nullopt;
        const std::optional<DirectPaint> direct = band ? directPaint(p, size, scale, *band) : std::nullopt;
        if (!direct || !inPaintEvent_)
            shown_.reset();
        // The widget paints all its pixels (it is opaque to Qt).
        if (direct) {
            for (const QRect &r : direct->area - QRegion(direct->band))
                fillWhite(direct->target, r);
        } else if (band) {
            // The band's edges lie on device pixels: the clip cuts between them.
            QPainterPath around;
            around.setFillRule(Qt::OddEvenFill);
            around.addRect(QRectF(-1, -1, w + 2, h + 2));
            around.addRect(QRectF(QPointF(band->topLeft()) / scale, QSizeF(band->size()) / scale));
            p.save();
            p.setClipPath(around, Qt::IntersectClip);
            p.fillRect(QRectF(0, 0, w, h), Qt::white);
            p.restore();
        } else {
            p.fillRect(QRectF(0, 0, w, h), Qt::white);
        }

        p.setPen(Qt::black);
        p.setFont(graphFont(14));
        p.drawText(QPointF(w / 2.0 - 5.0 * p_title.size(), 35), p_title);

        // Axis titles: the first visible curve's; a blank where curves differ.
        if (!curves_.isEmpty()) {
            qsizetype first = 0;
            for (qsizetype c = 0; c < curves_.count(); ++c)
                if (curves_.at(c).visible) {
                    first = c;
                    break;
                }
            for (qsizetype c = 0; c < curves_.count(); ++c) {
                const QString &xt = curves_.at(c).xTitle, &yt = curves_.at(c).yTitle;
                if (c == first) {
                    xAxesTitle = xt;
                    yAxesTitle = yt;
                } else if (c > 0) {
                    xAxesTitle = xt != curves_.at(c - 1).xTitle ? QStringLiteral(" ") : xt;
                    yAxesTitle = yt != curves_.at(c - 1).yTitle ? QStringLiteral(" ") : yt;
                }
            }
        }

        traces_.resize(std::size_t(curves_.count()));
        if (optimisedPainting)
            buildTraces(m, scale);
        if (direct) {
            paintCurvesDirect(p, m, size, scale, *band, *direct);
        } else if (band) {
            paintCurvesFromLayer(p, m, size, scale, *band);
        } else {
            painted_.reset();
            for (qsizetype c = 0; c < curves_.count(); ++c) {
                if (!curveVisible(c))
                    continue;
                p.setPen(curvePen(c));
                if (optimisedPainting)
                    drawTrace(p, updatedTrace(m, scale, int(c)));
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
        // The estimate per character is narrower than the font on a low
        // screen: labels are spaced by their measured width and a digit's gap.
        const QFontMetricsF labelMetrics(p.font(), p.device());
        const double timeLabelRoom = labelMetrics.horizontalAdvance(QStringLiteral("00:00:00"))
                                     + labelMetrics.horizontalAdvance(QLatin1Char('0'));
        for (const Tick &t : timeTicks(ranges, left, right - left, char8PixelHeight, timeLabelRoom)) {
            p.setPen(QPen(kGrey, 1));
            p.drawLine(QPointF(t.pos, bottom - 5), QPointF(t.pos, bottom));
            if (t.label.isEmpty())
                continue;
            if (t.emphasised) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(QPointF(t.pos, bottom - 5), QPointF(t.pos, bottom));
            }
            p.setPen(t.emphasised ? QColor(Qt::black) : kLabelGrey);
            const double lw = labelMetrics.horizontalAdvance(t.label);
            p.drawText(QPointF(t.pos - lw / 2, bottom + xTickBuffer), t.label);
        }
        // Value labels end 5 px left of the frame by their real width: an
        // estimate per character lets "1228.94" run into the frame.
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
            const double lw = labelMetrics.horizontalAdvance(t.label);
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

// Every sample drawn on its own: a point and a segment each.
void popupGraph::paintCurveNaive(QPainter &p, const PlotMap &m, int c)
{
    const CurveSamples &s = curves_.at(c).samples;
    const qsizetype end = s.drawableEnd();
    for (qsizetype i = 1; i < end; ++i) {
        const std::size_t k = std::size_t(i);
        if (s.v.isMissing(k))
            continue;
        const bool prevValid = !s.v.isMissing(k - 1);
        const SampleDraw d = sampleDraw(m, i, prevValid, s.t[k - 1], s.v[k - 1], s.t[k], s.v[k]);
        if (d.point)
            p.drawPoint(QPointF(m.X(s.t[k]), m.Y(s.v[k])));
        if (d.segment)
            p.drawLine(*d.segment);
    }
}

bool popupGraph::curveVisible(qsizetype c) const
{
    return c < curves_.count() && curves_.at(c).visible;
}

QPen popupGraph::curvePen(qsizetype c) const
{
    return QPen(curves_.at(c).colour, 1, curves_.at(c).style);
}

// The trace is kept between paints: extended by appended samples while the
// mapping stays, mapped again for a new value range, rebuilt otherwise.
CurveTrace &popupGraph::updatedTrace(const PlotMap &m, double scale, int c)
{
    CurveTrace &trace = traces_[std::size_t(c)];
    trace.update(m, scale, curves_.at(c).samples);
    return trace;
}

namespace {

// Whether the curve's pen is one the layer paints in device pixels: solid,
// opaque, 1 px. Others are painted into the layer at the screen's scale.
bool devicePen(const QPen &pen)
{
    return pen.style() == Qt::SolidLine && pen.widthF() == 1 && pen.brush().style() == Qt::SolidPattern
        && pen.color().alpha() == 255;
}

// Whether a painter with these hints paints the curve pen into an image
// of this format in device pixels.
bool pixelPath(QPainter::RenderHints hints, QImage::Format format, const QPen &pen)
{
    return devicePen(pen) && !(hints & QPainter::Antialiasing)
        && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
            || format == QImage::Format_ARGB32_Premultiplied);
}

// Fills a rectangle of device pixels with white, whatever the image's ratio.
void clearPixels(QImage &img, const QRect &r)
{
    QPainter f(&img);
    f.setCompositionMode(QPainter::CompositionMode_Source);
    f.fillRect(r, Qt::white);
}

} // namespace

// The curves' traces are independent: a large build runs a thread per curve.
void popupGraph::buildTraces(const PlotMap &m, double scale)
{
    constexpr qsizetype kThreadSamples = 20000;
    std::vector<int> big;
    for (qsizetype c = 0; c < curves_.count(); ++c) {
        if (!curveVisible(c))
            continue;
        CurveTrace &trace = traces_[std::size_t(c)];
        if (trace.pending(m, scale, curves_.at(c).samples) >= kThreadSamples)
            big.push_back(int(c));
        else
            trace.update(m, scale, curves_.at(c).samples);
    }
    if (big.empty())
        return;
    // Each built in a copy of its own (neighbouring traces share cache lines).
    std::vector<CurveTrace> parts;
    parts.reserve(big.size());
    for (int c : big)
        parts.push_back(std::move(traces_[std::size_t(c)]));
    auto run = [&](std::size_t k) { parts[k].update(m, scale, curves_.at(big[k]).samples); };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        for (; started < big.size(); ++started)
            threads.emplace_back(run, started);
    } catch (const std::system_error &) {
        // No thread to be had: the rest are built here.
    }
    run(0);
    for (std::size_t k = started; k < big.size(); ++k)
        run(k);
    for (std::thread &th : threads)
        th.join();
    for (std::size_t k = 0; k < big.size(); ++k)
        traces_[std::size_t(big[k])] = std::move(parts[k]);
}

void popupGraph::drawTrace(QPainter &p, const CurveTrace &trace)
{
    // One call per kind: Qt strokes each line of a batch on its own, as if
    // drawn singly, so the pixels stay those of the single segments.
    if (!trace.lines().empty())
        p.drawLines(trace.lines().data(), int(trace.lines().size()));
    openLines_.clear();
    trace.openLines(openLines_);
    if (!openLines_.empty())
        p.drawLines(openLines_.data(), int(openLines_.size()));
    openPoints_.clear();
    trace.openPoints(openPoints_);
    for (const std::vector<QPointF> *pts : {&trace.points(), static_cast<const std::vector<QPointF> *>(&openPoints_)})
        if (!pts->empty())
            p.drawPoints(pts->data(), int(pts->size()));
}

// What drawTrace paints through a painter at `scale`, written into img in
// device pixels, within clip, by a pen that takes the pixel path. What is
// written is marked in the ink as curve `inkCurve`'s.
void popupGraph::drawInDevicePixels(const PixelTarget &img, const QRect &clip, double scale, QPoint offset,
                                    const QPen &pen, int inkCurve,
                                    std::initializer_list<std::span<const QLineF>> lines,
                                    std::initializer_list<std::span<const QPointF>> points)
{
    const QRgb colour = pen.color().rgba();
    PixelWriter out(img, clip, &ink_, inkCurve);
    // As the device transform maps: scaled, then moved by whole pixels.
    const QPointF off(offset);
    // What lies two logical pixels or more beside the clip writes nothing
    // inside it.
    const double lo = (clip.left() - offset.x()) / scale - 2, hi = (clip.right() + 1 - offset.x()) / scale + 2;
    // All of a curve's pixels have its colour, so lines and points are
    // written in order of time: each column's pixels while they are at hand.
    auto line = lines.begin();
    auto point = points.begin();
    std::size_t li = 0, pi = 0;
    for (;;) {
        while (line != lines.end() && li >= line->size()) {
            ++line;
            li = 0;
        }
        while (point != points.end() && pi >= point->size()) {
            ++point;
            pi = 0;
        }
        const bool haveLine = line != lines.end(), havePoint = point != points.end();
        if (!haveLine && !havePoint)
            break;
        if (haveLine && (!havePoint || (*line)[li].x1() <= (*point)[pi].x())) {
            const QLineF &l = (*line)[li++];
            if (std::max(l.x1(), l.x2()) < lo || std::min(l.x1(), l.x2()) > hi)
                continue;
            if (scale == 1)
                out.thinLine(l.p1() + off, l.p2() + off, colour);
            else
                out.wideLine(l.p1() * scale + off, l.p2() * scale + off, scale, colour);
        } else {
            const QPointF &p = (*point)[pi++];
            if (p.x() < lo || p.x() > hi)
                continue;
            if (scale == 1)
                out.pixel(p + off, colour);
            else
                out.square(p, scale, colour, off);
        }
    }
}

// What drawTrace paints through a painter at `scale`, painted by dp, an
// unscaled painter on an image whose first pixel is the device pixel at
// origin: for pens the pixel path does not take.
void popupGraph::drawScaled(QPainter &dp, QPoint origin, double scale, const QPen &pen,
                            std::initializer_list<std::span<const QLineF>> lines,
                            std::initializer_list<std::span<const QPointF>> points) const
{
    dp.save();
    dp.translate(-origin);
    dp.scale(scale, scale);
    dp.setPen(pen);
    for (std::span<const QLineF> l : lines)
        if (!l.empty())
            dp.drawLines(l.data(), int(l.size()));
    for (std::span<const QPointF> pts : points)
        if (!pts.empty())
            dp.drawPoints(pts.data(), int(pts.size()));
    dp.restore();
}

// The curves painted once into an image of the device's pixel size and
// copied from there while nothing they depend on changes. Before the
// curves the plot area holds only the white background, so the copy gives
// the same pixels, as long as the painter only scales and the title stays
// clear of the plot.
// Where the kept curve image goes, in device pixels; none when the painter
// cannot take it.
std::optional<QRect> popupGraph::layerBand(const QPainter &p, const PlotMap &m, const QSize &size, double scale) const
{
    QPaintDevice *dev = p.device();
    const QTransform dt = p.deviceTransform();
    // The image is copied pixel for pixel: the widget must start on a
    // device pixel (at 150 % a child widget may start half-way).
    if (!dev || dt.type() > QTransform::TxScale || dt.m11() != scale || dt.m22() != scale
        || std::floor(dt.dx()) != dt.dx() || std::floor(dt.dy()) != dt.dy()
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    // Curves stay within a pixel of the plot frame.
    const QRectF logicalBand = m.plot.adjusted(-3, -3, 3, 3);
    const QRect band = QRectF(logicalBand.topLeft() * scale, logicalBand.size() * scale).toAlignedRect()
        & QRect(QPoint(0, 0), deviceSize(size, scale));
    if (band.isEmpty())
        return std::nullopt;
    if (!p_title.isEmpty()) {
        const QFontMetricsF fm(graphFont(14));
        const QRectF title = fm.boundingRect(p_title).translated(size.width() / 2.0 - 5.0 * p_title.size(), 35);
        if (title.adjusted(-2, -2, 2, 2).intersects(logicalBand))
            return std::nullopt;
    }
    return band;
}

// What the drawing depends on, but for the samples taken; drawn gets what
// each visible curve's trace holds now.
std::vector<quint64> popupGraph::layerKeyFor(const PlotMap &m, const QSize &devSize, QImage::Format format,
                                             QPainter::RenderHints hints, const QRect &band, double scale,
                                             std::vector<LayerCurve> &drawn)
{
    quint64 scaleBits = 0;
    std::memcpy(&scaleBits, &scale, sizeof scaleBits);
    std::vector<quint64> key{quint64(devSize.width()), quint64(devSize.height()), quint64(format),
                             quint64(hints), quint64(band.left()), quint64(band.top()),
                             quint64(band.width()), quint64(band.height()), scaleBits};
    drawn.clear();
    for (qsizetype c = 0; c < curves_.count(); ++c) {
        if (!curveVisible(c))
            continue;
        const CurveTrace &t = updatedTrace(m, scale, int(c));
        const QPen pen = curvePen(c);
        key.insert(key.end(), {quint64(c), t.build(), quint64(pen.color().rgba64()), quint64(pen.style())});
        LayerCurve d{int(c), qsizetype(t.lines().size()), qsizetype(t.points().size()), {}, {}};
        t.openLines(d.open);
        t.openPoints(d.openPoints);
        drawn.push_back(std::move(d));
    }
    return key;
}

void popupGraph::paintCurvesFromLayer(QPainter &p, const PlotMap &m, const QSize &size, double scale,
                                      const QRect &band)
{
    QPaintDevice *dev = p.device();
    const QSize devSize = deviceSize(size, scale);
    const QImage::Format format = dev->devType() == QInternal::Image ? static_cast<QImage *>(dev)->format()
                                                                      : QImage::Format_ARGB32_Premultiplied;

    std::vector<LayerCurve> drawn;
    std::vector<quint64> key = layerKeyFor(m, devSize, format, p.renderHints(), band, scale, drawn);
    if (key != layerKey_ || layer_.size() != devSize || layer_.format() != format) {
        // Outside what the curves wrote the band is white: clearing that
        // takes a fraction of clearing the band.
        const bool erase = ink_.valid() && inkBand_ == band && layer_.size() == devSize && layer_.format() == format;
        if (layer_.size() != devSize || layer_.format() != format)
            layer_ = QImage(devSize, format);
        layer_.setDevicePixelRatio(1);
        // A column of the ink costs a cache line a pixel where a row of the
        // band costs one per 16: erased only when it is far smaller.
        if (erase && ink_.marked(band) * 8 < qint64(band.width()) * band.height())
            ink_.erase(layer_, band);
        else
            clearPixels(layer_, band);
        ink_.reset(devSize.width(), int(drawn.size()));
        inkBand_ = band;
        paintLayer(p.renderHints(), scale, drawn);
        layerKey_ = std::move(key);
    } else {
        updateLayerStripe(p.renderHints(), band, scale, drawn);
    }
    layerCurves_ = std::move(drawn);
    painted_ = PaintedFrame{frameState(size, scale), format, p.renderHints(), band};
    // Device pixel for device pixel, the band's pixels replaced (nothing was
    // painted there): the image at ratio 1 over a target of its size in
    // logical pixels.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (scale == 1)
        p.drawImage(band.topLeft(), layer_, band);
    else
        p.drawImage(QRectF(QPointF(band.topLeft()) / scale, QSizeF(band.size()) / scale), layer_, QRectF(band));
    p.restore();
}

// On a raster image (a window's backing store, an image being grabbed) the
// curves are written straight into the pixels the painter paints, under
// its system clip: no kept image to copy.
std::optional<popupGraph::DirectPaint> popupGraph::directPaint(QPainter &p, const QSize &size, double scale,
                                                               const QRect &band) const
{
    QPaintEngine *engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping() || p.opacity() != 1)
        return std::nullopt;
    QPaintDevice *dev = engine->paintDevice();
    if (!dev || dev->devType() != QInternal::Image)
        return std::nullopt;
    const QImage &img = *static_cast<const QImage *>(dev);
    for (qsizetype c = 0; c < curves_.count(); ++c)
        if (curveVisible(c) && !pixelPath(p.renderHints(), img.format(), curvePen(c)))
            return std::nullopt;
    // layerBand took only whole-pixel offsets.
    const QTransform dt = p.deviceTransform();
    const QPoint offset(int(dt.dx()), int(dt.dy()));
    const QRect widget = QRect(offset, deviceSize(size, scale)) & img.rect();
    const QRegion clip = engine->systemClip();
    // The engine's own pixels: bits() could detach a copy it never shows.
    return DirectPaint{PixelTarget(const_cast<uchar *>(img.constBits()), img.bytesPerLine(), img.rect()),
                       clip.isEmpty() ? QRegion(widget) : clip & widget,
                       band.translated(offset) & img.rect(),
                       offset,
                       img.format()};
}

void popupGraph::paintCurvesDirect(QPainter &p, const PlotMap &m, const QSize &size, double scale, const QRect &band,
                                   const DirectPaint &d)
{
    std::vector<LayerCurve> drawn;
    std::vector<quint64> key = layerKeyFor(m, deviceSize(size, scale), d.format, p.renderHints(), band, scale, drawn);
    const QRegion areas = d.area & d.band;
    const bool whole = areas == QRegion(d.band);
    const ShownFrame now{d.target.bits, d.target.stride, d.target.rect.size(), d.format, d.offset, scale, d.band,
                         int(drawn.size())};
    // In place only while the image provably holds the frame written last:
    // white, the recorded ink and the frame's and ticks' strips.
    const bool inPlace = inPaintEvent_ && shown_ && *shown_ == now && ink_.valid()
        && ink_.columns() == d.target.rect.width() && ink_.curves() == int(drawn.size());
    if (!inPlace
        && (whole || !ink_.valid() || ink_.columns() != d.target.rect.width() || ink_.curves() != int(drawn.size())))
        ink_.reset(d.target.rect.width(), int(drawn.size()));
    std::vector<QRect> strips;
    if (inPlace) {
        const QRectF &plot = m.plot;
        for (const QRectF &r : {QRectF(plot.left() - 3, plot.top() - 3, 10, plot.height() + 6),
                                QRectF(plot.right() - 3, plot.top() - 3, 6, plot.height() + 6),
                                QRectF(plot.left() - 3, plot.top() - 3, plot.width() + 6, 6),
                                QRectF(plot.left() - 3, plot.bottom() - 7, plot.width() + 6, 10)})
            strips.push_back(QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect().translated(d.offset)
                             & d.band);
    }
    // The same drawing over itself: the band holds it already (the frame
    // and ticks are painted again over their own pixels).
    const auto same = [&] {
        if (key != layerKey_ || drawn.size() != layerCurves_.size())
            return false;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const LayerCurve &a = drawn[k], &b = layerCurves_[k];
            if (a.curve != b.curve || a.lines != b.lines || a.points != b.points || a.open != b.open
                || a.openPoints != b.openPoints)
                return false;
        }
        return true;
    };
    if (!inPlace || !same())
        for (const QRect &r : areas)
            writeCurves(d.target, r, scale, d.offset, drawn, inPlace ? &strips : nullptr, d.band);
    if (!inPaintEvent_ || (!inPlace && !whole))
        shown_.reset();
    else
        shown_ = now;
    layer_ = QImage();
    inkBand_ = QRect();
    layerKey_ = std::move(key);
    layerCurves_ = std::move(drawn);
    painted_ = PaintedFrame{frameState(size, scale), d.format, p.renderHints(), band};
}

namespace {

// Lines and points reaching into the stripe; a pixel painted for either
// lies within a pixel of its geometry.
bool reaches(const QLineF &l, double left, double right)
{
    return std::min(l.x1(), l.x2()) - 2 <= right && std::max(l.x1(), l.x2()) + 2 >= left;
}

} // namespace

// Draws, in curve order, what reaches into the logical columns left to
// right: by dp, a painter on img, whose first pixel is the device pixel at
// origin; without one, in device pixels within clip.
void popupGraph::paintReaching(QPainter *dp, QImage &img, QPoint origin, const QRect &clip, double scale,
                               const std::vector<LayerCurve> &drawn, double left, double right)
{
    std::vector<QLineF> lines;
    std::vector<QPointF> points;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const LayerCurve &d = drawn[k];
        const CurveTrace &t = traces_[std::size_t(d.curve)];
        lines.clear();
        for (const std::vector<QLineF> *ls : {&t.lines(), &d.open})
            for (const QLineF &l : *ls)
                if (reaches(l, left, right))
                    lines.push_back(l);
        points.clear();
        for (const std::vector<QPointF> *pts : {&t.points(), &d.openPoints})
            for (const QPointF &pt : *pts)
                if (pt.x() - 2 <= right && pt.x() + 2 >= left)
                    points.push_back(pt);
        if (dp)
            drawScaled(*dp, origin, scale, curvePen(d.curve), {lines}, {points});
        else
            drawInDevicePixels(PixelTarget(img), clip, scale, QPoint(), curvePen(d.curve), int(k), {lines}, {points});
    }
}

bool popupGraph::allPixelPath(QPainter::RenderHints hints, QImage::Format format,
                              const std::vector<LayerCurve> &drawn) const
{
    return std::all_of(drawn.begin(), drawn.end(),
                       [&](const LayerCurve &d) { return pixelPath(hints, format, curvePen(d.curve)); });
}

// Every visible curve written in device pixels within area, all pens
// taking the pixel path. Within a band of a raster target the area is
// made white first: by erasing the recorded ink and the given strips
// (where the frame and ticks were painted) when there are strips, else by
// filling it.
void popupGraph::writeCurves(const PixelTarget &target, const QRect &area, double scale, QPoint offset,
                             const std::vector<LayerCurve> &drawn, const std::vector<QRect> *strips,
                             std::optional<QRect> band)
{
    auto part = [&](const QRect &clip) {
        if (band) {
            // A column of the ink costs a cache line a pixel where a row
            // costs one per 16: erased only when it is far smaller.
            if (strips && ink_.marked(clip) * 8 < qint64(clip.width()) * clip.height()) {
                ink_.erase(target, clip);
                for (const QRect &r : *strips)
                    fillWhite(target, r & clip);
            } else {
                fillWhite(target, clip);
            }
            // Columns made white whole start their ink afresh (each half
            // clears its own).
            if (clip.top() <= band->top() && clip.bottom() >= band->bottom())
                ink_.clearColumns(clip.left(), clip.right());
        }
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const LayerCurve &d = drawn[k];
            const CurveTrace &t = traces_[std::size_t(d.curve)];
            drawInDevicePixels(target, clip, scale, offset, curvePen(d.curve), int(k), {t.lines(), d.open},
                               {t.points(), d.openPoints});
        }
    };
    // Many lines and points in two halves of the area's columns, the right
    // one on a thread: a clip cuts spans only, so the halves meet exactly,
    // and each writes its own columns of the ink.
    std::size_t work = 0;
    for (const LayerCurve &d : drawn)
        work += traces_[std::size_t(d.curve)].lines().size() + traces_[std::size_t(d.curve)].points().size();
    if (work >= kThreadedLayerWork && area.width() > 1 && std::thread::hardware_concurrency() > 1) {
        const int mid = area.left() + area.width() / 2;
        const QRect left(area.left(), area.top(), mid - area.left(), area.height());
        const QRect right(mid, area.top(), area.right() + 1 - mid, area.height());
        std::exception_ptr failed;
        try {
            std::thread th([&] {
                try {
                    part(right);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            try {
                part(left);
            } catch (...) {
                th.join();
                throw;
            }
            th.join();
            if (failed)
                std::rethrow_exception(failed);
            return;
        } catch (const std::system_error &) {
            // No thread to be had: drawn here whole.
        }
    }
    part(area);
}

// The whole band drawn afresh.
void popupGraph::paintLayer(QPainter::RenderHints hints, double scale, const std::vector<LayerCurve> &drawn)
{
    if (allPixelPath(hints, layer_.format(), drawn)) {
        writeCurves(PixelTarget(layer_), layer_.rect(), scale, QPoint(), drawn, nullptr, std::nullopt);
        return;
    }
    std::optional<QPainter> lp; // for pens the pixel path does not take
    const PixelTarget target(layer_);
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const LayerCurve &d = drawn[k];
        const CurveTrace &t = traces_[std::size_t(d.curve)];
        const QPen pen = curvePen(d.curve);
        if (pixelPath(hints, layer_.format(), pen)) {
            drawInDevicePixels(target, layer_.rect(), scale, QPoint(), pen, int(k), {t.lines(), d.open},
                               {t.points(), d.openPoints});
            continue;
        }
        if (!lp) {
            lp.emplace(&layer_);
            lp->setRenderHints(hints);
        }
        drawScaled(*lp, QPoint(), scale, pen, {t.lines(), d.open}, {t.points(), d.openPoints});
        ink_.invalidate();
    }
}

std::optional<QRect> popupGraph::changedStripe(const QRect &band, double scale,
                                               const std::vector<LayerCurve> &drawn) const
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto cover = [&](const QLineF &l) {
        lo = std::min({lo, l.x1(), l.x2()});
        hi = std::max({hi, l.x1(), l.x2()});
    };
    auto coverPoint = [&](const QPointF &pt) { cover(QLineF(pt, pt)); };
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const LayerCurve &now = drawn[k], &before = layerCurves_[k];
        if (now.lines == before.lines && now.points == before.points && now.open == before.open
            && now.openPoints == before.openPoints)
            continue;
        const CurveTrace &t = traces_[std::size_t(now.curve)];
        for (qsizetype i = before.lines; i < now.lines; ++i)
            cover(t.lines()[std::size_t(i)]);
        for (qsizetype i = before.points; i < now.points; ++i)
            coverPoint(t.points()[std::size_t(i)]);
        for (const QLineF &l : before.open)
            cover(l);
        for (const QLineF &l : now.open)
            cover(l);
        for (const QPointF &pt : before.openPoints)
            coverPoint(pt);
        for (const QPointF &pt : now.openPoints)
            coverPoint(pt);
    }
    if (lo > hi)
        return std::nullopt;
    const QRect stripe = QRect(QPoint(int(std::floor(lo * scale)) - 3, band.top()),
                               QPoint(int(std::ceil(hi * scale)) + 3, band.bottom()))
        & band;
    if (stripe.isEmpty())
        return std::nullopt;
    return stripe;
}


// Only samples were taken since the image was painted: what they added and
// the open columns they replaced lie in a stripe of pixel columns. The
// stripe is painted afresh by everything reaching into it, in curve order;
// outside it nothing changed.
void popupGraph::updateLayerStripe(QPainter::RenderHints hints, const QRect &band, double scale,
                                   const std::vector<LayerCurve> &drawn)
{
    const std::optional<QRect> changed = changedStripe(band, scale, drawn);
    if (!changed)
        return;
    const QRect stripe = *changed;
    const double left = stripe.left() / scale, right = (stripe.right() + 1) / scale;
    if (allPixelPath(hints, layer_.format(), drawn)) {
        // Written in place: a clip cuts the pixel path's spans, never its lines.
        clearPixels(layer_, stripe);
        paintReaching(nullptr, layer_, QPoint(), stripe, scale, drawn, left, right);
        return;
    }
    // A painter's clip cuts its lines where they cross it: the stripe is
    // painted in a scratch image with a margin and copied over.
    ink_.invalidate();
    constexpr int kMargin = 16;
    const QRect area = stripe.adjusted(-kMargin, 0, kMargin, 0);
    if (scratch_.width() < area.width() || scratch_.height() != area.height() || scratch_.format() != layer_.format())
        scratch_ = QImage(std::max(area.width(), scratch_.width()), area.height(), layer_.format());
    scratch_.setDevicePixelRatio(1);
    clearPixels(scratch_, QRect(QPoint(0, 0), area.size()));
    {
        QPainter sp(&scratch_);
        sp.setRenderHints(hints);
        paintReaching(&sp, scratch_, area.topLeft(), QRect(), scale, drawn, left, right);
    }
    QPainter lp(&layer_);
    lp.setCompositionMode(QPainter::CompositionMode_Source);
    lp.drawImage(stripe.topLeft(), scratch_, QRect(QPoint(kMargin, 0), stripe.size()));
}

} // namespace veska
