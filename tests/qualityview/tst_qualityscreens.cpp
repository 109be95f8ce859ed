// The quality screens through the window while it logs a simulated unit:
// the dashboard's mark and tooltip change with each of the unit's data
// faults and back once it is cleared, the instrument page's panel agrees
// with the day's QC file, and the installation guide's last page shows the
// tests' live results.
#include "qualityrig.h"

#include "procedures/procedurepopups.h"
#include "quality/qcfile.h"
#include "qualityview/qualitypanel.h"
#include "qualityview/qualityresults.h"

#include <QFile>
#include <QTest>

using namespace veska;
using namespace veska::test;
using quality::Grade;
using quality::Test;

namespace {

// One data row of the QC file, cut down to the cells these tests compare.
struct QcLine {
    QString time;
    double zenith = 999;
    QStringList flags;
};

// Rereads the whole file on each call, because the window goes on adding rows while a test waits.
// A file that can't be opened gives an empty list, so to the callers it looks like a file without
// rows.
QList<QcLine> readQc(const QString &path)
{
    QList<QcLine> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    f.readLine(); // the header
    while (!f.atEnd()) {
        // Trimming takes off the line end, which would otherwise stick to the last flag and keep
        // it from matching its code.
        const QStringList cells = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char(','));
        // This also keeps the indexing below within bounds when a line is blank or was read before
        // it was fully written.
        if (cells.size() != 7)
            continue;
        // Skipping empty parts turns an empty flags cell into an empty list rather than a list
        // holding one empty string; the panel's test relies on that to tell a row without
        // failures. "GHI_PPL|GHI_ERL" becomes two flags.
        lines.append({cells[0], cells[1].toDouble(), cells[6].split(QLatin1Char('|'), Qt::SkipEmptyParts)});
    }
    return lines;
}

// The QC file has a row of that time failing that test.
bool qcHas(const QString &path, const QString &time, const QString &code)
{
    for (const QcLine &l : readQc(path))
        if (l.time == time && l.flags.contains(code))
            return true;
    return false;
}

// "Data quality of the row at 14:03:27 UTC: rare" -> "14:03:27"
QString tooltipTime(const QString &tooltip)
{
    // A tooltip without " at " in its first line gives an empty string, which then matches no
    // row's time in qcHas.
    return tooltip.section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(" at "), 1).section(QLatin1Char(' '), 0, 0);
}

// Waits for the button first, since click() does nothing on a disabled one and the test would then
// fail later, at a less telling place.
void click(QPushButton *b)
{
    QVERIFY2(waitFor([b] { return b->isEnabled(); }, 15000), qPrintable(b->text() + QStringLiteral(" stays disabled")));
    b->click();
}

} // namespace

// The slots share one rig and run in the order they are declared, which matters: each fault is
// cleared before the next test, the panel's test needs the failed row left by the spike, and the
// model B test replaces the rig, so the model A tests must come before it.
class TstQualityScreens : public QObject {
    Q_OBJECT
private slots:
    // If this fails, Qt Test runs none of the test functions, so they can take a connected rig
    // with a first checked row for granted.
    void initTestCase()
    {
        rig_ = std::make_unique<QualityRig>();
        QString why;
        QVERIFY2(rig_->start(why), qPrintable(why));
    }

