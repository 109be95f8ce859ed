#pragma once

// The window against a simulated unit placed where the sun is high now, with
// Log Data on and the heartbeat shortened, so each second of the unit is a
// checked row: what the quality screens' test and screenshots drive. The
// unit's clock runs kClockScale times faster, and the row checks take the
// computer's time from the same clock as each poll starts.

#include "app/mainwindow.h"
#include "consumers/rowfollowers.h"
#include "dashboard/dashboardpage.h"
#include "instrument/torva.h"
#include "procedures/procedurescontroller.h"
#include "qualityview/qualitymark.h"
#include "instrumentpage/instrumentpage.h"
#include "settings/settingscontroller.h"

#include "programdir.h"
#include "simharness.h"
#include "waits.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <memory>

namespace veska::test {

// The longitude where it is noon now.
inline double noonLongitude()
{
    const double hours = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 3600000.0;
    const double lon = 180.0 - hours * 15.0;
    return lon > 180 ? lon - 360 : lon;
}

// How long the irradiances may stay still before FROZEN, shortened from ten minutes.
inline constexpr int kFrozenSecondsForTests = 2;

// The unit's seconds come this many times faster than the computer's. TIME
// allows 2 s; the stamp's lost fraction and the poll's own time at this
// scale stay well within it, measured from the poll's start.
inline constexpr double kClockScale = 3;

class QualityRig {
public:
    // model "A" (TX-7RX Arvo) or "B" (TX4-Arvo); clockScale 1 for screenshots,
    // whose row times then agree with the header's clock.
    explicit QualityRig(const QString &model = QStringLiteral("A"), double clockScale = kClockScale)
        : sim_(options(model, clockScale)), modelB_(model == QLatin1String("B"))
    {
    }
    // The window goes first: it holds the program directory's files and the unit's port.
    ~QualityRig()
    {
        window.reset();
        RowFollowers::setClockForTests({});
        MainWindow::setHeartbeatForTests(std::chrono::milliseconds(MainWindow::kHeartbeatMs));
    }
    QualityRig(const QualityRig &) = delete;
    QualityRig &operator=(const QualityRig &) = delete;

    // Starts the unit, registers it with Log Data on and connects; false with the reason.
    bool start(QString &why, QSize screen = {1920, 1080})
    {
        if (!sim_.start()) {
            why = sim_.errorText();
            return false;
        }
        if (sim_.command(QStringLiteral("pyr2 on")) != QLatin1String("OK")
            || (!modelB_ && sim_.command(QStringLiteral("mode TSB")) != QLatin1String("OK"))) {
            why = QStringLiteral("the simulator refused its set-up");
            return false;
        }
        const QString model = modelB_ ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
        dir_.registerSystem(model, QString::number(sim_.options().serial), sim_.portPath());
        {
            TORVA t(model, QString::number(sim_.options().serial), dir_.path());
            if (t.loadSettings()) {
                why = QStringLiteral("the settings file did not load");
                return false;
            }
            t.loggingEnabled = true;
            t.saveSettings();
        }
        SettingsController::setModalForTests(false);
        ProceduresController::setModalForTests(false);
        RowFollowers::setFrozenSecondsForTests(kFrozenSecondsForTests);
        pollStartMs_ = sim_.unitNow().toMSecsSinceEpoch();
        RowFollowers::setClockForTests(
            [this] { return QDateTime::fromMSecsSinceEpoch(pollStartMs_.load(), QTimeZone::utc()); });
        // A model B's DNI comes every 15 beats: 1.5 s at this beat.
        using namespace std::chrono_literals;
        MainWindow::setHeartbeatForTests(100ms);
        window = std::make_unique<MainWindow>(screen.width(), screen.height(),
                                              InstallationSettings{dir_.path(), {sim_.portPath()}});
        if (window->registry.numberOfInstruments() != 1) {
            why = QStringLiteral("the system was not loaded");
            return false;
        }
        window->resize(screen);
        window->show();
        // Each run of the worker, from its own thread as it starts.
        QObject::connect(record().commThread.get(), &QThread::started, record().commThread.get(),
                         [this] { pollStartMs_ = sim_.unitNow().toMSecsSinceEpoch(); }, Qt::DirectConnection);
        window->connectBtn->click();
        record().commThread->setTimingForTests(0ms, 0ms, 700ms);
        if (!waitFor([this] { return mark().grade().has_value(); }, 30000)) {
            why = QStringLiteral("no checked row reached the dashboard");
            return false;
        }
        return true;
    }

    QString command(const QString &line) { return sim_.command(line); }
    TORVA &record() const { return *window->registry.arrayOfInstruments().front(); }
    instrumentPage &page() const { return *qobject_cast<instrumentPage *>(window->registry.firstPage()); }
    QualityMark &mark() const { return *window->dashboard->qualityMark; }
    QString qcFile() const
    {
        return record().dataFolder() + QStringLiteral("/QC/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral(".qc.csv");
    }

    // The dashboard's mark shows grade, its tooltip naming code ("" any).
    bool waitMark(quality::Grade grade, const QString &code = {}, int ms = 30000)
    {
        return waitFor([&] { return mark().grade() == grade && mark().toolTip().contains(code); }, ms);
    }

    std::unique_ptr<MainWindow> window;

private:
    static SimOptions options(const QString &model, double clockScale)
    {
        SimOptions o;
        o.model = model;
        o.clockScale = clockScale;
        o.extraArgs = {QStringLiteral("--latitude"), QStringLiteral("30"), QStringLiteral("--longitude"),
                       QString::number(noonLongitude(), 'f', 2)};
        return o;
    }

    SimHarness sim_;
    ProgramDirectory dir_;
    std::atomic<qint64> pollStartMs_{0}; // the unit's time as the last poll started
    bool modelB_;
};

} // namespace veska::test
