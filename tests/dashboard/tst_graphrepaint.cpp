// Repaints after a tick, on an image and on screen, against a fresh paint.
#include "graphpaints.h"

#include "widgets/customwidgets.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QPalette>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using namespace veska;
using namespace graphpaints;

namespace {

// The regions a widget was asked to paint.
struct PaintLog : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The bounding rectangle joins separate parts of a region: two narrow strips far apart
        // come out as one wide rectangle, which the width check below would refuse.
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(e)->region().boundingRect());
        // False passes the event on, so the watched widget still paints and the screen can be
        // compared afterwards.
        return false;
    }
};

} // namespace

// The three tests share one order: take the picture under test first, then call dropCurveTraces()
// and render again for the reference. Swapped, both pictures would come from nothing and the kept
// traces would go untested.
class TestGraphRepaint : public QObject {
    Q_OBJECT
private slots:
    // A paint keeps what it drew; after new samples the next paint extends
    // it and repaints only the pixel columns they touch. That must give what
    // a paint from nothing gives.
    void repaintAfterATickEqualsAFreshPaint_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("dropLast");
        // times and values run in parallel, entry i of one belonging to entry i of the other, so
        // both lists of a row need the same length.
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
        // The last time sets the window: ten minutes back from 13:00:00 is 12:50:00, so 12:49:50
        // falls 10 seconds outside it, 12:50:00 sits on its edge and 12:50:05 is inside.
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
        const QSize size(1200, 500);
        DayGraph day(12 * 3600 + 59 * 60 + 59, window);
        popupGraph &g = day.g;
        // This paint gives the graph something to keep. Without it the paint after the samples
        // would itself start from nothing, and extending a kept picture would not be tested.
        const QImage before = render(g, size, true, true, ratio);

        // The three curves take the same change. Old samples are dropped before new ones are
        // appended, as dropping afterwards would take from the new ones.
        for (int c = 0; c < 3; ++c) {
            g.dropLastSamples(c, dropLast);
            for (qsizetype i = 0; i < times.size(); ++i)
                g.appendSample(c, times[i], values[i]);
        }
        // The time and the scale are brought up to date before painting, so a row such as 600,
        // 2400, 600 is painted at the scale its new maximum calls for.
        g.setLastMeasTime(times.last());
        g.autoscale();
        const QImage kept = render(g, size, true, true, ratio);
        // Had the samples changed nothing visible, the comparisons below could agree without
        // showing anything.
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
        // With no values the loop that appends does not run: neither a sample nor a new time is
        // set, and autoscale() alone must not cause a paint.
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
        // Paints still pending from showing the window must run before the filter is installed, or
        // they would be counted as the tick's.
        QCoreApplication::processEvents();
        PaintLog log;
        g.installEventFilter(&log);
        for (const QString &v : values) {
            for (int c = 0; c < 3; ++c)
                g.appendSample(c, testdata::hms(seconds), v);
            g.setLastMeasTime(testdata::hms(seconds));
        }
        g.autoscale();
        // Update requests wait for the event loop and are merged there, so appending to three
        // curves must still end in one paint.
        QCoreApplication::processEvents();
        if (expected == 0) {
            QVERIFY(log.rects.empty());
        } else {
            QCOMPARE(log.rects.size(), std::size_t(1));
            const QRect r = log.rects[0];
            // A day's 86400 seconds over at most 1200 px make 72 seconds or more to a pixel
            // column, so one sample touches few columns and its stripe stays well under 20 px.
            if (expected == 1)
                QVERIFY2(r.width() < 20 && r.height() < g.height(), qPrintable(QStringLiteral("%1 px wide").arg(r.width())));
            else
                QCOMPARE(r, g.rect());
        }
        // QImage's == also compares the format, so the grab is brought to RGB32 before it meets
        // the rendered picture.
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
        // Names what happens between the first tick and the last two; "card" instead changes how
        // the window is built, before it is shown.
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
        // Larger than the graph placed at (8, 4), so a rim of the card stays visible, and the
        // smaller size after a resize uncovers more of it.
        card->setGeometry(0, 0, 1260, 560);
        card->setAutoFillBackground(true);
        QPalette cardPalette = card->palette();
        cardPalette.setColor(QPalette::Window, QColor(0x20, 0xA0, 0x20));
        card->setPalette(cardPalette);
        if (between == QLatin1String("card"))
            card->setGraphicsEffect(new shadow(30, 0, 5));
        // The card would delete the graph as its child. The guard is declared after top, so it
        // runs before top's destructor and takes the graph out first, also when a check returns
        // early.
        g.setParent(card);
        // The graph is the day's, not the window's to delete.
        const auto release = qScopeGuard([&] { g.setParent(nullptr); });
        g.setGeometry(8, 4, 1200, 500);
        // Later children of a parent lie above earlier ones, so these blocks cover the card and
        // the graph in it once shown. The explicit hide() keeps top.show() from showing them, and
        // top deletes them.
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
        // The geometry is relative to the card, which sits at (0, 0) of top, so the same numbers
        // fit a child of top.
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
            // Whole-day ticks bring 2400, 2600, 2800 and so on, a new maximum each time, so the
            // scale has to change; in the 10 min rows the value stays put and the time moves.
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
        // The cast below is valid for a raster image alone, so the device's type is checked first.
        QVERIFY(store && store->devType() == QInternal::Image);
        const QImage all = static_cast<QImage *>(store)->convertToFormat(QImage::Format_RGB32);
        // Logical positions become device pixels: at a ratio of 1.5 the graph at (8, 4), 1200 by
        // 500, is cut out at (12, 6), 1800 by 750.
        const QImage shown
            = all.copy(QRectF(QPointF(g.mapTo(&top, QPoint())) * ratio, QSizeF(g.size()) * ratio).toAlignedRect());
        g.dropCurveTraces();
        const QImage fresh = render(g, g.size(), true, true, ratio);
        QCOMPARE(shown.size(), fresh.size());
        QCOMPARE(shown, fresh.convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestGraphRepaint)
#include "tst_graphrepaint.moc"
