// Grabs every page of the installation guide, every page of the calibration
// guide and the reset popup to PNG files for a look.
// Usage: shots_procedures [OUT_DIR] (default /tmp/procedures-shots)
#include "procedures/procedurepopups.h"

#include "widgets/kitpaths.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace veska;

namespace {

// Shows the installation guide, the calibration guide and the reset popup one after another and
// saves a picture of their pages and special states. grab() first waits for the fade to end plus
// 100 ms, which also lets the event loop draw the window; main() has no exec(), so the drawing
// depends on these waits.
void grab(QWidget &w, const QString &file)
{
    QTest::qWait(FaderWidget::fadeDurationMs + 100);
    w.grab().save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/procedures-shots");
    QDir().mkpath(out);
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));

    installationPopupWindow install;
    install.show();
    // The names follow the page order of the guide: index 0 becomes install-1-setup.png.
    const char *installNames[] = {"setup", "loading", "step1", "step2", "step3"};
    for (int i = 0; i < 5; ++i) {
        install.guide->setCurrentIndex(i);
        install.adjustSize();
        grab(install, out + QStringLiteral("/install-%1-%2.png").arg(i + 1).arg(QLatin1String(installNames[i])));
    }
    install.closeNow();

    calibrationPopupWindow calib;
    calib.show();
    calib.showModeKnown(false);
    grab(calib, out + QStringLiteral("/calib-1-proceed-waiting.png"));
    calib.showModeKnown(true);
    const char *calibNames[] = {"proceed", "bolts", "alignment", "finished"};
    for (int i = 0; i < 4; ++i) {
        calib.guide->setCurrentIndex(i);
        grab(calib, out + QStringLiteral("/calib-%1-%2.png").arg(i + 1).arg(QLatin1String(calibNames[i])));
    }
    // The loop has left the guide on its last page, so it goes back to the page that shows a
    // failed save.
    calib.guide->setCurrentIndex(calibrationGuide::Alignment);
    calib.showSaveFailed(true);
    grab(calib, out + QStringLiteral("/calib-3-alignment-failed.png"));
    calib.closeNow();

    resetPopupWindow reset;
    reset.show();
    grab(reset, out + QStringLiteral("/reset.png"));
    return 0;
}
