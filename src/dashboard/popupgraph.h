#pragma once

#include "graphmodel.h"

#include "core/errorlog.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace veska {

// A time-series plot painted by hand: frame, time and value ticks, axis
// titles, a title and curves of points joined by segments. It also parses
// the graph file. No interaction; the owner sets the fields and autoscales.
class popupGraph : public QWidget {
    Q_OBJECT
public:
    // xMin, xMax: times of day "%H:%M:%S"; xTickStep in seconds.
    popupGraph(const QString &title, const QString &xTitle, const QString &yTitle, const QString &xMin,
               const QString &xMax, double yMin, double yMax, double xTickStep, double yTickStep,
               const QStringList &curveTitles, const QList<QColor> &colours, const QList<Qt::PenStyle> &styles,
               const QList<QStringList> &xs, const QList<QStringList> &ys, const QList<bool> &points,
               int screenWidth, int screenHeight, QWidget *parent = nullptr);

    QString p_title, xAxesTitle, yAxesTitle;
    QStringList rawlabels{QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)")};
    QStringList p_xTitleArray, p_yTitleArray;
    QStringList p_curveTitles;
    QList<bool> p_points;
    // One entry per curve, in drawing order.
    QList<CurveSamples> curves;
    QList<QColor> p_legendColor;
    QList<Qt::PenStyle> p_legendStyle;
    QList<bool> lineVisabilityArray;
    QStringList serialNoArray;

    GraphRanges ranges;
    bool windowView = true;
    int timeWindow = 600; // seconds
    std::optional<int> lastMeasTime;

    int p_xBufferL = 100, p_xBufferR = 25, p_yBuffer = 50;
    int xTickBuffer = 20, yTickBuffer = 5, xAxesTitleBuffer = 5;
    double char8PixelHeight;
    static const QString kFontFamily;

    // Draw at most a few points per pixel column; false paints every sample
    // from its texts, as the straightforward painter does.
    bool optimisedPainting = true;
    // Optimised curves are copied from an image kept between paints; false
    // draws them onto the painter at every paint.
    bool curveLayer = true;

    const QStringList &p_graphx(int curve) const { return curves[curve].x; }
    const QStringList &p_graphy(int curve) const { return curves[curve].y; }
    // Replaces all curves by curves of these texts.
    void setCurves(const QList<QStringList> &xs, const QList<QStringList> &ys);
    // The newest sample's time of day; "" or a text that does not parse is ignored.
    void setLastMeasTime(const QString &timeOfDay);

    void autoscale();
    // Times, GHI, DNI, DHI of a graph file; nothing on a failure (logged).
    std::optional<GraphRows> parse_rsboutputFile(const QString &path);

    void paintGraph(QPainter &p, const QSize &size);
    // Forgets the optimised drawings kept between paints; the next paint
    // builds them from all samples.
    void dropCurveTraces()
    {
        for (CurveTrace &t : traces_)
            t.forget();
        layerKey_.clear();
    }
    void setErrorLog(const ErrorLog &log) { log_ = log; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool curveVisible(qsizetype c) const;
    QPen curvePen(qsizetype c) const;
    void paintCurveNaive(QPainter &p, const PlotMap &m, int c);
    CurveTrace &updatedTrace(const PlotMap &m, int c);
    // Brings the visible curves' traces up to date for m.
    void buildTraces(const PlotMap &m);
    // Points go straight into `direct`, the image p paints on, when they
    // may (see paintCurvesFromLayer).
    void drawTrace(QPainter &p, const CurveTrace &trace, QImage *direct = nullptr);
    bool paintCurvesFromLayer(QPainter &p, const PlotMap &m, const QSize &size);
    // What the curve image holds of one visible curve.
    struct LayerCurve {
        int curve;
        qsizetype lines, points; // of the trace's finished ones
        std::vector<QLineF> open;
    };
    void updateLayerStripe(QPainter::RenderHints hints, const QRect &band, const std::vector<LayerCurve> &drawn);

    ErrorLog log_;
    std::vector<CurveTrace> traces_; // per curve, kept between paints
    std::vector<QLineF> openLines_;
    QImage layer_; // the curves as last painted, see paintCurvesFromLayer
    std::vector<quint64> layerKey_;
    std::vector<LayerCurve> layerCurves_;
    QImage scratch_;
    std::vector<QLineF> stripeLines_;
    std::vector<QPointF> stripePoints_;
};

} // namespace veska
