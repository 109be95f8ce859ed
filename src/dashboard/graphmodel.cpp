#include "graphmodel.h"

#include "core/numbertext.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veska {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Tick counts are whole parts of a quotient of reals; 5.6 / 1.12 must give 5.
constexpr double kTickEpsilon = 1e-9;

bool field(QStringView s, int max, int &out)
{
    if (s.isEmpty() || s.size() > 2)
        return false;
    out = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        out = out * 10 + (c.unicode() - '0');
    }
    return out <= max;
}

} // namespace

bool parseTimeOfDay(const QString &text, int &seconds)
{
    const QStringView v(text);
    const qsizetype a = v.indexOf(QLatin1Char(':'));
    const qsizetype b = a < 0 ? -1 : v.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return false;
    int h, m, s;
    if (!field(v.left(a), 23, h) || !field(v.mid(a + 1, b - a - 1), 59, m) || !field(v.mid(b + 1), 59, s))
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

QString timeOfDayText(double seconds)
{
    long long s = std::llround(std::floor(seconds));
    s %= 86400;
    if (s < 0)
        s += 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool readNumber(const QString &text, double &out)
{
    if (parseReal(text, out))
        return true;
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok;
}

void CurveSamples::clear()
{
    x.clear();
    y.clear();
    t.clear();
    v.clear();
    kind.clear();
    ordered = 0;
    stamp.renew();
}

void CurveSamples::append(const QString &time, const QString &value)
{
    x.append(time);
    y.append(value);
    int secs = 0;
    const bool timeOk = parseTimeOfDay(time, secs);
    t.push_back(timeOk ? double(secs) : kNaN);
    double number = kNaN;
    if (value.isEmpty() || value.contains(QLatin1String("N/A"))) {
        kind.push_back(Missing);
    } else if (!readNumber(value, number)) {
        number = kNaN;
        kind.push_back(BadValue);
    } else {
        kind.push_back(timeOk ? Valid : BadTime);
    }
    v.push_back(number);
    if (ordered == size() - 1 && timeOk && kind.back() != BadValue && (ordered == 0 || t[t.size() - 2] <= t.back()))
        ++ordered;
}

void CurveSamples::dropLast(qsizetype n)
{
    n = std::min(n, size());
    if (n <= 0)
        return;
    stamp.renew();
    x.remove(x.size() - n, n);
    y.remove(y.size() - n, n);
    t.resize(t.size() - std::size_t(n));
    v.resize(v.size() - std::size_t(n));
    kind.resize(kind.size() - std::size_t(n));
    ordered = std::min(ordered, size());
}

void parseGraphLine(const QString &line, GraphRows &rows, const ErrorLog &log)
{
    QStringList fields;
    if (line.contains(QLatin1Char(',')))
        fields = line.split(QLatin1Char(','));
    else if (line.contains(QLatin1Char('\t')))
        fields = line.split(QLatin1Char('\t'));
    else {
        log.error(kUnknownDatafileFormat);
        return;
    }
    if (fields.size() < 4)
        throw GraphError(QStringLiteral("graph file line with fewer than four fields: %1").arg(line));
    rows.time.append(fields[0]);
    rows.ghi.append(fields[1]);
    rows.dni.append(fields[2]);
    rows.dhi.append(fields[3]);
}

namespace {

QString lineText(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    if (to > from && bytes[to - 1] == '\r')
        --to;
    return QString::fromUtf8(bytes.constData() + from, to - from);
}

} // namespace

GraphRows parseGraphFile(const QString &path, const ErrorLog &log)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray all = f.readAll();
    GraphRows rows;
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < all.size()) {
        qsizetype end = all.indexOf('\n', pos);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0)
            end = all.size();
        if (lineNo++ >= 2)
            parseGraphLine(lineText(all, pos, end), rows, log);
        pos = next;
    }
    return rows;
}

void GraphFileReader::invalidate()
{
    path_.clear();
    committed_ = 0;
    head_.clear();
    lastLineStart_ = 0;
    lastLine_.clear();
    tentativeRows_ = 0;
}

