/*
 * Builds the measurement mode form and runs the two info panels that float over it. The radio
 * buttons drive modeToggling(), which opens the field of the chosen mode, while
 * floatTestSettings() has a field's text checked and paints the outcome. Each panel has a flag
 * that says whether it is open, and its show method is a toggle, so the closing routines test the
 * flag before calling it. The panels are children of the page's content and sit in no layout, so
 * this class places them itself, on opening and whenever the section or the content moves or
 * changes size.
 */
#include "instrumentpage/modesection.h"

#include "instrumentpage/infopanels.h"
#include "instrumentpage/pagelogic.h"
#include "instrumentpage/sectionkit.h"

#include "core/errors.h"
#include "instrument/writelists.h"
#include "widgets/customwidgets.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>

namespace veska {

using namespace pagekit;

// content must be an ancestor of this section and not null: the panels become its children, and
// placeInfoPanels() maps positions to it with mapTo(), which works only towards an ancestor.
ModeSection::ModeSection(QWidget *content, const QString &programDirectory, QWidget *parent)
    : PageSection("mode_sectionWidget", parent), content_(content), errorLog_(programDirectory)
{
    Rows r(this);
    auto *heading = named(new settingsSubCategoryLabel(tr("Select Measurement Mode")), "selectMode_Lbl");
    heading->setMinimumWidth(0);
    r.put(heading, LeftLabel, 2);
    modeInfo_Btn = infoButton("modeInfo_Btn", 24);
    r.put(modeInfo_Btn, Tool1);
    r.next();
    r.gap(24);

    const QString radioStyle = QStringLiteral("QRadioButton { %1 font-size: 14px; min-height: 42px; }").arg(fontStyle());
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    // The button is made without a parent: the grid gives it one when it is added, and the group
    // only keeps the choice exclusive.
    const auto radio = [&](const QString &text, const char *name) {
        auto *rb = named(new QRadioButton(text), name);
        rb->setStyleSheet(radioStyle);
        rb->setCursor(Qt::PointingHandCursor);
        group->addButton(rb);
        return rb;
    };
    const auto field = [](const char *name) {
        auto *le = named(new QLineEdit(QStringLiteral("0")), name);
        le->setAlignment(Qt::AlignCenter);
        le->setStyleSheet(plainInputStyle());
        return le;
    };
    // An angle's unit beside its field: the field's text is the number the
    // checks read.
    const auto withDegrees = [](QLineEdit *le, const char *unitName) {
        // Returned without a parent; the grid takes ownership in addLayout().
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(le);
        auto *unit = named(new QLabel(QStringLiteral("°")), unitName);
        unit->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; }").arg(fontStyle()));
        unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(unit);
        return row;
    };

    // Radio button, then its field's label, field and info button; the
    // columns are this section's own.
    auto *grid = r.grid();
    mode_RSB_RB = radio(tr("RSB Mode"), "mode_RSB_RB");
    grid->addWidget(mode_RSB_RB, r.row(), 0);
    mode_BAoffset_Lbl = named(new varLabel(tr("Band Angle Offset:")), "mode_BAoffset_Lbl");
    grid->addWidget(mode_BAoffset_Lbl, r.row(), 1);
    mode_BAoffset_LE = field("mode_BAoffset_LE");
    mode_BAoffset_LE->setToolTip(bandOffsetRule());
    grid->addLayout(withDegrees(mode_BAoffset_LE, "mode_BAoffsetUnit_Lbl"), r.row(), 2);
    RSB_edgeAngleInfo_Btn = infoButton("RSB_edgeAngleInfo_Btn", 24);
    grid->addWidget(RSB_edgeAngleInfo_Btn, r.row(), 3);
    r.next();
    mode_TSB_RB = radio(tr("TSB Mode"), "mode_TSB_RB");
    grid->addWidget(mode_TSB_RB, r.row(), 0);
    r.next();
    mode_manual_RB = radio(tr("Manual Mode"), "mode_manual_RB");
    grid->addWidget(mode_manual_RB, r.row(), 0);
    mode_manualAngle_Lbl = named(new varLabel(tr("Manual Band Angle:")), "mode_manualAngle_Lbl");
    grid->addWidget(mode_manualAngle_Lbl, r.row(), 1);
    mode_manualAngle_LE = field("mode_manualAngle_LE");
    grid->addLayout(withDegrees(mode_manualAngle_LE, "mode_manualAngleUnit_Lbl"), r.row(), 2);
    r.next();
    r.gap(30);

