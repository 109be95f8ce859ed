// Each test on a crafted row: it trips, and only it (a physically possible
// limit always takes the same quantity's extremely rare limit with it).
#include "quality/rowchecks.h"

#include <QTest>

using namespace veska::quality;

namespace {

// Golden, 2003-10-17 19:30:30 UTC: zenith 50.1 deg, Sa 1370.5 W/m2.
const QDateTime kNoon = QDateTime::fromString(QStringLiteral("2003-10-17T19:30:30Z"), Qt::ISODate);
// The same place at 07:00 UTC: the sun 60 deg below the horizon.
const QDateTime kNight = QDateTime::fromString(QStringLiteral("2003-10-17T07:00:00Z"), Qt::ISODate);
const Site kGolden{39.742476, -105.1786, 1830.14};

using Values = QHash<QString, QString>;

// A clear noon: GHI = DNI cos z + DHI, both pyranometers agree.
Values clean()
{
    return {{QStringLiteral("GHI"), QStringLiteral("613.0")},  {QStringLiteral("DNI"), QStringLiteral("800.0")},
            {QStringLiteral("DHI"), QStringLiteral("100.0")},  {QStringLiteral("pyr1_reading"), QStringLiteral("613.0")},
            {QStringLiteral("pyr2_irradiance"), QStringLiteral("610.0")}};
}

Values night()
{
    return {{QStringLiteral("GHI"), QStringLiteral("0.0")}, {QStringLiteral("DNI"), QStringLiteral("0.0")},
            {QStringLiteral("DHI"), QStringLiteral("0.0")}};
}

Values with(Values v, std::initializer_list<std::pair<const char *, const char *>> changes)
{
    for (const auto &[k, value] : changes)
        v.insert(QLatin1String(k), QLatin1String(value));
    return v;
}

LoggedRow row(const QDateTime &utc, const Values &values)
{
    return {utc, utc.time().toString(QStringLiteral("HH:mm:ss")), values};
}

} // namespace

class TstRowChecks : public QObject {
    Q_OBJECT
private slots:
    void eachTestTripsAlone_data();
    void eachTestTripsAlone();
    void cleanRowsPassEveryTestThatRuns();
    void missingInputsAreNotRun();
    void rowPositionBeforeTheLatestPoll();
    void liveClockOffset();
    void repeatedTimeStamp();
    void frozenAfterTenMinutesOfDaylight();
    void frozenNotCountedAtNight();
    void gradesAndSummary();
    void dayTallyShares();
};

void TstRowChecks::eachTestTripsAlone_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("flags");
    QTest::newRow("clean noon") << kNoon << clean() << QString();
    QTest::newRow("clean night") << kNight << night() << QString();
    QTest::newRow("GHI_PPL: 120 at night") << kNight << with(night(), {{"GHI", "120"}}) << "GHI_PPL|GHI_ERL";
    QTest::newRow("GHI_PPL: -5") << kNight << with(night(), {{"GHI", "-5"}}) << "GHI_PPL|GHI_ERL";
    QTest::newRow("GHI_ERL: 70 at night") << kNight << with(night(), {{"GHI", "70"}}) << "GHI_ERL";
    QTest::newRow("GHI_ERL: -3") << kNight << with(night(), {{"GHI", "-3"}}) << "GHI_ERL";
    QTest::newRow("DNI_PPL: 1400 at night") << kNight << with(night(), {{"DNI", "1400"}}) << "DNI_PPL|DNI_ERL";
    QTest::newRow("DNI_ERL: 20 at night") << kNight << with(night(), {{"DNI", "20"}}) << "DNI_ERL";
    QTest::newRow("DHI_PPL: 60 at night") << kNight << with(night(), {{"DHI", "60"}}) << "DHI_PPL|DHI_ERL";
    QTest::newRow("DHI_ERL: 40 at night") << kNight << with(night(), {{"DHI", "40"}}) << "DHI_ERL";
    QTest::newRow("CLOSURE: GHI 12 % high")
        << kNoon << with(clean(), {{"GHI", "687"}, {"pyr1_reading", "687"}, {"pyr2_irradiance", "685"}}) << "CLOSURE";
    QTest::newRow("DIFFUSE: DHI above GHI")
        << kNoon
        << with(clean(), {{"GHI", "280"}, {"DNI", "0"}, {"DHI", "300"}, {"pyr1_reading", "280"}, {"pyr2_irradiance", "280"}})
        << "DIFFUSE";
    QTest::newRow("PYR_DIFF: pyranometer 2 10 % low") << kNoon << with(clean(), {{"pyr2_irradiance", "552"}})
                                                      << "PYR_DIFF";
    QTest::newRow("PYR_DIFF: GHI stands in for pyranometer 1")
        << kNoon << with(clean(), {{"pyr1_reading", "N/A"}, {"pyr2_irradiance", "552"}}) << "PYR_DIFF";
}

