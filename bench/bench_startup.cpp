// Start-up to the welcome screen: the process's CPU time and the wall time
// from main() until the welcome screen has been painted once. Not a Google
// Benchmark loop: a start happens once per process, so run it a few times.
// Usage: bench_startup [PROGRAM_DIR]  (default: the staged program directory)
#include "app/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <ctime>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer wall;
    wall.start();
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VESKA_STAGED_DIR);
    veska::MainWindow window(1920, 1080, {dir, {}});
    window.resize(1920, 1080);
    window.show();
    QTimer::singleShot(0, &app, [&] {
        window.repaint();
        const double cpuMs = 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
        std::printf("startup_to_welcome: cpu %.1f ms, wall %.1f ms (since main)\n", cpuMs, wall.nsecsElapsed() / 1e6);
        app.quit();
    });
    return app.exec();
}
