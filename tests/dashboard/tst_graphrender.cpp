// The optimised painting against the straightforward one on a day of data.
#include "dashboard/popupgraph.h"

#include "simulatedday.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

namespace {

QImage render(popupGraph &g, const QSize &size, bool optimised)
{
    g.optimisedPainting = optimised;
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    g.paintGraph(p, size);
    return img;
}

// Pixels that differ, and those of them with no pixel of the same colour
// within one pixel in the other image.
struct Diff {
    int differing = 0, unmatched = 0;
};
Diff compare(const QImage &a, const QImage &b)
{
    Diff d;
    auto near = [](const QImage &img, int x, int y, QRgb c) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < img.width() && v < img.height() && img.pixel(u, v) == c)
                    return true;
            }
        return false;
    };
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            if (pa == pb)
                continue;
            ++d.differing;
            if (!near(b, x, y, pa) || !near(a, x, y, pb))
                ++d.unmatched;
        }
    return d;
}

// Curve pixels: neither white nor the frame's and ticks' greys and black.
int curvePixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.saturation() > 60)
                ++n;
        }
    return n;
}

} // namespace

class TestGraphRender : public QObject {
    Q_OBJECT
private slots:
    void optimisedPaintsWhatTheStraightforwardPainterPaints_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QSize>("size");
        QTest::newRow("whole day 1200x400") << false << QSize(1200, 400);
        QTest::newRow("whole day 1920x1080") << false << QSize(1920, 1080);
        QTest::newRow("whole day 500x300") << false << QSize(500, 300);
        QTest::newRow("10 min 1200x400") << true << QSize(1200, 400);
        QTest::newRow("10 min 1920x1080") << true << QSize(1920, 1080);
    }
    void optimisedPaintsWhatTheStraightforwardPainterPaints()
    {
        QFETCH(bool, window);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testdata::graphFileHead() + testdata::graphRowsText(0, 86400));
        f.close();

        popupGraph g(QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"),
                     QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0, 1000, 18000, 200, {}, {}, {}, {}, {},
                     {}, 1920, 1080);
        g.setErrorLog(ErrorLog(dir.path()));
        g.p_xBufferL = 80;
        const std::optional<GraphRows> rows = g.parse_rsboutputFile(path);
        QVERIFY(rows);
        g.setCurves({rows->time, rows->time, rows->time}, {rows->ghi, rows->dni, rows->dhi});
        g.p_legendColor = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
        g.p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
        g.windowView = window;
        g.setLastMeasTime(QStringLiteral("14:03:27"));
        g.autoscale();

        const QImage fast = render(g, size, true);
        const QImage naive = render(g, size, false);
        const Diff d = compare(fast, naive);
        const int drawn = curvePixels(naive);
        qInfo("%s: %d curve pixels, %d differ (%.3f%%), %d without a same-coloured pixel within 1 px", QTest::currentDataTag(),
              drawn, d.differing, 100.0 * d.differing / drawn, d.unmatched);
        QVERIFY(drawn > 1000);
        // Tolerance: at most 2% of the curve pixels differ (a decimated column's
        // vertical run may sit one pixel aside), and all but 0.1% of those have
        // their colour within one pixel in the other image (the rest are
        // crossings where another curve's pixel lies on top).
        QVERIFY(d.differing * 50 <= drawn);
        QVERIFY(d.unmatched * 1000 <= drawn);
    }
};

QTEST_MAIN(TestGraphRender)
#include "tst_graphrender.moc"
