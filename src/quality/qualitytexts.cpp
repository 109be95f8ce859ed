#include "qualitytexts.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace veska::quality {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("veska::quality", text); }

QString irradiance(double v) { return QString::number(v, 'f', 1) + QStringLiteral(" W/m²"); }
QString ratio(double v) { return QString::number(v, 'f', 3); }

// The limit tests: which reading, and whether the limit is the possible or the rare one.
struct Limit {
    const char *reading;
    bool possible;
};
std::optional<Limit> limitOf(Test t)
{
    switch (t) {
    case Test::GHI_PPL: return Limit{"GHI", true};
    case Test::DNI_PPL: return Limit{"DNI", true};
    case Test::DHI_PPL: return Limit{"DHI", true};
    case Test::GHI_ERL: return Limit{"GHI", false};
    case Test::DNI_ERL: return Limit{"DNI", false};
    case Test::DHI_ERL: return Limit{"DHI", false};
    default: return std::nullopt;
    }
}

QString reason(Test t, const TestResult &r)
{
    if (const std::optional<Limit> l = limitOf(t)) {
        const bool above = r.value > r.high;
        const QString bound = irradiance(above ? r.high : r.low);
        const QString what = QString::fromLatin1(l->reading) + QLatin1Char(' ') + irradiance(r.value);
        if (l->possible)
            return above ? tr("%1 above its physically possible limit of %2").arg(what, bound)
                         : tr("%1 below its physically possible limit of %2").arg(what, bound);
        return above ? tr("%1 above its extremely rare limit of %2").arg(what, bound)
                     : tr("%1 below its extremely rare limit of %2").arg(what, bound);
    }
    switch (t) {
    case Test::CLOSURE:
        return tr("GHI / (DNI cos z + DHI) is %1, outside %2 .. %3").arg(ratio(r.value), ratio(r.low), ratio(r.high));
    case Test::DIFFUSE:
        return tr("DHI / GHI is %1, not below %2").arg(ratio(r.value), ratio(r.high));
    case Test::TIME:
        // A repeated stamp is held to no second at all.
        if (r.low == 0 && r.high == 0)
            return tr("this time stamp was already written today");
        return (r.value > 0 ? tr("the row's time is %1 s ahead of the computer's clock (at most %2 s)")
                            : tr("the row's time is %1 s behind the computer's clock (at most %2 s)"))
            .arg(QString::number(std::fabs(r.value), 'f', 1), QString::number(r.high));
    case Test::FROZEN:
        return tr("GHI, DNI and DHI unchanged for %1 s of daylight (at most %2 s)")
            .arg(QString::number(r.value, 'f', 0), QString::number(r.high, 'f', 0));
    case Test::PYR_DIFF:
        return tr("the two pyranometers are %1 % apart (at most %2 %)")
            .arg(QString::number(r.value * 100, 'f', 1), QString::number(r.high * 100, 'f', 0));
    default: break;
    }
    return {};
}

} // namespace

QString testTitle(Test test)
{
    switch (test) {
    case Test::GHI_PPL: return tr("GHI physically possible");
    case Test::DNI_PPL: return tr("DNI physically possible");
    case Test::DHI_PPL: return tr("DHI physically possible");
    case Test::GHI_ERL: return tr("GHI extremely rare");
    case Test::DNI_ERL: return tr("DNI extremely rare");
    case Test::DHI_ERL: return tr("DHI extremely rare");
    case Test::CLOSURE: return tr("GHI against DNI cos z + DHI");
    case Test::DIFFUSE: return tr("Diffuse ratio DHI / GHI");
    case Test::TIME: return tr("Time stamp");
    case Test::FROZEN: return tr("Values changing");
    case Test::PYR_DIFF: return tr("Two pyranometers agree");
    }
    return {};
}

QString failureText(Test test, const TestResult &result)
{
    return testCode(test) + QStringLiteral(": ") + reason(test, result);
}

QString outcomeText(Test test, const TestResult &result)
{
    switch (result.outcome) {
    case Outcome::Passed: return tr("passed");
    case Outcome::NotRun: return tr("not run");
    case Outcome::Failed: break;
    }
    return reason(test, result);
}

QString gradeColour(Grade grade)
{
    switch (grade) {
    case Grade::Passed: return QStringLiteral("#33B278");
    case Grade::Rare: return QStringLiteral("#F2A93B");
    case Grade::Impossible: return QStringLiteral("#F05461");
    case Grade::NotRun: break;
    }
    return QStringLiteral("#B0B2B2");
}

QString qualityTooltip(const RowResult &result)
{
    const Grade grade = result.grade();
    QStringList lines{tr("Data quality of the row at %1 UTC: %2").arg(result.time, gradeText(grade))};
    if (grade == Grade::NotRun) {
        lines << (result.zenith ? tr("No test could run: the row has no irradiance.")
                                : tr("No test could run: the sun's position is unknown (the row has no time stamp, "
                                     "or no latitude and longitude)."));
        return lines.join(QLatin1Char('\n'));
    }
    QStringList notRun;
    for (Test t : kAllTests) {
        const TestResult &r = result[t];
        if (r.outcome == Outcome::Failed)
            lines << failureText(t, r);
        else if (r.outcome == Outcome::NotRun)
            notRun << testCode(t);
    }
    if (grade == Grade::Passed)
        lines << tr("Every test that ran passed.");
    if (!notRun.isEmpty())
        lines << tr("Not run: %1").arg(notRun.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

QString shareText(std::optional<double> share)
{
    if (!share)
        return tr("not run");
    if (*share >= 1.0)
        return QStringLiteral("100 %");
    return QString::number(std::floor(*share * 1000.0 + 1e-9) / 10.0, 'f', 1) + QStringLiteral(" %");
}

} // namespace veska::quality
