// The window's CPU while it logs one simulated system every second: the
// main screen on the dashboard at 1920x1080 (offscreen), CONNECT pressed,
// "Log Data" on. After a warm-up the process's user and system time over
// a stretch of wall time, as a share of one core. Not a Google Benchmark
// loop; run with the simulator's environment (scripts/run-benchmarks.sh).
// Usage: bench_windowcpu [SECONDS (default 60)] [--qwait]
#include "app/mainwindow.h"
#include "core/allocator.h"
#include "dashboard/dashboardpage.h"

#include "programdir.h"
#include "simharness.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>

using namespace veska;

static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    returnLargeBlocksToTheSystem(); // as the program does
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    // --qwait measures through QTest::qWait, as earlier figures did: it wakes
    // every 10 ms, which a window waiting in its event loop does not.
    const bool qwait = argc > 2 && QByteArray(argv[2]) == "--qwait";
    test::SimOptions o;
    test::SimHarness sim(o);
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::ProgramDirectory dir;
    dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), sim.portPath());
    MainWindow w(1920, 1080, {dir.path(), {sim.portPath()}});
    w.resize(1920, 1080);
    w.show();
    w.connectBtn->click();
    QTest::qWait(3000);
    w.dashboard->loggingToggle_CB->setChecked(true);
    QTest::qWait(5000);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    if (qwait) {
        QTest::qWait(seconds * 1000);
    } else {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double share = (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
    std::printf("window logging one system: %.2f %% of a core over %d s (logging %s)\n", 100 * share, seconds,
                w.dashboard->loggingToggle_CB->isChecked() ? "on" : "off");
    w.close();
    return 0;
}
