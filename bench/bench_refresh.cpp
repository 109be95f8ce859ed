// The cost of one dashboard refresh (rules and widget walk) for either
// model, with a registered system whose worker holds a full set of values.
#include "app/mainwindow.h"
#include "dashboard/dashboardcontroller.h"
#include "instrument/torva.h"

#include "programdir.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

using namespace veska;

namespace {

ReadValues fullValues(bool modelB)
{
    ReadValues v{
        {"firmwareVersion", "105"}, {"serialNo", "1234"}, {"sensorModel", modelB ? "9002" : "3"},
        {"STATUS_FLAGS", "0"}, {"mode", "2"}, {"timeStamp", "03/05/2024 14:07:09"}, {"GHI", "812.5"},
        {"DHI", "95.0"}, {"DNI", "880.1"}, {"pyr1_reading", "812.5"}, {"pyr1_temp", "31.2"}, {"pyr1_tiltX", "0.1"},
        {"pyr1_tiltY", "-0.2"}, {"pyr1_RH", "20.0"}, {"pyr1_sensor", "1"}, {"pyr2_sensor", "2"},
        {"pyr2_irradiance", "95.0"}, {"pyr2_temp", "30.0"}, {"pyr2_tiltX", "0.0"}, {"pyr2_tiltY", "0.3"},
        {"pyr2_RH", "21.0"}, {"PYR2_ENABLED", "1"}, {"GPS_SATS", "9"}, {"latitude", "60.17"},
        {"longitude", "24.94"}, {"elevation", "45.2"}, {"azimuth", "180.5"}, {"calibrationValue", "612"},
        {"rsb_enc", "100"}, {"baudrate", "19200"}, {"parityStopbits", "513"}, {"NODE_ID", "1"},
        {"pyr1_node_addr", "2"}, {"pyr2_node_addr", "3"}, {"Manual_GPS_mode", "0"}, {"manGPSYear", "2024"},
        {"manGPSMonth", "3"}, {"manGPSDay", "9"}, {"manGPSHour", "7"}, {"manGPSMinute", "5"},
        {"manGPS_lat", "512"}, {"manGPS_long", "-2494"}, {"demo_mode", "0"}, {"bandOffset", "3"},
        {"sensitivity", "10.0"},
    };
    return v;
}

void refresh(benchmark::State &state, bool modelB)
{
    test::ProgramDirectory dir;
    dir.registerSystem(modelB ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo"), QStringLiteral("1"),
                       dir.path() + QStringLiteral("/no-port"));
    MainWindow w(1920, 1080, {dir.path(), {}});
    w.connectBtn->click();
    w.set_UTC_Time_Timer->stop();
    TORVA &record = *w.registry.arrayOfInstruments().front();
    record.commThread->wait();
    w.state.skipFlag = true;
    RunOutcome polled = record.commThread->outcome();
    polled.errorFlag = false;
    polled.values = fullValues(modelB);
    for (auto _ : state) {
        record.commThread->setOutcomeForTests(polled);
        w.dashboardController->updateDashValues(record);
    }
}

} // namespace

static void BM_RefreshModelA(benchmark::State &s) { refresh(s, false); }
static void BM_RefreshModelB(benchmark::State &s) { refresh(s, true); }
BENCHMARK(BM_RefreshModelA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshModelB)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
