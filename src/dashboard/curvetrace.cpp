#include "curvetrace.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace veska {

std::optional<QLineF> clipToPlot(const QLineF &line, const QRectF &plot)
{
    const double x0 = line.x1(), y0 = line.y1(), dx = line.dx(), dy = line.dy();
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - plot.left(), plot.right() - x0, y0 - plot.top(), plot.bottom() - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return std::nullopt;
            continue;
        }
        const double u = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, u);
        else
            t1 = std::min(t1, u);
        if (t0 > t1)
            return std::nullopt;
    }
    // Unclipped ends stay exactly as given, so joined segments meet exactly.
    const QPointF a = t0 == 0 ? line.p1() : QPointF(x0 + t0 * dx, y0 + t0 * dy);
    const QPointF b = t1 == 1 ? line.p2() : QPointF(x0 + t1 * dx, y0 + t1 * dy);
    return QLineF(a, b);
}

SampleDraw sampleDrawData(const GraphRanges &r, qsizetype i, bool prevValid, double tPrev, double vPrev, double t,
                          double v)
{
    SampleDraw d;
    const auto inTime = [&r](double x) { return x >= r.xMin && x <= r.xMax; };
    const auto inValue = [&r](double y) { return y >= r.yMin && y <= r.yMax; };
    d.point = inTime(t) && inValue(v);
    if (!prevValid)
        return d;
    const QRectF plot(QPointF(r.xMin, r.yMin), QPointF(r.xMax, r.yMax));
    if (tPrev == t) {
        if (!inTime(tPrev))
            return d;
        QPointF from(tPrev, v);
        if (vPrev > r.yMax)
            from.setY(r.yMax);
        else if (vPrev < r.yMin)
            from.setY(r.yMin);
        d.segment = clipToPlot(QLineF(from, QPointF(t, v)), plot);
        return d;
    }
    if (t > r.xMax || i < 2 || std::abs(t - tPrev) > kJoinSeconds)
        return d;
    const bool prevInside = inTime(tPrev) && inValue(vPrev);
    if (!d.point && !prevInside)
        return d;
    d.segment = clipToPlot(QLineF(QPointF(tPrev, vPrev), QPointF(t, v)), plot);
    return d;
}

SampleDraw sampleDraw(const PlotMap &m, qsizetype i, bool prevValid, double tPrev, double vPrev, double t, double v)
{
    SampleDraw d = sampleDrawData(m.r, i, prevValid, tPrev, vPrev, t, v);
    if (d.segment)
        d.segment = QLineF(m.X(d.segment->x1()), m.Y(d.segment->y1()), m.X(d.segment->x2()), m.Y(d.segment->y2()));
    return d;
}

namespace {

bool sameTimeMapping(const PlotMap &a, const PlotMap &b)
{
    return a.plot.left() == b.plot.left() && a.plot.width() == b.plot.width() && a.r.xMin == b.r.xMin
        && a.r.xMax == b.r.xMax;
}

bool sameValueMapping(const PlotMap &a, const PlotMap &b)
{
    return a.plot.top() == b.plot.top() && a.plot.height() == b.plot.height() && a.r.yMin == b.r.yMin
        && a.r.yMax == b.r.yMax;
}

std::atomic<std::uint64_t> traceBuilds{0};

// The room an earlier, larger build filled stays resident: dropped when a
// build needs less than half of it.
template<typename V>
void dropRoom(V &v)
{
    if (v.capacity() > 2 * v.size() + 1024)
        v.shrink_to_fit();
}

} // namespace

bool CurveTrace::builtFor(const PlotMap &m, double scale, const CurveSamples &s) const
{
    return built_ && stamp_ == s.stamp.value() && next_ <= std::max<qsizetype>(1, s.size()) && scale_ == scale
        && sameTimeMapping(map_, m) && sameValueMapping(map_, m);
}

qsizetype CurveTrace::pending(const PlotMap &m, double scale, const CurveSamples &s) const
{
    if (builtFor(m, scale, s) || (built_ && stamp_ == s.stamp.value() && scale_ == scale && sameTimeMapping(map_, m)))
        return std::max<qsizetype>(0, s.drawableEnd() - next_);
    // A rebuild reads the samples of the time range only.
    qsizetype n = 0;
    const qsizetype end = s.drawableEnd();
    const SampleTime *t = s.t.data();
    for (std::size_t r = 0; r < s.runs.size() && s.runs[r] < end; ++r) {
        const qsizetype a = s.runs[r], b = std::min(end, r + 1 < s.runs.size() ? s.runs[r + 1] : s.size());
        const SampleTime *from = std::lower_bound(t + a, t + b, m.r.xMin);
        n += std::upper_bound(from, t + b, m.r.xMax) - from + 1;
    }
    return n;
}

