#pragma once

#include "qualityview/qualitymark.h"
#include "quality/rowchecks.h"

#include <QLabel>
#include <QWidget>

#include <array>

namespace veska {

// The installation guide's live results: the grade of the latest logged row
// and a mark per test, with what failed and why, so the installer leaves a
// station whose data passes.
class QualityResults : public QWidget {
    Q_OBJECT
public:
    explicit QualityResults(QWidget *parent = nullptr);

    // Before the first row: the rows are checked as they are logged.
    void showWaiting(bool loggingOn);
    void showResult(const quality::RowResult &result);

    QualityMark *mark = nullptr;      // the row's grade
    QLabel *status_Lbl = nullptr;     // the row's time, or what is awaited
    QLabel *failures_Lbl = nullptr;   // one line per failed test, what did not run
    QualityMark *testMark(quality::Test t) const { return tests_[static_cast<std::size_t>(t)]; }

private:
    std::array<QualityMark *, quality::kTestCount> tests_{};
};

} // namespace veska
