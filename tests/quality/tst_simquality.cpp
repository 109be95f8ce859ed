// Against torva-sim: a fault-free run passes every test, and each data fault
// of the control channel shows its flags within seconds and none before it.
#include "quality/rowchecks.h"

#include "comm/commthread.h"
#include "comm/registermap.h"
#include "simharness.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

using namespace veska;
using namespace veska::quality;

namespace {

// The longitude where it is noon now, so the sun is high whenever the test runs.
double noonLongitude()
{
    const QTime now = QDateTime::currentDateTimeUtc().time();
    double lon = 180.0 - (now.msecsSinceStartOfDay() / 3600000.0) * 15.0;
    return lon > 180 ? lon - 360 : lon;
}

// The unit's clock runs this many times faster; the checks follow the same
// clock. A reading's delay counts as many times against TIME's 2 s.
constexpr double kClockScale = 5;

} // namespace

class TstSimQuality : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void faultFreeRunPassesEveryTest();
    void eachFaultShowsItsFlags_data();
    void eachFaultShowsItsFlags();
    void cleanup();

private:
    // Polls once a unit second until count new rows are checked; the flags of each.
    QStringList poll(int count);
    // Whether the rows since stamps_ was reset miss one of the unit's seconds.
    bool skippedASecond() const;

    std::unique_ptr<test::SimHarness> sim_;
    std::unique_ptr<commThread> worker_;
    RowChecker checker_;
    Site site_;
    QDateTime lastStamp_;
    QDateTime pollStart_;
    QList<QDateTime> stamps_; // of the rows poll() checked
};

void TstSimQuality::initTestCase()
{
    test::SimOptions o;
    o.extraArgs = {QStringLiteral("--latitude"), QStringLiteral("30"), QStringLiteral("--longitude"),
                   QString::number(noonLongitude(), 'f', 2)};
    o.clockScale = kClockScale;
    sim_ = std::make_unique<test::SimHarness>(o);
    QVERIFY2(sim_->start(), qPrintable(sim_->errorText()));
    worker_ = std::make_unique<commThread>(&TX7RegisterDictionary());
    worker_->model = TX7RegisterDictionary().model();
    worker_->setCommSettings(CommSettings::factory(sim_->portPath()));
    // A poll well inside one of the unit's seconds, so that no second is missed.
    worker_->setTimingForTests(std::chrono::milliseconds(5), commThread::kWritePause, commThread::kResponseTimeout);
    QCOMPARE(sim_->command(QStringLiteral("pyr2 on")), QStringLiteral("OK"));
    RowChecker::Options options;
    options.live = true;
    options.frozenSeconds = 4; // the ten minutes of the rule, shortened
    checker_ = RowChecker(options);
    checker_.setClockForTests([this] { return pollStart_; });
}

QStringList TstSimQuality::poll(int count)
{
    QStringList flags;
    QElapsedTimer timer;
    timer.start();
    while (flags.size() < count && timer.elapsed() < 30000) {
        // The computer's clock as the poll starts: the unit's stamp is read after
        // it, so a slow poll on a busy machine does not count against TIME.
        pollStart_ = sim_->unitNow();
        worker_->start();
        worker_->wait();
        const LoggedRow row = rowFromPoll(worker_->outcome().values);
        if (worker_->outcome().errorFlag || !row.utc.isValid() || row.utc == lastStamp_) {
            QThread::msleep(static_cast<unsigned long>(sim_->realMs(100)));
            continue;
        }
        lastStamp_ = row.utc;
        stamps_ << row.utc;
        const RowResult r = checker_.check(row, site_);
        flags << r.flags();
        if (!r.zenith || *r.zenith > 60) {
            QTest::qFail("the sun is not high at the simulated place", __FILE__, __LINE__);
            return flags;
        }
        QThread::msleep(static_cast<unsigned long>(sim_->realMs(300)));
    }
    return flags;
}

void TstSimQuality::faultFreeRunPassesEveryTest()
{
    const QStringList flags = poll(12);
    QCOMPARE(flags.size(), 12);
    for (const QString &f : flags)
        QCOMPARE(f, QString());
}

void TstSimQuality::eachFaultShowsItsFlags_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("flags");
    // A failing shaded reading: DHI above GHI (and, with the sun high, above
    // its rare limit), the derived DNI negative.
    QTest::newRow("dhi-high 20") << "dhi-high 20" << "DNI_PPL|DNI_ERL|DHI_ERL|DIFFUSE";
    // Pyranometer 1 soiled: only the second pyranometer tells.
    QTest::newRow("soiling 10") << "soiling 10" << "PYR_DIFF";
    QTest::newRow("clock 30") << "clock 30" << "TIME";
    QTest::newRow("spike") << "spike" << "GHI_PPL|GHI_ERL|CLOSURE|PYR_DIFF";
    QTest::newRow("frozen") << "frozen" << "FROZEN";
}

void TstSimQuality::eachFaultShowsItsFlags()
{
    QFETCH(QString, command);
    QFETCH(QString, flags);
    // None before it.
    for (const QString &f : poll(2))
        QCOMPARE(f, QString());
    QStringList seen;
    // A spike lasts one unit second: a busy machine that polled past it gets
    // another; rows of every second in a row must show it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        stamps_ = {lastStamp_}; // the row before the fault counts for the gap
        QCOMPARE(sim_->command(command), QStringLiteral("OK"));
        seen = poll(command == QLatin1String("frozen") ? 7 : 3);
        if (command != QLatin1String("spike") || seen.contains(flags) || !skippedASecond())
            break;
    }
    QVERIFY2(seen.contains(flags), qPrintable(seen.join(QLatin1Char(' '))));
    if (command == QLatin1String("spike"))
        QCOMPARE(seen.count(flags), 1); // one row only
}

bool TstSimQuality::skippedASecond() const
{
    for (qsizetype i = 1; i < stamps_.size(); ++i)
        if (stamps_[i - 1].secsTo(stamps_[i]) != 1)
            return true;
    return false;
}

void TstSimQuality::cleanup()
{
    QCOMPARE(sim_->command(QStringLiteral("clear")), QStringLiteral("OK"));
    checker_.startDay();
    poll(1); // the fault's last row behind
}

QTEST_GUILESS_MAIN(TstSimQuality)
#include "tst_simquality.moc"
