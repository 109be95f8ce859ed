// The optimised painting against the straightforward one on a day of data.
#include "dashboard/popupgraph.h"

#include "simulatedday.h"

#include "widgets/customwidgets.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QBackingStore>
#include <QPalette>
#include <QScopeGuard>
#include <QPainter>
#include <QScreen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace veska;

namespace {

// The graph painted at a logical size on an image of the device's pixel
// size at that device pixel ratio.
QImage render(popupGraph &g, const QSize &size, bool optimised, bool layer = true, double ratio = 1)
{
    g.optimisedPainting = optimised;
    g.curveLayer = layer;
    QImage img(size * ratio, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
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
        GraphFileReader reader;
        g.takeRows(reader.read(path, ErrorLog(dir.path())));
        const QColor colours[3] = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
        for (int c = 0; c < 3; ++c)
            g.setCurveColour(c, colours[c]);
        g.windowView = window;
        g.setLastMeasTime(last.isEmpty() ? testdata::hms(seconds - 1) : last);
        g.autoscale();
    }
};

// The regions a widget was asked to paint.
struct PaintLog : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(e)->region().boundingRect());
        return false;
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
        QTest::newRow("a lower widget") << 1.0 << 0.0 << 0.0 << 700;
        QTest::newRow("a lower widget at 200 %") << 2.0 << 0.0 << 0.0 << 700;
    }
    void reprojectedDrawingEqualsAFreshDrawing()
    {
        QFETCH(double, ratio);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(int, height);
        DayGraph day(86400, false);
        popupGraph &g = day.g;
        QSize size(1920, 1080);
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
            f.write(testdata::graphFileHead() + testdata::graphRowsText(0, 13 * 3600)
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

    // A paint keeps what it drew; after new samples the next paint extends
    // it and repaints only the pixel columns they touch. That must give what
    // a paint from nothing gives.
    void repaintAfterATickEqualsAFreshPaint_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("dropLast");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<double>("ratio");
        const QStringList joined{"13:00:00", "13:00:01", "13:00:02"};
        QTest::newRow("whole day, joined samples") << false << 0 << joined << QStringList{"610.5", "300", "612"} << 1.0;
        QTest::newRow("whole day, same second") << false << 0 << QStringList{"12:59:59", "12:59:59"}
                                                << QStringList{"100", "700"} << 1.0;
        QTest::newRow("whole day, N/A and a gap")
            << false << 0 << QStringList{"13:00:00", "13:00:01", "13:00:40", "13:00:41"}
            << QStringList{"N/A", "500", "520", "530"} << 1.0;
        QTest::newRow("whole day, unfinished line replaced") << false << 1 << joined << QStringList{"1", "2", "3"} << 1.0;
        QTest::newRow("whole day, a new maximum") << false << 0 << joined << QStringList{"600", "2400", "600"} << 1.0;
        QTest::newRow("whole day, value that does not read")
            << false << 0 << QStringList{"13:00:00", "13:00:01", "13:00:02"} << QStringList{"600", "abc", "600"} << 1.0;
        QTest::newRow("10 min, joined samples") << true << 0 << joined << QStringList{"610.5", "300", "612"} << 1.0;
        QTest::newRow("10 min, unfinished line replaced") << true << 1 << joined << QStringList{"1", "2", "3"} << 1.0;
        QTest::newRow("10 min, time running backwards out of the window")
            << true << 0 << QStringList{"12:50:05", "12:49:50", "12:50:00", "13:00:00"}
            << QStringList{"400", "420", "410", "430"} << 1.0;
        QTest::newRow("whole day, joined samples at 150 %") << false << 0 << joined << QStringList{"610.5", "300", "612"}
                                                           << 1.5;
        QTest::newRow("whole day, a new maximum at 125 %")
            << false << 0 << joined << QStringList{"600", "2400", "600"} << 1.25;
        QTest::newRow("10 min, joined samples at 200 %") << true << 0 << joined << QStringList{"610.5", "300", "612"}
                                                        << 2.0;
        QTest::newRow("whole day, N/A and a gap at 200 %")
            << false << 0 << QStringList{"13:00:00", "13:00:01", "13:00:40", "13:00:41"}
            << QStringList{"N/A", "500", "520", "530"} << 2.0;
        // Values past hundredths, negative, -0 and the day's last second,
        // after a gap: the packed values must draw as the numbers read.
        const QStringList dayEnd{"23:59:56", "23:59:57", "23:59:58", "23:59:59"};
        const QStringList oddValues{"610.125", "-120.005", "-0.0", "-2.5"};
        QTest::newRow("10 min, odd values at the day's end") << true << 0 << dayEnd << oddValues << 1.0;
        QTest::newRow("whole day, odd values at the day's end at 150 %") << false << 0 << dayEnd << oddValues << 1.5;
    }
    void repaintAfterATickEqualsAFreshPaint()
    {
        QFETCH(bool, window);
        QFETCH(int, dropLast);
        QFETCH(QStringList, times);
        QFETCH(QStringList, values);
        QFETCH(double, ratio);
        const QSize size(1920, 1080);
        DayGraph day(12 * 3600 + 59 * 60 + 59, window);
        popupGraph &g = day.g;
        const QImage before = render(g, size, true, true, ratio);

        for (int c = 0; c < 3; ++c) {
            g.dropLastSamples(c, dropLast);
            for (qsizetype i = 0; i < times.size(); ++i)
                g.appendSample(c, times[i], values[i]);
        }
        g.setLastMeasTime(times.last());
        g.autoscale();
        const QImage kept = render(g, size, true, true, ratio);
        QVERIFY(kept != before);
        g.dropCurveTraces();
        const QImage fresh = render(g, size, true, true, ratio);
        QCOMPARE(kept, fresh);
        QCOMPARE(kept, render(g, size, true, false, ratio));
        // A second paint with nothing new copies the kept image.
        QCOMPARE(render(g, size, true, true, ratio), fresh);
        if (window)
            QCOMPARE(fresh, render(g, size, false, true, ratio));
    }

    // On screen, a tick that adds to the newest columns repaints those
    // columns only, a tick that changes nothing repaints nothing, and what
    // the screen then shows is a fresh paint.
    void shownGraphRepaintsWhatATickChanged_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("expected"); // 0 nothing, 1 a stripe, 2 the whole graph
        QTest::newRow("whole day, a sample") << false << QStringList{"610.5"} << 1;
        QTest::newRow("whole day, nothing new") << false << QStringList{} << 0;
        QTest::newRow("whole day, a new maximum") << false << QStringList{"2400"} << 2;
        QTest::newRow("10 min, a sample") << true << QStringList{"610.5"} << 2;
    }
    void shownGraphRepaintsWhatATickChanged()
    {
        QFETCH(bool, window);
        QFETCH(QStringList, values);
        QFETCH(int, expected);
        const int seconds = 12 * 3600 + 59 * 60 + 59;
        DayGraph day(seconds, window);
        popupGraph &g = day.g;
        g.resize(1200, 500);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::processEvents();
        PaintLog log;
        g.installEventFilter(&log);
        for (const QString &v : values) {
            for (int c = 0; c < 3; ++c)
                g.appendSample(c, testdata::hms(seconds), v);
            g.setLastMeasTime(testdata::hms(seconds));
        }
        g.autoscale();
        QCoreApplication::processEvents();
        if (expected == 0) {
            QVERIFY(log.rects.empty());
        } else {
            QCOMPARE(log.rects.size(), std::size_t(1));
            const QRect r = log.rects[0];
            if (expected == 1)
                QVERIFY2(r.width() < 20 && r.height() < g.height(), qPrintable(QStringLiteral("%1 px wide").arg(r.width())));
            else
                QCOMPARE(r, g.rect());
        }
        const QImage shown = g.screen()->grabWindow(g.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        g.dropCurveTraces();
        QCOMPARE(shown, render(g, g.size(), true));
    }

    // On screen the graph repaints in place over what it painted last: after
    // each change the window shows what a fresh paint gives, also when
    // another widget painted over part of it, after a resize, after another
    // page covered it and when its parent repainted around it.
    void shownGraphPaintedInPlaceEqualsAFreshPaint_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("between");
        QTest::newRow("whole day, new maxima") << false << QString();
        QTest::newRow("10 min, the window moving") << true << QString();
        QTest::newRow("whole day, a widget shown and hidden over it") << false << QStringLiteral("overlap");
        QTest::newRow("10 min, a widget shown and hidden over it") << true << QStringLiteral("overlap");
        QTest::newRow("whole day, covered while it changes") << false << QStringLiteral("covered");
        QTest::newRow("whole day, resized") << false << QStringLiteral("resize");
        QTest::newRow("10 min, another page shown and back") << true << QStringLiteral("page");
        QTest::newRow("whole day, the parent repainted") << false << QStringLiteral("parent");
        QTest::newRow("whole day, in a card with a shadow") << false << QStringLiteral("card");
        QTest::newRow("10 min, in a card with a shadow") << true << QStringLiteral("card");
    }
    void shownGraphPaintedInPlaceEqualsAFreshPaint()
    {
        QFETCH(bool, window);
        QFETCH(QString, between);
        int at = 12 * 3600 + 59 * 60 + 59;
        DayGraph day(at, window);
        popupGraph &g = day.g;
        QWidget top;
        top.resize(1300, 600);
        // A card with a shadow, as on the dashboard, in a colour the graph
        // never paints.
        auto *card = new QWidget(&top);
        card->setGeometry(0, 0, 1260, 560);
        card->setAutoFillBackground(true);
        QPalette cardPalette = card->palette();
        cardPalette.setColor(QPalette::Window, QColor(0x20, 0xA0, 0x20));
        card->setPalette(cardPalette);
        if (between == QLatin1String("card"))
            card->setGraphicsEffect(new shadow(30, 0, 5));
        g.setParent(card);
        // The graph is the day's, not the window's to delete.
        const auto release = qScopeGuard([&] { g.setParent(nullptr); });
        g.setGeometry(8, 4, 1200, 500);
        auto block = [&](const QRect &r, const QColor &c) {
            auto *w = new QWidget(&top);
            w->setGeometry(r);
            w->setAutoFillBackground(true);
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, c);
            w->setPalette(pal);
            w->hide();
            return w;
        };
        QWidget *page = block(g.geometry(), Qt::red);
        QWidget *cover = block(QRect(300, 100, 200, 150), Qt::blue);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        auto settle = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        settle();
        int n = 0;
        auto tick = [&] {
            const QString v = window ? QStringLiteral("610.5") : QString::number(2400 + 200 * n++);
            ++at;
            for (int c = 0; c < 3; ++c)
                g.appendSample(c, testdata::hms(at), v);
            g.setLastMeasTime(testdata::hms(at));
            g.autoscale();
            settle();
        };
        tick();
        if (between == QLatin1String("overlap")) {
            cover->show();
            settle();
            cover->hide();
            settle();
        } else if (between == QLatin1String("covered")) {
            cover->show();
            settle();
            tick();
            cover->hide();
            settle();
        } else if (between == QLatin1String("resize")) {
            g.resize(1100, 460);
            settle();
        } else if (between == QLatin1String("page")) {
            page->show();
            g.hide();
            settle();
            page->hide();
            g.show();
            settle();
        } else if (between == QLatin1String("parent")) {
            card->update();
            top.update();
            settle();
        }
        tick();
        tick();
        const double ratio = top.devicePixelRatioF();
        // What the window shows: its backing store, a raster image here.
        QPaintDevice *store = top.backingStore() ? top.backingStore()->paintDevice() : nullptr;
        QVERIFY(store && store->devType() == QInternal::Image);
        const QImage all = static_cast<QImage *>(store)->convertToFormat(QImage::Format_RGB32);
        const QImage shown
            = all.copy(QRectF(QPointF(g.mapTo(&top, QPoint())) * ratio, QSizeF(g.size()) * ratio).toAlignedRect());
        g.dropCurveTraces();
        const QImage fresh = render(g, g.size(), true, true, ratio);
        QCOMPARE(shown.size(), fresh.size());
        QCOMPARE(shown, fresh.convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestGraphRender)
#include "tst_graphrender.moc"
