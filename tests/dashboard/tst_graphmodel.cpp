// The trend graph's rules: autoscale, ticks, the join rule, graph file parsing.
#include "dashboard/graphcurves.h"
#include "dashboard/graphmodel.h"

#include "simulatedday.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <QTemporaryDir>
#include <QTime>
#include <QTest>

using namespace veska;

namespace {

CurveSamples curve(const QList<QPair<QString, QString>> &samples)
{
    CurveSamples c;
    for (const auto &s : samples)
        c.append(s.first, s.second);
    return c;
}

GraphRanges scale(const QList<CurveSamples> &curves, bool window, std::optional<int> last = {})
{
    AutoscaleInput in;
    for (const CurveSamples &c : curves) {
        in.curves.push_back(&c);
        in.visible.push_back(true);
    }
    in.windowView = window;
    in.lastMeasTime = last;
    return autoscaleRanges(in, GraphRanges{});
}

QStringList labels(const std::vector<Tick> &ticks)
{
    QStringList l;
    for (const Tick &t : ticks)
        l << t.label;
    return l;
}

QString testTime(int i)
{
    return QTime(12, 0).addSecs(i).toString(u"HH:mm:ss");
}

int logLines(const QTemporaryDir &dir)
{
    QFile f(dir.path() + QStringLiteral("/errorLog.log"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

} // namespace

class TestGraphModel : public QObject {
    Q_OBJECT
private slots:
    // The range is the data's widened by a fifth on each side; the ticks
    // fall on round values (a fifth of the range rounded to 1, 2, 2.5 or
    // 5 × 10ⁿ), with as many decimals as the step needs.
    void valueRange_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<double>("step");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("no data") << QStringList{} << -2.8 << 2.8 << 1.0 << QStringList{"-2", "-1", "0", "1", "2"};
        QTest::newRow("only N/A and empty") << QStringList{"N/A", "", "N/A"} << -2.8 << 2.8 << 1.0
                                            << QStringList{"-2", "-1", "0", "1", "2"};
        QTest::newRow("constant 0") << QStringList{"0", "0.0"} << -1.4 << 1.4 << 0.5
                                    << QStringList{"-1.0", "-0.5", "0.0", "0.5", "1.0"};
        QTest::newRow("constant 5") << QStringList{"5", "5.0", "N/A"} << 4.5 << 5.5 << 0.2
                                    << QStringList{"4.6", "4.8", "5.0", "5.2", "5.4"};
        QTest::newRow("0 to 800") << QStringList{"0", "400.5", "800"} << -160.0 << 960.0 << 200.0
                                  << QStringList{"0", "200", "400", "600", "800"};
        // A fifth of 1478.4 is 295.68: not 1267.38 at the top but 1250.
        QTest::newRow("0 to 1056") << QStringList{"0", "1056"} << -211.2 << 1267.2 << 250.0
                                   << QStringList{"0", "250", "500", "750", "1000", "1250"};
        QTest::newRow("-3 to 9.5") << QStringList{"-3", "9.5"} << -5.5 << 12.0 << 2.5
                                   << QStringList{"-5.0", "-2.5", "0.0", "2.5", "5.0", "7.5", "10.0"};
        QTest::newRow("812.31 to 812.36") << QStringList{"812.31", "812.36"} << 812.3 << 812.37 << 0.01
                                          << QStringList{"812.30", "812.31", "812.32", "812.33", "812.34", "812.35",
                                                         "812.36", "812.37"};
        QTest::newRow("0.001 to 0.011") << QStringList{"0.001", "0.011"} << -0.001 << 0.013 << 0.0025
                                        << QStringList{"0.0000", "0.0025", "0.0050", "0.0075", "0.0100", "0.0125"};
        // A file's values near the largest double: the range itself stays finite.
        const double edge = std::numeric_limits<double>::max() / 4;
        QTest::newRow("-1e308 to 1e308") << QStringList{"-1e308", "1e308"} << -1.4 * edge << 1.4 * edge
                                         << 2.5e307 << QStringList{};
    }
    void valueRange()
    {
        QFETCH(QStringList, values);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(double, step);
        QFETCH(QStringList, ticks);
        CurveSamples c;
        for (int i = 0; i < values.size(); ++i)
            c.append(timeOfDayText(36000 + i), values[i]);
        const GraphRanges r = scale({c}, false);
        QVERIFY(qFuzzyCompare(r.yMin + 10, yMin + 10));
        QVERIFY(qFuzzyCompare(r.yMax, yMax));
        QVERIFY2(qFuzzyCompare(r.yResolution, step), qPrintable(QString::number(r.yResolution)));
        const std::vector<Tick> placed = valueTicks(r, 350, 300);
        if (!ticks.isEmpty())
            QCOMPARE(labels(placed), ticks);
        for (const Tick &t : placed) {
            // Each tick sits where its value maps to, inside the frame.
            const double v = t.label.toDouble();
            QVERIFY(t.pos >= 50 - 1e-6 && t.pos <= 350 + 1e-6);
            if (std::abs(v) < 1e300)
                QVERIFY(std::abs(t.pos - (350 - 300 * ((v - r.yMin) / (r.yMax - r.yMin)))) < 0.01);
        }
    }

    void roundSteps_data()
    {
        QTest::addColumn<double>("range");
        QTest::addColumn<double>("step");
        QTest::newRow("5.6") << 5.6 << 1.0;
        QTest::newRow("7.4") << 7.4 << 1.0;
        QTest::newRow("7.6") << 7.6 << 2.0;
        QTest::newRow("11.2") << 11.2 << 2.0;
        QTest::newRow("11.3") << 11.3 << 2.5;
        QTest::newRow("18.7") << 18.7 << 2.5;
        QTest::newRow("18.8") << 18.8 << 5.0;
        QTest::newRow("37.4") << 37.4 << 5.0;
        QTest::newRow("37.6") << 37.6 << 10.0;
        QTest::newRow("1120") << 1120.0 << 200.0;
        QTest::newRow("0.056") << 0.056 << 0.01;
        QTest::newRow("5000") << 5000.0 << 1000.0;
    }
    void roundSteps()
    {
        QFETCH(double, range);
        QFETCH(double, step);
        QVERIFY2(qFuzzyCompare(roundValueStep(range), step), qPrintable(QString::number(roundValueStep(range))));
    }

    // Before the first log tick the window is placed by the newest sample
    // shown, else by the clock: the 10-minute view shows 10 minutes from the
    // start, never the constructed day.
    void windowBeforeTheFirstTick_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<int>("lastMeasTime"); // -1: none yet
        QTest::addColumn<int>("clock");        // -1: none
        QTest::addColumn<QString>("xMin");
        QTest::addColumn<QString>("xMax");
        const int t = 14 * 3600 + 3 * 60 + 27;
        QTest::newRow("no samples: the clock") << QStringList{} << -1 << t << "13:53:27" << "14:04:27";
        QTest::newRow("samples: the newest") << QStringList{"11:00:00", "12:00:00"} << -1 << t << "11:50:00"
                                             << "12:01:00";
        QTest::newRow("a tick: its time") << QStringList{"11:00:00"} << 10 * 3600 << t << "09:50:00"
                                          << "10:01:00";
        QTest::newRow("nothing known: as before") << QStringList{} << -1 << -1 << "00:00:00" << "23:59:59";
    }
    void windowBeforeTheFirstTick()
    {
        QFETCH(QStringList, times);
        QFETCH(int, lastMeasTime);
        QFETCH(int, clock);
        QFETCH(QString, xMin);
        QFETCH(QString, xMax);
        CurveSamples c;
        for (const QString &time : times)
            c.append(time, QStringLiteral("1"));
        AutoscaleInput in{{&c}, {true}, true, 600, {}, {}};
        if (lastMeasTime >= 0)
            in.lastMeasTime = lastMeasTime;
        if (clock >= 0)
            in.clockTime = clock;
        const GraphRanges r = autoscaleRanges(in, GraphRanges{});
        QCOMPARE(timeOfDayText(r.xMin), xMin);
        QCOMPARE(timeOfDayText(r.xMax), xMax);
        if (clock >= 0)
            QCOMPARE(r.xResolution, 120.0);
        // The whole day stays the whole day.
        in.windowView = false;
        QCOMPARE(autoscaleRanges(in, GraphRanges{}).xMin, 0.0);
    }

    void switchedOffCurvesDoNotCount()
    {
        const CurveSamples c = curve({{"10:00:00", "500"}, {"10:00:01", "700"}});
        AutoscaleInput in{{&c}, {false}, false, 600, {}, {}};
        const GraphRanges r = autoscaleRanges(in, GraphRanges{});
        QVERIFY(qFuzzyCompare(r.yMax, 2.8));
    }

    void windowCountsTheSampleBeforeIt()
    {
        // 13:50:00 is outside the window from 13:53:27 and joins its left edge.
        const CurveSamples c = curve({{"13:40:00", "900"}, {"13:50:00", "600"}, {"14:00:00", "100"},
                                      {"14:03:27", "200"}});
        const GraphRanges r = scale({c}, true, 14 * 3600 + 3 * 60 + 27);
        QVERIFY(qFuzzyCompare(r.yMax, 600 + 100.0));
        QVERIFY(qFuzzyCompare(r.yMin + 1000, 100 - 100.0 + 1000));
    }

    void tenMinuteTicks()
    {
        const CurveSamples c = curve({{"14:03:26", "1"}, {"14:03:27", "2"}});
        const GraphRanges r = scale({c}, true, 14 * 3600 + 3 * 60 + 27);
        QCOMPARE(timeOfDayText(r.xMax), QStringLiteral("14:04:27"));
        QCOMPARE(r.xResolution, 120.0);
        const std::vector<Tick> ticks = timeTicks(r, 80, 1000, 1080 / 1600.0 * 7);
        QCOMPARE(labels(ticks), (QStringList{"13:53:27", "13:55:27", "13:57:27", "13:59:27", "14:01:27", "14:03:27"}));
        QCOMPARE(ticks[1].pos, 80 + 1000 / 5.5);
    }

    void wholeDayTicks()
    {
        const CurveSamples c = curve({{"10:00:00", "1"}});
        const GraphRanges r = scale({c}, false);
        QCOMPARE(r.xMin, 0.0);
        QCOMPARE(r.xMax, 86399.0);
        const std::vector<Tick> ticks = timeTicks(r, 80, 1600, 1080 / 1600.0 * 7);
        QCOMPARE(ticks.size(), std::size_t(12));
        QCOMPARE(ticks.front().label, QStringLiteral("00:00:00"));
        QCOMPARE(ticks.back().label, QStringLiteral("22:00:00"));
        // Narrow: labels wider than the interval, every k-th labelled, in black.
        const std::vector<Tick> narrow = timeTicks(r, 80, 400, 7);
        QCOMPARE(labels(narrow).mid(0, 3), (QStringList{"00:00:00", "", "04:00:00"}));
        QVERIFY(narrow[0].emphasised);
    }

    // The dashboard's plot at common screen sizes (plot width, the estimate
    // per character from the screen's height) with a label's measured room
    // (about 52 px for "00:00:00" at 10 pt, and a digit's gap): labels that
    // would touch are thinned, and no more than needed.
    void timeLabelsNeverTouch_data()
    {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<double>("plotWidth");
        QTest::addColumn<double>("charWidth");
        QTest::addColumn<double>("labelRoom");
        QTest::addColumn<int>("k"); // every k-th tick labelled
        QTest::newRow("1280x800 all day") << true << 561.0 << 800 / 1600.0 * 7 << 58.0 << 2;
        QTest::newRow("1366x768 all day") << true << 635.0 << 768 / 1600.0 * 7 << 58.0 << 2;
        QTest::newRow("1920x1080 all day") << true << 1149.0 << 1080 / 1600.0 * 7 << 58.0 << 1;
        QTest::newRow("1280x800 10 min") << false << 561.0 << 800 / 1600.0 * 7 << 58.0 << 1;
        QTest::newRow("1366x768 10 min") << false << 635.0 << 768 / 1600.0 * 7 << 58.0 << 1;
        QTest::newRow("1920x1080 10 min") << false << 1149.0 << 1080 / 1600.0 * 7 << 58.0 << 1;
        QTest::newRow("narrow 10 min") << false << 250.0 << 800 / 1600.0 * 7 << 58.0 << 2;
        QTest::newRow("very narrow all day") << true << 200.0 << 800 / 1600.0 * 7 << 58.0 << 4;
        QTest::newRow("estimate wider than the room") << true << 561.0 << 8.0 << 58.0 << 2;
        QTest::newRow("no room measured: the estimate") << true << 561.0 << 800 / 1600.0 * 7 << 0.0 << 1;
    }
    void timeLabelsNeverTouch()
    {
        QFETCH(bool, allDay);
        QFETCH(double, plotWidth);
        QFETCH(double, charWidth);
        QFETCH(double, labelRoom);
        QFETCH(int, k);
        const CurveSamples c = curve({{"14:03:26", "1"}, {"14:03:27", "2"}});
        const GraphRanges r = allDay ? scale({c}, false) : scale({c}, true, 14 * 3600 + 3 * 60 + 27);
        const std::vector<Tick> ticks = timeTicks(r, 80, plotWidth, charWidth, labelRoom);
        QVERIFY(ticks.size() > 1);
        const double room = std::max(8 * charWidth, labelRoom);
        std::optional<double> previous;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            QCOMPARE(!ticks[i].label.isEmpty(), i % std::size_t(k) == 0);
            QCOMPARE(ticks[i].emphasised, k > 1 && i % std::size_t(k) == 0);
            if (ticks[i].label.isEmpty())
                continue;
            if (previous)
                QVERIFY2(ticks[i].pos - *previous >= room, qPrintable(QString::number(ticks[i].pos - *previous)));
            previous = ticks[i].pos;
        }
        // No more thinning than needed: one label fewer in between would touch.
        const double interval = ticks[1].pos - ticks[0].pos;
        QVERIFY((k - 1) * interval < room);
    }