    beginMode_Btn = named(new greenButton(tr("SET"), tr("SET")), "beginMode_Btn");
    grid->addWidget(beginMode_Btn, r.row(), 0);
    // "Current Mode:" and the angle field sit in a row of their own so that
    // the long mode texts do not widen the radio button columns.
    auto *current = new QHBoxLayout;
    current->setSpacing(10);
    current->addWidget(new varLabel(tr("Current Mode:")));
    currentMode_LE = named(new QLabel, "currentMode_LE");
    currentMode_LE->setAlignment(Qt::AlignCenter);
    currentMode_LE->setStyleSheet(greyFieldStyle(QStringLiteral("min-width: 150px; max-width: 190px;")));
    current->addWidget(currentMode_LE);
    current->addSpacing(30);
    // The caption switches between the offset and the band angle: it keeps
    // the longer one's width so that the value box stays put.
    currentAngle_Lbl = named(new varLabel(tr("Current Band Angle:")), "currentAngle_Lbl");
    // Measured before it joins the page: its look of its own.
    currentAngle_Lbl->setStyleSheet(varLabel::normalStyle());
    // The size hint follows the style sheet's font only once the label is polished. The longer
    // caption is measured here, and the shorter starting text is set only afterwards, so these
    // steps must keep their order.
    currentAngle_Lbl->ensurePolished();
    currentAngle_Lbl->setMinimumWidth(currentAngle_Lbl->sizeHint().width());
    currentAngle_Lbl->setText(tr("Current Offset:"));
    current->addWidget(currentAngle_Lbl);
    currentAngle_LE = named(new QLabel, "currentAngle_LE");
    currentAngle_LE->setAlignment(Qt::AlignCenter);
    currentAngle_LE->setStyleSheet(greyFieldStyle(QStringLiteral("min-width: 90px; max-width: 190px;")));
    current->addWidget(currentAngle_LE);
    // The unit sits beside the value: the value's text is the unit's number.
    currentAngleUnit_Lbl = named(new QLabel(QStringLiteral("°")), "currentAngleUnit_Lbl");
    currentAngleUnit_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; }").arg(fontStyle()));
    current->addWidget(currentAngleUnit_Lbl);
    current->addStretch(1);
    // Starts in column 1, to the right of SET, and spans one column less than Gap, so it ends
    // where a row of Gap columns from column 0 would end.
    grid->addLayout(current, r.row(), 1, 1, Gap - 1);
    r.next();

    // The info panels lie over the right part of the section; they belong to
    // the scroll content so that a tall panel is not cut at the section's end.
    modeInfoWidget = named(new modeInfo(content_), "modeInfoWidget");
    edgeAngleInfoWidget = named(new edgeAngleInfo(content_), "edgeAngleInfoWidget");
    modeInfoWidget->hide();
    edgeAngleInfoWidget->hide();
    // Both are watched because a panel's place depends on both. When a section above opens or
    // closes, this one moves and an open panel has to follow; when the content changes width, the
    // right edge shifts.
    installEventFilter(this);
    content_->installEventFilter(this);

    connect(modeInfo_Btn, &QPushButton::clicked, this, &ModeSection::showModeInfoWindow);
    connect(RSB_edgeAngleInfo_Btn, &QPushButton::clicked, this, &ModeSection::showEdgeAngleExplanation);
    // A switch makes two buttons emit toggled, the one going off and the one going on. That does
    // no harm, since modeToggling() reads the buttons and ignores the signal's argument. No button
    // is checked here, so both fields stay enabled until the first toggle.
    for (QRadioButton *rb : {mode_RSB_RB, mode_TSB_RB, mode_manual_RB})
        connect(rb, &QRadioButton::toggled, this, &ModeSection::modeToggling);
}

