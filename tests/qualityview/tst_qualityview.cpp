// The quality screens on crafted results, offscreen: the mark's colour, word
// and tooltip for each grade, the panel's shares, counts and last failure,
// and the guide's per-test marks.
#include "quality/qualitytexts.h"
#include "qualityview/qualitymark.h"
#include "qualityview/qualitypanel.h"
#include "qualityview/qualityresults.h"

#include <QImage>
#include <QTest>

using namespace veska;
using namespace veska::quality;

namespace {

// The outcome is set directly and not worked out from the numbers, so the value needn't lie
// outside its limits, as with the failed(0, 0, 0) used for TIME below.
TestResult failed(double value, double low, double high) { return {Outcome::Failed, value, low, high}; }

// A daylight row on which every test passed but PYR_DIFF, which did not run.
RowResult dayRow(const QString &time)
{
    // A zenith of 40 degrees puts the sun well above the horizon, which is what makes the row
    // count as daylight.
    RowResult r;
    r.time = time;
    r.zenith = 40.0;
    r.sa = 1361.0;
    for (Test t : kAllTests)
        r[t] = {Outcome::Passed, 0, 0, 0};
    // Has to follow the loop, which marks every test as passed. An empty result stands for a test
    // that did not run, and it does not keep the row from being graded as passed.
    r[Test::PYR_DIFF] = {};
    return r;
}

// Differs from a daylight row in the zenith alone, so whatever the panel leaves out for it is due
// to the sun's position and not to the outcomes.
RowResult nightRow(const QString &time)
{
    RowResult r = dayRow(time);
    r.zenith = 120.0;
    return r;
}

// The colours the widget painted along its middle line.
QSet<QRgb> coloursAcrossTheMiddle(QWidget &w)
{
    // The fixed format and the mask below leave plain red, green and blue, so that a pixel can be
    // compared with the values from rgb() whatever the alpha.
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> seen;
    for (int x = 0; x < image.width(); ++x)
        seen.insert(image.pixel(x, image.height() / 2) & 0xFFFFFF);
    return seen;
}

// Drops the alpha byte in the same way as coloursAcrossTheMiddle; without that an opaque colour
// would never equal a masked pixel.
QRgb rgb(const QString &hash) { return QColor(hash).rgb() & 0xFFFFFF; }

} // namespace

// Lets the test tables carry these types as columns. The macro has to stand outside any namespace,
// hence the full names.
Q_DECLARE_METATYPE(veska::quality::Grade)
Q_DECLARE_METATYPE(veska::quality::RowResult)

class TstQualityView : public QObject {
    Q_OBJECT
private slots:
    void markShowsEachGrade_data()
    {
        QTest::addColumn<RowResult>("row");
        QTest::addColumn<Grade>("grade");
        QTest::addColumn<QString>("word");
        RowResult rare = dayRow(QStringLiteral("12:00:02"));
        rare[Test::FROZEN] = failed(612, 0, 600);
        RowResult impossible = dayRow(QStringLiteral("12:00:03"));
        // Fails a rare test and an impossible one together, to show that the worse grade decides
        // the mark.
        impossible[Test::FROZEN] = failed(612, 0, 600);
        impossible[Test::DHI_PPL] = failed(800, -4, 700);
        // Only the time is set, so all results keep their default and the grade must be NotRun.
        RowResult none;
        none.time = QStringLiteral("12:00:04");
        QTest::newRow("passed") << dayRow(QStringLiteral("12:00:01")) << Grade::Passed << "passed";
        QTest::newRow("rare") << rare << Grade::Rare << "rare";
        QTest::newRow("impossible") << impossible << Grade::Impossible << "impossible";
        QTest::newRow("not run") << none << Grade::NotRun << "not run";
    }
    void markShowsEachGrade()
    {
        QFETCH(RowResult, row);
        QFETCH(Grade, grade);
        QFETCH(QString, word);
        QualityMark mark;
        // The mark is never shown, so it gets its size here; grab() then paints it at that size.
        mark.resize(180, 42);
        mark.showResult(row);
        QCOMPARE(mark.grade(), std::optional<Grade>(grade));
        QCOMPARE(mark.text(), word);
        QCOMPARE(mark.toolTip(), qualityTooltip(row));
        // Its dot has the grade's colour, and no other grade's.
        const QSet<QRgb> painted = coloursAcrossTheMiddle(mark);
        // Checked both ways for each grade: the expected colour must be there and the other three
        // must not, so a mark that painted several dots would fail too.
        for (Grade g : {Grade::Passed, Grade::Rare, Grade::Impossible, Grade::NotRun})
            QCOMPARE(painted.contains(rgb(gradeColour(g))), g == grade);
    }