void TstRowChecks::eachTestTripsAlone()
{
    QFETCH(QDateTime, utc);
    QFETCH(Values, values);
    QFETCH(QString, flags);
    RowChecker checker;
    const RowResult r = checker.check(row(utc, values), kGolden);
    QCOMPARE(r.flags(), flags);
}

void TstRowChecks::cleanRowsPassEveryTestThatRuns()
{
    RowChecker checker;
    const RowResult r = checker.check(row(kNoon, clean()), kGolden);
    for (Test t : kAllTests)
        QVERIFY2(r[t].outcome == Outcome::Passed, qPrintable(testCode(t)));
    QVERIFY(std::fabs(*r.zenith - 50.11) < 0.02);
    QVERIFY(std::fabs(*r.sa - 1370.5) < 0.5);
    QVERIFY(std::fabs(*r.closure - 1.0) < 0.01);
    QCOMPARE(r.grade(), Grade::Passed);
}

void TstRowChecks::missingInputsAreNotRun()
{
    RowChecker checker;
    // No DNI column, DHI "N/A": what needs them is not run; the rest runs.
    Values v = clean();
    v.remove(QStringLiteral("DNI"));
    v.insert(QStringLiteral("DHI"), QStringLiteral("N/A"));
    const RowResult r = checker.check(row(kNoon, v), kGolden);
    for (Test t : {Test::DNI_PPL, Test::DNI_ERL, Test::DHI_PPL, Test::DHI_ERL, Test::CLOSURE, Test::DIFFUSE, Test::FROZEN})
        QVERIFY2(r[t].outcome == Outcome::NotRun, qPrintable(testCode(t)));
    QCOMPARE(r[Test::GHI_PPL].outcome, Outcome::Passed);
    QCOMPARE(r[Test::PYR_DIFF].outcome, Outcome::Passed);
    QVERIFY(!r.closure);

    // No position at all: the sun's tests are not run, and nothing "passes".
    RowChecker other;
    const RowResult nowhere = other.check(row(QDateTime(), {{QStringLiteral("GHI"), QStringLiteral("N/A")}}), Site{});
    for (Test t : kAllTests)
        QVERIFY2(nowhere[t].outcome == Outcome::NotRun, qPrintable(testCode(t)));
    QCOMPARE(nowhere.grade(), Grade::NotRun);
    QCOMPARE(nowhere.flags(), QString());
}

void TstRowChecks::rowPositionBeforeTheLatestPoll()
{
    // The row's own latitude and longitude win over the site's: placed at the
    // antimeridian's night, the same noon row is a night row.
    RowChecker checker;
    Values v = with(clean(), {{"latitude", "39.74"}, {"longitude", "74.82"}});
    const RowResult r = checker.check(row(kNoon, v), kGolden);
    QVERIFY(*r.zenith > 90);
    QVERIFY(r.flags().contains(QStringLiteral("GHI_PPL")));
}

void TstRowChecks::liveClockOffset()
{
    RowChecker::Options o;
    o.live = true;
    RowChecker checker(o);
    checker.setClockForTests([] { return kNoon.addSecs(-2); });
    QCOMPARE(checker.check(row(kNoon, clean()), kGolden).flags(), QString()); // 2 s: still within
    checker.setClockForTests([] { return kNoon.addSecs(-3); });
    const RowResult r = checker.check(row(kNoon.addSecs(1), clean()), kGolden);
    QCOMPARE(r.flags(), QStringLiteral("TIME"));
    QCOMPARE(r[Test::TIME].value, 4.0);
}

