// The application's peak memory with a registered system at the end of a
// day: the main screen open on the dashboard, the graph file holding a full
// day at one row a second (or only its two head lines), one log tick and a
// paint of the window at 1920x1080. Not a Google Benchmark loop: the peak
// resident size is the process's, so run it once per case. It also prints
// the resident size by kind before the window and with it.
// Usage: bench_dayrss full|empty [switch]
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
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdlib> // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// The resident size by kind, from /proc/self/smaps: anonymous memory (the
// heap, thread stacks, Qt's images), the shared libraries' pages (code read
// from the file, and the pages each process writes: relocations, data),
// fonts, and the rest. Printed with a label; nothing where there is no /proc.
static void printByKind(const char *label)
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    double anon = 0, libCode = 0, libWritten = 0, fonts = 0, other = 0;
    enum Kind { Anonymous, Library, Font, OtherFile } kind = Anonymous;
    const QString self = QCoreApplication::applicationFilePath();
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> p = line.simplified().split(' ');
        if (p.size() >= 5 && p[0].contains('-') && !p[0].endsWith(':')) {
            const QString name = p.size() > 5 ? QString::fromUtf8(p[5]) : QString();
            if (name.isEmpty() || name.startsWith(QLatin1Char('[')))
                kind = Anonymous;
            else if (name.contains(QLatin1String("/fonts/")) || name.contains(QLatin1String("fontconfig")))
                kind = Font;
            else if (name.contains(QLatin1String(".so")) || name == self)
                kind = Library;
            else
                kind = OtherFile;
            continue;
        }
        if (p.size() < 2)
            continue;
        const double mb = p[1].toDouble() / 1024.0;
        if (p[0] == "Rss:") {
            if (kind == Anonymous)
                anon += mb;
            else if (kind == Font)
                fonts += mb;
            else if (kind == OtherFile)
                other += mb;
        } else if (kind == Library) {
            if (p[0] == "Private_Dirty:" || p[0] == "Shared_Dirty:")
                libWritten += mb;
            else if (p[0] == "Shared_Clean:" || p[0] == "Private_Clean:")
                libCode += mb;
        }
    }
    // What malloc holds for live blocks, counting the room of large blocks
    // that was never touched (and is not resident).
    double heap = 0;
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    heap = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
#endif
    std::printf("  %s: anonymous %.1f MiB (malloc: %.1f MiB live), libraries %.1f MiB read + %.1f MiB "
                "written, fonts %.1f MiB, other files %.1f MiB\n",
                label, anon, heap, libCode, libWritten, fonts, other);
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
    printByKind("before the window");

    QElapsedTimer starting;
    starting.start();
    MainWindow w(1920, 1080, InstallationSettings{dir, {}});
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    const double startMs = double(starting.nsecsElapsed()) / 1e6;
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
    std::printf("peak_rss %s day: %.1f MiB, now %.1f MiB (%.1f MiB before the window; %lld samples in the first curve)\n",
                full ? "full" : "empty", peakMb(), currentMb(), before,
                static_cast<long long>(w.graphController->graph()->curveCount() ? w.graphController->graph()->samples(0).size() : 0));
    printByKind("with the window");
    std::printf("the window made and its main screen shown: %.1f ms\n", startMs);
    if (argc > 2 && std::strcmp(argv[2], "switch") == 0) {
        // To the system's page and back, each with its fade: the session's
        // peak holds the snapshot of the page left.
        // The first opening makes the page (the making timed on its own),
        // then switches to it: the time up to the fade's start.
        QElapsedTimer opening;
        opening.start();
        w.registry.firstPage();
        const double makeMs = double(opening.nsecsElapsed()) / 1e6;
        w.instPageInit(1);
        const double openMs = double(opening.nsecsElapsed()) / 1e6;
        QTest::qWait(600);
        std::printf("first opening of the system's page: %.1f ms (making it %.1f ms), now %.1f MiB\n", openMs, makeMs,
                    currentMb());
        w.homePageInit();
        QTest::qWait(600);
        std::printf("peak_rss after a switch to the system's page and back: %.1f MiB, now %.1f MiB\n", peakMb(),
                    currentMb());
    }
    return 0;
}
