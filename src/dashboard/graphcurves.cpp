/*
 * Holds the graph's curves and applies each change to them, sending the signal after that curve's
 * data is in place, so a slot that reads the curve sees the new state. Setters ignore an index
 * without a curve and, titles apart, a value that is already set. Samples arrive as whole text
 * lists, one by one, or as the delta of a graph file read.
 */
#include "graphcurves.h"

#include <algorithm>

namespace veska {

qsizetype GraphCurves::curveOfSystem(const QString &serialNo) const
{
    for (qsizetype c = 0; c < curves_.size(); ++c)
        if (curves_[c].serialNo == serialNo)
            return c;
    return -1;
}

void GraphCurves::setCount(qsizetype n)
{
    n = std::max<qsizetype>(0, n);
    if (curves_.size() == n)
        return;
    if (curves_.size() > n)
        curves_.resize(n);
    while (curves_.size() < n)
        curves_.append(GraphCurve{});
    emit curvesChanged();
}

void GraphCurves::setColour(qsizetype c, const QColor &colour)
{
    if (!has(c) || curves_[c].colour == colour)
        return;
    curves_[c].colour = colour;
    emit colourChanged(int(c));
}

void GraphCurves::setStyle(qsizetype c, Qt::PenStyle style)
{
    if (!has(c) || curves_[c].style == style)
        return;
    curves_[c].style = style;
    emit styleChanged(int(c));
}

void GraphCurves::setVisible(qsizetype c, bool visible)
{
    if (!has(c) || curves_[c].visible == visible)
        return;
    curves_[c].visible = visible;
    emit visibilityChanged(int(c));
}

void GraphCurves::setPoints(qsizetype c, bool points)
{
    if (!has(c) || curves_[c].points == points)
        return;
    curves_[c].points = points;
    emit curvesChanged();
}

void GraphCurves::setSystem(qsizetype c, const QString &serialNo)
{
    if (!has(c) || curves_[c].serialNo == serialNo)
        return;
    curves_[c].serialNo = serialNo;
    emit curvesChanged();
}

void GraphCurves::setTitles(qsizetype c, const QString &title, const QString &xTitle, const QString &yTitle)
{
    // Unlike the other setters this one does not compare, so curvesChanged goes out even for the
    // same titles.
    if (!has(c))
        return;
    curves_[c].title = title;
    curves_[c].xTitle = xTitle;
    curves_[c].yTitle = yTitle;
    emit curvesChanged();
}

void GraphCurves::setSamples(const QList<QStringList> &xs, const QList<QStringList> &ys)
{
    const qsizetype n = std::min(xs.size(), ys.size());
    // Only grows here: with three curves and two lists, the third is first emptied and signalled
    // while its index still exists, and the last setCount drops it.
    setCount(std::max(n, curves_.size()));
    for (qsizetype c = 0; c < curves_.size(); ++c) {
        CurveSamples &s = curves_[c].samples;
        s.clear();
        if (c < n)
            for (qsizetype i = 0; i < xs[c].size() && i < ys[c].size(); ++i)
                s.append(xs[c][i], ys[c][i]);
        if (c > 0)
            s.t.shareIfSame(curves_[0].samples.t);
        emit samplesChanged(int(c));
    }
    setCount(n);
}

void GraphCurves::clearSamples()
{
    for (qsizetype c = 0; c < curves_.size(); ++c) {
        curves_[c].samples.clear();
        emit samplesChanged(int(c));
    }
}

// The curve must exist: neither this nor dropLastSamples checks the index as the setters do.
void GraphCurves::appendSample(qsizetype c, QStringView time, QStringView value)
{
    curves_[c].samples.append(time, value);
    emit samplesChanged(int(c));
}

void GraphCurves::dropLastSamples(qsizetype c, qsizetype n)
{
    curves_[c].samples.dropLast(n);
    emit samplesChanged(int(c));
}

void GraphCurves::takeRows(GraphFileReader::Delta &&delta)
{
    if (curves_.size() < 3)
        setCount(3);
    // Replaced curves start a new count, so an overlong replacement is logged again.
    if (delta.reset)
        dropLogged_ = false;
    qsizetype dropped = 0;
    for (int c = 0; c < 3; ++c) {
        CurveSamples &s = curves_[c].samples;
        CurveSamples &rows = delta.rows.curves[std::size_t(c)];
        if (delta.reset)
            s = std::move(rows);
        else {
            // The unfinished last line of the earlier read was given as a row; it goes first,
            // because the same line comes again in these rows.
            s.dropLast(delta.dropLast);
            s.append(rows);
        }
        if (s.size() > kGraphDayRows) {
            dropped = s.size() - kGraphDayRows;
            // The oldest go, after the append, so the limit holds for old and new rows together.
            s.dropFirst(dropped);
        }
        if (c > 0)
            s.t.shareIfSame(curves_[0].samples.t);
        emit samplesChanged(c);
    }
    if (dropped > 0 && !dropLogged_) {
        dropLogged_ = true;
        log_.error(errorText(GraphError(
            QStringLiteral("the graph holds more samples than a day: the oldest dropped, %1 at first").arg(dropped))));
    }
}

} // namespace veska