    void constructedRangeTicks()
    {
        const GraphRanges r; // 00:00:00 to 23:59:59 in 5 h steps, 0 to 1000 in 200
        QCOMPARE(labels(timeTicks(r, 80, 1600, 4.7)),
                 (QStringList{"00:00:00", "05:00:00", "10:00:00", "15:00:00", "20:00:00"}));
        QCOMPARE(labels(valueTicks(r, 350, 300)), (QStringList{"0", "200", "400", "600", "800", "1000"}));
        GraphRanges a;
        a.yMin = -160, a.yMax = 960, a.yResolution = 200, a.yWhole = false;
        QCOMPARE(valueLabel(a, 0), QStringLiteral("0"));
        QCOMPARE(valueLabel(a, 1), QStringLiteral("200"));
        // A step that is not round still gives ticks on its multiples.
        a.yResolution = 224;
        QCOMPARE(labels(valueTicks(a, 350, 300)), (QStringList{"0", "224", "448", "672", "896"}));
        // Ticks closer than 20 px: every k-th labelled.
        QCOMPARE(labels(valueTicks(r, 100, 50)), (QStringList{"0", "", "", "600", "", ""}));
    }

    void plotWithoutRoomHasNoTicks_data()
    {
        QTest::addColumn<double>("room");
        QTest::newRow("none") << 0.0;
        QTest::newRow("frame wider than the widget") << -100.0;
        QTest::newRow("frame much wider") << -2000.0;
    }
    void plotWithoutRoomHasNoTicks()
    {
        // A graph shrunk below its frame margins leaves the plot no room.
        QFETCH(double, room);
        const GraphRanges r;
        QVERIFY(timeTicks(r, 80, room, 4.7).empty());
        QVERIFY(valueTicks(r, 10, room).empty());
    }

