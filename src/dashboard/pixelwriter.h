#pragma once

// Curve pixels written straight into a 32-bit image's scanlines: the same
// pixels QPainter's raster engine sets for aliased, opaque, solid drawing
// by an unscaled painter, at a fraction of its cost per line (no span
// buffer, no blend callback, no per-call state).

#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <algorithm>

#include <cstdint>
#include <span>
#include <vector>

namespace veska {

struct PixelTarget;

// Per image column and curve, the rows written since the last reset: what
// an erase must clear to leave the image as white as before, in far fewer
// pixels than the whole plot holds.
class ColumnInk {
public:
    void reset(int columns, int curves);
    int columns() const { return columns_; }
    int curves() const { return curves_; }
    // Forgets the marks of columns x0 to x1 (erased whole).
    void clearColumns(int x0, int x1);
    void invalidate() { valid_ = false; }
    bool valid() const { return valid_; }
    void mark(int curve, int x0, int x1, int y0, int y1)
    {
        for (int x = x0; x <= x1; ++x) {
            const std::size_t k = std::size_t(curve) * std::size_t(columns_) + std::size_t(x);
            top_[k] = std::min(top_[k], y0);
            bottom_[k] = std::max(bottom_[k], y1);
        }
    }
    // White over what was marked, inside area.
    void erase(QImage &img, const QRect &area) const;
    void erase(const PixelTarget &img, const QRect &area) const;
    // Pixels erase would write.
    qint64 marked(const QRect &area) const;

private:
    bool valid_ = false;
    int columns_ = 0, curves_ = 0;
    std::vector<int> top_, bottom_;
};

// An image's pixels, taken once: writers on other threads write through
// this, never through the image (whose bits() detaches).
struct PixelTarget {
    explicit PixelTarget(QImage &img) : bits(img.bits()), stride(img.bytesPerLine()), rect(img.rect()) {}
    PixelTarget(uchar *pixels, qsizetype bytesPerLine, const QRect &all) : bits(pixels), stride(bytesPerLine), rect(all)
    {
    }
    uchar *bits;
    qsizetype stride;
    QRect rect;
};

class PixelWriter {
public:
    // Writes into img (RGB32, ARGB32 or ARGB32_Premultiplied) only inside
    // clip. The geometry is the image's own: a clip cuts spans, never
    // lines, so a stripe written under a clip equals the whole drawing there.
    // What is written is marked in ink as the curve's, if given.
    PixelWriter(QImage &img, const QRect &clip, ColumnInk *ink = nullptr, int curve = 0)
        : PixelWriter(PixelTarget(img), clip, ink, curve)
    {
    }
    PixelWriter(const PixelTarget &target, const QRect &clip, ColumnInk *ink = nullptr, int curve = 0);

    // drawLine(a, b) with a solid pen `width` device pixels wide (more
    // than 1) and square caps.
    void wideLine(const QPointF &a, const QPointF &b, double width, QRgb colour);
    void wideLines(std::span<const QLineF> lines, double width, QRgb colour);
    // drawLine(a, b) with a solid 1 px pen.
    void thinLine(const QPointF &a, const QPointF &b, QRgb colour);
    void thinLines(std::span<const QLineF> lines, QRgb colour);
    // drawPoint(p) with a 1 px pen: the pixel p rounds to.
    void pixel(const QPointF &p, QRgb colour);
    // drawPoint(p) with a 1 px pen under a painter scaled by `scale`, p in
    // its coordinates: the point is stroked as a segment 1/63 px long with
    // square caps, and a pixel is set when its centre lies inside that
    // square or on its right or bottom edge. The painter's device
    // transform may add a whole-pixel offset.
    void square(const QPointF &p, double scale, QRgb colour, QPointF offset = {});

private:
    // Cuts a thin line to just outside the image; false when nothing is left.
    bool clipThin(double &x1, double &y1, double &x2, double &y2) const;
    // The raster engine's line: a rectangle from a to b, `width` times its
    // length wide, with half that width added at each end when squareCap.
    void rasterLine(QPointF a, QPointF b, double width, bool squareCap, QRgb colour);
    void span(int y, int x1, int x2, QRgb colour)
    {
        QRgb *row = reinterpret_cast<QRgb *>(bits_ + y * stride_);
        for (int x = x1; x <= x2; ++x)
            row[x] = colour;
    }
    void mark(int x0, int x1, int y0, int y1)
    {
        if (ink_)
            ink_->mark(curve_, x0, x1, y0, y1);
    }

    uchar *bits_;
    qsizetype stride_;
    QRect device_; // the image
    QRect clip_; // within device_
    ColumnInk *ink_;
    int curve_;
    // Squares written lately, by place.
    std::vector<std::uint64_t> squares_ = std::vector<std::uint64_t>(1024);
    QRgb squareColour_ = 0;
};

} // namespace veska
