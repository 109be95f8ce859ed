#include "pixelwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace veska {

namespace {

// The raster engine's scanline positions: 16.16 fixed point in 64 bits.
using Fixed = std::int64_t;
constexpr double kFixedOne = 65536.;

// A real to fixed point, truncated, held inside the type's range.
Fixed toFixed(double x)
{
    const double v = x * kFixedOne;
    if (v > double(std::numeric_limits<Fixed>::max()))
        return std::numeric_limits<Fixed>::max();
    if (v < double(std::numeric_limits<Fixed>::min()))
        return std::numeric_limits<Fixed>::min();
    return Fixed(v);
}

// Steps along an edge wrap as the engine's do (its sums are only read on
// rows the edge spans).
Fixed step(Fixed a, Fixed b)
{
    return Fixed(std::uint64_t(a) + std::uint64_t(b));
}

int floorFixed(Fixed v)
{
    return int(v >> 16);
}

// Edge slope dx/dy; a horizontal edge gets a slope far outside any row.
double slopeOf(const QPointF &edge)
{
    if (edge.y() == 0)
        return edge.x() > 0 ? 1e20 : -1e20;
    return edge.x() / edge.y();
}

// Equal within the engine's 1/64 px grid.
bool sameOnGrid(double p1, double p2)
{
    return int((p2 - p1) * 64.) == 0;
}

// floor for reals well inside int's range.
int floorInt(double v)
{
    const int i = int(v);
    return i - (v < i);
}

// Coordinates here are held below 2^20, so 64 times them stay in int's range.
QPointF snapToGrid(const QPointF &p)
{
    return QPointF(floorInt(p.x() * 64) * (1 / 64.), floorInt(p.y() * 64) * (1 / 64.));
}

// Rows below half a pixel end before row 0.
int lastRowAbove(double y)
{
    return y < 0.5 ? -1 : int(y - 0.5);
}

constexpr double kFar = 1 << 20;

// A vertical line from pa down to pb, `width` times its length wide: the
// pixels whose centres it covers, as the engine rounds, inside device.
bool axisPixels(QPointF pa, QPointF pb, double width, const QRect &device, int &x0, int &x1, int &y0, int &y1)
{
    if (pa.y() > pb.y())
        std::swap(pa, pb);
    const double devLeft = device.left(), devRight = device.right() + 1;
    const double devTop = device.top(), devBottom = device.bottom() + 1;
    const double dy = pb.y() - pa.y();
    const double halfWidth = 0.5 * width * dy;
    const double left = std::clamp(pa.x() - halfWidth, devLeft, devRight);
    const double right = std::clamp(pa.x() + halfWidth, devLeft, devRight);
    const double top = std::clamp(pa.y(), devTop, devBottom);
    const double bottom = std::clamp(pb.y(), devTop, devBottom);
    if (sameOnGrid(left, right) || sameOnGrid(top, bottom))
        return false;
    y0 = int(top + 0.5);
    y1 = lastRowAbove(bottom);
    x0 = int(left + 0.5);
    x1 = lastRowAbove(right);
    return x0 <= x1 && y0 <= y1;
}

// A horizontal line from pa to pb, `width` times its length wide, taken as
// the vertical line of the swapped extents; width becomes that line's.
void turnUpright(QPointF &pa, QPointF &pb, double &width)
{
    const double x = (pa.x() + pb.x()) * 0.5;
    const double dx = std::abs(pb.x() - pa.x()) * 0.5;
    const double y = pa.y();
    const double dy = width * dx;
    pa = QPointF(x, y - dy);
    pb = QPointF(x, y + dy);
    width = 1 / width;
}

} // namespace

void ColumnInk::reset(int columns, int curves)
{
    columns_ = std::max(0, columns);
    curves_ = std::max(0, curves);
    top_.assign(std::size_t(columns_) * std::size_t(curves_), std::numeric_limits<int>::max());
    bottom_.assign(top_.size(), std::numeric_limits<int>::min());
    valid_ = true;
}