GraphFileReader::Delta GraphFileReader::read(const QString &path, const ErrorLog &log)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    bool reset = path != path_ || committed_ == 0 || size < committed_;
    if (!reset) {
        // Replaced by another file? Its first lines or our last line moved.
        if (f.read(head_.size()) != head_)
            reset = true;
        else if (!f.seek(lastLineStart_) || f.read(lastLine_.size()) != lastLine_)
            reset = true;
    }
    const qint64 start = reset ? 0 : committed_;
    if (!f.seek(start))
        throw GraphError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray chunk = f.readAll();

    Delta d;
    d.reset = reset;
    d.dropLast = reset ? 0 : tentativeRows_;
    int lineNo = reset ? 0 : 2;
    QByteArray head = reset ? QByteArray() : head_;
    qsizetype pos = 0, lastStart = -1, lastEnd = -1;
    qsizetype tentative = 0;
    while (pos < chunk.size()) {
        const qsizetype nl = chunk.indexOf('\n', pos);
        const bool complete = nl >= 0;
        const qsizetype end = complete ? nl : chunk.size();
        if (lineNo < 2) {
            if (complete)
                head += chunk.mid(pos, nl + 1 - pos);
        } else {
            const qsizetype before = d.rows.size();
            parseGraphLine(lineText(chunk, pos, end), d.rows, log);
            if (!complete)
                tentative = d.rows.size() - before;
        }
        if (complete) {
            ++lineNo;
            lastStart = pos;
            lastEnd = nl + 1;
        }
        pos = complete ? nl + 1 : chunk.size();
    }

    // Taken over only now: a failed parse leaves the reader where it was.
    if (reset)
        invalidate();
    path_ = path;
    head_ = head;
    if (lastStart >= 0 && lineNo >= 2) {
        committed_ = start + lastEnd;
        lastLineStart_ = start + lastStart;
        lastLine_ = chunk.mid(lastStart, lastEnd - lastStart);
    } else if (reset) {
        committed_ = 0; // not even the header yet: read it all again next time
    }
    tentativeRows_ = tentative;
    return d;
}

double timeTickStep(double span)
{
    double minutes;
    if (span > 10 * 3600)
        minutes = 120;
    else if (span > 300 * 60)
        minutes = 60;
    else if (span > 190 * 60)
        minutes = 30;
    else if (span > 90 * 60)
        minutes = 20;
    else if (span > 45 * 60)
        minutes = 10;
    else if (span > 20 * 60)
        minutes = 5;
    else if (span > 10 * 60)
        minutes = 2;
    else
        minutes = 1;
    return minutes * 60;
}

GraphRanges autoscaleRanges(const AutoscaleInput &in, const GraphRanges &previous)
{
    if (in.curves.empty())
        return previous;
    GraphRanges r = previous;
    r.yWhole = false;
    std::vector<std::size_t> from(in.curves.size(), 0);

    if (in.windowView) {
        if (in.lastMeasTime) {
            r.xMin = *in.lastMeasTime - in.timeWindow;
            r.xMax = *in.lastMeasTime + 60;
        }
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            const std::vector<double> &t = in.curves[c]->t;
            // The oldest sample of the unbroken run of window samples at the
            // end; the one before it counts too (it joins the left edge).
            std::size_t k = t.size();
            while (k > 0 && t[k - 1] >= r.xMin)
                --k;
            from[c] = (k == t.size() || k == 0) ? 0 : k - 1;
        }
    } else {
        r.xMin = 0;
        r.xMax = 86399;
        for (std::size_t c = 0; c < in.curves.size(); ++c) {
            if (!in.visible[c])
                continue;
            for (double t : in.curves[c]->t) {
                if (std::isnan(t))
                    continue;
                r.xMin = std::min(r.xMin, t);
                r.xMax = std::max(r.xMax, t);
            }
        }
    }
    r.xResolution = timeTickStep(r.xMax - r.xMin);

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t c = 0; c < in.curves.size(); ++c) {
        if (!in.visible[c])
            continue;
        const std::vector<double> &v = in.curves[c]->v;
        for (std::size_t i = from[c]; i < v.size(); ++i) {
            if (std::isnan(v[i]))
                continue;
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
    }
    if (std::isinf(lo))
        lo = -2.0;
    if (std::isinf(hi))
        hi = 2.0;
    if (lo == 0 && hi == 0) {
        lo = -1.0;
        hi = 1.0;
    }
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    } else {
        const double fifth = (hi - lo) / 5;
        lo -= fifth;
        hi += fifth;
    }
    r.yMin = lo;
    r.yMax = hi;
    r.yResolution = (hi - lo) / 5;
    return r;
}

namespace {
// Labels that need more room than a tick interval: every k-th keeps its label
// (and a longer tick mark), the others lose theirs.
void thinLabels(Tick &t, int i, double needed, double interval)
{
    if (needed <= interval)
        return;
    const int k = int(std::floor(needed / interval)) + 1;
    if (i % k == 0)
        t.emphasised = true;
    else
        t.label.clear();
}
} // namespace

