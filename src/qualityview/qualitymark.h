#pragma once

#include "quality/rowchecks.h"

#include <QWidget>

#include <optional>

namespace veska {

// The data quality of a system's last logged row as a coloured dot and its
// grade ("passed", "rare", "impossible", "not run"); the tooltip names the
// failed tests with their values.
class QualityMark : public QWidget {
    Q_OBJECT
public:
    explicit QualityMark(QWidget *parent = nullptr);

    void showResult(const quality::RowResult &result);
    // No row checked yet: "N/A" for a registered system, nothing without one.
    void showNone(bool systemRegistered);
    // Any dot and text (none: the text alone).
    void setMark(std::optional<quality::Grade> grade, const QString &text, const QString &toolTip);
    // The height of the row the mark stands in (42 px in the dashboard's table).
    void setRowHeight(int height);
    // Centred in its cell (the default) or from its left edge.
    void setCentred(bool centred) { centred_ = centred; update(); }

    // What the mark shows; none before the first row.
    std::optional<quality::Grade> grade() const { return grade_; }
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<quality::Grade> grade_;
    QString text_;
    int rowHeight_ = 42;
    bool centred_ = true;
};

} // namespace veska
