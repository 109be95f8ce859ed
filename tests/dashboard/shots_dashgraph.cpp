// Not a test: the dashboard graph after an hour of generated data (or a
// whole day with "day"), in "10 min" and "All Day", saved as PNG files for
// a look, on a screen of 1920x1080 or the size given. QT_SCALE_FACTOR=1.5
// shows it at 150 %.
// Usage: shots_dashgraph [output folder, default /tmp/graph-shots] [day|hour] [WIDTHxHEIGHT]
#include "dashboard/dashboardpage.h"
#include "app/mainwindow.h"

#include "datafiles/datafiles.h"
#include "dashboard/graphcontroller.h"
#include "dashboard/popupgraph.h"
#include "instrument/torva.h"

#include "simulatedday.h"
#include "daysystem.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/graph-shots");
    QDir().mkpath(out);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString staged = QStringLiteral(VESKA_STAGED_DIR);
    const QString folder = test::stageOneSystemDay(dir, staged);
    // One hour up to 14:03:26 (or the day up to 23:59:58); the tick below
    // adds 14:03:27 (23:59:59).
    const bool day = argc > 2 && QByteArray(argv[2]) == "day";
    const int end = day ? 86399 : 14 * 3600 + 3 * 60 + 27;
    const int rows = day ? 86399 : 3600;
    {
        QFile f(graphFilePath(folder));
        f.open(QIODevice::WriteOnly);
        f.write(fileDateLine(QDate::currentDate()).toUtf8() + "\ntimeStamp,GHI,DNI,DHI\n"
                + testdata::graphRowsText(end - rows, rows));
    }

    QSize screen(1920, 1080);
    if (argc > 3) {
        const QList<QByteArray> wh = QByteArray(argv[3]).split('x');
        if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
            screen = QSize(wh[0].toInt(), wh[1].toInt());
    }
    MainWindow w(screen.width(), screen.height(), InstallationSettings{dir, {}});
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    w.set_UTC_Time_Timer->stop();
    w.registry.arrayOfInstruments().front()->commThread->wait();
    w.graphController->bindDashboardGraph();
    w.resize(screen);
    w.show();
    w.homePageInit();
    StationSnapshot rsb;
    rsb.connection = ConnectionState::Connected;
    rsb.modeText = QStringLiteral("RSB    Offset: 3");
    w.graphController->followSnapshot(rsb);
    w.dashboard->arrayOfMeasLabels[0]->setText(rsb.modeText);
    w.registry.arrayOfInstruments().front()->commThread->editOutcomeForTests([&](RunOutcome &o) {
        o.values.insert(QStringLiteral("timeStamp"), QStringLiteral("03/15/2024 ") + testdata::hms(end));
        o.values.insert(QStringLiteral("GHI"), day ? QStringLiteral("0.0") : QStringLiteral("850.0"));
        o.values.insert(QStringLiteral("DNI"), day ? QStringLiteral("0.0") : QStringLiteral("700.0"));
        o.values.insert(QStringLiteral("DHI"), day ? QStringLiteral("0.0") : QStringLiteral("90.0"));
    });
    w.graphController->writeLogTick(*w.registry.arrayOfInstruments().front());
    QTest::qWait(600); // the page fade

    w.dashboard->tenMin_RB->setChecked(true);
    QApplication::processEvents();
    w.dashboard->lastmeasImg->grab().save(out + QStringLiteral("/graph-10min.png"));
    w.grab().save(out + QStringLiteral("/dashboard-10min.png"));
    w.dashboard->allDay_RB->setChecked(true);
    QApplication::processEvents();
    w.dashboard->lastmeasImg->grab().save(out + QStringLiteral("/graph-allday.png"));
    w.grab().save(out + QStringLiteral("/dashboard-allday.png"));
    return 0;
}
