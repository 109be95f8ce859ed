#include "rowchecks.h"

#include "solar/spa.h"

#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace veska::quality {

namespace {

const char *const kCodes[kTestCount] = {"GHI_PPL", "DNI_PPL", "DHI_PPL", "GHI_ERL", "DNI_ERL", "DHI_ERL",
                                         "CLOSURE", "DIFFUSE", "TIME",    "FROZEN",  "PYR_DIFF"};

// A column's number; none for "N/A", a column not logged or text that is no number.
std::optional<double> number(const QHash<QString, QString> &values, const char *key)
{
    const auto it = values.constFind(QLatin1String(key));
    if (it == values.constEnd())
        return std::nullopt;
    bool ok = false;
    const double v = it.value().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void within(TestResult &r, double value, double low, double high)
{
    r.value = value;
    r.low = low;
    r.high = high;
    r.outcome = value >= low && value <= high ? Outcome::Passed : Outcome::Failed;
}

QString number2(double v) { return QString::number(v, 'f', 2); }

} // namespace

LoggedRow rowFromPoll(const QHash<QString, QString> &latestValues)
{
    LoggedRow row;
    row.values = latestValues;
    QDateTime t = QDateTime::fromString(latestValues.value(QStringLiteral("timeStamp")), QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    if (t.isValid()) {
        t.setTimeZone(QTimeZone::utc());
        row.utc = t;
        row.time = t.toString(QStringLiteral("HH:mm:ss"));
    }
    return row;
}

QString testCode(Test test) { return QLatin1String(kCodes[static_cast<int>(test)]); }

std::optional<Test> testFromCode(const QString &code)
{
    for (Test t : kAllTests)
        if (testCode(t) == code)
            return t;
    return std::nullopt;
}

QString gradeText(Grade grade)
{
    switch (grade) {
    case Grade::Passed: return QStringLiteral("passed");
    case Grade::Rare: return QStringLiteral("rare");
    case Grade::Impossible: return QStringLiteral("impossible");
    case Grade::NotRun: break;
    }
    return QStringLiteral("not run");
}

QStringList RowResult::failedCodes() const
{
    QStringList codes;
    for (Test t : kAllTests)
        if ((*this)[t].outcome == Outcome::Failed)
            codes << testCode(t);
    return codes;
}

Grade RowResult::grade() const
{
    bool anyRun = false, anyFailed = false;
    for (Test t : kAllTests) {
        const Outcome o = (*this)[t].outcome;
        anyRun = anyRun || o != Outcome::NotRun;
        if (o == Outcome::Failed) {
            if (t == Test::GHI_PPL || t == Test::DNI_PPL || t == Test::DHI_PPL)
                return Grade::Impossible;
            anyFailed = true;
        }
    }
    return anyFailed ? Grade::Rare : anyRun ? Grade::Passed : Grade::NotRun;
}

QString RowResult::failureSummary() const
{
    QStringList lines;
    for (Test t : kAllTests) {
        const TestResult &r = (*this)[t];
        if (r.outcome != Outcome::Failed)
            continue;
        lines << QStringLiteral("%1: %2 outside %3 .. %4").arg(testCode(t), number2(r.value), number2(r.low), number2(r.high));
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {
constexpr qint64 kMaxRowGapSeconds = 300;
} // namespace

RowChecker::RowChecker(Options options)
    : options_(options), clock_([] { return QDateTime::currentDateTimeUtc(); })
{
}

void RowChecker::startDay()
{
    seen_.clear();
}

RowResult RowChecker::check(const LoggedRow &row, const Site &site)
{
    RowResult r;
    r.time = row.time;
    const auto &v = row.values;
    const std::optional<double> ghi = number(v, "GHI"), dni = number(v, "DNI"), dhi = number(v, "DHI");

    // The sun at the row's instant and place.
    std::optional<double> latitude = number(v, "latitude"), longitude = number(v, "longitude");
    if (!latitude || !longitude) {
        latitude = site.latitude;
        longitude = site.longitude;
    }
    if (row.utc.isValid() && latitude && longitude) {
        solar::SolarInput in;
        in.unixSeconds = static_cast<double>(row.utc.toMSecsSinceEpoch()) / 1000.0;
        in.latitude = *latitude;
        in.longitude = *longitude;
        in.elevation = site.elevation;
        in.deltaT = options_.deltaT;
        try {
            const solar::SolarPosition p = solar::solarPosition(in);
            r.zenith = p.zenith;
            r.azimuth = p.azimuth;
            r.sa = kSolarConstant / (p.earthSunDistance * p.earthSunDistance);
        } catch (const solar::SolarInputError &) {
            // A position outside the algorithm's range: the sun's tests are not run.
        }
    }

    if (r.zenith) {
        const double z = *r.zenith, sa = *r.sa;
        const double mu0 = z < 90.0 ? std::cos(z * std::numbers::pi / 180.0) : 0.0;
        const double mu12 = std::pow(mu0, 1.2), mu02 = std::pow(mu0, 0.2);
        if (ghi) {
            within(r[Test::GHI_PPL], *ghi, -4, 1.5 * sa * mu12 + 100);
            within(r[Test::GHI_ERL], *ghi, -2, 1.2 * sa * mu12 + 50);
        }
        if (dhi) {
            within(r[Test::DHI_PPL], *dhi, -4, 0.95 * sa * mu12 + 50);
            within(r[Test::DHI_ERL], *dhi, -2, 0.75 * sa * mu12 + 30);
        }
        if (dni) {
            within(r[Test::DNI_PPL], *dni, -4, sa);
            within(r[Test::DNI_ERL], *dni, -2, 0.95 * sa * mu02 + 10);
        }
        if (ghi && dni && dhi && z < 93.0) {
            const double sum = *dni * mu0 + *dhi;
            if (sum > 50) {
                r.closure = *ghi / sum;
                const double tolerance = z < 75.0 ? 0.08 : 0.15;
                within(r[Test::CLOSURE], *r.closure, 1 - tolerance, 1 + tolerance);
            }
        }
        if (ghi && dhi && z < 93.0 && *ghi > 50) {
            r.diffuseRatio = *dhi / *ghi;
            const double limit = z < 75.0 ? 1.05 : 1.10;
            TestResult &d = r[Test::DIFFUSE];
            d = {*r.diffuseRatio < limit ? Outcome::Passed : Outcome::Failed, *r.diffuseRatio, 0, limit};
        }
    }

    // The clock: a time stamp written twice, or (live) far from the computer's.
    if (row.utc.isValid()) {
        const qint64 seconds = row.utc.toSecsSinceEpoch();
        TestResult &t = r[Test::TIME];
        t = {Outcome::Passed, 0, -options_.maxClockOffset, options_.maxClockOffset};
        if (options_.live) {
            t.value = static_cast<double>(clock_().msecsTo(row.utc)) / 1000.0;
            if (std::fabs(t.value) > options_.maxClockOffset)
                t.outcome = Outcome::Failed;
        }
        if (seen_.contains(seconds)) {
            t.outcome = Outcome::Failed;
            t.low = t.high = 0; // a repeated stamp: no second may come twice
        }
        seen_.insert(seconds);
    }

    // Frozen: all three irradiances unchanged for frozenSeconds of daylight.
    if (ghi && dni && dhi && row.utc.isValid()) {
        const std::array<double, 3> now{*ghi, *dni, *dhi};
        // A gap in the rows (the unit silent, logging off) says nothing of the
        // values in between: the count starts again.
        const bool gap = !lastRow_.isValid() || lastRow_.secsTo(row.utc) > kMaxRowGapSeconds;
        lastRow_ = row.utc;
        if (!lastIrradiance_ || *lastIrradiance_ != now || !r.daytime() || gap) {
            lastIrradiance_ = now;
            lastChange_ = row.utc;
        }
        if (r.daytime()) {
            const double still = static_cast<double>(lastChange_.secsTo(row.utc));
            TestResult &f = r[Test::FROZEN];
            f = {still < options_.frozenSeconds ? Outcome::Passed : Outcome::Failed, still, 0,
                 static_cast<double>(options_.frozenSeconds)};
        }
    }

    // Two pyranometers (our own rule): more than 5 % apart in good light.
    std::optional<double> pyr1 = number(v, "pyr1_reading");
    if (!pyr1)
        pyr1 = ghi;
    const std::optional<double> pyr2 = number(v, "pyr2_irradiance");
    if (pyr1 && pyr2 && ghi && *ghi > 200 && *pyr1 + *pyr2 > 0) {
        const double apart = std::fabs(*pyr1 - *pyr2) / ((*pyr1 + *pyr2) / 2);
        within(r[Test::PYR_DIFF], apart, 0, 0.05);
    }
    return r;
}

void DayTally::add(const QDate &day, const RowResult &result)
{
    if (day != day_) {
        *this = DayTally{};
        day_ = day;
    }
    ++rows_;
    const bool daytime = result.daytime();
    daytime_ += daytime ? 1 : 0;
    for (Test t : kAllTests) {
        const auto i = static_cast<std::size_t>(t);
        const Outcome o = result[t].outcome;
        if (o == Outcome::NotRun)
            continue;
        ++runAll_[i];
        failedAll_[i] += o == Outcome::Failed ? 1 : 0;
        if (daytime) {
            ++run_[i];
            passed_[i] += o == Outcome::Passed ? 1 : 0;
        }
    }
    if (!result.failedCodes().isEmpty()) {
        lastFailure_ = result.time;
        lastFailureFlags_ = result.flags();
    }
}

std::optional<double> DayTally::share(Test t) const
{
    const int n = run(t);
    if (n == 0)
        return std::nullopt;
    return static_cast<double>(passed(t)) / n;
}

} // namespace veska::quality