void ColumnInk::clearColumns(int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, columns_ - 1);
    for (int c = 0; c < curves_ && x0 <= x1; ++c) {
        const std::size_t base = std::size_t(c) * std::size_t(columns_);
        std::fill(top_.begin() + qsizetype(base) + x0, top_.begin() + qsizetype(base) + x1 + 1,
                  std::numeric_limits<int>::max());
        std::fill(bottom_.begin() + qsizetype(base) + x0, bottom_.begin() + qsizetype(base) + x1 + 1,
                  std::numeric_limits<int>::min());
    }
}

qint64 ColumnInk::marked(const QRect &area) const
{
    const QRect r = area & QRect(0, area.top(), columns_, area.height());
    qint64 n = 0;
    for (int c = 0; c < curves_; ++c) {
        const std::size_t base = std::size_t(c) * std::size_t(columns_);
        for (int x = r.left(); x <= r.right(); ++x) {
            // An unmarked column holds top INT_MAX, bottom INT_MIN: compare, never subtract.
            const int y0 = std::max(top_[base + std::size_t(x)], r.top());
            const int y1 = std::min(bottom_[base + std::size_t(x)], r.bottom());
            if (y0 <= y1)
                n += y1 - y0 + 1;
        }
    }
    return n;
}

void ColumnInk::erase(QImage &img, const QRect &area) const
{
    erase(PixelTarget(img), area);
}

void ColumnInk::erase(const PixelTarget &img, const QRect &area) const
{
    const QRect r = area & img.rect & QRect(0, 0, columns_, img.rect.bottom() + 1);
    uchar *const bits = img.bits;
    const qsizetype stride = img.stride;
    const QRgb white = qRgb(255, 255, 255);
    for (int c = 0; c < curves_; ++c) {
        const std::size_t base = std::size_t(c) * std::size_t(columns_);
        for (int x = r.left(); x <= r.right(); ++x) {
            const int y0 = std::max(top_[base + std::size_t(x)], r.top());
            const int y1 = std::min(bottom_[base + std::size_t(x)], r.bottom());
            if (y0 > y1)
                continue;
            uchar *at = bits + y0 * stride + x * qsizetype(sizeof(QRgb));
            for (int y = y0; y <= y1; ++y, at += stride)
                *reinterpret_cast<QRgb *>(at) = white;
        }
    }
}

PixelWriter::PixelWriter(const PixelTarget &target, const QRect &clip, ColumnInk *ink, int curve)
    : bits_(target.bits), stride_(target.stride), device_(target.rect), clip_(clip & target.rect), ink_(ink),
      curve_(curve)
{
}

void PixelWriter::pixel(const QPointF &p, QRgb colour)
{
    // Far off the image (a file's extreme values) before rounding: qRound
    // of a number beyond int's range is undefined.
    if (!(p.x() > clip_.left() - 1 && p.y() > clip_.top() - 1 && p.x() < clip_.right() + 1
          && p.y() < clip_.bottom() + 1))
        return;
    const int x = qRound(p.x()), y = qRound(p.y());
    if (clip_.contains(x, y)) {
        span(y, x, x, colour);
        mark(x, x, y, y);
    }
}

