// Grabs the shell's screens to PNG files for a look: welcome, main screen with
// the menu expanded and collapsed (and the add-instrument popup when no system
// is registered). Usage: shots_mainwindow PROGRAM_DIR OUT_DIR [WIDTH HEIGHT]
// (the desktop's size in logical pixels, 1920 x 1080 by default; with
// QT_SCALE_FACTOR=1.5 a 1920 x 1080 display is 1280 x 720).
#include "app/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    // With no system the start opens the add-instrument popup; its own event
    // loop would wait for a click that never comes.
    veska::OnboardingController::setModalForTests(false);
    const int width = argc > 4 ? QString::fromLocal8Bit(argv[3]).toInt() : 1920;
    const int height = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 1080;
    veska::MainWindow w(width, height, {QString::fromLocal8Bit(argv[1]), {}});
    w.resize(width, height);
    w.show();
    QTest::qWait(200);
    w.grab().save(out + QStringLiteral("/welcome.png"));
    if (!w.connectBtn)
        return 1;
    w.connectBtn->click();
    QTest::qWait(600);
    if (veska::addInstrumentPopup *popup = w.onboardingController->popup()) {
        popup->grab().save(out + QStringLiteral("/add-instrument.png"));
        w.onboardingController->cancelNewInstrument();
        QTest::qWait(100);
    }
    w.grab().save(out + QStringLiteral("/main-expanded.png"));
    w.collapseMenu();
    QTest::qWait(600);
    w.grab().save(out + QStringLiteral("/main-collapsed.png"));
    w.close();
    return 0;
}
