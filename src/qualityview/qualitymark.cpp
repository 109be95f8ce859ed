#include "qualitymark.h"

#include "quality/qualitytexts.h"

#include <QPainter>

namespace veska {

namespace {

constexpr int kDot = 12;
constexpr int kGap = 7;
constexpr int kPadding = 10; // each side, so a column never runs into the next

} // namespace

QualityMark::QualityMark(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qualityMark"));
    QFont f(QStringLiteral("Open Sans"));
    f.setPixelSize(14);
    setFont(f);
    setMinimumHeight(42);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void QualityMark::showResult(const quality::RowResult &result)
{
    const quality::Grade grade = result.grade();
    setMark(grade, quality::gradeText(grade), quality::qualityTooltip(result));
}

void QualityMark::showNone(bool systemRegistered)
{
    setMark(std::nullopt, systemRegistered ? QStringLiteral("N/A") : QString(),
            systemRegistered ? tr("No row has been checked yet: each row is checked as it is logged "
                                  "(Log Data on).")
                             : QString());
}

void QualityMark::setMark(std::optional<quality::Grade> grade, const QString &text, const QString &toolTip)
{
    const bool resized = text != text_ || grade.has_value() != grade_.has_value();
    const bool changed = resized || grade != grade_;
    grade_ = grade;
    text_ = text;
    if (toolTip != this->toolTip())
        setToolTip(toolTip);
    if (resized)
        updateGeometry();
    if (changed)
        update();
}

void QualityMark::setRowHeight(int height)
{
    rowHeight_ = height;
    setMinimumHeight(height);
    updateGeometry();
}

QSize QualityMark::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    return {(grade_ ? kDot + kGap : 0) + textWidth + 2 * kPadding, rowHeight_};
}

void QualityMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    const int width = (grade_ ? kDot + kGap : 0) + textWidth;
    int x = centred_ ? (this->width() - width) / 2 : 0;
    if (grade_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(quality::gradeColour(*grade_)));
        p.drawEllipse(QRectF(x, (height() - kDot) / 2.0, kDot, kDot));
        x += kDot + kGap;
    }
    p.setPen(Qt::black);
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace veska
