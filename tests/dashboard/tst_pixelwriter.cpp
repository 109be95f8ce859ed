// Pixels written straight into an image against QPainter's own: line by
// line, exactly, for the lines a curve draws at 125 to 200 %.
#include "dashboard/pixelwriter.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace veska;

namespace {

const QRgb kInk = qRgb(0x03, 0x33, 0xFF);

// Random segments near `at`: `reach` px long at most, ends on arbitrary
// reals or on the 1/64 px grid the engine snaps to.
std::vector<QLineF> segments(quint32 seed, int n, QPointF at, double reach, bool grid)
{
    QRandomGenerator rng(seed);
    // Each coordinate lies within half of reach around c: 40 with a reach of 6 gives 37 to 43. On
    // the grid, 40.51 becomes floor(2592.64) / 64 = 40.5.
    auto coord = [&](double c) {
        const double v = c + (rng.generateDouble() - 0.5) * reach;
        return grid ? std::floor(v * 64) / 64 : v;
    };
    std::vector<QLineF> out;
    for (int i = 0; i < n; ++i) {
        const QPointF a(coord(at.x()), coord(at.y()));
        QPointF b(coord(at.x()), coord(at.y()));
        // Five of eight segments are points, or run along an axis exactly or nearly, where
        // rounding decides which pixels are set; the other three keep two free ends.
        switch (i % 8) {
        case 0: b.setX(a.x()); break; // vertical
        case 1: b.setY(a.y()); break; // horizontal
        case 2: b = a; break; // a point
        // Off by at most 1/128 px, half a grid step, so this end may leave the grid even in the
        // rows that ask for it.
        case 3: b.setY(a.y() + (rng.generateDouble() - 0.5) / 64); break; // almost horizontal
        case 4: b.setX(a.x() + (rng.generateDouble() - 0.5) / 64); break; // almost vertical
        default: break;
        }
        out.emplace_back(a, b);
    }
    return out;
}

} // namespace

