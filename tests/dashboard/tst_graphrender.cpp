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

QImage render(popupGraph &g, const QSize &size, bool optimised, bool layer = true)
{
    g.optimisedPainting = optimised;
    g.curveLayer = layer;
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

// The dashboard graph over a generated day until `seconds`.
struct DayGraph {
    QTemporaryDir dir;
    popupGraph g{QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"),
                 QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0, 1000, 18000, 200, {}, {}, {}, {}, {},
                 {}, 1920, 1080};
    // The newest time given to the graph: `last`, else the last sample's.
    DayGraph(int seconds, bool window, const QString &last = {})
    {
        g.setErrorLog(ErrorLog(dir.path()));
        g.p_xBufferL = 80;
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(testdata::graphFileHead() + testdata::graphRowsText(0, seconds));
        f.close();
        const std::optional<GraphRows> rows = g.parse_rsboutputFile(path);
        if (rows)
            g.setCurves({rows->time, rows->time, rows->time}, {rows->ghi, rows->dni, rows->dhi});
        g.p_legendColor = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
        g.p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
        g.windowView = window;
        g.setLastMeasTime(last.isEmpty() ? testdata::hms(seconds - 1) : last);
        g.autoscale();
    }
};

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
        DayGraph day(86400, window, QStringLiteral("14:03:27"));
        popupGraph &g = day.g;
        QVERIFY(g.curves.size() == 3 && g.curves[0].size() > 80000);

        const QImage fast = render(g, size, true);
        const QImage naive = render(g, size, false);
        // The kept image of the curves gives what drawing them directly gives.
        QCOMPARE(fast, render(g, size, true, false));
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
        // The window stays exact.
        if (window)
            QCOMPARE(d.differing, 0);
    }

    // A paint keeps what it drew; after new samples the next paint extends
    // it and repaints only the pixel columns they touch. That must give what
    // a paint from nothing gives.
    void repaintAfterATickEqualsAFreshPaint_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("dropLast");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("values");
        const QStringList joined{"13:00:00", "13:00:01", "13:00:02"};
        QTest::newRow("whole day, joined samples") << false << 0 << joined << QStringList{"610.5", "300", "612"};
        QTest::newRow("whole day, same second") << false << 0 << QStringList{"12:59:59", "12:59:59"}
                                                << QStringList{"100", "700"};
        QTest::newRow("whole day, N/A and a gap")
            << false << 0 << QStringList{"13:00:00", "13:00:01", "13:00:40", "13:00:41"}
            << QStringList{"N/A", "500", "520", "530"};
        QTest::newRow("whole day, unfinished line replaced") << false << 1 << joined << QStringList{"1", "2", "3"};
        QTest::newRow("whole day, a new maximum") << false << 0 << joined << QStringList{"600", "2400", "600"};
        QTest::newRow("whole day, value that does not read")
            << false << 0 << QStringList{"13:00:00", "13:00:01", "13:00:02"} << QStringList{"600", "abc", "600"};
        QTest::newRow("10 min, joined samples") << true << 0 << joined << QStringList{"610.5", "300", "612"};
        QTest::newRow("10 min, unfinished line replaced") << true << 1 << joined << QStringList{"1", "2", "3"};
        QTest::newRow("10 min, time running backwards out of the window")
            << true << 0 << QStringList{"12:50:05", "12:49:50", "12:50:00", "13:00:00"}
            << QStringList{"400", "420", "410", "430"};
    }
    void repaintAfterATickEqualsAFreshPaint()
    {
        QFETCH(bool, window);
        QFETCH(int, dropLast);
        QFETCH(QStringList, times);
        QFETCH(QStringList, values);
        const QSize size(1920, 1080);
        DayGraph day(12 * 3600 + 59 * 60 + 59, window);
        popupGraph &g = day.g;
        const QImage before = render(g, size, true);

        for (int c = 0; c < 3; ++c) {
            g.curves[c].dropLast(dropLast);
            for (qsizetype i = 0; i < times.size(); ++i)
                g.curves[c].append(times[i], values[i]);
        }
        g.setLastMeasTime(times.last());
        g.autoscale();
        const QImage kept = render(g, size, true);
        QVERIFY(kept != before);
        g.dropCurveTraces();
        const QImage fresh = render(g, size, true);
        QCOMPARE(kept, fresh);
        QCOMPARE(kept, render(g, size, true, false));
        // A second paint with nothing new copies the kept image.
        QCOMPARE(render(g, size, true), fresh);
        if (window)
            QCOMPARE(fresh, render(g, size, false));
    }
};

QTEST_MAIN(TestGraphRender)
#include "tst_graphrender.moc"