void PixelWriter::square(const QPointF &p, double scale, QRgb colour, QPointF offset)
{
    // As the painter strokes a point: a segment 1/63 px to the right in its
    // coordinates, mapped (as the transform maps: scaled, then moved), with
    // square caps and its pen `scale` wide.
    const QPointF a(p.x() * scale + offset.x(), p.y() * scale + offset.y()),
        b((p.x() + 1 / 63.) * scale + offset.x(), p.y() * scale + offset.y());
    if (!(std::abs(a.x()) < kFar && std::abs(a.y()) < kFar) || a == b)
        return;
    // That square, its sides half the pen out, holds the pixels whose
    // centres lie inside it or on its right or bottom side. The engine's
    // steps only round differently where a side falls on a pixel centre.
    const double half = scale / 2;
    const double l = a.x() - half + 0.5, r = a.x() + scale / 63. + half - 0.5;
    const double t = a.y() - half + 0.5, u = a.y() + half - 0.5;
    const auto onCentre = [](double v) { return std::abs(v - floorInt(v + 0.5)) < 1e-6; };
    int x0 = floorInt(l), x1 = floorInt(r), y0 = floorInt(t), y1 = floorInt(u);
    if (onCentre(l) || onCentre(r) || onCentre(t) || onCentre(u)) {
        double width = scale / std::abs(b.x() - a.x()); // the length of a horizontal line
        const QPointF delta = b - a;
        QPointF pa = a - (0.5 * width) * delta, pb = b + (0.5 * width) * delta;
        const QPointF d0 = a - b, d = pa - pb;
        width *= std::sqrt((d0.x() * d0.x() + d0.y() * d0.y()) / (d.x() * d.x() + d.y() * d.y()));
        turnUpright(pa, pb, width);
        if (!axisPixels(pa, pb, width, device_, x0, x1, y0, y1))
            return;
    }
    x0 = std::max(x0, clip_.left());
    x1 = std::min(x1, clip_.right());
    y0 = std::max(y0, clip_.top());
    y1 = std::min(y1, clip_.bottom());
    if (x1 < x0 || y1 < y0)
        return;
    // A column's points often fall on a square written already (values a
    // pixel row apart or less): written again, it would change nothing.
    const std::uint64_t key = (std::uint64_t(1) << 63) | (std::uint64_t(x0 & 0x7FFF) << 45)
        | (std::uint64_t(x1 & 0x7FFF) << 30) | (std::uint64_t(y0 & 0x7FFF) << 15) | std::uint64_t(y1 & 0x7FFF);
    std::uint64_t &seen = squares_[std::size_t(x0 * 31 + y0) & (squares_.size() - 1)];
    if (seen == key && colour == squareColour_)
        return;
    if (colour != squareColour_) {
        std::fill(squares_.begin(), squares_.end(), 0);
        squareColour_ = colour;
    }
    seen = key;
    for (int y = y0; y <= y1; ++y)
        span(y, x0, x1, colour);
    mark(x0, x1, y0, y1);
}

// 16.16 fixed-point quotient of two 26.6 lengths, truncated.
int fixedQuotient(int x, int y)
{
    return int((std::int64_t(x) * 65536) / y);
}

bool PixelWriter::clipThin(double &x1, double &y1, double &x2, double &y2) const
{
    // Cut just outside the image, whatever the clip: the same pixels inside.
    const double xmin = device_.left() - 1, xmax = device_.right() + 2;
    const double ymin = device_.top() - 1, ymax = device_.bottom() + 2;
    if (x1 < xmin) {
        if (x2 <= xmin)
            return false;
        y1 += (y2 - y1) / (x2 - x1) * (xmin - x1);
        x1 = xmin;
    } else if (x1 > xmax) {
        if (x2 >= xmax)
            return false;
        y1 += (y2 - y1) / (x2 - x1) * (xmax - x1);
        x1 = xmax;
    }
    if (x2 < xmin) {
        y2 += (y2 - y1) / (x2 - x1) * (xmin - x2);
        x2 = xmin;
    } else if (x2 > xmax) {
        y2 += (y2 - y1) / (x2 - x1) * (xmax - x2);
        x2 = xmax;
    }
    if (y1 < ymin) {
        if (y2 <= ymin)
            return false;
        x1 += (x2 - x1) / (y2 - y1) * (ymin - y1);
        y1 = ymin;
    } else if (y1 > ymax) {
        if (y2 >= ymax)
            return false;
        x1 += (x2 - x1) / (y2 - y1) * (ymax - y1);
        y1 = ymax;
    }
    if (y2 < ymin) {
        x2 += (x2 - x1) / (y2 - y1) * (ymin - y2);
        y2 = ymin;
    } else if (y2 > ymax) {
        x2 += (x2 - x1) / (y2 - y1) * (ymax - y2);
        y2 = ymax;
    }
    return true;
}

void PixelWriter::thinLines(std::span<const QLineF> lines, QRgb colour)
{
    if (clip_.isEmpty())
        return;
    for (const QLineF &l : lines)
        thinLine(l.p1(), l.p2(), colour);
}

