// The error log viewer on a 100,000-line log (about 11 MB, the writer's cap):
// reading the file alone, and opening the viewer up to its first paint.
#include "errors/errorscontroller.h"

#include "core/errorlog.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "widgets/kitpaths.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veska;

namespace {

constexpr int kLines = 100000;

QTemporaryDir &logDir()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        QFile f(ErrorLog(dir.path()).path());
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < kLines; ++i)
            f.write(ErrorLog::formatLine(QDateTime(QDate(2026, 12, 21), QTime(i / 3600 % 24, i / 60 % 60, i % 60)),
                                         QStringLiteral("RegisterError, line 212, in commthread.cpp, no answer "
                                                        "from node 1 on /dev/ttyUSB0 (entry %1)")
                                             .arg(i))
                        .toUtf8()
                    + '\n');
        return true;
    }();
    Q_UNUSED(written)
    return dir;
}

void BM_ReadErrorLog(benchmark::State &state)
{
    const QString path = ErrorLog(logDir().path()).path();
    for (auto _ : state) {
        const QStringList lines = readErrorLogLines(path);
        benchmark::DoNotOptimize(lines.size());
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_ReadErrorLog)->Unit(benchmark::kMillisecond);

void BM_OpenViewer(benchmark::State &state)
{
    const QString dir = logDir().path();
    SystemRegistry registry;
    MainWindowState shared;
    QPushButton icon;
    ErrorsController::setModalForTests(false);
    ErrorsController c(registry, shared,
                       ErrorsContext{ErrorLog(dir), InstallationSettings{dir, {}, {}, QString()},
                                     QStringLiteral("1.0.0.0"), QSize(1920, 1080)},
                       nullptr);
    c.setErrorIcon(&icon);
    for (auto _ : state) {
        c.openErrorNotifications();
        c.errorNotifications()->repaint(); // the first paint, with the visible rows
        QCoreApplication::processEvents();
        state.PauseTiming();
        c.errorNotifications_close();
        QCoreApplication::processEvents(); // the dropped windows go
        state.ResumeTiming();
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_OpenViewer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
