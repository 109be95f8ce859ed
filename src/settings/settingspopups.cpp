#include "settings/settingspopups.h"

#include "core/logschedule.h"

#include <QFontMetrics>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace veska {

namespace {

QLabel *popupTitle(const QString &text)
{
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedHeight(42);
    l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 24px; font-weight: 600; color: black; }")
                         .arg(QString::fromLatin1(kFontFamilyStyle)));
    return l;
}

QSpacerItem *fixedSpacer(int w, int h)
{
    return new QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

storedVariablesPopupWindow::storedVariablesPopupWindow(const QStringList &options, const QStringList &loggingVariables,
                                                       const QSet<QString> &unavailable, QWidget *parent)
    : popupWindow(new gridLayout, true, parent)
{
    setObjectName(QStringLiteral("storedVariablesPopup"));
    auto *g = static_cast<gridLayout *>(layout());
    // Rows: 0 spacer, 1 title, 2 gap, 3.. boxes, then gap, buttons, spacer.
    // Columns: 0 spacer, 1 and 2 the boxes, 3 spacer.
    g->addItem(fixedSpacer(150, 50), 0, 0);
    g->addWidget(popupTitle(tr("Logging Variables")), 1, 1, 1, 2);
    g->addItem(fixedSpacer(0, 40), 2, 1);
    const int firstRow = 3;
    const QString disabledLook = QStringLiteral(" QCheckBox:disabled { color: #B0B2B2; }");
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString &key = options[i];
        // The dashboard's name on the box; the key names it in the file.
        auto *box = new SVcheckbox(storedVariableName(key));
        box->setObjectName(key + QStringLiteral("_SVCB"));
        // The kit's box is 150 px; a longer name widens its column.
        // (the style sheet's min-width wins over setMinimumWidth).
        QFont face = box->font();
        face.setPixelSize(14); // the kit's size, applied only once the box is polished
        const int width = std::max(150, QFontMetrics(face).horizontalAdvance(box->text()) * 11 / 10 + 40);
        box->setStyleSheet(box->styleSheet() + QStringLiteral(" QCheckBox { min-width: %1px; }").arg(width));
        if (unavailable.contains(key)) {
            box->setChecked(false);
            box->setEnabled(false);
            box->setStyleSheet(box->styleSheet() + disabledLook);
            box->setToolTip(tr("This model does not measure %1.").arg(storedVariableName(key)));
        } else {
            box->setChecked(loggingVariables.contains(key));
            box->setToolTip(key);
        }
        arrayOfSVCBs << box;
        const int column = i < kFirstColumnRows ? 1 : 2;
        const int row = firstRow + int(i < kFirstColumnRows ? i : i - kFirstColumnRows);
        g->addWidget(box, row, column);
    }
    const int afterBoxes = firstRow + kFirstColumnRows;
    g->addItem(fixedSpacer(0, 40), afterBoxes, 1);
    close_Btn = new button(tr("Close"), QStringLiteral("white"));
    close_Btn->setObjectName(QStringLiteral("storedVariablesClose_Btn"));
    save_Btn = new button(tr("Save"), QStringLiteral("blue"));
    save_Btn->setObjectName(QStringLiteral("storedVariablesSave_Btn"));
    auto *row = new QWidget;
    row->setLayout(new buttonLayout({close_Btn, save_Btn}));
    g->addWidget(row, afterBoxes + 1, 1, 1, 2);
    g->addItem(fixedSpacer(150, 50), afterBoxes + 2, 3);
}

QList<bool> storedVariablesPopupWindow::checkedStates() const
{
    QList<bool> states;
    for (const SVcheckbox *box : arrayOfSVCBs)
        states << (box->isEnabled() && box->isChecked());
    return states;
}

statusFlagsPopupWindow::statusFlagsPopupWindow(const QString &statusFlags, QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    setObjectName(QStringLiteral("statusFlagsPopup"));
    auto *v = static_cast<QVBoxLayout *>(layout());
    // Side margins: the title is wider than the 150 px spacers.
    v->setContentsMargins(40, 0, 40, 0);
    v->setSpacing(0);
    v->addItem(fixedSpacer(150, 80));
    title_Lbl = popupTitle(tr("System Status Flags"));
    v->addWidget(title_Lbl);
    v->addSpacing(70);
    // The blank after a comma stays at the start of the next flag.
    for (const QString &flag : statusFlags.split(QLatin1Char(','))) {
        auto *l = new QLabel(flag);
        l->setAlignment(Qt::AlignCenter);
        l->setFixedHeight(42);
        l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; color: red; }")
                             .arg(QString::fromLatin1(kFontFamilyStyle)));
        flagLabels << l;
        v->addWidget(l);
        v->addSpacing(30);
    }
    v->addSpacing(40);
    close_Btn = new button(tr("Close"), QStringLiteral("white"));
    close_Btn->setObjectName(QStringLiteral("statusFlagsClose_Btn"));
    auto *row = new QWidget;
    row->setLayout(new buttonLayout({close_Btn}));
    v->addWidget(row);
    v->addItem(fixedSpacer(150, 50));
}

} // namespace veska