// The 1 px pen's line: stepped along its longer axis in 26.6 and 16.16
// fixed point, one pixel per row or column, half a pixel added at each end.
void PixelWriter::thinLine(const QPointF &a, const QPointF &b, QRgb colour)
{
    if (clip_.isEmpty())
        return;
    if (a == b) {
        pixel(a, colour);
        return;
    }
    double rx1 = a.x(), ry1 = a.y(), rx2 = b.x(), ry2 = b.y();
    if (!(std::abs(rx1) < kFar && std::abs(ry1) < kFar && std::abs(rx2) < kFar && std::abs(ry2) < kFar))
        return;
    if (!clipThin(rx1, ry1, rx2, ry2))
        return;
    int x1 = int(rx1 * 64.), y1 = int(ry1 * 64.), x2 = int(rx2 * 64.), y2 = int(ry2 * 64.);
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    int inkLeft = std::numeric_limits<int>::max(), inkRight = std::numeric_limits<int>::min();
    int inkTop = inkLeft, inkBottom = inkRight;
    const auto put = [&](int x, int y) {
        if (!clip_.contains(x, y))
            return;
        reinterpret_cast<QRgb *>(bits_ + y * stride_)[x] = colour;
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y);
        inkBottom = std::max(inkBottom, y);
    };
    if (dx < dy) {
        if (y1 > y2) {
            std::swap(y1, y2);
            std::swap(x1, x2);
        }
        const int xinc = fixedQuotient(x2 - x1, y2 - y1);
        int x = x1 * 1024;
        y1 -= 32;
        x -= xinc >> 1;
        y2 += 32;
        int y = (y1 + 32) >> 6;
        const int ys = (y2 + 32) >> 6;
        const int round = xinc > 0 ? 32 : 0;
        if (y != ys) {
            x += (((y * 64) + round - y1) * xinc) >> 6;
            do {
                put(x >> 16, y);
                x += xinc;
            } while (++y < ys);
        }
    } else {
        if (!dx)
            return;
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int yinc = fixedQuotient(y2 - y1, x2 - x1);
        int y = y1 * 1024;
        x1 -= 32;
        y -= yinc >> 1;
        x2 += 32;
        int x = (x1 + 32) >> 6;
        const int xs = (x2 + 32) >> 6;
        const int round = yinc > 0 ? 32 : 0;
        if (x != xs) {
            y += (((x * 64) + round - x1) * yinc) >> 6;
            do {
                put(x, y >> 16);
                y += yinc;
            } while (++x < xs);
        }
    }
    if (inkTop <= inkBottom)
        mark(inkLeft, inkRight, inkTop, inkBottom);
}

void PixelWriter::wideLines(std::span<const QLineF> lines, double width, QRgb colour)
{
    if (clip_.isEmpty())
        return;
    for (const QLineF &l : lines)
        wideLine(l.p1(), l.p2(), width, colour);
}

void PixelWriter::wideLine(const QPointF &a, const QPointF &b, double width, QRgb colour)
{
    if (clip_.isEmpty())
        return;
    // Far off the image (a file's extreme values): nothing to write, and
    // the fixed-point steps would not hold the coordinates.
    if (!(std::abs(a.x()) < kFar && std::abs(a.y()) < kFar && std::abs(b.x()) < kFar && std::abs(b.y()) < kFar))
        return;
    if (a == b) {
        // A point: a horizontal segment the pen's width long, as wide.
        rasterLine(QPointF(a.x() - width * 0.5, a.y()), QPointF(a.x() + width * 0.5, a.y()), 1, false, colour);
        return;
    }
    rasterLine(a, b, width / QLineF(a, b).length(), true, colour);
}

