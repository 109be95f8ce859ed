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

#include <span>

namespace veska {

class PixelWriter {
public:
    // Writes into img (RGB32, ARGB32 or ARGB32_Premultiplied) only inside
    // clip. The geometry is the image's own: a clip cuts spans, never
    // lines, so a stripe written under a clip equals the whole drawing there.
    PixelWriter(QImage &img, const QRect &clip);

    // drawLine(a, b) with a solid pen `width` device pixels wide (more
    // than 1) and square caps.
    void wideLine(const QPointF &a, const QPointF &b, double width, QRgb colour);
    void wideLines(std::span<const QLineF> lines, double width, QRgb colour);

private:
    // The raster engine's line: a rectangle from a to b, `width` times its
    // length wide, with half that width added at each end when squareCap.
    void rasterLine(QPointF a, QPointF b, double width, bool squareCap, QRgb colour);
    void span(int y, int x1, int x2, QRgb colour)
    {
        QRgb *row = reinterpret_cast<QRgb *>(bits_ + y * stride_);
        for (int x = x1; x <= x2; ++x)
            row[x] = colour;
    }

    uchar *bits_;
    qsizetype stride_;
    QRect device_; // the image
    QRect clip_; // within device_
};

} // namespace veska