QString ModeSection::bandOffsetRule()
{
    return tr("The offset is 0 or a whole number of degrees from %1 to %2.").arg(kOffsetMin).arg(kOffsetMax);
}

// RSB opens the offset field, manual opens the angle field and TSB opens neither. Both fields
// return to the plain look, which clears what floatTestSettings() painted, but their texts are
// kept.
void ModeSection::modeToggling()
{
    const bool rsb = mode_RSB_RB->isChecked();
    const bool manual = mode_manual_RB->isChecked();
    mode_BAoffset_LE->setEnabled(rsb);
    mode_manualAngle_LE->setEnabled(manual);
    mode_BAoffset_LE->setStyleSheet(plainInputStyle());
    mode_manualAngle_LE->setStyleSheet(plainInputStyle());
}

void ModeSection::showModeInfoWindow()
{
    if (!modeInfoWidget)
        return;
    if (modeInfo_Showing) {
        modeInfoWidget->hide();
        modeInfo_Showing = false;
        return;
    }
    // Hiding a panel and clearing its flag belong together: the closing routines go by the flag,
    // and a stale one would make them open the panel.
    if (RSB_edgeAngleInfo_Showing) {
        edgeAngleInfoWidget->hide();
        RSB_edgeAngleInfo_Showing = false;
    }
    // Placed while still hidden, so it does not flash up at an old position. raise() is needed
    // because sections created later lie above it in the content's stacking order.
    placeInfoPanels();
    modeInfoWidget->show();
    modeInfoWidget->raise();
    if (QScrollArea *area = scrollAreaOf(this))
        area->ensureWidgetVisible(modeInfoWidget, 0, 0);
    modeInfo_Showing = true;
}

// Works like showModeInfoWindow() with the panels swapped; a change to the steps of one usually
// belongs in the other too.
void ModeSection::showEdgeAngleExplanation()
{
    if (!edgeAngleInfoWidget)
        return;
    if (RSB_edgeAngleInfo_Showing) {
        edgeAngleInfoWidget->hide();
        RSB_edgeAngleInfo_Showing = false;
        return;
    }
    if (modeInfo_Showing) {
        modeInfoWidget->hide();
        modeInfo_Showing = false;
    }
    placeInfoPanels();
    edgeAngleInfoWidget->show();
    edgeAngleInfoWidget->raise();
    if (QScrollArea *area = scrollAreaOf(this))
        area->ensureWidgetVisible(edgeAngleInfoWidget, 0, 0);
    RSB_edgeAngleInfo_Showing = true;
}

bool ModeSection::floatTestSettings(double maxVal, double minVal, QLineEdit *widget, qsizetype first,
                                       qsizetype second)
{
    // Starts as true so that an exception from the check leaves the input refused; the field then
    // keeps the look it had.
    bool invalid = true;
    try {
        // The maximum comes before the minimum. Only the offset field has 0 accepted outside the
        // limits.
        invalid = floatInputInvalid(widget->text(), maxVal, minVal, first, second, widget == mode_BAoffset_LE);
        widget->setStyleSheet(invalid ? invalidInputStyle() : validInputStyle());
    } catch (const std::exception &e) {
        errorLog_.error(errorText(e));
    }
    return invalid;
}

