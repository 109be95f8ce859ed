#include "qualityresults.h"

#include "quality/qualitytexts.h"
#include "widgets/customwidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veska {

using quality::Grade;
using quality::Outcome;
using quality::Test;

namespace {

const QString kFont = QString::fromLatin1(kFontFamilyStyle);
constexpr int kColumns = 4;

// A test's own mark: a failed physically possible limit is red, any other failure amber.
std::optional<Grade> gradeOf(Test t, const quality::TestResult &r)
{
    switch (r.outcome) {
    case Outcome::Passed: return Grade::Passed;
    case Outcome::NotRun: return Grade::NotRun;
    case Outcome::Failed: break;
    }
    return t == Test::GHI_PPL || t == Test::DNI_PPL || t == Test::DHI_PPL ? Grade::Impossible : Grade::Rare;
}

} // namespace

QualityResults::QualityResults(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qualityResults"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(4);

    auto *title = new QLabel(tr("Data quality of the logged rows"));
    title->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 18px; font-weight: 600; color: #0081E3; }").arg(kFont));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addStretch(1);
    status_Lbl = new QLabel;
    status_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; }").arg(kFont));
    line->addWidget(status_Lbl);
    mark = new QualityMark;
    mark->setRowHeight(30);
    line->addWidget(mark);
    line->addStretch(1);
    v->addLayout(line);

    auto *gridBox = new QWidget;
    auto *g = new QGridLayout(gridBox);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(24);
    g->setVerticalSpacing(0);
    int i = 0;
    for (Test t : quality::kAllTests) {
        auto *m = new QualityMark;
        m->setRowHeight(26);
        m->setCentred(false);
        m->setObjectName(QStringLiteral("quality_") + quality::testCode(t));
        tests_[static_cast<std::size_t>(t)] = m;
        g->addWidget(m, i / kColumns, i % kColumns);
        ++i;
    }
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(gridBox);
    centre->addStretch(1);
    v->addLayout(centre);

    failures_Lbl = new QLabel;
    failures_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 13px; color: #333333; }").arg(kFont));
    failures_Lbl->setAlignment(Qt::AlignCenter);
    failures_Lbl->setWordWrap(true);
    v->addWidget(failures_Lbl);
    v->addSpacing(12);
    showWaiting(true);
}

void QualityResults::showWaiting(bool loggingOn)
{
    mark->setMark(std::nullopt, QString(), QString());
    mark->hide();
    status_Lbl->setText(loggingOn ? tr("Waiting for the next logged row...")
                                  : tr("Log Data is off: switch it on to check the rows as they are logged."));
    for (Test t : quality::kAllTests)
        testMark(t)->setMark(Grade::NotRun, quality::testCode(t), quality::testTitle(t));
    failures_Lbl->clear();
}

void QualityResults::showResult(const quality::RowResult &result)
{
    mark->show();
    mark->showResult(result);
    status_Lbl->setText(tr("The row at %1 UTC:").arg(result.time));
    QStringList lines;
    for (Test t : quality::kAllTests) {
        const quality::TestResult &r = result[t];
        testMark(t)->setMark(gradeOf(t, r), quality::testCode(t),
                             quality::testTitle(t) + QStringLiteral(": ") + quality::outcomeText(t, r));
        if (r.outcome == Outcome::Failed)
            lines << quality::failureText(t, r);
    }
    failures_Lbl->setText(lines.isEmpty() ? tr("Every test that ran passed.") : lines.join(QLatin1Char('\n')));
}

} // namespace veska
