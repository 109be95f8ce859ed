#include "qualitypanel.h"

#include "quality/qualitytexts.h"
#include "widgets/customwidgets.h"

#include <QGridLayout>

namespace veska {

using quality::Test;

namespace {

const QString kFont = QString::fromLatin1(kFontFamilyStyle);

QString cellStyle(const QString &extra)
{
    return QStringLiteral("QLabel { %1 font-size: 14px; min-height: 36px; border: none;"
                          " border-bottom: 1px solid #B0B2B2; %2 }")
        .arg(kFont, extra);
}

QString shareStyle(const QString &colour)
{
    return cellStyle(QStringLiteral("padding-left: 8px; font-weight: 600; color: %1;").arg(colour));
}

QLabel *cellLabel(const QString &text, const QString &extra = {})
{
    auto *l = new QLabel(text);
    l->setStyleSheet(cellStyle(extra));
    return l;
}

QLabel *headCell(const QString &text)
{
    return cellLabel(text, QStringLiteral("font-size: 13px; font-weight: 600; background-color: #DEDEDE;"
                                          " padding-left: 8px; padding-right: 8px;"));
}

bool possibleLimit(Test t) { return t == Test::GHI_PPL || t == Test::DNI_PPL || t == Test::DHI_PPL; }

} // namespace

QualityPanel::QualityPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qualityPanel"));
    auto *g = new QGridLayout(this);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);

    g->addWidget(new settingsSubCategoryLabel(tr("Data quality")), 0, 0, 1, 4);
    summary_Lbl = new QLabel;
    summary_Lbl->setObjectName(QStringLiteral("qualitySummary_Lbl"));
    summary_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; }").arg(kFont));
    g->addWidget(summary_Lbl, 1, 0, 1, 4);

    const QStringList heads{tr("Test"), tr("Code"), tr("Daytime rows passing"), tr("Passed / run")};
    for (int c = 0; c < heads.size(); ++c)
        g->addWidget(headCell(heads[c]), 2, c);
    int row = 3;
    for (Test t : quality::kAllTests) {
        const auto i = static_cast<std::size_t>(t);
        g->addWidget(cellLabel(quality::testTitle(t), QStringLiteral("padding-left: 8px;")), row, 0);
        g->addWidget(cellLabel(quality::testCode(t), QStringLiteral("padding-left: 8px; color: #555555;")), row, 1);
        shares_[i] = cellLabel(QString());
        shareColours_[i] = quality::gradeColour(quality::Grade::NotRun);
        shares_[i]->setStyleSheet(shareStyle(shareColours_[i]));
        counts_[i] = cellLabel(QString(), QStringLiteral("padding-left: 8px;"));
        g->addWidget(shares_[i], row, 2);
        g->addWidget(counts_[i], row, 3);
        ++row;
    }
    auto *lastTitle = new QLabel(tr("Last failure:"));
    lastTitle->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 600; min-height: 42px;"
                                            " padding-left: 8px; }")
                                 .arg(kFont));
    g->addWidget(lastTitle, row, 0);
    lastFailure_Lbl = new QLabel;
    lastFailure_Lbl->setObjectName(QStringLiteral("qualityLastFailure_Lbl"));
    lastFailure_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; padding-left: 8px; }")
                                       .arg(kFont));
    g->addWidget(lastFailure_Lbl, row, 1, 1, 3);
    g->setColumnMinimumWidth(0, 280);
    g->setColumnMinimumWidth(1, 120);
    g->setColumnMinimumWidth(2, 200);
    g->setColumnMinimumWidth(3, 160);
    showNone();
}

void QualityPanel::showNone()
{
    summary_Lbl->setText(tr("No row has been checked today: each row is checked as it is logged (Log Data on)."));
    for (Test t : quality::kAllTests) {
        shareLabel(t)->setText(QString());
        countLabel(t)->setText(QString());
    }
    lastFailure_Lbl->setText(tr("none"));
}

void QualityPanel::showTally(const quality::DayTally &today)
{
    summary_Lbl->setText(tr("%1, rows checked: %2, by daylight: %3")
                             .arg(today.day().toString(QStringLiteral("dd/MM/yyyy")))
                             .arg(today.rows())
                             .arg(today.daytimeRows()));
    for (Test t : quality::kAllTests) {
        const std::optional<double> share = today.share(t);
        quality::Grade shown = quality::Grade::NotRun;
        if (share)
            shown = today.passed(t) == today.run(t) ? quality::Grade::Passed
                    : possibleLimit(t)              ? quality::Grade::Impossible
                                                    : quality::Grade::Rare;
        QLabel *s = shareLabel(t);
        s->setText(quality::shareText(share));
        // A style sheet is set only when it changes: each one costs a polish.
        const QString colour = quality::gradeColour(shown);
        if (shareColours_[static_cast<std::size_t>(t)] != colour) {
            shareColours_[static_cast<std::size_t>(t)] = colour;
            s->setStyleSheet(shareStyle(colour));
        }
        countLabel(t)->setText(share ? tr("%1 of %2").arg(today.passed(t)).arg(today.run(t)) : QString());
    }
    const QString last = today.lastFailureTime();
    lastFailure_Lbl->setText(last.isEmpty() ? tr("none today")
                                            : tr("%1 UTC (%2)").arg(last, today.lastFailureFlags()));
}

} // namespace veska
