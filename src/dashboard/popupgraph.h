#pragma once

#include "graphcurves.h"
#include "graphmodel.h"
#include "pixelwriter.h"

#include "core/errorlog.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace veska {

// A time-series plot painted by hand: frame, time and value ticks, axis
// titles, a title and curves of points joined by segments. No interaction;
// the owner sets the curves and autoscales.
class popupGraph : public QWidget {
    Q_OBJECT
public:
    // xMin, xMax: times of day "%H:%M:%S"; xTickStep in seconds.
    popupGraph(const QString &title, const QString &xTitle, const QString &yTitle, const QString &xMin,
               const QString &xMax, double yMin, double yMax, double xTickStep, double yTickStep,
               const QStringList &curveTitles, const QList<QColor> &colours, const QList<Qt::PenStyle> &styles,
               const QList<QStringList> &xs, const QList<QStringList> &ys, const QList<bool> &points,
               int screenWidth, int screenHeight, QWidget *parent = nullptr);

    ~popupGraph() override;

    QString p_title, xAxesTitle, yAxesTitle;
    QStringList rawlabels{QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)")};

    // The curves, in drawing order; the graph repaints on each change.
    GraphCurves &curves() { return curves_; }
    const GraphCurves &curves() const { return curves_; }
    qsizetype curveCount() const { return curves_.count(); }
    const GraphCurve &curve(qsizetype c) const { return curves_.at(c); }
    const CurveSamples &samples(qsizetype c) const { return curves_.samples(c); }
    qsizetype curveOfSystem(const QString &serialNo) const { return curves_.curveOfSystem(serialNo); }
    void setCurveCount(qsizetype n) { curves_.setCount(n); }
    void setCurveColour(qsizetype c, const QColor &colour) { curves_.setColour(c, colour); }
    void setCurveStyle(qsizetype c, Qt::PenStyle style) { curves_.setStyle(c, style); }
    void setCurveVisible(qsizetype c, bool visible) { curves_.setVisible(c, visible); }
    void setCurveSystem(qsizetype c, const QString &serialNo) { curves_.setSystem(c, serialNo); }
    void setCurveTitles(qsizetype c, const QString &title, const QString &xTitle, const QString &yTitle)
    {
        curves_.setTitles(c, title, xTitle, yTitle);
    }
    void setCurves(const QList<QStringList> &xs, const QList<QStringList> &ys) { curves_.setSamples(xs, ys); }
    void clearSamples() { curves_.clearSamples(); }
    void appendSample(qsizetype c, QStringView time, QStringView value) { curves_.appendSample(c, time, value); }
    void dropLastSamples(qsizetype c, qsizetype n) { curves_.dropLastSamples(c, n); }
    void takeRows(GraphFileReader::Delta &&delta) { curves_.takeRows(std::move(delta)); }

    GraphRanges ranges;
    bool windowView = true;
    int timeWindow = 600; // seconds
    std::optional<int> lastMeasTime;

    int p_xBufferL = 100, p_xBufferR = 25, p_yBuffer = 50;
    int xTickBuffer = 20, yTickBuffer = 5, xAxesTitleBuffer = 5;
    double char8PixelHeight;
    static const QString kFontFamily;

    // Draw at most a few points per pixel column; false paints every sample,
    // as the straightforward painter does.
    bool optimisedPainting = true;
    // Optimised curves are written in device pixels: straight into a raster
    // image being painted (on screen over the graph's last frame), else
    // copied from an image kept between paints; false draws them onto the
    // painter at every paint.
    bool curveLayer = true;

    // The newest sample's time of day; "" or a text that does not parse is ignored.
    void setLastMeasTime(const QString &timeOfDay);

    void autoscale();
    // Times, GHI, DNI, DHI of a graph file; nothing on a failure (logged).
    std::optional<GraphRows> parse_rsboutputFile(const QString &path);