void CurveTrace::update(const PlotMap &m, double scale, const CurveSamples &s)
{
    if (!built_ || stamp_ != s.stamp.value() || next_ > std::max<qsizetype>(1, s.size()) || scale_ != scale
        || !sameTimeMapping(map_, m)) {
        rebuild(m, scale, s);
        return;
    }
    if (!sameValueMapping(map_, m)) {
        if (allInside_ && (!anyValue_ || (vLo_ >= m.r.yMin && vHi_ <= m.r.yMax)))
            reproject(m, s);
        else {
            rebuild(m, scale, s);
            return;
        }
    }
    take(s, next_, s.drawableEnd());
}

void CurveTrace::rebuild(const PlotMap &m, double scale, const CurveSamples &s)
{
    // Buffers kept: a rebuild refills them to about the same size.
    std::vector<QLineF> lines = std::move(lines_);
    std::vector<LineValues> lineValues = std::move(lineValues_);
    std::vector<QPointF> points = std::move(points_);
    std::vector<std::uint32_t> pointSamples = std::move(pointSamples_);
    *this = CurveTrace();
    lines_ = std::move(lines);
    lineValues_ = std::move(lineValues);
    points_ = std::move(points);
    pointSamples_ = std::move(pointSamples);
    lines_.clear();
    lineValues_.clear();
    points_.clear();
    pointSamples_.clear();
    build_ = ++traceBuilds;
    map_ = m;
    scale_ = scale;
    stamp_ = s.stamp.value();
    built_ = true;

    // Only samples with their own or their predecessor's time in the time
    // range draw anything: per run of ordered times, those found by a
    // binary search and the one after them.
    const qsizetype end = s.drawableEnd();
    const SampleTime *t = s.t.data();
    qsizetype done = 1;
    for (std::size_t r = 0; r < s.runs.size(); ++r) {
        const qsizetype a = s.runs[r];
        const qsizetype b = std::min(end, r + 1 < s.runs.size() ? s.runs[r + 1] : s.size());
        if (a >= end)
            break;
        qsizetype from = std::lower_bound(t + a, t + b, m.r.xMin) - t;
        qsizetype to = std::upper_bound(t + from, t + b, m.r.xMax) - t + 1;
        from = std::max(from, done);
        to = std::min(to, end);
        if (from < to) {
            take(s, from, to);
            done = to;
        }
    }
    next_ = std::max(done, end);
    dropRoom(lines_);
    dropRoom(lineValues_);
    dropRoom(points_);
    dropRoom(pointSamples_);
}

// Only the value mapping is new: the screen's times stay as they are. The
// samples are those the trace was built from (same stamp).
void CurveTrace::reproject(const PlotMap &m, const CurveSamples &s)
{
    map_ = m;
    build_ = ++traceBuilds;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        QLineF &l = lines_[k];
        l.setLine(l.x1(), map_.Y(lineValues_[k].y1), l.x2(), map_.Y(lineValues_[k].y2));
    }
    for (std::size_t k = 0; k < points_.size(); ++k)
        points_[k].setY(map_.Y(s.v[pointSamples_[k]]));
}

void CurveTrace::take(const CurveSamples &s, qsizetype from, qsizetype to)
{
    for (qsizetype i = std::max<qsizetype>(from, 1); i < to; ++i)
        takeSample(s, i);
    next_ = std::max(next_, to);
}

void CurveTrace::note(double v)
{
    if (!anyValue_) {
        vLo_ = vHi_ = v;
        anyValue_ = true;
    } else {
        vLo_ = std::min(vLo_, v);
        vHi_ = std::max(vHi_, v);
    }
    if (!(v >= map_.r.yMin && v <= map_.r.yMax))
        allInside_ = false;
}

void CurveTrace::takeSample(const CurveSamples &s, qsizetype i)
{
    const std::size_t k = std::size_t(i);
    if (s.v.isMissing(k))
        return;
    // Before drawableEnd a sample that is not missing is valid, and so is
    // a predecessor that is not missing.
    const bool prevValid = !s.v.isMissing(k - 1);
    const double t = s.t[k], v = s.v[k], tp = s.t[k - 1], vp = s.v[k - 1];
    const GraphRanges &r = map_.r;
    const bool tIn = t >= r.xMin && t <= r.xMax;
    if (tIn || (prevValid && tp >= r.xMin && tp <= r.xMax)) {
        note(v);
        if (prevValid)
            note(vp);
    }
    const SampleDraw d = sampleDrawData(r, i, prevValid, tp, vp, t, v);
    if (d.segment)
        addSegment(*d.segment);
    if (d.point) {
        addPoint(QPointF(t, v), i, d.segment && lastPoint_ == i - 1);
        lastPoint_ = i;
    }
}