class TestPixelWriter : public QObject {
    Q_OBJECT
private slots:
    void wideLinesSetThePaintersPixels_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<double>("reach");
        QTest::addColumn<bool>("grid");
        QTest::newRow("100 %, short") << 1.0 << QPointF(40, 40) << 6.0 << false;
        QTest::newRow("100 %, on the grid") << 1.0 << QPointF(40, 40) << 6.0 << true;
        QTest::newRow("100 %, long") << 1.0 << QPointF(40, 40) << 60.0 << false;
        QTest::newRow("100 %, far from the origin") << 1.0 << QPointF(1890, 1030) << 8.0 << false;
        // Ends run from -2 to 8, so parts of the lines fall outside the image and must be cut off
        // there.
        QTest::newRow("100 %, across the image's edge") << 1.0 << QPointF(3, 3) << 10.0 << false;
        QTest::newRow("125 %, short") << 1.25 << QPointF(40, 40) << 6.0 << false;
        QTest::newRow("150 %, short") << 1.5 << QPointF(40, 40) << 6.0 << false;
        QTest::newRow("200 %, short") << 2.0 << QPointF(40, 40) << 6.0 << false;
        QTest::newRow("200 %, on the grid") << 2.0 << QPointF(40, 40) << 6.0 << true;
        QTest::newRow("200 %, long") << 2.0 << QPointF(40, 40) << 60.0 << false;
        QTest::newRow("150 %, far from the origin") << 1.5 << QPointF(2870, 1490) << 8.0 << false;
        QTest::newRow("200 %, far from the origin") << 2.0 << QPointF(3790, 2110) << 8.0 << false;
        QTest::newRow("300 %, short") << 3.0 << QPointF(40, 40) << 6.0 << false;
    }
    void wideLinesSetThePaintersPixels()
    {
        QFETCH(double, width);
        QFETCH(QPointF, at);
        QFETCH(double, reach);
        QFETCH(bool, grid);
        const QSize size(int(at.x() + 50), int(at.y() + 50));
        QImage painted(size, QImage::Format_RGB32), written(size, QImage::Format_RGB32);
        painted.fill(Qt::white);
        written.fill(Qt::white);
        // No antialiasing is set, so the painter either sets a pixel fully or leaves it, which is
        // what makes an exact comparison possible.
        QPainter p(&painted);
        p.setPen(QPen(QColor(kInk), width));
        PixelWriter w(written, written.rect());
        // Holds whatever a segment can touch: with a reach of 6 around 40 the ends stay in 37 to
        // 43 and the area spans 30 to 50. The same area is compared and erased, so ink outside it
        // would go unseen and stay for later lines.
        const QRect area = QRectF(at - QPointF(reach, reach) - QPointF(4, 4), QSizeF(2 * reach + 8, 2 * reach + 8))
                               .toAlignedRect()
            & painted.rect();
        int lines = 0;
        // The seed follows from the row: width 1.25 and reach 6 give 1256. Rows that differ in the
        // grid alone start from the same random numbers.
        for (const QLineF &l : segments(quint32(width * 1000 + reach), 4000, at, reach, grid)) {
            p.drawLine(l);
            if (width == 1)
                w.thinLine(l.p1(), l.p2(), kInk);
            else
                w.wideLine(l.p1(), l.p2(), width, kInk);
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const QRgb *a = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
                const QRgb *b = reinterpret_cast<const QRgb *>(written.constScanLine(y));
                for (int x = area.left(); x <= area.right(); ++x)
                    if (a[x] != b[x])
                        QFAIL(qPrintable(QStringLiteral("line %1 (%2, %3)-(%4, %5): pixel %6,%7 %8 by the painter")
                                             .arg(lines)
                                             .arg(l.x1(), 0, 'g', 17)
                                             .arg(l.y1(), 0, 'g', 17)
                                             .arg(l.x2(), 0, 'g', 17)
                                             .arg(l.y2(), 0, 'g', 17)
                                             .arg(x)
                                             .arg(y)
                                             .arg(a[x] == kInk ? "set" : "not set")));
            }
            // Both images go back to white after each line. Otherwise earlier ink could hide a
            // pixel that one side missed.
            p.fillRect(area, Qt::white);
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb *>(written.scanLine(y)) + area.left(), area.width(), qRgb(255, 255, 255));
            ++lines;
        }
    }

    // A point drawn by a 1 px pen under a painter scaled to the screen.
    void scaledPointsSetThePaintersPixels_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("at");
        QTest::newRow("125 %") << 1.25 << QPointF(30, 30);
        QTest::newRow("150 %") << 1.5 << QPointF(30, 30);
        QTest::newRow("200 %") << 2.0 << QPointF(30, 30);
        QTest::newRow("125 %, far from the origin") << 1.25 << QPointF(1700, 900);
        QTest::newRow("150 %, far from the origin") << 1.5 << QPointF(1750, 1000);
    }
    void scaledPointsSetThePaintersPixels()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, at);
        // at and the margin are in logical units and the image is in device pixels: 30 + 20 at
        // 1.25 is 62.5, rounded to 63.
        const QSize size = (QSizeF(at.x() + 20, at.y() + 20) * scale).toSize();
        QImage painted(size, QImage::Format_RGB32), written(size, QImage::Format_RGB32);
        painted.fill(Qt::white);
        written.fill(Qt::white);
        // Set before the painter begins, so the painter scales by it and its 1 px pen covers scale
        // device pixels. The written image stays unscaled; square() is given the scale instead.
        painted.setDevicePixelRatio(scale);
        QPainter p(&painted);
        p.setPen(QPen(QColor(kInk), 1));
        QRandomGenerator rng(quint32(scale * 100));
        const QRect area = QRectF((at - QPointF(6, 6)) * scale, QSizeF(12, 12) * scale).toAlignedRect();
        for (int i = 0; i < 4000; ++i) {
            QPointF pt = at + QPointF(rng.generateDouble() * 8 - 4, rng.generateDouble() * 8 - 4);
            // These points land where rounding is a close call: at 1.25, x = 30.3 gives
            // round(75.75) = 76, and 76 / 2.5 = 30.4 lies exactly on device position 38.
            if (i % 3 == 0) // on the grid of the device's pixel halves
                pt = QPointF(std::round(pt.x() * scale * 2) / (scale * 2), std::round(pt.y() * scale * 2) / (scale * 2));
            p.drawPoint(pt);
            // A writer of its own: a writer skips squares it wrote, and the test erases them.
            PixelWriter(written, written.rect()).square(pt, scale, kInk);
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (painted.pixel(x, y) != written.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("point %1 (%2, %3): pixel %4,%5 %6 by the painter")
                                             .arg(i)
                                             .arg(pt.x(), 0, 'g', 17)
                                             .arg(pt.y(), 0, 'g', 17)
                                             .arg(x)
                                             .arg(y)
                                             .arg(painted.pixel(x, y) == kInk ? "set" : "not set")));
            // Resetting the transform leaves the scaling by the device pixel ratio in force, so
            // the erased rectangle is divided by scale to hit the compared pixels. save() and
            // restore() keep the composition mode from reaching the next point.
            p.save();
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRectF(QPointF(area.topLeft()) / scale, QSizeF(area.size()) / scale), Qt::white);
            p.restore();
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb *>(written.scanLine(y)) + area.left(), area.width(), qRgb(255, 255, 255));
        }
    }

    // Written under a clip, a stripe holds what the whole drawing holds
    // there and nothing is written outside it.
    void clipCutsSpansNotLines()
    {
        const QSize size(300, 200);
        QImage whole(size, QImage::Format_ARGB32_Premultiplied), stripe(size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        stripe.fill(Qt::white);
        // Columns 101 to 107 over the full height; segments centred on 104 reach from 59 to 149,
        // so many enter or leave the stripe.
        const QRect clip(101, 0, 7, 200);
        PixelWriter all(whole, whole.rect()), cut(stripe, clip);
        for (const QLineF &l : segments(7, 3000, QPointF(104, 100), 90, false)) {
            all.wideLine(l.p1(), l.p2(), 2, kInk);
            cut.wideLine(l.p1(), l.p2(), 2, kInk);
        }
        QImage expected(size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        // The temporary painter ends with this statement, so expected is finished before it is
        // compared. The clip serves as source and target, which keeps the columns in place.
        QPainter(&expected).drawImage(clip.topLeft(), whole, clip);
        QCOMPARE(stripe, expected);
        // Ink outside the stripe proves that the clip had something to cut.
        QVERIFY(whole != expected);
    }

    // The ink count decides between erasing and clearing: a column no curve
    // wrote counts nothing, and a marked one only its rows inside the area.
    void inkCountsOnlyMarkedRows()
    {
        ColumnInk ink;
        ink.reset(6, 2);
        ink.mark(0, 1, 1, 10, 12);
        ink.mark(1, 3, 4, 0, 99);
        // Marked rows include both ends: 10 to 12 in column 1 count 3, and 0 to 99 in columns 3
        // and 4 count 200.
        QCOMPARE(ink.marked(QRect(0, 0, 6, 100)), qint64(3 + 2 * 100));
        // The area covers rows 11 to 20, so column 1 keeps rows 11 and 12, and columns 3 and 4
        // keep 10 rows each: 22.
        QCOMPARE(ink.marked(QRect(0, 11, 6, 10)), qint64(2 + 2 * 10));
        QCOMPARE(ink.marked(QRect(5, 0, 1, 100)), qint64(0));
    }
};

QTEST_MAIN(TestPixelWriter)
#include "tst_pixelwriter.moc"