    // Paints at the painter's scale: size is in logical pixels.
    void paintGraph(QPainter &p, const QSize &size);
    // Forgets the optimised drawings kept between paints; the next paint
    // builds them from all samples.
    void dropCurveTraces()
    {
        for (CurveTrace &t : traces_)
            t.forget();
        layerKey_.clear();
    }
    void setErrorLog(const ErrorLog &log)
    {
        log_ = log;
        curves_.setErrorLog(log);
    }

signals:
    void colourChanged(int curve);
    void styleChanged(int curve);
    void visibilityChanged(int curve);
    void samplesChanged(int curve);

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool curveVisible(qsizetype c) const;
    QPen curvePen(qsizetype c) const;
    void paintCurveNaive(QPainter &p, const PlotMap &m, int c);
    CurveTrace &updatedTrace(const PlotMap &m, double scale, int c);
    // Brings the visible curves' traces up to date for m.
    void buildTraces(const PlotMap &m, double scale);
    void drawTrace(QPainter &p, const CurveTrace &trace);
    void drawInDevicePixels(const PixelTarget &img, const QRect &clip, double scale, QPoint offset, const QPen &pen,
                            int inkCurve,
                            std::initializer_list<std::span<const QLineF>> lines,
                            std::initializer_list<std::span<const QPointF>> points);
    void drawScaled(QPainter &dp, QPoint origin, double scale, const QPen &pen,
                    std::initializer_list<std::span<const QLineF>> lines,
                    std::initializer_list<std::span<const QPointF>> points) const;
    std::optional<QRect> layerBand(const QPainter &p, const PlotMap &m, const QSize &size, double scale) const;
    void paintCurvesFromLayer(QPainter &p, const PlotMap &m, const QSize &size, double scale, const QRect &band);
    // What the curve image holds of one visible curve.
    struct LayerCurve {
        int curve;
        qsizetype lines, points; // of the trace's finished ones
        std::vector<QLineF> open;
        std::vector<QPointF> openPoints;
    };
    void paintReaching(QPainter *dp, QImage &img, QPoint origin, const QRect &clip, double scale,
                       const std::vector<LayerCurve> &drawn, double left, double right);
    bool allPixelPath(QPainter::RenderHints hints, QImage::Format format, const std::vector<LayerCurve> &drawn) const;
    void writeCurves(const PixelTarget &target, const QRect &area, double scale, QPoint offset,
                     const std::vector<LayerCurve> &drawn, const std::vector<QRect> *strips,
                     std::optional<QRect> band);
    // The painter's raster image, written straight: in device pixels of
    // the image, the widget's pixels the painter may paint and the band.
    struct DirectPaint {
        PixelTarget target;
        QRegion area;
        QRect band;
        QPoint offset;
        QImage::Format format;
    };
    // None when the painter's device is no image the pixel path can write.
    std::optional<DirectPaint> directPaint(QPainter &p, const QSize &size, double scale, const QRect &band) const;
    void paintCurvesDirect(QPainter &p, const PlotMap &m, const QSize &size, double scale, const QRect &band,
                           const DirectPaint &d);
    // The frame last written into a window's backing store, while nothing
    // else painted over it since.
    // The image is known by its pixels' address: Qt may wrap the same
    // pixels in a new image at each paint (at a scale factor of its own).
    struct ShownFrame {
        const uchar *bits;
        qsizetype stride;
        QSize imageSize;
        QImage::Format format;
        QPoint offset;
        double scale;
        QRect band;
        int curves;
        bool operator==(const ShownFrame &o) const;
    };
    std::optional<ShownFrame> shown_;
    bool inPaintEvent_ = false;
    friend class GraphPaintWatch;
    void otherWidgetPainted(const QWidget *w, const QRegion &region);
    void watchPaints(bool on);
    void paintLayer(QPainter::RenderHints hints, double scale, const std::vector<LayerCurve> &drawn);
    std::vector<quint64> layerKeyFor(const PlotMap &m, const QSize &devSize, QImage::Format format,
                                     QPainter::RenderHints hints, const QRect &band, double scale,
                                     std::vector<LayerCurve> &drawn);
    // The device pixels whose drawing differs from the image's, within band.
    std::optional<QRect> changedStripe(const QRect &band, double scale, const std::vector<LayerCurve> &drawn) const;
    void repaintWhatChanged();
    // Everything but the curves that the paint depends on.
    struct FrameState {
        GraphRanges r;
        QSize size;
        double scale;
        QString title, xTitle, yTitle;
        std::array<int, 6> buffers;
        double char8;
        bool optimised, layer;
        bool operator==(const FrameState &o) const;
    };
    FrameState frameState(const QSize &size, double scale) const;
    // The last paint that copied the kept image, and how.
    struct PaintedFrame {
        FrameState frame;
        QImage::Format format;
        QPainter::RenderHints hints;
        QRect band;
    };
    std::optional<PaintedFrame> painted_;
    void updateLayerStripe(QPainter::RenderHints hints, const QRect &band, double scale,
                           const std::vector<LayerCurve> &drawn);

    void connectCurves();
    ErrorLog log_;
    GraphCurves curves_;
    std::vector<CurveTrace> traces_; // per curve, kept between paints
    std::vector<QLineF> openLines_;
    std::vector<QPointF> openPoints_;
    QImage layer_; // the curves as last painted, in device pixels, see paintCurvesFromLayer; none while written straight
    std::vector<quint64> layerKey_;
    std::vector<LayerCurve> layerCurves_;
    // From this many lines and points on the kept image is drawn on two
    // threads (a day at one row a second has some 100,000).
    static constexpr std::size_t kThreadedLayerWork = 40'000;
    // Where the curves wrote into layer_'s band, for the next erase.
    ColumnInk ink_;
    QRect inkBand_;
    QImage scratch_;
};

} // namespace veska