    void markBeforeTheFirstRow()
    {
        QualityMark mark;
        mark.resize(180, 42);
        // Starts from a passed row, so that the checks below prove that showNone clears an earlier
        // result and not merely that a new mark is empty.
        mark.showResult(dayRow(QStringLiteral("12:00:01")));
        mark.showNone(true);
        QCOMPARE(mark.grade(), std::nullopt);
        QCOMPARE(mark.text(), QStringLiteral("N/A"));
        QVERIFY(mark.toolTip().contains(QStringLiteral("Log Data")));
        // The colour for NotRun must be missing as well: having no row at all is not the same as
        // having a row on which nothing ran.
        for (Grade g : {Grade::Passed, Grade::Rare, Grade::Impossible, Grade::NotRun})
            QVERIFY(!coloursAcrossTheMiddle(mark).contains(rgb(gradeColour(g))));
        // With false, the word and the tooltip both go, where true leaves "N/A" and a hint about
        // Log Data.
        mark.showNone(false);
        QCOMPARE(mark.text(), QString());
        QCOMPARE(mark.toolTip(), QString());
    }

    void panelSharesAndLastFailure()
    {
        const QDate day(2026, 12, 21);
        DayTally tally;
        RowResult spike = dayRow(QStringLiteral("12:00:03"));
        // One row failing two tests lowers the share of each, but it is still a single row in the
        // summary.
        spike[Test::GHI_PPL] = failed(1900, -4, 1400);
        spike[Test::GHI_ERL] = failed(1900, -2, 1100);
        RowResult ratio = dayRow(QStringLiteral("12:00:04"));
        ratio[Test::DIFFUSE] = failed(1.2, 0, 1.05);
        // A failure by night counts as the last failure, not in the daytime shares.
        RowResult night = nightRow(QStringLiteral("23:10:00"));
        night[Test::TIME] = failed(0, 0, 0);
        // The night row is added last, which makes it the last failure the panel must name.
        for (const RowResult &r : {dayRow(QStringLiteral("12:00:01")), dayRow(QStringLiteral("12:00:02")), spike, ratio, night})
            tally.add(day, r);

        QualityPanel panel;
        panel.showTally(tally);
        QCOMPARE(panel.summary_Lbl->text(), QStringLiteral("21/12/2026, rows checked: 5, by daylight: 4"));
        // Four daylight rows, of which the spike alone failed: 3 / 4 = 75.0 %.
        QCOMPARE(panel.shareLabel(Test::GHI_PPL)->text(), QStringLiteral("75.0 %"));
        QCOMPARE(panel.countLabel(Test::GHI_PPL)->text(), QStringLiteral("3 of 4"));
        QVERIFY(panel.shareLabel(Test::GHI_PPL)->styleSheet().contains(gradeColour(Grade::Impossible)));
        QCOMPARE(panel.shareLabel(Test::DIFFUSE)->text(), QStringLiteral("75.0 %"));
        // The same share as GHI_PPL but another colour, since the colour follows the grade that a
        // failure of the test has, not how many rows failed.
        QVERIFY(panel.shareLabel(Test::DIFFUSE)->styleSheet().contains(gradeColour(Grade::Rare)));
        // TIME failed only in the night row, so all four daylight rows passed. A full share is
        // written without a decimal.
        QCOMPARE(panel.shareLabel(Test::TIME)->text(), QStringLiteral("100 %"));
        QCOMPARE(panel.countLabel(Test::TIME)->text(), QStringLiteral("4 of 4"));
        QVERIFY(panel.shareLabel(Test::TIME)->styleSheet().contains(gradeColour(Grade::Passed)));
        // With no runs there is nothing to divide by, so the panel shows words in place of a share
        // and leaves the count empty.
        QCOMPARE(panel.shareLabel(Test::PYR_DIFF)->text(), QStringLiteral("not run"));
        QCOMPARE(panel.countLabel(Test::PYR_DIFF)->text(), QString());
        QVERIFY(panel.shareLabel(Test::PYR_DIFF)->styleSheet().contains(gradeColour(Grade::NotRun)));
        QCOMPARE(panel.lastFailure_Lbl->text(), QStringLiteral("23:10:00 UTC (TIME)"));

        // A new day starts afresh.
        tally.add(day.addDays(1), dayRow(QStringLiteral("00:00:01")));
        // The tally dropped the first day when a row of the next date came in, so neither its
        // counts nor its last failure may remain.
        panel.showTally(tally);
        QCOMPARE(panel.summary_Lbl->text(), QStringLiteral("22/12/2026, rows checked: 1, by daylight: 1"));
        QCOMPARE(panel.shareLabel(Test::GHI_PPL)->text(), QStringLiteral("100 %"));
        QVERIFY(panel.shareLabel(Test::GHI_PPL)->styleSheet().contains(gradeColour(Grade::Passed)));
        QCOMPARE(panel.lastFailure_Lbl->text(), QStringLiteral("none today"));
    }

