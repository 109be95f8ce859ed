// Grabs the shell's screens to PNG files for a look: welcome, main screen with
// the menu expanded and collapsed (and the add-instrument popup when no system
// is registered). Usage: shots_mainwindow PROGRAM_DIR OUT_DIR [WIDTH HEIGHT]
// (the desktop's size in logical pixels, 1920 x 1080 by default; with
// QT_SCALE_FACTOR=1.5 a 1920 x 1080 display is 1280 x 720).
#include "app/mainwindow.h"
#include "widgets/stackedwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

namespace {

// Until the layouts have settled and no page fade is left on the screen.
void settle()
{
    const auto fading = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (qobject_cast<veska::FaderWidget *>(w))
                return true;
        return false;
    };
    QElapsedTimer t;
    t.start();
    do
        QTest::qWait(20);
    while (fading() && t.elapsed() < 5000);
    QTest::qWait(20);
}

} // namespace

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
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;
    settle();
    w.grab().save(out + QStringLiteral("/welcome.png"));
    if (!w.connectBtn)
        return 1;
    w.connectBtn->click();
    settle();
    if (veska::addInstrumentPopup *popup = w.onboardingController->popup()) {
        popup->grab().save(out + QStringLiteral("/add-instrument.png"));
        w.onboardingController->cancelNewInstrument();
        settle();
    }
    w.grab().save(out + QStringLiteral("/main-expanded.png"));
    w.collapseMenu();
    settle();
    w.grab().save(out + QStringLiteral("/main-collapsed.png"));
    w.close();
    return 0;
}
