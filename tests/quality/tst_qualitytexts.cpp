// What the screens say of a checked row: each failure's reason with its
// value and bound, the mark's tooltip for each grade, a day's share.
#include "quality/qualitytexts.h"

#include <QTest>

using namespace veska::quality;

namespace {

TestResult failed(double value, double low, double high) { return {Outcome::Failed, value, low, high}; }
TestResult passed() { return {Outcome::Passed, 0, 0, 0}; }

// A row at noon on which every test but the two named ran.
RowResult noonRow()
{
    RowResult r;
    r.time = QStringLiteral("12:00:05");
    r.zenith = 30.0;
    r.sa = 1361.0;
    for (Test t : kAllTests)
        r[t] = passed();
    r[Test::FROZEN] = {};
    r[Test::PYR_DIFF] = {};
    return r;
}

} // namespace

Q_DECLARE_METATYPE(veska::quality::Test)
Q_DECLARE_METATYPE(veska::quality::TestResult)

class TstQualityTexts : public QObject {
    Q_OBJECT
private slots:
    void failureReasons_data()
    {
        QTest::addColumn<Test>("test");
        QTest::addColumn<TestResult>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("possible, above") << Test::GHI_PPL << failed(1834.24, -4, 1402.31)
                                         << "GHI_PPL: GHI 1834.2 W/m² above its physically possible limit of 1402.3 W/m²";
        QTest::newRow("possible, below") << Test::DNI_PPL << failed(-120, -4, 1361)
                                         << "DNI_PPL: DNI -120.0 W/m² below its physically possible limit of -4.0 W/m²";
        QTest::newRow("rare, above") << Test::DHI_ERL << failed(512.3, -2, 480)
                                     << "DHI_ERL: DHI 512.3 W/m² above its extremely rare limit of 480.0 W/m²";
        QTest::newRow("rare, below") << Test::GHI_ERL << failed(-3, -2, 50)
                                     << "GHI_ERL: GHI -3.0 W/m² below its extremely rare limit of -2.0 W/m²";
        QTest::newRow("closure") << Test::CLOSURE << failed(1.1234, 0.92, 1.08)
                                 << "CLOSURE: GHI / (DNI cos z + DHI) is 1.123, outside 0.920 .. 1.080";
        QTest::newRow("diffuse") << Test::DIFFUSE << failed(1.2, 0, 1.05) << "DIFFUSE: DHI / GHI is 1.200, not below 1.050";
        QTest::newRow("clock ahead") << Test::TIME << failed(30.04, -2, 2)
                                     << "TIME: the row's time is 30.0 s ahead of the computer's clock (at most 2 s)";
        QTest::newRow("clock behind") << Test::TIME << failed(-4.5, -2, 2)
                                      << "TIME: the row's time is 4.5 s behind the computer's clock (at most 2 s)";
        // A stamp written twice is held to no second at all, whatever the clock says.
        QTest::newRow("stamp repeated") << Test::TIME << failed(0.4, 0, 0)
                                        << "TIME: this time stamp was already written today";
        QTest::newRow("frozen") << Test::FROZEN << failed(612, 0, 600)
                                << "FROZEN: GHI, DNI and DHI unchanged for 612 s of daylight (at most 600 s)";
        QTest::newRow("two pyranometers") << Test::PYR_DIFF << failed(0.0732, 0, 0.05)
                                          << "PYR_DIFF: the two pyranometers are 7.3 % apart (at most 5 %)";
    }
    void failureReasons()
    {
        QFETCH(Test, test);
        QFETCH(TestResult, result);
        QFETCH(QString, text);
        QCOMPARE(failureText(test, result), text);
        QCOMPARE(outcomeText(test, result), text.section(QStringLiteral(": "), 1));
        QCOMPARE(outcomeText(test, passed()), QStringLiteral("passed"));
        QCOMPARE(outcomeText(test, TestResult{}), QStringLiteral("not run"));
    }

    void tooltipOfEachGrade()
    {
        RowResult r = noonRow();
        QCOMPARE(qualityTooltip(r), QStringLiteral("Data quality of the row at 12:00:05 UTC: passed\n"
                                                   "Every test that ran passed.\n"
                                                   "Not run: FROZEN, PYR_DIFF"));
        r[Test::DIFFUSE] = failed(1.2, 0, 1.05);
        r[Test::GHI_PPL] = failed(1834.24, -4, 1402.31);
        QCOMPARE(qualityTooltip(r), QStringLiteral("Data quality of the row at 12:00:05 UTC: impossible\n"
                                                   "GHI_PPL: GHI 1834.2 W/m² above its physically possible limit of 1402.3 W/m²\n"
                                                   "DIFFUSE: DHI / GHI is 1.200, not below 1.050\n"
                                                   "Not run: FROZEN, PYR_DIFF"));
        r[Test::GHI_PPL] = passed();
        QVERIFY(qualityTooltip(r).startsWith(QStringLiteral("Data quality of the row at 12:00:05 UTC: rare\nDIFFUSE: ")));

        RowResult none;
        none.time = QStringLiteral("03:00:00");
        QCOMPARE(qualityTooltip(none), QStringLiteral("Data quality of the row at 03:00:00 UTC: not run\n"
                                                      "No test could run: the sun's position is unknown (the row has "
                                                      "no time stamp, or no latitude and longitude)."));
        none.zenith = 120.0;
        QCOMPARE(qualityTooltip(none), QStringLiteral("Data quality of the row at 03:00:00 UTC: not run\n"
                                                      "No test could run: the row has no irradiance."));
    }

    void gradeColours()
    {
        QCOMPARE(gradeColour(Grade::Passed), QStringLiteral("#33B278"));
        QCOMPARE(gradeColour(Grade::Rare), QStringLiteral("#F2A93B"));
        QCOMPARE(gradeColour(Grade::Impossible), QStringLiteral("#F05461"));
        QCOMPARE(gradeColour(Grade::NotRun), QStringLiteral("#B0B2B2"));
    }

    void shares_data()
    {
        QTest::addColumn<std::optional<double>>("share");
        QTest::addColumn<QString>("text");
        QTest::newRow("never run by day") << std::optional<double>() << "not run";
        QTest::newRow("clean day") << std::optional<double>(1.0) << "100 %";
        // Rounded down: one failure in thousands never reads as a clean day.
        QTest::newRow("one in 2100 failed") << std::optional<double>(2099.0 / 2100.0) << "99.9 %";
        QTest::newRow("one in 20000 failed") << std::optional<double>(19999.0 / 20000.0) << "99.9 %";
        QTest::newRow("half a permille short") << std::optional<double>(0.9995) << "99.9 %";
        QTest::newRow("a third") << std::optional<double>(1.0 / 3.0) << "33.3 %";
        QTest::newRow("none passed") << std::optional<double>(0.0) << "0.0 %";
    }
    void shares()
    {
        QFETCH(std::optional<double>, share);
        QFETCH(QString, text);
        QCOMPARE(shareText(share), text);
    }

    void everyTestHasATitle()
    {
        QSet<QString> titles;
        for (Test t : kAllTests)
            titles.insert(testTitle(t));
        QCOMPARE(titles.size(), kTestCount);
        QVERIFY(!titles.contains(QString()));
    }
};

QTEST_GUILESS_MAIN(TstQualityTexts)
#include "tst_qualitytexts.moc"
