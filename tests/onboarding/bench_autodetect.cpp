// Not a test: how long autodetect over N silent ports takes at the
// production response time-out. Prints one line per N.
//   bench_autodetect 1 4 16
#include "onboardingrig.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace veska;
using namespace veska::test;

// Each count gets units, a directory and a window of its own, destroyed in reverse order, so the
// window goes before the ports it uses.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> counts;
    // An argument that is not a number becomes 0 and is run with no extra ports.
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1, 4, 16};
    OnboardingController::setModalForTests(false);
    for (int n : counts) {
        Sims sims;
        for (int i = 0; i < n; ++i)
            sims.add({}, true);
        ProgramDir dir;
        MainWindow w(1600, 900, InstallationSettings{dir.path(), sims.ports()});
        const QStringList ports = sims.ports();
        // Rig::open would cut the probe time-out to 300 ms; building the window by hand leaves it
        // alone.
        w.onboardingController->setPortEnumerationForTests([ports] { return ports; });
        w.onboardingController->openAddInstrumentPopup();
        QElapsedTimer t;
        t.start();
        w.onboardingController->autodetect();
        // qWait keeps the event loop turning, so results can arrive; its 5 ms step limits the
        // printed time's precision.
        while (w.onboardingController->popup()->stack->currentIndex() == newInstStackedWidget::DetectingScreen)
            QTest::qWait(5);
        std::printf("autodetect over %2d silent ports: %lld ms (%d reports)\n", n, t.elapsed(),
                    w.onboardingController->comportsChecked);
        std::fflush(stdout);
        w.onboardingController->cancelNewInstrument();
    }
    return 0;
}