// Points joined one to the next on one pixel column (as qRound rounds)
// gather; any other point ends the column's points.
void CurveTrace::addPoint(const QPointF &p, qsizetype i, bool joined)
{
    const double col = std::floor(map_.X(p.x()) * scale_ + 0.5);
    if (!joined || col != pointColumn_)
        flushPoints();
    pointColumn_ = col;
    columnPoints_.push_back({p, i});
}

// The first point in each of kPointBins parts of the value span, in order.
template<typename Sink>
void CurveTrace::columnPoints(Sink sink) const
{
    if (columnPoints_.size() == 1) {
        sink(columnPoints_.front());
        return;
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const ColumnPoint &c : columnPoints_) {
        lo = std::min(lo, c.p.y());
        hi = std::max(hi, c.p.y());
    }
    std::uint64_t seen = 0;
    const double span = hi - lo;
    for (const ColumnPoint &c : columnPoints_) {
        const QPointF &p = c.p;
        const int bin = span > 0 ? std::min(kPointBins - 1, int((p.y() - lo) / span * kPointBins)) : 0;
        if (seen & (std::uint64_t(1) << bin))
            continue;
        seen |= std::uint64_t(1) << bin;
        sink(c);
    }
}

void CurveTrace::flushPoints()
{
    if (columnPoints_.empty())
        return;
    columnPoints([this](const ColumnPoint &c) {
        // A curve of 2^32 samples would not fit in memory.
        pointSamples_.push_back(std::uint32_t(c.i));
        points_.push_back(screen(c.p));
    });
    columnPoints_.clear();
}

void CurveTrace::addLine(const QPointF &a, const QPointF &b)
{
    lineValues_.push_back({a.y(), b.y()});
    lines_.emplace_back(screen(a), screen(b));
}

void CurveTrace::addSegment(const QLineF &seg)
{
    if (!open_ || seg.p1() != end_) {
        closeRun();
        open_ = true;
        vertex(seg.p1());
    }
    vertex(seg.p2());
    end_ = seg.p2();
}

void CurveTrace::vertex(const QPointF &p)
{
    const double col = std::floor(map_.X(p.x()) * scale_);
    const long n = count_++;
    if (!haveColumn_ || col != column_) {
        emitColumn();
        haveColumn_ = true;
        column_ = col;
        first_ = lo_ = hi_ = last_ = {p, n};
        return;
    }
    // Highest value at the top of the column, lowest at its bottom; the
    // first of equals stays.
    if (p.y() > lo_.p.y())
        lo_ = {p, n};
    if (p.y() < hi_.p.y())
        hi_ = {p, n};
    last_ = {p, n};
}

void CurveTrace::closeRun()
{
    emitColumn();
    open_ = false;
    haveOut_ = false;
}

// The column's kept vertices in order of arrival, each once.
template<typename Sink>
void CurveTrace::columnVertices(Sink sink) const
{
    if (!haveColumn_)
        return;
    const Vertex v[4] = {first_, lo_.n < hi_.n ? lo_ : hi_, lo_.n < hi_.n ? hi_ : lo_, last_};
    long lastN = -1;
    for (const Vertex &x : v)
        if (x.n > lastN) {
            sink(x);
            lastN = x.n;
        }
}

void CurveTrace::emitColumn()
{
    // Separate segments, not a polyline: Qt rasterises a polyline's joins
    // differently from the single segments the straightforward painter draws.
    columnVertices([this](const Vertex &x) {
        if (haveOut_)
            addLine(lastOut_, x.p);
        lastOut_ = x.p;
        haveOut_ = true;
    });
    haveColumn_ = false;
}

void CurveTrace::openLines(std::vector<QLineF> &out) const
{
    bool have = haveOut_;
    QPointF last = lastOut_;
    columnVertices([&](const Vertex &x) {
        if (have)
            out.emplace_back(screen(last), screen(x.p));
        last = x.p;
        have = true;
    });
}

void CurveTrace::openPoints(std::vector<QPointF> &out) const
{
    if (!columnPoints_.empty())
        columnPoints([&](const ColumnPoint &c) { out.push_back(screen(c.p)); });
}

} // namespace veska
