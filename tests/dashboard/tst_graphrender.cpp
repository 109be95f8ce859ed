// The optimised painting against the straightforward one on a day of data.
#include "graphpaints.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

using namespace veska;
using namespace graphpaints;

namespace {

// Pixels that differ, and those of them with no pixel of the same colour
// within one pixel in the other image.
struct Diff {
    int differing = 0, unmatched = 0;
};
Diff compare(const QImage &a, const QImage &b)
{
    Q_ASSERT(a.size() == b.size());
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
    const QImage ra = a.convertToFormat(QImage::Format_RGB32), rb = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(ra.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(rb.constScanLine(y));
        // Most rows are the same: skip them whole.
        if (std::memcmp(la, lb, std::size_t(a.width()) * sizeof(QRgb)) == 0)
            continue;
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = la[x], pb = lb[x];
            if (pa == pb)
                continue;
            ++d.differing;
            if (!near(rb, x, y, pa) || !near(ra, x, y, pb))
                ++d.unmatched;
        }
    }
    return d;
}

// Curve pixels: neither white nor the frame's and ticks' greys and black.
int curvePixels(const QImage &img)
{
    int n = 0;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (const QRgb *p = reinterpret_cast<const QRgb *>(rgb.constScanLine(y)), *end = p + rgb.width(); p != end; ++p) {
            if (qRed(*p) == qGreen(*p) && qGreen(*p) == qBlue(*p))
                continue; // a grey has no saturation
            if (QColor(*p).saturation() > 60)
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
        QTest::addColumn<double>("ratio");
        QTest::newRow("whole day 1200x400") << false << QSize(1200, 400) << 1.0;
        QTest::newRow("whole day 1920x1080") << false << QSize(1920, 1080) << 1.0;
        QTest::newRow("whole day 500x300") << false << QSize(500, 300) << 1.0;
        QTest::newRow("10 min 1200x400") << true << QSize(1200, 400) << 1.0;
        QTest::newRow("10 min 1920x1080") << true << QSize(1920, 1080) << 1.0;
        QTest::newRow("whole day 1920x1080 at 125 %") << false << QSize(1920, 1080) << 1.25;
        QTest::newRow("whole day 1920x1080 at 150 %") << false << QSize(1920, 1080) << 1.5;
        QTest::newRow("whole day 1280x720 at 200 %") << false << QSize(1280, 720) << 2.0;
        QTest::newRow("10 min 1920x1080 at 150 %") << true << QSize(1920, 1080) << 1.5;
        QTest::newRow("10 min 1920x1080 at 125 %") << true << QSize(1920, 1080) << 1.25;
        QTest::newRow("10 min 1280x720 at 200 %") << true << QSize(1280, 720) << 2.0;
    }
    void optimisedPaintsWhatTheStraightforwardPainterPaints()
    {
        QFETCH(bool, window);
        QFETCH(QSize, size);
        QFETCH(double, ratio);
        DayGraph day(86400, window, QStringLiteral("14:03:27"));
        popupGraph &g = day.g;
        QVERIFY(g.curveCount() == 3 && g.samples(0).size() > 80000);

        const QImage fast = render(g, size, true, true, ratio);
        const QImage naive = render(g, size, false, true, ratio);
        // The kept image of the curves gives what drawing them directly gives.
        QCOMPARE(fast, render(g, size, true, false, ratio));
        const Diff d = compare(fast, naive);
        const int drawn = curvePixels(naive);
        qInfo("%s: %d curve pixels, %d differ (%.3f%%), %d without a same-coloured pixel within 1 px", QTest::currentDataTag(),
              drawn, d.differing, 100.0 * d.differing / drawn, d.unmatched);
        QVERIFY(drawn > 1000);
        // Tolerance: at most 2% of the curve pixels differ (a decimated column's
        // vertical run may sit one pixel aside), and all but 0.1% of those have
        // their colour within one pixel in the other image (the rest are
        // crossings where another curve's pixel lies on top). Above 100 % the
        // 1 px pen is scaled into a wider stroke, and a column's few long
        // strokes cover a little differently from its many short ones: 3%
        // and 0.3%.
        if (ratio == 1) {
            QVERIFY(d.differing * 50 <= drawn);
            QVERIFY(d.unmatched * 1000 <= drawn);
        } else {
            QVERIFY(d.differing * 100 <= drawn * 3);
            QVERIFY(d.unmatched * 1000 <= drawn * 3);
        }
        // The window stays exact.
        if (window)
            QCOMPARE(d.differing, 0);
    }

    // A new value range maps the kept drawing again; a range that leaves
    // samples outside, a new time range or a new size rebuild it. Either
    // way the pixels are those of a drawing made afresh.
    void reprojectedDrawingEqualsAFreshDrawing_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<int>("height");
        QTest::newRow("a new maximum") << 1.0 << -1.0 << 0.0 << 0;
        QTest::newRow("a new minimum") << 1.0 << -40.0 << 0.0 << 0;
        QTest::newRow("both, at 150 %") << 1.5 << -20.0 << 35.0 << 0;
        QTest::newRow("both, at 125 %") << 1.25 << -3.0 << 11.0 << 0;
        QTest::newRow("both, at 200 %") << 2.0 << -7.0 << 20.0 << 0;
        QTest::newRow("a range cutting the curves at 200 %") << 2.0 << 0.0 << -300.0 << 0;
        QTest::newRow("a range cutting the curves") << 1.0 << 0.0 << -300.0 << 0;
        QTest::newRow("a lower widget") << 1.0 << 0.0 << 0.0 << 320;
        QTest::newRow("a lower widget at 200 %") << 2.0 << 0.0 << 0.0 << 320;
    }
    void reprojectedDrawingEqualsAFreshDrawing()
    {
        QFETCH(double, ratio);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(int, height);
        DayGraph day(86400, false);
        popupGraph &g = day.g;
        QSize size(1200, 500);
        const QImage before = render(g, size, true, true, ratio);
        g.ranges.yMin += yMin;
        g.ranges.yMax += yMax;
        g.ranges.yResolution = (g.ranges.yMax - g.ranges.yMin) / 5;
        if (height)
            size.setHeight(height);
        const QImage kept = render(g, size, true, true, ratio);
        QVERIFY(kept != before);
        g.dropCurveTraces();
        QCOMPARE(kept, render(g, size, true, true, ratio));
        QCOMPARE(kept, render(g, size, true, false, ratio));
    }

    // Times that go back within the file (a clock correction, a file dated
    // by the computer's local date): the 10-minute window moving over them
    // draws, paint after paint, exactly what the straightforward painter
    // draws, a segment towards an earlier sample only from a predecessor
    // inside the window.
    void windowOverTimesGoingBackwards_data()
    {
        QTest::addColumn<int>("back"); // seconds the clock goes back at 13:00:00
        QTest::addColumn<double>("ratio");
        QTest::newRow("an hour back") << 3600 << 1.0;
        QTest::newRow("15 s back") << 15 << 1.0;
        QTest::newRow("5 min back at 150 %") << 300 << 1.5;
        QTest::newRow("an hour back at 200 %") << 3600 << 2.0;
    }
    void windowOverTimesGoingBackwards()
    {
        QFETCH(int, back);
        QFETCH(double, ratio);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(testdata::graphFileHead() + dayText(13 * 3600)
                    + testdata::graphRowsText(13 * 3600 - back, 1800));
        }
        DayGraph day(0, true);
        popupGraph &g = day.g;
        GraphFileReader reader;
        g.takeRows(reader.read(path, ErrorLog(dir.path())));
        QVERIFY(g.samples(0).runs.size() >= 2);
        const QSize size(1600, 600);
        for (int last : {13 * 3600 - back + 30, 13 * 3600 - back + 31, 13 * 3600 + 5, 13 * 3600 + 6, 13 * 3600 + 400}) {
            g.setLastMeasTime(testdata::hms(last));
            g.autoscale();
            const QImage kept = render(g, size, true, true, ratio);
            QCOMPARE(kept, render(g, size, false, true, ratio));
            g.dropCurveTraces();
            QCOMPARE(kept, render(g, size, true, true, ratio));
        }
    }

    // Value labels end 5 px left of the frame, whatever their width: at
    // 1080 px screen height a per-character estimate let "1228.94" run
    // across the frame.
    void valueLabelsEndLeftOfTheFrame()
    {
        DayGraph day(0, false);
        popupGraph &g = day.g;
        g.ranges.yMin = -245.788;
        g.ranges.yResolution = 294.9456;
        g.ranges.yMax = g.ranges.yMin + 5 * g.ranges.yResolution;
        g.ranges.yWhole = false;
        QCOMPARE(valueLabel(g.ranges, 4), QStringLiteral("1179.78")); // the top tick
        const QSize size(1920, 600);
        const QImage img = render(g, size, true);
        const int left = g.p_xBufferL, top = g.p_yBuffer, bottom = size.height() - g.p_yBuffer;
        auto inked = [&](int x0, int x1) {
            int n = 0;
            for (int y = top - 14; y <= bottom + 6; ++y)
                for (int x = x0; x <= x1; ++x)
                    n += img.pixel(x, y) != qRgb(255, 255, 255);
            return n;
        };
        QVERIFY2(inked(left - 4, left - 2) == 0, "a value label reaches into the 5 px before the frame");
        QVERIFY(inked(left - 60, left - 5) > 100); // the labels are there
    }

    // A widget that starts half-way into a device pixel (a child widget at
    // 150 %) gets what drawing directly gives there.
    void halfPixelOffsetPaintsAsDirectDrawing()
    {
        DayGraph day(86400, false);
        popupGraph &g = day.g;
        const QSize size(1200, 400);
        auto paint = [&](bool layer) {
            g.curveLayer = layer;
            QImage img(QSize(1300, 420) * 1.5, QImage::Format_RGB32);
            img.setDevicePixelRatio(1.5);
            img.fill(Qt::white);
            QPainter p(&img);
            p.translate(7, 3); // 10.5 and 4.5 device pixels
            g.paintGraph(p, size);
            return img;
        };
        const QImage direct = paint(false);
        QCOMPARE(paint(true), direct);
        QCOMPARE(paint(true), direct);
    }

    // A sample that does not read was logged when its line was read; the
    // paints after it stop the curve there and log nothing.
    void badSampleIsNotLoggedByPaints()
    {
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        popupGraph g(QString(), QString(), QString(), QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0,
                     1000, 18000, 200, {}, {}, {}, {}, {}, {}, 1920, 1080);
        g.setErrorLog(log);
        GraphFileReader::Delta d;
        d.reset = true;
        for (const char *line : {"10:00:00,1,2,3", "10:00:01,2,3,4", "10:00:02,abc,3,4", "10:00:03,4,5,6"})
            parseGraphLine(QString::fromLatin1(line), d.rows, log);
        g.takeRows(std::move(d));
        g.windowView = false;
        g.autoscale();
        QFile f(dir.path() + QStringLiteral("/errorLog.log"));
        auto lines = [&f] {
            f.close();
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
        };
        QCOMPARE(lines(), 1);
        for (int i = 0; i < 3; ++i) {
            render(g, QSize(800, 300), true);
            g.dropCurveTraces();
            render(g, QSize(800, 300), false);
        }
        QCOMPARE(lines(), 1);
        QCOMPARE(g.samples(0).drawableEnd(), 2);
    }

    // A graph file's values at the ends of the number range (hand-edited or
    // damaged) paint in every painter, and the value axis reads as numbers.
    void extremeValuesPaint_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("near the largest double")
            << QStringList{"10:00:00,-1e308,1e308,3", "10:00:01,1e308,-1e308,4", "10:00:02,4,5,6"};
        QTest::newRow("infinities") << QStringList{"10:00:00,inf,-inf,3", "10:00:01,1,2,4", "10:00:02,inf,5,6"};
        QTest::newRow("mixed") << QStringList{"10:00:00,1e308,-inf,3", "10:00:01,-1e308,inf,4",
                                              "10:00:02,1e300,5,6"};
    }
    void extremeValuesPaint()
    {
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const ErrorLog log(dir.path());
        popupGraph g(QString(), QString(), QString(), QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0,
                     1000, 18000, 200, {}, {}, {}, {}, {}, {}, 1920, 1080);
        g.setErrorLog(log);
        GraphFileReader::Delta d;
        d.reset = true;
        for (const QString &line : lines)
            parseGraphLine(line, d.rows, log);
        g.takeRows(std::move(d));
        const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        for (bool window : {false, true}) {
            g.windowView = window;
            g.setLastMeasTime(QStringLiteral("10:00:02"));
            g.autoscale();
            for (int i = 0; i <= 5; ++i) {
                const QString label = valueLabel(g.ranges, i);
                QVERIFY2(number.match(label).hasMatch(), qPrintable(label.left(80)));
            }
            render(g, QSize(800, 300), true);
            g.dropCurveTraces();
            render(g, QSize(800, 300), true, false);
            render(g, QSize(800, 300), false);
        }
    }

    // Each curve is one record; a change to one tells which.
    void curveSettersTellTheCurve()
    {
        popupGraph g(QString(), QString(), QString(), QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0,
                     1000, 18000, 200, {}, {}, {}, {}, {}, {}, 1920, 1080);
        g.setCurveCount(3);
        QSignalSpy colour(&g, &popupGraph::colourChanged), vis(&g, &popupGraph::visibilityChanged),
            samples(&g, &popupGraph::samplesChanged);
        g.setCurveColour(1, QColor(0x8F, 0x7C, 0xF8));
        g.setCurveColour(1, QColor(0x8F, 0x7C, 0xF8)); // no change, no signal
        g.setCurveVisible(2, false);
        g.setCurveVisible(5, false); // no such curve
        g.appendSample(0, u"10:00:00", u"5.0");
        QCOMPARE(colour.size(), 1);
        QCOMPARE(colour.at(0).at(0).toInt(), 1);
        QCOMPARE(vis.size(), 1);
        QCOMPARE(vis.at(0).at(0).toInt(), 2);
        QCOMPARE(samples.size(), 1);
        QCOMPARE(g.curve(1).colour, QColor(0x8F, 0x7C, 0xF8));
        QVERIFY(!g.curve(2).visible && g.curve(0).visible);
        g.setCurveSystem(1, QStringLiteral("1234"));
        QCOMPARE(g.curveOfSystem(QStringLiteral("1234")), 1);
        QCOMPARE(g.curveOfSystem(QStringLiteral("99")), -1);
    }

    // More samples than a day holds: the oldest go, logged once until the
    // curves are replaced.
    void curvesKeepAtMostADay()
    {
        QTemporaryDir dir;
        popupGraph g(QString(), QString(), QString(), QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0,
                     1000, 18000, 200, {}, {}, {}, {}, {}, {}, 1920, 1080);
        g.setErrorLog(ErrorLog(dir.path()));
        GraphFileReader::Delta full;
        full.reset = true;
        for (int i = 0; i < kGraphDayRows; ++i)
            parseGraphLine(QStringLiteral("%1,%2.5,1.0,2.0").arg(testdata::hms(i)).arg(i % 900), full.rows, ErrorLog());
        g.takeRows(std::move(full));
        QCOMPARE(g.samples(0).size(), kGraphDayRows);
        for (int tick = 0; tick < 3; ++tick) {
            GraphFileReader::Delta more;
            parseGraphLine(QStringLiteral("23:59:59,7.0,1.0,2.0"), more.rows, ErrorLog());
            g.takeRows(std::move(more));
            QCOMPARE(g.samples(2).size(), kGraphDayRows);
            QCOMPARE(g.samples(0).valueText(kGraphDayRows - 1), QStringLiteral("7.0"));
            QCOMPARE(g.samples(0).timeText(0), testdata::hms(tick + 1));
        }
        QFile log(dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count('\n'), 1);
    }
};

QTEST_MAIN(TestGraphRender)
#include "tst_graphrender.moc"
