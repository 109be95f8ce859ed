// The refresh's widget walk on a real window, without a unit: the blanking of
// the disconnected and updating states, and the end of a write cycle.
#include "app/dashboardpage.h"
#include "app/mainwindow.h"
#include "dashboard/dashboardcontroller.h"
#include "instrument/torva.h"

#include "programdir.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace veska;

namespace {

struct Window {
    test::ProgramDirectory dir;
    std::unique_ptr<MainWindow> w;
    explicit Window(const QString &model)
    {
        dir.registerSystem(model, QStringLiteral("7"), dir.path() + QStringLiteral("/no-port"));
        w = std::make_unique<MainWindow>(1920, 1080, InstallationSettings{dir.path(), {}});
        w->connectBtn->click();
        w->set_UTC_Time_Timer->stop();
        record().commThread->wait();
        w->state.skipFlag = true;
    }
    TORVA &record() { return *w->arrayOfInstruments.front(); }
    DashboardController &c() { return *w->dashboardController; }
    QString field(const char *name) { return widgetText(c().pageWidget(name)); }
    int logLines() { return dir.errorLogLines(); }
};

} // namespace

class TestDashboardWalk : public QObject {
    Q_OBJECT
private slots:
    void updatingBlanksModelB()
    {
        Window win(QStringLiteral("TX4-Arvo"));
        TORVA &r = win.record();
        r.commThread->readValuesDict.insert(QStringLiteral("serialNo"), QStringLiteral("7"));
        r.commThread->errorFlag = false;
        r.commThread->writeFlag = true;
        win.c().updateDashValues(r);
        DashboardPage &d = *win.w->dashboard;
        QCOMPARE(d.statGBInst1MeasLbl->text(), QStringLiteral("Updating"));
        QCOMPARE(d.arrayOfGHILbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(d.arrayOfTempLbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(win.field("pyr1_irr_LE"), QStringLiteral("N/A")); // shows GHI on model B
        QCOMPARE(win.field("instSerialNo_LE"), QString());
        QCOMPARE(win.field("pyr1_temp_LE"), QString());
    }

    void disconnectedDisablesAndBlanks()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        r.commThread->errorFlag = true;
        win.c().updateDashValues(r);
        QCOMPARE(win.field("CommStatus_LE"), QStringLiteral("Disconnected"));
        QVERIFY(!win.c().pageWidget("beginMode_Btn")->isEnabled());
        QVERIFY(!win.c().pageWidget("beginReset_Btn")->isEnabled());
        QVERIFY(win.c().pageWidget("sysStatusInfo_Btn")->isHidden());
        QCOMPARE(win.w->dashboard->arrayOfDNILbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(win.field("SysStatus_LE"), QString());
    }

    void aCodeOutsideItsTableEndsTheRefreshThroughErrorCatch()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        r.commThread->errorFlag = false;
        r.commThread->readValuesDict.insert(QStringLiteral("mode"), QStringLiteral("2"));
        r.commThread->readValuesDict.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("99"));
        r.commThread->readValuesDict.insert(QStringLiteral("parityStopbits"), QStringLiteral("513"));
        r.commThread->readValuesDict.insert(QStringLiteral("serialNo"), QStringLiteral("7"));
        win.c().updateDashValues(r);
        QVERIFY(win.w->state.blinkingFlag);
        QCOMPARE(win.logLines(), 1);
        QVERIFY(win.field("CommStatus_LE") != QLatin1String("Connected"));
        // The next poll refreshes again.
        r.commThread->readValuesDict.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("0"));
        win.c().updateDashValues(r);
        QCOMPARE(win.field("CommStatus_LE"), QStringLiteral("Connected"));
        QCOMPARE(win.field("instSerialNo_LE"), QStringLiteral("7"));
        QCOMPARE(win.field("SysStatus_LE"), QStringLiteral("No Flags"));
    }

    void writeCycleEnd()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        r.commThread->writeFlag = r.commThread->skipFlag = true;
        r.commThread->errorFlag = true;
        r.commThread->detailedResponse = QStringLiteral("Failed to write register");
        win.w->state.restartInstrumentFlag = true;
        r.comm.baudrate = 9600;
        win.c().writeResponse(r);
        QVERIFY(!r.commThread->writeFlag);
        QVERIFY(!r.commThread->skipFlag);
        QVERIFY(win.w->state.blinkingFlag);
        QVERIFY(!win.w->state.restartInstrumentFlag);
        QCOMPARE(r.comm.baudrate, 19200); // factory settings after a reset
        QFile log(win.dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("- ERROR: Failed to write register"));
    }
};

QTEST_MAIN(TestDashboardWalk)
#include "tst_dashboardwalk.moc"