void TstRowChecks::repeatedTimeStamp()
{
    RowChecker checker;
    QCOMPARE(checker.check(row(kNoon, clean()), kGolden).flags(), QString());
    QCOMPARE(checker.check(row(kNoon, with(clean(), {{"GHI", "614"}, {"pyr1_reading", "614"}})), kGolden).flags(),
             QStringLiteral("TIME"));
    checker.startDay();
    QCOMPARE(checker.check(row(kNoon, clean()), kGolden).flags(), QString());
}

void TstRowChecks::frozenAfterTenMinutesOfDaylight()
{
    RowChecker checker;
    for (int s = 0; s < 600; s += 60)
        QCOMPARE(checker.check(row(kNoon.addSecs(s), clean()), kGolden).flags(), QString());
    const RowResult r = checker.check(row(kNoon.addSecs(600), clean()), kGolden);
    QCOMPARE(r.flags(), QStringLiteral("FROZEN"));
    QCOMPARE(r[Test::FROZEN].value, 600.0);
    // One value moves: the count starts again.
    QCOMPARE(checker.check(row(kNoon.addSecs(660), with(clean(), {{"DHI", "100.5"}})), kGolden).flags(), QString());
}

void TstRowChecks::frozenNotCountedAtNight()
{
    RowChecker checker;
    for (int s = 0; s <= 3600; s += 300) {
        const RowResult r = checker.check(row(kNight.addSecs(s), night()), kGolden);
        QCOMPARE(r[Test::FROZEN].outcome, Outcome::NotRun);
    }
}

void TstRowChecks::gradesAndSummary()
{
    RowChecker checker;
    QCOMPARE(checker.check(row(kNight, with(night(), {{"GHI", "70"}})), kGolden).grade(), Grade::Rare);
    const RowResult bad = checker.check(row(kNight.addSecs(1), with(night(), {{"GHI", "120"}})), kGolden);
    QCOMPARE(bad.grade(), Grade::Impossible);
    QCOMPARE(bad.failureSummary(), QStringLiteral("GHI_PPL: 120.00 outside -4.00 .. 100.00\n"
                                                  "GHI_ERL: 120.00 outside -2.00 .. 50.00"));
    QCOMPARE(gradeText(Grade::NotRun), QStringLiteral("not run"));
    for (Test t : kAllTests)
        QCOMPARE(testFromCode(testCode(t)), std::optional<Test>(t));
}

void TstRowChecks::dayTallyShares()
{
    RowChecker checker;
    DayTally tally;
    const QDate day(2003, 10, 17);
    tally.add(day, checker.check(row(kNight, night()), kGolden));            // night: not in the shares
    tally.add(day, checker.check(row(kNoon, clean()), kGolden));
    tally.add(day, checker.check(row(kNoon.addSecs(1), with(clean(), {{"pyr2_irradiance", "500"}})), kGolden));
    QCOMPARE(tally.rows(), 3);
    QCOMPARE(tally.daytimeRows(), 2);
    QCOMPARE(tally.share(Test::PYR_DIFF), std::optional<double>(0.5));
    QCOMPARE(tally.share(Test::GHI_PPL), std::optional<double>(1.0));
    QCOMPARE(tally.runAll(Test::GHI_PPL), 3);
    QCOMPARE(tally.lastFailureFlags() + tally.lastFailureTime(), QStringLiteral("PYR_DIFF19:30:31"));
    QCOMPARE(tally.lastFailureFlags(), QStringLiteral("PYR_DIFF"));
    // The next day starts from nothing.
    tally.add(day.addDays(1), checker.check(row(kNoon.addDays(1), clean()), kGolden));
    QCOMPARE(tally.rows(), 1);
    QCOMPARE(tally.lastFailureTime(), QString());
}

QTEST_APPLESS_MAIN(TstRowChecks)
#include "tst_rowchecks.moc"