std::vector<Tick> timeTicks(const GraphRanges &r, double plotLeft, double plotWidth, double charWidth)
{
    std::vector<Tick> ticks;
    const double span = r.xMax - r.xMin;
    if (!(span > 0) || !(r.xResolution > 0))
        return ticks;
    const double n = span / r.xResolution;
    const double interval = plotWidth / n;
    const int last = int(std::floor(n + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        const QString text = timeOfDayText(r.xMin + i * r.xResolution);
        const double w = text.size() * charWidth;
        Tick t{plotLeft + i * interval, text, false};
        thinLabels(t, i, w, interval);
        ticks.push_back(t);
    }
    return ticks;
}

QString valueLabel(const GraphRanges &r, int i)
{
    const double v = r.yMin + i * r.yResolution;
    if (r.yWhole)
        return integerText(std::llround(v));
    return realText(roundTo2(v));
}

std::vector<Tick> valueTicks(const GraphRanges &r, double plotBottom, double plotHeight)
{
    std::vector<Tick> ticks;
    const double range = r.yMax - r.yMin;
    const double m = (r.yResolution == 0 || range == 0) ? 5.0 : range / r.yResolution;
    const double interval = plotHeight / m;
    const int last = int(std::floor(m + kTickEpsilon));
    for (int i = 0; i <= last; ++i) {
        Tick t{plotBottom - i * interval, valueLabel(r, i), false};
        thinLabels(t, i, 20, interval);
        ticks.push_back(t);
    }
    return ticks;
}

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

SampleDraw sampleDraw(const PlotMap &m, qsizetype i, bool prevValid, double tPrev, double vPrev, double t, double v)
{
    SampleDraw d;
    d.point = m.inTime(t) && m.inValue(v);
    if (!prevValid)
        return d;
    const QPointF here(m.X(t), m.Y(v));
    if (tPrev == t) {
        if (!m.inTime(tPrev))
            return d;
        QPointF from(m.X(tPrev), here.y());
        if (vPrev > m.r.yMax)
            from.setY(m.plot.top());
        else if (vPrev < m.r.yMin)
            from.setY(m.plot.bottom());
        d.segment = clipToPlot(QLineF(from, here), m.plot);
        return d;
    }
    if (t > m.r.xMax || i < 2 || std::abs(t - tPrev) > kJoinSeconds)
        return d;
    const bool prevInside = m.inTime(tPrev) && m.inValue(vPrev);
    if (!d.point && !prevInside)
        return d;
    d.segment = clipToPlot(QLineF(QPointF(m.X(tPrev), m.Y(vPrev)), here), m.plot);
    return d;
}

namespace {

bool sameMapping(const PlotMap &a, const PlotMap &b)
{
    return a.plot == b.plot && a.r.xMin == b.r.xMin && a.r.xMax == b.r.xMax && a.r.yMin == b.r.yMin
        && a.r.yMax == b.r.yMax;
}

} // namespace

bool CurveTrace::builtFor(const PlotMap &m, const CurveSamples &s) const
{
    return built_ && stamp_ == s.stamp.value() && next_ <= std::max<qsizetype>(1, s.size()) && sameMapping(map_, m);
}

void CurveTrace::reset(const PlotMap &m, const CurveSamples &s)
{
    static std::atomic<std::uint64_t> builds{0};
    // Buffers kept: a rebuild refills them to about the same size.
    std::vector<QLineF> lines = std::move(lines_);
    std::vector<QPointF> points = std::move(points_);
    std::vector<std::uint32_t> seen = std::move(seen_);
    *this = CurveTrace();
    lines_ = std::move(lines);
    points_ = std::move(points);
    seen_ = std::move(seen);
    lines_.clear();
    points_.clear();
    rowBase_ = std::floor(m.plot.top()) - 1;
    const double rows = std::ceil(m.plot.height()) + 4;
    seen_.assign(rows > 0 && rows < 1e6 ? std::size_t(rows) * 4 : 4, 0);
    build_ = ++builds;
    map_ = m;
    stamp_ = s.stamp.value();
    built_ = true;
}

void CurveTrace::extend(const CurveSamples &s, Parts parts)
{
    const bool wantPoints = parts != LinesOnly, wantLines = parts != PointsOnly;
    const PlotMap &m = map_;
    const qsizetype n = s.size();
    next_ = nextToTake(s);
    qsizetype mappedAt = -1;
    QPointF mapped;
    // The screen coordinates of a block of samples ahead, mapped in a loop of
    // their own (the same arithmetic as PlotMap::X and Y).
    constexpr qsizetype kBlock = 512;
    double xs[kBlock], ys[kBlock];
    qsizetype blockBegin = 0, blockEnd = 0;
    const double left = m.plot.left(), width = m.plot.width(), xMin = m.r.xMin, xSpan = m.r.xMax - m.r.xMin;
    const double bottom = m.plot.bottom(), height = m.plot.height(), yMin = m.r.yMin, ySpan = m.r.yMax - m.r.yMin;
    for (; bad_ < 0 && next_ < n; ++next_) {
        const qsizetype i = next_;
        if (i >= blockEnd) {
            blockBegin = i;
            blockEnd = std::min(n, i + kBlock);
            const double *t = s.t.data() + i, *v = s.v.data() + i;
            for (qsizetype j = 0; j < blockEnd - blockBegin; ++j) {
                xs[j] = left + width * (t[j] - xMin) / xSpan;
                ys[j] = bottom - height * (v[j] - yMin) / ySpan;
            }
        }
        const CurveSamples::Kind k = s.kind[std::size_t(i)];
        if (k == CurveSamples::Missing)
            continue;
        const CurveSamples::Kind kp = s.kind[std::size_t(i - 1)];
        if (k != CurveSamples::Valid || (i == 1 && kp != CurveSamples::Missing && kp != CurveSamples::Valid)) {
            bad_ = k != CurveSamples::Valid ? i : i - 1;
            break;
        }
        const double t = s.t[std::size_t(i)], v = s.v[std::size_t(i)];
        const double tp = s.t[std::size_t(i - 1)], vp = s.v[std::size_t(i - 1)];
        const QPointF pt(xs[i - blockBegin], ys[i - blockBegin]);
        // The common case, both inside and joined, without the general rules;
        // the same segment sampleDraw would give. The predecessor's point
        // was mapped the same way one step before.
        if (i >= 2 && kp == CurveSamples::Valid && m.inTime(t) && m.inValue(v) && m.inTime(tp) && m.inValue(vp)
            && tp != t && std::abs(t - tp) <= kJoinSeconds) {
            const QPointF from = mappedAt == i - 1 ? mapped : QPointF(m.X(tp), m.Y(vp));
            if (wantPoints)
                point(pt);
            if (wantLines)
                addSegment(QLineF(from, pt));
        } else {
            const SampleDraw d = sampleDraw(m, i, kp != CurveSamples::Missing, tp, vp, t, v);
            if (d.point && wantPoints)
                point(pt);
            if (d.segment && wantLines)
                addSegment(*d.segment);
        }
        mapped = pt;
        mappedAt = i;
    }
}

qsizetype CurveTrace::nextToTake(const CurveSamples &s) const
{
    if (next_ != 1 || s.ordered <= 1)
        return next_;
    // Nothing before the first sample in the time range draws anything
    // while times run forwards: neither a point nor a segment.
    const auto begin = s.t.begin(), end = begin + s.ordered;
    return std::max<qsizetype>(1, std::lower_bound(begin, end, map_.r.xMin) - begin);
}

void CurveTrace::takePoints(CurveTrace &&o)
{
    points_ = std::move(o.points_);
    seen_ = std::move(o.seen_);
    columnNo_ = o.columnNo_;
    rowBase_ = o.rowBase_;
    pointColumn_ = o.pointColumn_;
}

void CurveTrace::point(const QPointF &pt)
{
    // Each pixel once: the same floored and rounded coordinates.
    const double fx = std::floor(pt.x()), fy = std::floor(pt.y());
    if (fx != pointColumn_) {
        pointColumn_ = fx;
        if (++columnNo_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            columnNo_ = 1;
        }
    }
    const double row = fy - rowBase_;
    if (!(row >= 0)) {
        // Above the table: never the case for points inside the plot.
        points_.push_back(pt);
        return;
    }
    const std::size_t key = std::size_t(row) * 4 + (pt.x() - fx >= 0.5 ? 2 : 0) + (pt.y() - fy >= 0.5 ? 1 : 0);
    if (key >= seen_.size())
        seen_.resize(key + 4, 0);
    if (seen_[key] == columnNo_)
        return;
    seen_[key] = columnNo_;
    points_.push_back(pt);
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
    const double col = std::floor(p.x());
    const long n = count_++;
    if (!haveColumn_ || col != column_) {
        emitColumn();
        haveColumn_ = true;
        column_ = col;
        first_ = lo_ = hi_ = last_ = {p, n};
        return;
    }
    if (p.y() < lo_.p.y())
        lo_ = {p, n};
    if (p.y() > hi_.p.y())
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
            sink(x.p);
            lastN = x.n;
        }
}

void CurveTrace::emitColumn()
{
    // Separate segments, not a polyline: Qt rasterises a polyline's joins
    // differently from the single segments the straightforward painter draws.
    columnVertices([this](const QPointF &p) {
        if (haveOut_)
            lines_.emplace_back(lastOut_, p);
        lastOut_ = p;
        haveOut_ = true;
    });
    haveColumn_ = false;
}

void CurveTrace::openLines(std::vector<QLineF> &out) const
{
    bool have = haveOut_;
    QPointF last = lastOut_;
    columnVertices([&](const QPointF &p) {
        if (have)
            out.emplace_back(last, p);
        last = p;
        have = true;
    });
}

} // namespace veska