void PixelWriter::rasterLine(QPointF a, QPointF b, double width, bool squareCap, QRgb colour)
{
    if (a == b || !(width > 0))
        return;
    QPointF pa = a, pb = b;
    if (squareCap) {
        const QPointF delta = pb - pa;
        pa -= (0.5 * width) * delta;
        pb += (0.5 * width) * delta;
    }
    {
        // The width is relative to the line's length: kept for the longer line.
        const QPointF d0 = a - b;
        const double w0 = d0.x() * d0.x() + d0.y() * d0.y();
        const QPointF d = pa - pb;
        const double w = d.x() * d.x() + d.y() * d.y();
        if (w == 0)
            return;
        width *= std::sqrt(w0 / w);
    }

    if (sameOnGrid(pa.y(), pb.y()))
        turnUpright(pa, pb, width);
    if (sameOnGrid(pa.x(), pb.x())) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (!axisPixels(pa, pb, width, device_, x0, x1, y0, y1))
            return;
        x0 = std::max(x0, clip_.left());
        x1 = std::min(x1, clip_.right());
        y0 = std::max(y0, clip_.top());
        y1 = std::min(y1, clip_.bottom());
        if (x1 < x0 || y1 < y0)
            return;
        for (int y = y0; y <= y1; ++y)
            span(y, x0, x1, colour);
        mark(x0, x1, y0, y1);
        return;
    }

    if (pa.y() > pb.y())
        std::swap(pa, pb);
    QPointF delta = pb - pa;
    delta *= 0.5 * width;
    const QPointF perp(delta.y(), -delta.x());
    // The rectangle's corners by height: top, then left and right, bottom.
    QPointF top, left, right, bottom;
    if (pa.x() < pb.x()) {
        top = pa + perp;
        left = pa - perp;
        right = pb + perp;
        bottom = pb - perp;
    } else {
        top = pa - perp;
        left = pb - perp;
        right = pa + perp;
        bottom = pb + perp;
    }
    top = snapToGrid(top);
    bottom = snapToGrid(bottom);
    left = snapToGrid(left);
    right = snapToGrid(right);

    const double topLeftSlope = slopeOf(left - top), bottomLeftSlope = slopeOf(bottom - left);
    const double topRightSlope = slopeOf(right - top), bottomRightSlope = slopeOf(bottom - right);
    const Fixed topLeftStep = toFixed(topLeftSlope), topRightStep = toFixed(topRightSlope);
    const Fixed bottomLeftStep = toFixed(bottomLeftSlope), bottomRightStep = toFixed(bottomRightSlope);

    // Rows by pixel centre: from the top corner to the higher side corner,
    // to the lower one, to the bottom corner. Each row's span runs from the
    // left edge's crossing at the centre line, rounded up to a pixel
    // centre, to the right edge's, rounded down.
    const int iTop = int(top.y() + 0.5);
    const int iLeft = lastRowAbove(left.y());
    const int iRight = lastRowAbove(right.y());
    const int iBottom = lastRowAbove(bottom.y());
    const int iMiddle = std::min(iLeft, iRight);

    Fixed leftA = toFixed(top.x() + 0.5 + (iTop + 0.5 - top.y()) * topLeftSlope);
    Fixed leftB = toFixed(left.x() + 0.5 + (iLeft + 1.5 - left.y()) * bottomLeftSlope);
    Fixed rightA = toFixed(top.x() - 0.5 + (iTop + 0.5 - top.y()) * topRightSlope);
    Fixed rightB = toFixed(right.x() - 0.5 + (iRight + 1.5 - right.y()) * bottomRightSlope);

    int y = iTop;
    int inkLeft = std::numeric_limits<int>::max(), inkRight = std::numeric_limits<int>::min();
    int inkTop = inkLeft, inkBottom = inkRight;
    const auto rows = [&](int last, Fixed &l, Fixed &r, Fixed ls, Fixed rs) {
        // Rows above the clip are stepped over at once: the same sums.
        const int first = std::min(last + 1, clip_.top());
        if (y < first) {
            l = step(l, Fixed(std::uint64_t(ls) * std::uint64_t(first - y)));
            r = step(r, Fixed(std::uint64_t(rs) * std::uint64_t(first - y)));
            y = first;
        }
        last = std::min(last, clip_.bottom());
        for (; y <= last; ++y) {
            const int x1 = std::max(floorFixed(l), clip_.left());
            const int x2 = std::min(floorFixed(r), clip_.right());
            if (x2 >= x1) {
                span(y, x1, x2, colour);
                inkLeft = std::min(inkLeft, x1);
                inkRight = std::max(inkRight, x2);
                inkTop = std::min(inkTop, y);
                inkBottom = y;
            }
            l = step(l, ls);
            r = step(r, rs);
        }
    };
    rows(iMiddle, leftA, rightA, topLeftStep, topRightStep);
    rows(iRight, leftB, rightA, bottomLeftStep, topRightStep);
    rows(iLeft, leftA, rightB, topLeftStep, bottomRightStep);
    rows(iBottom, leftB, rightB, bottomLeftStep, bottomRightStep);
    if (inkTop <= inkBottom)
        mark(inkLeft, inkRight, inkTop, inkBottom);
}

} // namespace veska