    void joinRule_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("joined");
        QTest::newRow("20 s joined") << 20 << true;
        QTest::newRow("21 s broken") << 21 << false;
        QTest::newRow("1 s joined") << 1 << true;
    }
    void joinRule()
    {
        QFETCH(int, gap);
        QFETCH(bool, joined);
        PlotMap m{QRectF(80, 50, 1000, 300), GraphRanges{0, 86399, 7200, 0, 1000, 200, false}};
        const SampleDraw d = sampleDraw(m, 2, true, 36000, 100, 36000 + gap, 200);
        QVERIFY(d.point);
        QCOMPARE(d.segment.has_value(), joined);
    }

    void firstTwoSamplesNeverJoined()
    {
        PlotMap m{QRectF(80, 50, 1000, 300), GraphRanges{0, 86399, 7200, 0, 1000, 200, false}};
        QVERIFY(!sampleDraw(m, 1, true, 36000, 100, 36001, 200).segment);
        QVERIFY(!sampleDraw(m, 2, false, 36000, 100, 36001, 200).segment);
        // Later than the x maximum: no segment, no point.
        const SampleDraw late = sampleDraw(m, 3, true, 86399, 100, 86400, 200);
        QVERIFY(!late.point && !late.segment);
    }

    void segmentEnteringTheWindowIsCutAtTheLeftEdge()
    {
        PlotMap m{QRectF(100, 50, 600, 300), GraphRanges{1000, 1660, 120, 0, 100, 20, false}};
        const SampleDraw d = sampleDraw(m, 5, true, 990, 0, 1010, 100);
        QVERIFY(d.segment);
        QCOMPARE(d.segment->x1(), 100.0);
        QCOMPARE(d.segment->y1(), 200.0); // half-way up
        QCOMPARE(d.segment->p2(), QPointF(m.X(1010), 50));
    }

    void graphLines()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        GraphRows rows;
        parseGraphLine(QStringLiteral("14:03:27,1.0,2.0,N/A"), rows, log);
        parseGraphLine(QStringLiteral("14:03:28\t3.0\t4.0\t5.0"), rows, log);
        parseGraphLine(QString(), rows, log);
        parseGraphLine(QStringLiteral("garbage"), rows, log);
        QCOMPARE(rows.time(), (QStringList{"14:03:27", "14:03:28"}));
        QCOMPARE(rows.dhi(), (QStringList{"N/A", "5.0"}));
        parseGraphLine(QStringLiteral("14:03:29,1.0,2.0"), rows, log); // fewer than four fields
        QCOMPARE(rows.size(), 2);
        QCOMPARE(logLines(dir), 1); // the same text again and again in a row is written once
        QFile f(dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("ERROR: unknown datafile format"), 1);
    }

    void samplesKeepTheirNumbers()
    {
        const CurveSamples c = curve({{"14:03:27", "1.5"}, {"14:03:28", "N/A"}, {"x", "3"}, {"14:03:30", "abc"},
                                      {"7:5:3", "-2"}});
        std::vector<CurveSamples::Kind> kinds;
        for (qsizetype i = 0; i < c.size(); ++i)
            kinds.push_back(c.kind(i));
        QCOMPARE(kinds, (std::vector<CurveSamples::Kind>{CurveSamples::Valid, CurveSamples::Missing,
                                                          CurveSamples::BadTime, CurveSamples::BadValue,
                                                          CurveSamples::Valid}));
        QCOMPARE(double(c.t[4]), 7 * 3600 + 5 * 60 + 3.0);
        QCOMPARE(c.v[0], 1.5);
        // Every second of the day keeps its exact time in the compact store.
        CurveSamples day;
        for (int secs : {0, 1, 43200, 86398, 86399})
            day.append(QTime(0, 0).addSecs(secs).toString(u"HH:mm:ss"), u"1.0");
        QCOMPARE(double(day.t.back()), 86399.0);
        QCOMPARE(day.timeText(day.size() - 1), QStringLiteral("23:59:59"));
        QCOMPARE(day.x(), (QStringList{"00:00:00", "00:00:01", "12:00:00", "23:59:58", "23:59:59"}));
    }

    // Values are packed into fewer bytes; each still gives back exactly the
    // number read and its text, and the value range is that of the numbers.
    void valuesKeepTheirExactNumber_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::newRow("hundredths") << QStringList{"1.5", "-2.25", "0.07", "612.34", "0.0", "-0.01", "1000"};
        QTest::newRow("more decimals") << QStringList{"610.125", "0.005", "-0.001", "1e-05", "12.3456789"};
        QTest::newRow("past 32 bits of hundredths")
            << QStringList{"21474836.47", "-21474836.48", "20000000.01", "1e300", "-1e308", "123456789"};
        QTest::newRow("at the packing's bounds")
            << QStringList{"21474836.47", "-21474836.44", "-21474836.45", "99999999.99", "999999999", "0.10", "5."};
        QTest::newRow("not plain decimals") << QStringList{" 12.5", "+3", ".5", "1e2", "12.5 ", "1,5", "--1"};
        QTest::newRow("minus zero") << QStringList{"-0.0", "0.0", "-0", "5", "-0.00"};
        QTest::newRow("infinities") << QStringList{"inf", "-inf", "3"};
        QTest::newRow("texts without a number") << QStringList{"N/A", "", "abc", "7.25", "N/A"};
        QTest::newRow("mixed") << QStringList{"3.14", "N/A", "2.718281828", "-40.5", "abc", "-0.0", "99.99"};
    }
    void valuesKeepTheirExactNumber()
    {
        QFETCH(QStringList, values);
        CurveSamples c;
        std::vector<double> numbers;
        for (qsizetype i = 0; i < values.size(); ++i) {
            c.append(testTime(int(i)), values[i]);
            double d = std::numeric_limits<double>::quiet_NaN();
            if (!values[i].isEmpty() && !values[i].contains(QLatin1String("N/A")) && !readNumber(values[i], d))
                d = std::numeric_limits<double>::quiet_NaN();
            numbers.push_back(d);
        }
        for (qsizetype i = 0; i < values.size(); ++i) {
            const double got = c.v[std::size_t(i)], want = numbers[std::size_t(i)];
            QVERIFY2(std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want)),
                     qPrintable(values[i]));
            QCOMPARE(c.valueText(i), values[i]);
        }
        // The range from every first sample on, as the numbers give it in order.
        for (std::size_t from = 0; from <= numbers.size(); ++from) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (std::size_t i = from; i < numbers.size(); ++i)
                if (!std::isnan(numbers[i])) {
                    lo = std::min(lo, numbers[i]);
                    hi = std::max(hi, numbers[i]);
                }
            double glo = std::numeric_limits<double>::infinity(), ghi = -glo;
            c.v.range(from, glo, ghi);
            QVERIFY(std::memcmp(&lo, &glo, sizeof lo) == 0 && std::memcmp(&hi, &ghi, sizeof hi) == 0);
        }
        // Dropped from either end, the rest keep theirs.
        CurveSamples d = c;
        d.dropFirst(2);
        d.dropLast(1);
        for (qsizetype i = 0; i < d.size(); ++i)
            QCOMPARE(d.valueText(i), values[i + 2]);
    }

    // Dropping the oldest samples leaves the curve stopping where one built
    // from the rest stops.
    void droppedCurveStopsAsOneBuiltFromTheRest_data()
    {
        QTest::addColumn<QStringList>("values"); // "x" for a time that does not read
        QTest::newRow("all good") << QStringList{"1", "2", "3", "4"};
        QTest::newRow("a bad first") << QStringList{"abc", "2", "3", "4"};
        QTest::newRow("a bad first, then N/A") << QStringList{"abc", "N/A", "3", "4"};
        QTest::newRow("a bad third") << QStringList{"1", "2", "abc", "4", "5"};
        QTest::newRow("a bad time") << QStringList{"1", "2", "3", "x", "5"};
        QTest::newRow("two bad") << QStringList{"1", "abc", "3", "x", "5", "abc"};
    }
    void droppedCurveStopsAsOneBuiltFromTheRest()
    {
        QFETCH(QStringList, values);
        const auto sample = [&](CurveSamples &c, qsizetype i) {
            const bool badTime = values[i] == QLatin1String("x");
            c.append(badTime ? QStringLiteral("25:00:00") : testTime(int(i)), badTime ? QStringLiteral("1") : values[i]);
        };
        for (qsizetype n = 0; n <= values.size(); ++n) {
            CurveSamples dropped, rest;
            for (qsizetype i = 0; i < values.size(); ++i) {
                sample(dropped, i);
                if (i >= n)
                    sample(rest, i);
            }
            dropped.dropFirst(n);
            QCOMPARE(dropped.drawableEnd(), rest.drawableEnd());
        }
    }

    // A plain decimal's hundredths, divided by 100, are the number the
    // text reads as: every hundredth within ±3000, and a spread up to the
    // packing's bounds, with two, one and no decimals.
    void plainDecimalsReadAsTheirNumber()
    {
        std::uint32_t seed = 99;
        auto check = [](long long n, int decimals) {
            const long long scale = decimals == 2 ? 1 : decimals == 1 ? 10 : 100;
            const long long m = n / scale * scale; // the text shows no more decimals
            const long long a = m < 0 ? -m : m;
            QString text = QString::number(a / 100);
            if (decimals == 2)
                text += QStringLiteral(".%1").arg(a % 100, 2, 10, QLatin1Char('0'));
            else if (decimals == 1)
                text += QStringLiteral(".%1").arg(a % 100 / 10);
            if (m < 0)
                text.prepend(QLatin1Char('-'));
            std::int32_t got = 0;
            double read = 0;
            QVERIFY2(SampleValues::hundredths(text, got) && got == m, qPrintable(text));
            QVERIFY(readNumber(text, read));
            const double packed = got / 100.0;
            QVERIFY2(std::memcmp(&packed, &read, sizeof read) == 0, qPrintable(text));
        };
        for (long long n = -300000; n <= 300000; ++n)
            check(n, 2);
        for (int k = 0; k < 100000; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const long long n = static_cast<long long>(seed % 2147483000u) * (k % 2 ? 1 : -1);
            check(n, k % 3);
        }
    }

    // Curves on one column of times, changed one by one in every way a
    // curve changes, each see the times they were given, as curves with
    // columns of their own would.
    void sharedTimesFollowEachCurve()
    {
        std::array<SampleTimes, 3> shared;
        shared[1].shareEmpty(shared[0]);
        shared[2].shareEmpty(shared[0]);
        std::array<std::vector<SampleTime>, 3> own;
        std::uint32_t seed = 7;
        auto rnd = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 4000; ++step) {
            const std::size_t c = rnd(3);
            SampleTimes &s = shared[c];
            std::vector<SampleTime> &o = own[c];
            const std::uint32_t op = rnd(20);
            if (op < 12) { // the next time, mostly the one the others hold there
                const std::vector<SampleTime> &other = own[(c + 1) % 3];
                SampleTime t = other.size() > o.size() && op < 9 ? other[o.size()] : SampleTime(rnd(86400));
                if (op == 11)
                    t = std::numeric_limits<SampleTime>::quiet_NaN();
                s.push_back(t);
                o.push_back(t);
            } else if (op < 14) {
                const std::size_t n = rnd(4);
                s.truncate(o.size() > n ? o.size() - n : 0);
                o.resize(o.size() > n ? o.size() - n : 0);
            } else if (op < 15) {
                const std::size_t n = std::min<std::size_t>(rnd(5), o.size());
                s.dropFront(n);
                o.erase(o.begin(), o.begin() + std::ptrdiff_t(n));
            } else if (op < 16 && rnd(10) == 0) {
                s.clear();
                o.clear();
            } else if (op < 18) {
                s.shareIfSame(shared[(c + 1) % 3]);
            } else {
                SampleTimes more;
                for (std::uint32_t k = rnd(4); k > 0; --k) {
                    more.push_back(SampleTime(rnd(86400)));
                    o.push_back(more.back());
                }
                s.append(more);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                QCOMPARE(shared[k].size(), own[k].size());
                // An empty column may have no storage: memcmp takes no null pointer.
                QVERIFY2(own[k].empty() || std::memcmp(shared[k].data(), own[k].data(), own[k].size() * sizeof(SampleTime)) == 0,
                         qPrintable(QStringLiteral("step %1 curve %2").arg(step).arg(k)));
            }
        }
    }

    // A day held by three curves on one column, its oldest sample dropped
    // from each at every tick: each keeps its times, and the column is
    // copied without the dropped ones now and then.
    void sharedTimesDroppedInFront()
    {
        std::array<SampleTimes, 3> shared;
        shared[1].shareEmpty(shared[0]);
        shared[2].shareEmpty(shared[0]);
        std::vector<SampleTime> own;
        for (int i = 0; i < 20000; ++i) {
            own.push_back(SampleTime(i));
            for (SampleTimes &s : shared)
                s.push_back(SampleTime(i));
        }
        for (int tick = 0; tick < int(3 * SampleTimes::kDroppedRoom); ++tick) {
            own.erase(own.begin());
            own.push_back(SampleTime(20000 + tick));
            for (SampleTimes &s : shared) {
                s.push_back(own.back());
                s.dropFront(1);
            }
            shared[1].shareIfSame(shared[0]);
            shared[2].shareIfSame(shared[0]);
            if (tick % 97 == 0 || tick + 1 == int(3 * SampleTimes::kDroppedRoom))
                for (const SampleTimes &s : shared) {
                    QCOMPARE(s.size(), own.size());
                    QVERIFY2(std::memcmp(s.data(), own.data(), own.size() * sizeof(SampleTime)) == 0,
                             qPrintable(QStringLiteral("tick %1").arg(tick)));
                }
        }
        QVERIFY(shared[1].sharesWith(shared[0]) && shared[2].sharesWith(shared[0]));
    }

    // A graph file's three curves hold their times once, read whole, read
    // in pieces, with a last line read again and over a day's bound.
    void curvesOfAFileShareTheirTimes()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        auto write = [&](const QByteArray &bytes, QIODevice::OpenMode mode) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | mode));
            f.write(bytes);
        };
        const auto shared = [](const GraphCurves &cs) {
            return cs.samples(1).t.sharesWith(cs.samples(0).t) && cs.samples(2).t.sharesWith(cs.samples(0).t);
        };
        GraphCurves curves{log};
        GraphFileReader reader;
        // A day but its last two seconds, and a line still being written.
        write(testdata::graphFileHead() + testdata::graphRowsText(0, 86398, false) + "23:59:58,1,1,1",
              QIODevice::Truncate);
        curves.takeRows(reader.read(path, log));
        QVERIFY(shared(curves));
        QCOMPARE(curves.samples(0).size(), 86399);
        // The line completed, and two more: a day and one sample, of which
        // the oldest is dropped.
        write("0\n23:59:59,1,1,1\n00:00:00,-2.5,610.125,N/A\n", QIODevice::Append);
        curves.takeRows(reader.read(path, log));
        QVERIFY(shared(curves));
        for (int c = 0; c < 3; ++c) {
            const CurveSamples &s = curves.samples(c);
            QCOMPARE(s.size(), 86400);
            QCOMPARE(s.timeText(0), QStringLiteral("00:00:01"));
            QCOMPARE(s.x().mid(86397), (QStringList{"23:59:58", "23:59:59", "00:00:00"}));
        }
        QCOMPARE(curves.samples(2).y().mid(86397), (QStringList{"10", "1", "N/A"}));
        QCOMPARE(curves.samples(0).y().mid(86398), (QStringList{"1", "-2.5"}));
        QCOMPARE(curves.samples(1).y().mid(86398), (QStringList{"1", "610.125"}));
        QCOMPARE(curves.samples(2).y().mid(86398), (QStringList{"1", "N/A"}));
        // A sample appended to one curve alone leaves the others' times.
        curves.appendSample(1, u"00:00:01", u"2");
        QCOMPARE(curves.samples(1).timeText(86400), QStringLiteral("00:00:01"));
        QCOMPARE(curves.samples(0).size(), 86400);
        QCOMPARE(curves.samples(2).x().mid(86398), (QStringList{"23:59:59", "00:00:00"}));
    }

    void readerTakesOnlyAppendedLines()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        auto write = [&](const QByteArray &bytes, QIODevice::OpenMode mode) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | mode));
            f.write(bytes);
        };
        GraphFileReader reader;
        write("15/03/2024\ntimeStamp,GHI,DNI,DHI\n10:00:00,1,2,3\n", QIODevice::Truncate);
        GraphFileReader::Delta d = reader.read(path, log);
        QVERIFY(d.reset);
        QCOMPARE(d.rows.time(), QStringList{"10:00:00"});

        write("10:00:01,4,5,6\r\n10:00:02,7,8,9", QIODevice::Append); // CR LF, unfinished last line
        d = reader.read(path, log);
        QVERIFY(!d.reset);
        QCOMPARE(d.rows.time(), (QStringList{"10:00:01", "10:00:02"}));
        QCOMPARE(d.rows.dhi(), (QStringList{"6", "9"}));
        write("9\n", QIODevice::Append);
        d = reader.read(path, log);
        QCOMPARE(d.dropLast, 1);
        QCOMPARE(d.rows.dhi(), QStringList{"99"});
        d = reader.read(path, log);
        QVERIFY(!d.reset && d.rows.size() == 0 && d.dropLast == 0);

        // Replaced by a new day's file that happens to be longer: read anew.
        write("16/03/2024\ntimeStamp,GHI,DNI,DHI\n00:00:00,1,1,1\n00:00:01,1,1,1\n00:00:02,1,1,1\n00:00:03,1,1,1\n",
              QIODevice::Truncate);
        d = reader.read(path, log);
        QVERIFY(d.reset);
        QCOMPARE(d.rows.size(), 4);
        // Truncated.
        write("16/03/2024\ntimeStamp,GHI,DNI,DHI\n", QIODevice::Truncate);
        d = reader.read(path, log);
        QVERIFY(d.reset);
        QCOMPARE(d.rows.size(), 0);
        // A missing file fails; nothing is taken over meanwhile.
        QFile::remove(path);
        QVERIFY_THROWS_EXCEPTION(GraphError, reader.read(path, log));
    }

    // A file written in pieces that end anywhere, even inside a line, read
    // after each piece: the curves built from the reads are those of one
    // read of the whole file, and each line is logged once.
    void splitReadsEqualOneWholeRead_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("whole lines") << 0;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("1 byte") << 1;
        QTest::newRow("333 bytes") << 333;
    }
    void splitReadsEqualOneWholeRead()
    {
        QFETCH(int, piece);
        QByteArray body;
        for (int i = 0; i < 300; ++i) {
            body += QStringLiteral("%1,%2,N/A,%3").arg(timeOfDayText(50000 - i * 7 % 900)).arg(i).arg(i * 0.25).toUtf8();
            body += i % 5 == 0 ? "\r\n" : "\n";
            if (i % 31 == 0)
                body += "\n"; // an empty line now and then
            if (i % 47 == 0)
                body += "12:00:00,1,2\n"; // too few fields
            if (i % 53 == 0)
                body += "12:00:01,abc,2,3\n"; // a value that does not read
        }
        const QByteArray file = "15/03/2024\ntimeStamp,GHI,DNI,DHI\n" + body;

        QTemporaryDir dir, wholeDir;
        ErrorLog log(dir.path());
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        GraphFileReader reader;
        std::array<CurveSamples, 3> acc;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        qsizetype at = 0;
        while (at < file.size()) {
            qsizetype n = piece;
            if (piece == 0)
                n = file.indexOf('\n', at) + 1 - at;
            n = std::min(n, file.size() - at);
            f.write(file.mid(at, n));
            f.flush();
            at += n;
            GraphFileReader::Delta d = reader.read(path, log);
            for (std::size_t c = 0; c < 3; ++c) {
                if (d.reset)
                    acc[c].clear();
                acc[c].dropLast(d.dropLast);
                acc[c].append(d.rows.curves[c]);
            }
        }
        const GraphRows whole = parseGraphFile(path, ErrorLog(wholeDir.path()));
        QVERIFY(whole.size() > 300);
        for (std::size_t c = 0; c < 3; ++c) {
            QCOMPARE(acc[c].x(), whole.curves[c].x());
            QCOMPARE(acc[c].y(), whole.curves[c].y());
            QCOMPARE(acc[c].t, whole.curves[c].t);
            QCOMPARE(acc[c].runs, whole.curves[c].runs);
            QCOMPARE(acc[c].drawableEnd(), whole.curves[c].drawableEnd());
        }
        QCOMPARE(logLines(dir), logLines(wholeDir));
    }

    // A file far larger than a day's rows (bounds made small here): only
    // its last rows are read, in bounded memory, and the skip is logged once.
    void readerKeepsAtMostADay()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("15/03/2024\ntimeStamp,GHI,DNI,DHI\n");
            for (int i = 0; i < 5000; ++i)
                f.write(QStringLiteral("%1,%2.5,1.0,2.0\n").arg(timeOfDayText(i)).arg(i).toUtf8());
        }
        GraphFileReader reader;
        reader.setDayBoundsForTests(100 * 20, 60); // 100 lines of 20 bytes, 60 rows
        GraphFileReader::Delta d = reader.read(path, log);
        QVERIFY(d.reset);
        QCOMPARE(d.rows.size(), 60);
        QCOMPARE(d.rows.time().constLast(), timeOfDayText(4999));
        QCOMPARE(d.rows.time().constFirst(), timeOfDayText(4940));
        QCOMPARE(d.rows.ghi().constLast(), QStringLiteral("4999.5"));
        QCOMPARE(logLines(dir), 1); // the bytes and rows skipped

        // Appended rows are read on from there, without a new log line.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("23:00:00,7.0,1.0,2.0\n");
        }
        d = reader.read(path, log);
        QVERIFY(!d.reset);
        QCOMPARE(d.rows.time(), QStringList{"23:00:00"});
        QCOMPARE(logLines(dir), 1);

        // A single huge appended burst is taken as its last day only.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            for (int i = 0; i < 1000; ++i)
                f.write("23:30:00,8.0,1.0,2.0\n");
        }
        d = reader.read(path, log);
        QVERIFY(d.reset);
        QCOMPARE(d.rows.size(), 60);
        QCOMPARE(logLines(dir), 2);
    }

    // A line with fewer than four fields is skipped like a line without a
    // delimiter and logged once; the lines after it still read.
    void shortLineIsSkippedOnce()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        const QString path = dir.path() + QStringLiteral("/graphFile.txt");
        auto append = [&](const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
            f.write(bytes);
        };
        append("15/03/2024\ntimeStamp,GHI,DNI,DHI\n10:00:00,1,2,3\n10:00:01,1,2\n");
        GraphFileReader reader;
        GraphFileReader::Delta d = reader.read(path, log);
        QCOMPARE(d.rows.time(), QStringList{"10:00:00"});
        QCOMPARE(logLines(dir), 1);
        for (int tick = 2; tick < 5; ++tick) {
            append(QStringLiteral("10:00:0%1,4,5,6\n").arg(tick).toUtf8());
            d = reader.read(path, log);
            QCOMPARE(d.rows.time(), QStringList{QStringLiteral("10:00:0%1").arg(tick)});
        }
        QCOMPARE(logLines(dir), 1);
    }

    // A sample that does not read is logged once for its line, when the
    // line is read, however often the curve is drawn later.
    void badSampleIsLoggedOncePerLine()
    {
        QTemporaryDir dir;
        ErrorLog log(dir.path());
        GraphRows rows;
        parseGraphLine(QStringLiteral("10:00:00,1,2,3"), rows, log);
        parseGraphLine(QStringLiteral("10:00:01,abc,x,3"), rows, log);
        parseGraphLine(QStringLiteral("1O:00:02,1,2,3"), rows, log);
        parseGraphLine(QStringLiteral("10:00:03,1,x,3"), rows, log, true);
        parseGraphLine(QStringLiteral("10:00:04,1,2,N/A"), rows, log);
        QCOMPARE(logLines(dir), 2);
        QCOMPARE(rows.curves[0].drawableEnd(), 1);
        QCOMPARE(rows.curves[1].drawableEnd(), 1);
        QCOMPARE(rows.curves[2].drawableEnd(), 2);
        QCOMPARE(rows.ghi(), (QStringList{"1", "abc", "1", "1", "1"}));
    }

    // Each change of the curves is told once, by its own signal; setting
    // what a curve already has tells nothing.
    void curvesTellEachChangeOnce_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("expected"); // signal names, in order
        QTest::newRow("same colour") << 0 << QString();
        QTest::newRow("new colour") << 1 << QStringLiteral("colour1");
        QTest::newRow("new style") << 2 << QStringLiteral("style1");
        QTest::newRow("hidden") << 3 << QStringLiteral("visibility1");
        QTest::newRow("points") << 4 << QStringLiteral("curves");
        QTest::newRow("system") << 5 << QStringLiteral("curves");
        QTest::newRow("same count") << 6 << QString();
        QTest::newRow("a sample") << 7 << QStringLiteral("samples1");
        QTest::newRow("a file read") << 8 << QStringLiteral("samples0 samples1 samples2");
        QTest::newRow("no such curve") << 9 << QString();
    }
    void curvesTellEachChangeOnce()
    {
        QFETCH(int, op);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        GraphCurves curves{ErrorLog(dir.path())};
        curves.setCount(3);
        QStringList told;
        connect(&curves, &GraphCurves::colourChanged, this, [&](int c) { told << QStringLiteral("colour%1").arg(c); });
        connect(&curves, &GraphCurves::styleChanged, this, [&](int c) { told << QStringLiteral("style%1").arg(c); });
        connect(&curves, &GraphCurves::visibilityChanged, this,
                [&](int c) { told << QStringLiteral("visibility%1").arg(c); });
        connect(&curves, &GraphCurves::samplesChanged, this, [&](int c) { told << QStringLiteral("samples%1").arg(c); });
        connect(&curves, &GraphCurves::curvesChanged, this, [&] { told << QStringLiteral("curves"); });
        GraphFileReader::Delta delta;
        delta.reset = true;
        switch (op) {
        case 0: curves.setColour(1, Qt::black); break;
        case 1: curves.setColour(1, Qt::red); break;
        case 2: curves.setStyle(1, Qt::DashLine); break;
        case 3: curves.setVisible(1, false); break;
        case 4: curves.setPoints(1, true); break;
        case 5: curves.setSystem(1, QStringLiteral("1234")); break;
        case 6: curves.setCount(3); break;
        case 7: curves.appendSample(1, u"12:00:00", u"5.0"); break;
        case 8: curves.takeRows(std::move(delta)); break;
        case 9: curves.setColour(7, Qt::red); curves.setVisible(-1, false); break;
        }
        QCOMPARE(told.join(QLatin1Char(' ')), expected);
    }
};

QTEST_GUILESS_MAIN(TestGraphModel)
#include "tst_graphmodel.moc"