    // Each row holds the simulator's command, the grade and test code it must lead to, and words
    // that the tooltip must give as the reason.
    void markFollowsEachFault_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Grade>("grade");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("spike") << "spike" << Grade::Impossible << "GHI_PPL" << "above its physically possible limit";
        QTest::newRow("dhi-high") << "dhi-high 20" << Grade::Impossible << "DNI_PPL"
                                  << "below its physically possible limit";
        QTest::newRow("clock") << "clock 30" << Grade::Rare << "TIME" << "ahead of the computer's clock";
        QTest::newRow("soiling") << "soiling 10" << Grade::Rare << "PYR_DIFF" << "the two pyranometers are";
        // The rig's shortened limit makes this row possible: even with the unit's clock three
        // times faster, ten minutes of still values would take 200 s, far beyond waitMark's 30 s.
        QTest::newRow("frozen") << "frozen" << Grade::Rare << "FROZEN" << "unchanged for";
    }
    void markFollowsEachFault()
    {
        QFETCH(QString, fault);
        QFETCH(Grade, grade);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        // None before it.
        QVERIFY2(rig_->waitMark(Grade::Passed), qPrintable(rig_->mark().toolTip()));
        QCOMPARE(rig_->command(fault), QStringLiteral("OK"));
        // The grade alone would not do, as another test could also turn the mark rare. The colon
        // ties the code to its failure text, as in "TIME: ".
        QVERIFY2(rig_->waitMark(grade, code + QStringLiteral(": ")), qPrintable(rig_->mark().toolTip()));
        // Copied once, so that the reason, the time and the QC file's row all belong to the same
        // logged row even if the mark moves on.
        const QString tooltip = rig_->mark().toolTip();
        QVERIFY2(tooltip.contains(reason), qPrintable(tooltip));
        // The mark is the logged row's: the QC file holds it with the same failure.
        QVERIFY2(qcHas(rig_->qcFile(), tooltipTime(tooltip), code), qPrintable(tooltip));
        // Cleared, the rows pass again (one spike is one row).
        QCOMPARE(rig_->command(QStringLiteral("clear")), QStringLiteral("OK"));
        QVERIFY2(rig_->waitMark(Grade::Passed), qPrintable(rig_->mark().toolTip()));
    }

    void panelAgreesWithTheQcFile()
    {
        // Counts are worked out again from the file and compared inside a wait, since rows keep
        // coming and the panel and the file need not change at the same instant.
        QualityPanel &panel = *rig_->page().data->qualityPanel;
        // Counts from the file, as the panel should have them after the same row.
        const auto expected = [this](Test t, QString &last) {
            int run = 0, passed = 0;
            last.clear();
            for (const QcLine &l : readQc(rig_->qcFile())) {
                // Only daylight rows enter the counts. A missing flag is taken as a pass, so this
                // works just for tests that run on every such row: 40 daylight rows with one
                // GHI_PPL flag give "39 of 40".
                if (l.zenith < 90) {
                    ++run;
                    passed += l.flags.contains(quality::testCode(t)) ? 0 : 1;
                }
                // Outside the daylight check, because a failure by night is also a last failure.
                // Each later one overwrites the text, so the newest stays.
                if (!l.flags.isEmpty())
                    last = l.time + QStringLiteral(" UTC (") + l.flags.join(QLatin1Char('|')) + QLatin1Char(')');
            }
            return QStringLiteral("%1 of %2").arg(passed).arg(run);
        };
        QString last;
        // GHI and TIME run on every daylight row here; the spike failed one.
        QVERIFY2(waitFor([&] {
                     // The order of the conditions matters: expected() fills last, so the label
                     // can be compared with it only after those calls.
                     return panel.countLabel(Test::GHI_PPL)->text() == expected(Test::GHI_PPL, last)
                         && panel.countLabel(Test::TIME)->text() == expected(Test::TIME, last)
                         && panel.lastFailure_Lbl->text() == last;
                 }, 10000),
                 qPrintable(panel.countLabel(Test::GHI_PPL)->text() + QStringLiteral(" / ") + expected(Test::GHI_PPL, last)
                            + QStringLiteral(" / ") + panel.lastFailure_Lbl->text() + QStringLiteral(" / ") + last));
        // In "39 of 40" the first and third words differ only if a row failed. This makes sure
        // that the comparison above covered a real failure and not just a day of passes.
        const QString ghi = panel.countLabel(Test::GHI_PPL)->text();
        QVERIFY2(ghi.section(QLatin1Char(' '), 0, 0) != ghi.section(QLatin1Char(' '), 2, 2), qPrintable(ghi));
        QVERIFY2(panel.shareLabel(Test::GHI_PPL)->text() != QStringLiteral("100 %"), qPrintable(ghi));
        QVERIFY(panel.summary_Lbl->text().startsWith(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    }

    void guideShowsTheLiveResults()
    {
        click(rig_->page().installation->beginInstall_Btn);
        installationPopupWindow *p = rig_->window->proceduresController->installationPopupShown();
        QVERIFY2(p, "the installation guide did not open");
        // Has to be read before events are processed again, as the next logged row replaces this
        // text.
        QCOMPARE(p->qualityResults->status_Lbl->text(), QStringLiteral("Waiting for the next logged row..."));
        for (QPushButton *b : {p->setupNext_Btn, p->loadingNext_Btn, p->step1Next_Btn, p->step2Next_Btn})
            click(b);
        QCOMPARE(p->guide->currentIndex(), int(installationGuide::Step3));
        QualityResults &results = *p->qualityResults;
        QVERIFY2(waitFor([&] { return results.mark->grade() == Grade::Passed; }, 20000),
                 qPrintable(results.status_Lbl->text()));
        QCOMPARE(results.failures_Lbl->text(), QStringLiteral("Every test that ran passed."));
        QCOMPARE(rig_->command(QStringLiteral("dhi-high 20")), QStringLiteral("OK"));
        QVERIFY2(waitFor([&] { return results.testMark(Test::DNI_PPL)->grade() == Grade::Impossible; }, 20000),
                 qPrintable(results.failures_Lbl->text()));
        // The overall mark takes the worst grade, while GHI_PPL below must stay passed: a fault
        // colours its own test and not the whole list.
        QCOMPARE(results.mark->grade(), std::optional<Grade>(Grade::Impossible));
        QVERIFY2(results.failures_Lbl->text().contains(QStringLiteral("DNI_PPL: DNI ")), qPrintable(results.failures_Lbl->text()));
        QCOMPARE(results.testMark(Test::GHI_PPL)->grade(), std::optional<Grade>(Grade::Passed));
        QCOMPARE(rig_->command(QStringLiteral("clear")), QStringLiteral("OK"));
        QVERIFY2(waitFor([&] { return results.mark->grade() == Grade::Passed; }, 20000),
                 qPrintable(results.failures_Lbl->text()));
        click(p->finish_Btn);
        QVERIFY(!rig_->window->proceduresController->installationPopupShown());
    }

    void modelBMarkFollowsAFault()
    {
        // The old rig goes first because its destructor puts back the clock and heartbeat shared
        // by the whole program; run after the new rig's start(), it would undo that set-up.
        rig_.reset();
        rig_ = std::make_unique<QualityRig>(QStringLiteral("B"));
        QString why;
        QVERIFY2(rig_->start(why), qPrintable(why));
        QVERIFY2(rig_->waitMark(Grade::Passed), qPrintable(rig_->mark().toolTip()));
        QCOMPARE(rig_->command(QStringLiteral("dhi-high 20")), QStringLiteral("OK"));
        QVERIFY2(rig_->waitMark(Grade::Impossible, QStringLiteral("DNI_PPL: ")), qPrintable(rig_->mark().toolTip()));
        QVERIFY(qcHas(rig_->qcFile(), tooltipTime(rig_->mark().toolTip()), QStringLiteral("DNI_PPL")));
    }

    void cleanupTestCase() { rig_.reset(); }

private:
    std::unique_ptr<QualityRig> rig_;
};

QTEST_MAIN(TstQualityScreens)
#include "tst_qualityscreens.moc"
