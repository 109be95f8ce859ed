#pragma once

#include "graphmodel.h"

#include "core/errorlog.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace veska {

// One curve of the graph: its samples and how it is shown.
struct GraphCurve {
    CurveSamples samples;
    QColor colour = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
    bool visible = true;
    bool points = false;
    QString serialNo; // the system whose values it shows
    QString title, xTitle, yTitle;
};

// The graph's curves, in drawing order, and what changes them. Each change
// is told by a signal, so whoever draws or lists the curves follows them.
class GraphCurves : public QObject {
    Q_OBJECT
public:
    explicit GraphCurves(const ErrorLog &log, QObject *parent = nullptr) : QObject(parent), log_(log) {}

    qsizetype count() const { return curves_.size(); }
    bool isEmpty() const { return curves_.isEmpty(); }
    const GraphCurve &at(qsizetype c) const { return curves_[c]; }
    const CurveSamples &samples(qsizetype c) const { return curves_[c].samples; }
    // The first curve of a system, -1 when none shows it.
    qsizetype curveOfSystem(const QString &serialNo) const;

    // Grows with default curves (black, solid, visible, no samples) or drops the last.
    void setCount(qsizetype n);
    void setColour(qsizetype c, const QColor &colour);
    void setStyle(qsizetype c, Qt::PenStyle style);
    void setVisible(qsizetype c, bool visible);
    void setPoints(qsizetype c, bool points);
    void setSystem(qsizetype c, const QString &serialNo);
    void setTitles(qsizetype c, const QString &title, const QString &xTitle, const QString &yTitle);
    // Replaces all curves' samples by these texts (and makes as many curves).
    void setSamples(const QList<QStringList> &xs, const QList<QStringList> &ys);
    void clearSamples();
    void appendSample(qsizetype c, QStringView time, QStringView value);
    void dropLastSamples(qsizetype c, qsizetype n);
    // A graph file read: its rows go to the first three curves (GHI, DNI,
    // DHI), replacing their samples or appended to them. A curve keeps at
    // most kGraphDayRows samples, the newest; that it drops some is logged
    // once until the curves are replaced.
    void takeRows(GraphFileReader::Delta &&delta);

    void setErrorLog(const ErrorLog &log) { log_ = log; }

signals:
    void colourChanged(int curve);
    void styleChanged(int curve);
    void visibilityChanged(int curve);
    void samplesChanged(int curve);
    // Curves added or dropped, or a title, system or point flag changed.
    void curvesChanged();

private:
    bool has(qsizetype c) const { return c >= 0 && c < curves_.size(); }
    QList<GraphCurve> curves_;
    bool dropLogged_ = false;
    ErrorLog log_;
};

} // namespace veska