    void guideResultsPerTest()
    {
        QualityResults results;
        results.showWaiting(false);
        QVERIFY(results.status_Lbl->text().startsWith(QStringLiteral("Log Data is off")));
        results.showWaiting(true);
        QCOMPARE(results.status_Lbl->text(), QStringLiteral("Waiting for the next logged row..."));
        QCOMPARE(results.mark->grade(), std::nullopt);

        RowResult r = dayRow(QStringLiteral("12:30:00"));
        // The two failures have different grades, so each test's mark can be told from the overall
        // one, which takes the worse.
        r[Test::DNI_PPL] = failed(-199.1, -4, 1361);
        r[Test::DIFFUSE] = failed(1.2, 0, 1.05);
        results.showResult(r);
        QCOMPARE(results.status_Lbl->text(), QStringLiteral("The row at 12:30:00 UTC:"));
        QCOMPARE(results.mark->grade(), std::optional<Grade>(Grade::Impossible));
        QCOMPARE(results.testMark(Test::DNI_PPL)->grade(), std::optional<Grade>(Grade::Impossible));
        QCOMPARE(results.testMark(Test::DIFFUSE)->grade(), std::optional<Grade>(Grade::Rare));
        QCOMPARE(results.testMark(Test::GHI_PPL)->grade(), std::optional<Grade>(Grade::Passed));
        QCOMPARE(results.testMark(Test::PYR_DIFF)->grade(), std::optional<Grade>(Grade::NotRun));
        // These marks carry the test's code as their word, unlike the overall mark, which names
        // the grade.
        QCOMPARE(results.testMark(Test::DIFFUSE)->text(), QStringLiteral("DIFFUSE"));
        // One line for each failed test, DNI_PPL before DIFFUSE. The tests that passed or did not
        // run add nothing.
        QCOMPARE(results.failures_Lbl->text(), failureText(Test::DNI_PPL, r[Test::DNI_PPL]) + QLatin1Char('\n')
                                                   + failureText(Test::DIFFUSE, r[Test::DIFFUSE]));
        // A passing row must wipe the failures of the row before it, both from the text and from
        // the tests' marks.
        results.showResult(dayRow(QStringLiteral("12:30:01")));
        QCOMPARE(results.failures_Lbl->text(), QStringLiteral("Every test that ran passed."));
        QCOMPARE(results.testMark(Test::DNI_PPL)->grade(), std::optional<Grade>(Grade::Passed));
    }
};

QTEST_MAIN(TstQualityView)
#include "tst_qualityview.moc"
