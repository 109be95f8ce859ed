#pragma once

// What the screens say of the checks: a test's name, why a row failed it,
// a row's mark with its tooltip, a day's share. Plain texts, no widgets.

#include "quality/rowchecks.h"

#include <QString>

#include <optional>

namespace veska::quality {

// "GHI physically possible", "Diffuse ratio", ...
QString testTitle(Test test);

// Why the row failed the test, with its value and bound:
// "GHI_PPL: GHI 1834.2 W/m² above its physically possible limit of 1402.3 W/m²".
QString failureText(Test test, const TestResult &result);

// One test of one row: "passed", "not run" or the failure's text without its code.
QString outcomeText(Test test, const TestResult &result);

// The mark's colour: green passed, amber rare, red impossible, grey not run.
QString gradeColour(Grade grade);

// The tooltip of a row's mark: the row's time and grade, then one line per
// failed test, or what did not run.
QString qualityTooltip(const RowResult &result);

// A day's share of daytime rows passing: "99.9 %", rounded down so that only
// a clean day shows 100 %; "not run" when no daytime row ran the test.
QString shareText(std::optional<double> share);

} // namespace veska::quality