void ModeSection::closeInfoPanelsOutside(const QPoint &globalPos)
{
    // Compared in global coordinates, since the panels and the place of the release need not share
    // a parent.
    const auto inside = [&](QWidget *panel) {
        return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()).contains(globalPos);
    };
    if (modeInfo_Showing && !inside(modeInfoWidget))
        showModeInfoWindow();
    if (RSB_edgeAngleInfo_Showing && !inside(edgeAngleInfoWidget))
        showEdgeAngleExplanation();
}

// Works in the content's coordinates and takes sizes from the size hints, so it can run while the
// panels are hidden. The mode panel starts at the section's middle; the offset panel goes beside
// the rows or below them.
void ModeSection::placeInfoPanels()
{
    if (!content_)
        return;
    const QPoint origin = mapTo(content_, QPoint(0, 0));
    // The panels lie over the section's right half from its first row down,
    // their cards within the section and the scroll area's view.
    int right = origin.x() + width();
    // The view's right edge, expressed in content coordinates. The nearer of this edge and the
    // section's own is the limit, so a card is not pushed out of sight when the section is wider
    // than the view.
    if (QWidget *view = content_->parentWidget())
        right = std::min(right, content_->mapFrom(view, QPoint(view->width(), 0)).x());
    const int half = origin.x() + width() / 2;
    // With origin 40, width 800 and right 840, half is 440. A panel 460 wide with a margin of 10
    // may start at 840 + 10 - 460 = 390 at most, so it moves left from 440 to 390 and its card
    // ends at 840. The outer max stops a very wide panel at the section's left edge.
    const auto place = [&](QWidget *panel, int left, int top) {
        const QSize size = panel->sizeHint();
        // The panel's right margin is transparent: its card ends at the edge.
        const int margin = panel->layout() ? panel->layout()->contentsMargins().right() : 0;
        panel->setGeometry(std::max(origin.x(), std::min(left, right + margin - size.width())), top, size.width(),
                           size.height());
    };
    place(modeInfoWidget, half, origin.y());
    // The offset's explanation keeps clear of the mode rows, the current
    // offset among them; without room beside them it lies below them.
    int fieldsRight = origin.x(), rowsBottom = origin.y();
    // These three stand for the right and lower ends of the rows. A widget added further right or
    // lower has to join the list, or the panel may cover it.
    for (QWidget *w : {static_cast<QWidget *>(RSB_edgeAngleInfo_Btn), static_cast<QWidget *>(currentAngleUnit_Lbl),
                       static_cast<QWidget *>(currentMode_LE)}) {
        const QPoint end = w->mapTo(content_, QPoint(w->width(), w->height()));
        fieldsRight = std::max(fieldsRight, end.x());
        rowsBottom = std::max(rowsBottom, end.y());
    }
    // With half 440, right 840, rows ending at 600 and a margin of 20, a panel 250 wide reaches
    // 600 + 250 - 20 = 830 and fits beside them. One 300 wide would reach 880, so it goes below;
    // there right is passed as its left, and place() pulls it back to 840 + 20 - 300 = 560.
    const int beside = std::max(half, fieldsRight);
    const int margin = edgeAngleInfoWidget->layout() ? edgeAngleInfoWidget->layout()->contentsMargins().right() : 0;
    if (beside + edgeAngleInfoWidget->sizeHint().width() - margin <= right)
        place(edgeAngleInfoWidget, beside, origin.y());
    else
        place(edgeAngleInfoWidget, right, rowsBottom);
}

bool ModeSection::eventFilter(QObject *watched, QEvent *event)
{
    // Placing sets only the panels' geometry, not that of the two watched widgets, so it does not
    // set itself off again. The event is then handed on to the base class, whose answer is
    // returned.
    if ((watched == this || watched == content_)
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeInfoPanels();
    return PageSection::eventFilter(watched, event);
}

// One branch at most has work to do, because opening either panel closes the other.
void ModeSection::closeInfoPanels()
{
    if (modeInfo_Showing)
        showModeInfoWindow();
    if (RSB_edgeAngleInfo_Showing)
        showEdgeAngleExplanation();
}

} // namespace veska
