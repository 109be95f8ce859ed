// Not a test: grabs the data quality screens while the window logs a
// simulated unit: the dashboard with the mark in each colour and its
// tooltip, the instrument page's panel and (model A) the installation
// guide's last page, passing and with a fault. Usage (with the simulator's
// environment, see scripts/run-benchmarks.sh): shots_quality OUT_DIR [A|B [WIDTH HEIGHT]]
// (the desktop's size in logical pixels, 1920 x 1080 by default)
#include "qualityrig.h"

#include "procedures/procedurepopups.h"
#include "qualityview/qualitypanel.h"
#include "qualityview/qualityresults.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QToolTip>

using namespace veska;
using namespace veska::test;
using quality::Grade;

namespace {

// The open tooltip (a top-level label of Qt's own).
QWidget *tooltip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel"))
            return w;
    return nullptr;
}

void grabMark(QualityRig &rig, const QString &file)
{
    rig.window->grab().save(file + QStringLiteral(".png"));
    QWidget *status = rig.window->dashboard->home_connectStat_GB;
    status->grab(QRect(0, 0, status->width(), 130)).save(file + QStringLiteral("-row.png"));
    QualityMark &m = rig.mark();
    QToolTip::showText(m.mapToGlobal(m.rect().center()), m.toolTip(), &m);
    QTest::qWait(300);
    if (QWidget *tip = tooltip())
        tip->grab().save(file + QStringLiteral("-tooltip.png"));
    QToolTip::hideText();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString model = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("A");
    const QSize screen = argc > 4 ? QSize(QString::fromLocal8Bit(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]).toInt())
                                  : QSize(1920, 1080);
    const QString tag = out + QStringLiteral("/model") + model
        + (argc > 4 ? QStringLiteral("-%1x%2").arg(screen.width()).arg(screen.height()) : QString());
    QDir().mkpath(out);

    QualityRig rig(model, 1);
    QString why;
    if (!rig.start(why, screen)) {
        qWarning("%s", qPrintable(why));
        return 1;
    }
    rig.waitMark(Grade::Passed);
    grabMark(rig, tag + QStringLiteral("-passed"));
    rig.command(QStringLiteral("dhi-high 20"));
    rig.waitMark(Grade::Impossible, QStringLiteral("DNI_PPL"));
    grabMark(rig, tag + QStringLiteral("-impossible"));
    rig.command(QStringLiteral("clear"));
    rig.command(QStringLiteral("clock 30"));
    rig.waitMark(Grade::Rare, QStringLiteral("TIME"));
    grabMark(rig, tag + QStringLiteral("-rare"));
    rig.command(QStringLiteral("clear"));
    rig.waitMark(Grade::Passed);
    // A row without the sun's position: nothing can run.
    quality::RowResult none;
    none.time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss"));
    rig.window->dashboardController->showQuality(rig.record(), none);
    grabMark(rig, tag + QStringLiteral("-notrun"));

    rig.window->instPageInit(1);
    QTest::qWait(1200);
    if (auto *area = rig.page().settingsScrollArea) {
        area->ensureWidgetVisible(rig.page().data->qualityPanel, 0, 0);
        QTest::qWait(800);
        rig.window->grab().save(tag + QStringLiteral("-panel.png"));
    }

    if (model == QLatin1String("A")) {
        QPushButton *begin = rig.page().installation->beginInstall_Btn;
        waitFor([begin] { return begin->isEnabled(); }, 10000);
        begin->click();
        if (installationPopupWindow *p = rig.window->proceduresController->installationPopupShown()) {
            for (QPushButton *b : {p->setupNext_Btn, p->loadingNext_Btn, p->step1Next_Btn, p->step2Next_Btn}) {
                b->click();
                QTest::qWait(700);
            }
            waitFor([p] { return p->qualityResults->mark->grade() == Grade::Passed; }, 20000);
            p->grab().save(tag + QStringLiteral("-guide-passed.png"));
            rig.command(QStringLiteral("dhi-high 20"));
            waitFor([p] { return p->qualityResults->mark->grade() == Grade::Impossible; }, 20000);
            p->grab().save(tag + QStringLiteral("-guide-failed.png"));
            rig.command(QStringLiteral("clear"));
            p->finish_Btn->click();
        }
    }
    rig.window->close();
    // The guide's results with Log Data off, alone.
    QualityResults off;
    off.showWaiting(false);
    off.resize(680, off.sizeHint().height());
    off.grab().save(tag + QStringLiteral("-guide-logging-off.png"));
    return 0;
}
