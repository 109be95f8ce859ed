// Not a test: grabs the dashboard and the instrument page while the
// application polls a simulated unit. Usage (with the simulator's environment,
// see scripts/run-benchmarks.sh): shots_dashboardlive OUT_DIR [A|B [WIDTH HEIGHT]]
#include "app/mainwindow.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"

#include "programdir.h"
#include "simharness.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace veska;

// Returns 2 without an output directory and 1 if the simulator does not start.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString simModel = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("A");
    // The simulator takes the letter, while the system is registered under its model name.
    // Anything but "B" is registered as the TX-7RX Arvo.
    const QString model = simModel == QLatin1String("B") ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
    QDir().mkpath(out);

    test::SimOptions o;
    o.model = simModel;
    test::SimHarness sim(o);
    if (!sim.start())
        return 1;
    test::ProgramDirectory dir;
    // Comes after the start, so that the port registered is that of the running simulator.
    dir.registerSystem(model, QStringLiteral("1234"), sim.portPath());

    // Both sizes depend on the height being given: a width alone is ignored and the default 1920 x
    // 1080 stays.
    const int width = argc > 4 ? QString::fromLocal8Bit(argv[3]).toInt() : 1920;
    const int height = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 1080;
    // Declared after the simulator and the directory, so it is destroyed before them and never
    // outlives the port and files it uses.
    MainWindow w(width, height, {dir.path(), {sim.portPath()}});
    w.resize(width, height);
    w.show();
    w.connectBtn->click();
    const QString tag = QStringLiteral("/model") + simModel;
    // Before the first log tick: the graph without samples.
    QTest::qWait(700);
    w.grab().save(out + tag + QStringLiteral("-dashboard-start.png"));
    // About 3.5 s after connecting in all, to give the graph time to get samples.
    QTest::qWait(2800);
    w.grab().save(out + tag + QStringLiteral("-dashboard.png"));
    w.instPageInit(1);
    QTest::qWait(1500);
    w.grab().save(out + tag + QStringLiteral("-page-top.png"));
    if (auto *area = w.registry.firstPage()->findChild<QScrollArea *>()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        QTest::qWait(1200);
        w.grab().save(out + tag + QStringLiteral("-page-middle.png"));
        // The mode rows with the offset's explanation open.
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        if (page && !page->modelB) {
            // The position is taken within the scrolled content, so it doesn't depend on the
            // current scroll. With the mode rows at 900 the bar goes to 840, which leaves 60
            // pixels above them.
            area->verticalScrollBar()->setValue(page->mode->mapTo(area->widget(), QPoint(0, 0)).y() - 60);
            page->mode->showEdgeAngleExplanation();
            QTest::qWait(300);
            w.grab().save(out + tag + QStringLiteral("-page-edge-angle.png"));
            page->mode->showEdgeAngleExplanation();
        }
    }
    w.close();
    return 0;
}
