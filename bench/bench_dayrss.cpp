// The application's peak memory with a registered system at the end of a
// day: the main screen open on the dashboard, the graph file holding a full
// day at one row a second (or only its two head lines), one log tick and a
// paint of the window at 1920x1080. Not a Google Benchmark loop: the peak
// resident size is the process's, so run it once per case.
// Usage: bench_dayrss full|empty
#include "app/mainwindow.h"
#include "core/allocator.h"
#include "dashboard/dashboardpage.h"

#include "datafiles/datafiles.h"
#include "dashboard/graphcontroller.h"
#include "instrument/torva.h"

#include "../tests/dashboard/simulatedday.h"
#include "../tests/dashboard/daysystem.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <utility>

using namespace veska;

static double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The resident size now, from /proc (0 where there is none).
static double currentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool full = argc < 2 || std::strcmp(argv[1], "empty") != 0;
    returnLargeBlocksToTheSystem(); // as the program does
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString staged = QStringLiteral(VESKA_STAGED_DIR);
    const QString folder = test::stageOneSystemDay(dir, staged);
    {
        QFile f(graphFilePath(folder));
        f.open(QIODevice::WriteOnly);
        f.write(fileDateLine(QDate::currentDate()).toUtf8() + "\ntimeStamp,GHI,DNI,DHI\n"
                + (full ? testdata::graphRowsText(0, 86399, false) : QByteArray()));
    }
    const double before = peakMb();

    MainWindow w(1920, 1080, InstallationSettings{dir, {}});
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    w.set_UTC_Time_Timer->stop();
    w.registry.arrayOfInstruments().front()->commThread->wait();
    w.graphController->bindDashboardGraph();
    w.resize(1920, 1080);
    w.show();
    w.homePageInit();
    w.dashboard->arrayOfMeasLabels[0]->setText(QStringLiteral("RSB    Offset: 3"));
    w.registry.arrayOfInstruments().front()->commThread->editOutcomeForTests([](RunOutcome &o) {
        o.values.insert(QStringLiteral("timeStamp"),
                        QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral(" 23:59:59"));
        o.values.insert(QStringLiteral("GHI"), QStringLiteral("0.0"));
        o.values.insert(QStringLiteral("DNI"), QStringLiteral("0.0"));
        o.values.insert(QStringLiteral("DHI"), QStringLiteral("0.0"));
    });
    w.graphController->writeLogTick(*w.registry.arrayOfInstruments().front());
    QTest::qWait(600); // the page fade
    w.dashboard->allDay_RB->setChecked(true);
    w.repaint();
    QApplication::processEvents();
    std::printf("peak_rss %s day: %.1f MB, now %.1f MB (%.1f MB before the window; %lld samples in the first curve)\n",
                full ? "full" : "empty", peakMb(), currentMb(), before,
                static_cast<long long>(w.graphController->graph()->curveCount() ? w.graphController->graph()->samples(0).size() : 0));
    return 0;
}
