#pragma once

#include "quality/rowchecks.h"

#include <QLabel>
#include <QWidget>

#include <array>

namespace veska {

// The instrument page's "Data quality" panel: today's share of daytime rows
// passing each test, and the time of the last failure.
class QualityPanel : public QWidget {
    Q_OBJECT
public:
    explicit QualityPanel(QWidget *parent = nullptr);

    // The day's tally after its latest row.
    void showTally(const quality::DayTally &today);
    // Nothing checked yet.
    void showNone();

    QLabel *summary_Lbl = nullptr;
    QLabel *lastFailure_Lbl = nullptr;
    QLabel *shareLabel(quality::Test t) const { return shares_[static_cast<std::size_t>(t)]; }
    QLabel *countLabel(quality::Test t) const { return counts_[static_cast<std::size_t>(t)]; }

private:
    std::array<QLabel *, quality::kTestCount> shares_{}, counts_{};
    std::array<QString, quality::kTestCount> shareColours_;
};

} // namespace veska
