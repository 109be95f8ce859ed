#pragma once

// The per-row tests of the radiation network (BSRN, Long and Dutton 2002;
// QCRad, Long and Shi 2008) and two of our own, run on each logged row.
// A test whose inputs are missing is "not run", never "passed".

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace veska::quality {

enum class Test {
    GHI_PPL, DNI_PPL, DHI_PPL, // physically possible limits
    GHI_ERL, DNI_ERL, DHI_ERL, // extremely rare limits
    CLOSURE,                   // GHI against DNI cos z + DHI
    DIFFUSE,                   // DHI / GHI
    TIME,                      // the row's clock
    FROZEN,                    // irradiances stuck
    PYR_DIFF,                  // the two pyranometers disagree (our own rule)
};
inline constexpr int kTestCount = 11;
inline constexpr std::array<Test, kTestCount> kAllTests = {
    Test::GHI_PPL, Test::DNI_PPL, Test::DHI_PPL, Test::GHI_ERL, Test::DNI_ERL, Test::DHI_ERL,
    Test::CLOSURE, Test::DIFFUSE, Test::TIME,    Test::FROZEN,  Test::PYR_DIFF};

// "GHI_PPL", ... as written in the QC file's flags.
QString testCode(Test test);
std::optional<Test> testFromCode(const QString &code);

enum class Outcome { NotRun, Passed, Failed };

// The mark of a row: any physically possible limit failed is "impossible",
// any other test failed "rare", nothing run "not run".
enum class Grade { Passed, Rare, Impossible, NotRun };
QString gradeText(Grade grade); // "passed", "rare", "impossible", "not run"

// Solar constant over the distance squared.
inline constexpr double kSolarConstant = 1361.0;

// One logged row: its UTC instant, its time column as written, its values by
// column ("N/A" or a missing column: not available).
struct LoggedRow {
    QDateTime utc;
    QString time; // "%H:%M:%S"
    QHash<QString, QString> values;
};

// A row from the latest values of a poll (RunOutcome::values): the unit's
// "timeStamp" ("MM/dd/yyyy HH:mm:ss", UTC) gives its instant and time column.
LoggedRow rowFromPoll(const QHash<QString, QString> &latestValues);

// Where the unit stands when the row lacks its latitude and longitude
// columns (the latest poll's); elevation from the record's siteElevation.
struct Site {
    std::optional<double> latitude, longitude;
    double elevation = 0;
};

struct TestResult {
    Outcome outcome = Outcome::NotRun;
    double value = 0;      // what was tested (an irradiance, a ratio, seconds)
    double low = 0, high = 0; // the bounds it was held to
};

// What the checks made of one row; a plain value for the QC file, the
// screens and the publisher.
struct RowResult {
    QString time;
    std::optional<double> zenith, azimuth, sa; // the sun, Sa = 1361 / R^2
    std::optional<double> closure, diffuseRatio;
    std::array<TestResult, kTestCount> tests{};

    const TestResult &operator[](Test t) const { return tests[static_cast<std::size_t>(t)]; }
    TestResult &operator[](Test t) { return tests[static_cast<std::size_t>(t)]; }
    bool daytime() const { return zenith && *zenith < 90.0; }
    QStringList failedCodes() const;
    QString flags() const { return failedCodes().join(QLatin1Char('|')); } // "" when all passed
    Grade grade() const;
    // One line per failed test with its value and bounds (the tooltip).
    QString failureSummary() const;
};

// Runs the tests on one system's rows in order; it remembers what the time
// and frozen tests compare against.
class RowChecker {
public:
    struct Options {
        bool live = false;          // compare each row's time with the clock
        double maxClockOffset = 2;  // seconds
        int frozenSeconds = 600; // rows more than 5 minutes apart restart the count
        std::optional<double> deltaT; // default: the Espenak-Meeus estimate
    };
    RowChecker() : RowChecker(Options{}) {}
    explicit RowChecker(Options options);

    // The computer's clock (test-only: tests replace it).
    void setClockForTests(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    RowResult check(const LoggedRow &row, const Site &site);
    // A new day (or file): the time stamps already written start afresh.
    void startDay();

private:
    Options options_;
    std::function<QDateTime()> clock_;
    QSet<qint64> seen_;
    std::optional<std::array<double, 3>> lastIrradiance_;
    QDateTime lastChange_, lastRow_;
};

// Today's shares of daytime rows passing each test, and the last failure.
class DayTally {
public:
    void add(const QDate &day, const RowResult &result);
    QDate day() const { return day_; }
    int rows() const { return rows_; }
    int daytimeRows() const { return daytime_; }
    // Daytime rows on which the test ran, and passed.
    int run(Test t) const { return run_[static_cast<std::size_t>(t)]; }
    int passed(Test t) const { return passed_[static_cast<std::size_t>(t)]; }
    // Every row, day or night.
    int runAll(Test t) const { return runAll_[static_cast<std::size_t>(t)]; }
    int failedAll(Test t) const { return failedAll_[static_cast<std::size_t>(t)]; }
    std::optional<double> share(Test t) const; // 0..1, none when never run by day
    QString lastFailureTime() const { return lastFailure_; } // the row's time, "" when none
    QString lastFailureFlags() const { return lastFailureFlags_; }

private:
    QDate day_;
    int rows_ = 0, daytime_ = 0;
    std::array<int, kTestCount> run_{}, passed_{}, runAll_{}, failedAll_{};
    QString lastFailure_, lastFailureFlags_;
};

} // namespace veska::quality
