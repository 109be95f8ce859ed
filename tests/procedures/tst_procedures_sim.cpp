// The three procedures through the window against a simulated unit: what
// the unit ends in after each way through and out of a guide, the factory
// reset of a unit at other line settings, and the success page that waits
// for the unit to take the calibration.
#include "app/mainwindow.h"
#include "waits.h"
#include "errors/errorscontroller.h"
#include "instrument/torva.h"
#include "procedures/procedurescontroller.h"
#include "instrumentpage/instrumentpage.h"
#include "settings/settingscontroller.h"

#include "programdir.h"
#include "simharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// Sent to the simulator with its "flags" command; the window is then expected to show "No Motor"
// among its status flags.
constexpr int kNoMotorFlag = 16;

// Holds a simulated unit, a program directory and the real main window. The window is declared
// last, so it is destroyed first, while the port and the settings files it uses still exist.
struct Rig {
    SimHarness sim;
    ProgramDirectory dir;
    std::unique_ptr<MainWindow> w;

    // The lambda sets the serial number before the simulator is built from the options. It has to
    // equal the "4242" that start() registers.
    explicit Rig(SimOptions o = {}) : sim([&] {
        o.serial = 4242;
        return o;
    }())
    {
    }
    // Registers the system at the unit's line settings and connects.
    bool start()
    {
        if (!sim.start())
            return false;
        const SimOptions &o = sim.options();
        // The system is registered from the simulator's own options, so both ends of the line
        // agree. Parity 'N' becomes None and any other letter Even.
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), sim.portPath(),
                           o.parity == QLatin1Char('N') ? Parity::None : Parity::Even);
        {
            // A temporary record writes the baud rate and node into the settings file. Its scope
            // ends before the main window is created, which then loads the finished file.
            TORVA t(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path());
            if (t.loadSettings())
                return false;
            t.comm.baudrate = o.baud;
            t.comm.node = o.node;
            t.saveSettings();
        }
        // Set before any popup can open, so that a click returns and the test can work the popup
        // itself.
        SettingsController::setModalForTests(false);
        ErrorsController::setModalForTests(false);
        ProceduresController::setModalForTests(false);
        w = std::make_unique<MainWindow>(1920, 1080, InstallationSettings{dir.path(), {}});
        // rec() and page() take the first entry without a check, so exactly one system must have
        // been loaded.
        if (w->registry.numberOfInstruments() != 1)
            return false;
        QTest::mouseClick(w->connectBtn, Qt::LeftButton);
        w->set_UTC_Time_Timer->setInterval(200);
        rec().commThread->setTimingForTests(0ms, 0ms, 700ms);
        // The test proper begins only after "Connected" has appeared, so a wrong line setting
        // shows up here and not in the middle of a procedure.
        return waitFor([this] { return page().communication->CommStatus_LE->text() == QLatin1String("Connected"); }, 15000);
    }
    TORVA &rec() { return *w->registry.arrayOfInstruments().front(); }
    instrumentPage &page() { return *qobject_cast<instrumentPage *>(w->registry.firstPage()); }
    ProceduresController &pc() { return *w->proceduresController; }
    // Reads the unit's own register, not what the window believes. A missing value gives -1, which
    // is none of the codes the tests expect: 1 for RSB, 2 for TSB, 3 for calibration and 4 for
    // Engine Off.
    int simMode() { return sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("mode")).toInt(-1); }
    int simRegister(const char *key)
    {
        return sim.status().value(QStringLiteral("registers")).toObject().value(QLatin1String(key)).toInt(-1);
    }
    bool waitMode(const char *mode, int ms = 15000)
    {
        // Waits for the window's view of the mode, which follows the unit only after a refresh;
        // waitSimMode() asks the unit directly.
        return waitFor([&] { return w->state.mode == QLatin1String(mode); }, ms);
    }
    bool waitIdle(int ms = 15000)
    {
        // Both conditions are needed: the queue may be empty while a poll still runs, and the
        // thread may be at rest while a batch waits its turn.
        return waitFor([this] { return !rec().writeQueue->busy() && !rec().commThread->isRunning(); }, ms);
    }
    bool waitSimMode(int code, int ms = 15000)
    {
        return waitFor([&] { return simMode() == code; }, ms);
    }
};

// The instrument page lies in the main window's hidden stack: the button is
// pressed as a click would, once it is enabled.
void click(QPushButton *b)
{
    QVERIFY2(b, "no button");
    // click() on a disabled button does nothing, so the wait keeps a late enable from looking like
    // a lost click. A failure here returns from the helper only.
    QVERIFY2(waitFor([b] { return b->isEnabled(); }, 10000), qPrintable(b->text() + QStringLiteral(" stays disabled")));
    b->click();
}

// BEGIN of the calibration section, "Next" once the mode is known, "Next".
void toAlignment(Rig &rig)
{
    // Ends on the alignment page, with calibration mode requested but not necessarily reached by
    // the unit. Failed checks leave only this function, so callers ask currentTestFailed() before
    // going on.
    click(rig.page().torvaSettings->beginCalibration_Btn);
    calibrationPopupWindow *p = rig.pc().calibrationPopupShown();
    QVERIFY2(p, "the calibration guide did not open");
    QVERIFY2(waitFor([&] { return p->proceedNext_Btn->isEnabled(); }, 10000), "Next never became clickable");
    click(p->proceedNext_Btn);
    click(p->boltsNext_Btn);
    QCOMPARE(p->guide->currentIndex(), int(calibrationGuide::Alignment));
}

} // namespace

class TestProceduresSim : public QObject {
    Q_OBJECT
private slots:
    void factoryResetFromOtherLineSettings()
    {
        // All three line settings differ from the factory ones (19200, E, 1), so each comparison
        // after the reset shows a real change.
        SimOptions o;
        o.baud = 9600;
        o.parity = QLatin1Char('N');
        o.node = 5;
        Rig rig(o);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        click(rig.page().torvaSettings->beginReset_Btn);
        resetPopupWindow *p = rig.pc().resetPopupShown();
        QVERIFY2(p, "the reset popup did not open");
        click(p->reset_Btn);
        QVERIFY(!rig.pc().resetPopupShown());
        QVERIFY2(rig.waitIdle(), "the reset batch did not end");
        // The unit's side is checked first and the settings file after it: the two must agree, or
        // the next poll would go out at settings the unit no longer uses.
        const QJsonObject s = rig.sim.status().value(QStringLiteral("settings")).toObject();
        QCOMPARE(s.value(QStringLiteral("baud")).toInt(), 19200);
        QCOMPARE(s.value(QStringLiteral("parity")).toString(), QStringLiteral("E"));
        QCOMPARE(s.value(QStringLiteral("node")).toInt(), 1);
        QFile f(rig.rec().settingsFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        for (const char *line : {"baudrate = 19200", "parity = Even", "stopbits = 1", "node = 1"})
            QVERIFY2(file.contains(line), line);
        // Polling goes on at the factory settings.
        rig.page().communication->CommStatus_LE->setText(QString());
        // The field was emptied just before, so an old "Connected" cannot satisfy this wait; the
        // text has to be written anew.
        QVERIFY2(waitFor([&] { return rig.page().communication->CommStatus_LE->text() == QLatin1String("Connected"); }, 15000),
                 "no good poll after the reset");
        QVERIFY(rig.page().torvaSettings->beginCalibration_Btn->isEnabled());
    }

    void calibrationSetsTheUnitsCalibrationValue()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // With the motor off the band holds still, away from the value set here.
        QCOMPARE(rig.sim.command(QStringLiteral("mode Engine Off")), QStringLiteral("OK"));
        // The window must know the new mode before "Next" is pressed, because the mode known then
        // is the one Finish returns to.
        QVERIFY(rig.waitMode("Engine Off"));
        // A known starting value, so the comparisons below can show that Save replaced it.
        QCOMPARE(rig.sim.command(QStringLiteral("set calibrationValue 100")), QStringLiteral("OK"));
        toAlignment(rig);
        if (QTest::currentTestFailed())
            return;
        calibrationPopupWindow *p = rig.pc().calibrationPopupShown();
        click(p->save_Btn);
        QVERIFY2(waitFor([&] { return p->guide->currentIndex() == calibrationGuide::Finished; }, 15000),
                 "no success page");
        // Saving has to make the unit take its present rsb_enc as the calibration value; the check
        // against 100 excludes that the value was simply left alone.
        QCOMPARE(rig.simRegister("calibrationValue"), rig.simRegister("rsb_enc"));
        QVERIFY(rig.simRegister("calibrationValue") != 100);
        // The unit stays in calibration after "set_cal": Finish returns it to its mode.
        QVERIFY(rig.waitMode("Calibration"));
        click(p->finish_Btn);
        QVERIFY2(rig.waitSimMode(4), "the unit was not returned to Engine Off");
    }

    void failedSaveShowsNoSuccess()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.waitMode("RSB"));
        toAlignment(rig);
        if (QTest::currentTestFailed())
            return;
        calibrationPopupWindow *p = rig.pc().calibrationPopupShown();
        // The switch to calibration mode must be through before the simulator starts to refuse, or
        // that batch would fail in place of the save.
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.sim.command(QStringLiteral("exception 4")), QStringLiteral("OK"));
        click(p->save_Btn);
        QVERIFY2(waitFor([&] { return p->saveFailed_Lbl->isVisible(); }, 15000), "the failure is not shown");
        QCOMPARE(p->guide->currentIndex(), int(calibrationGuide::Alignment));
        QVERIFY(rig.w->state.calbMode);
        // Refusals end before Close is pressed, so that the restore batch can be taken by the
        // unit.
        QCOMPARE(rig.sim.command(QStringLiteral("exception off")), QStringLiteral("OK"));
        click(p->alignmentClose_Btn);
        QVERIFY2(rig.waitSimMode(1), "the unit was not returned to RSB");
    }

    void noMotorShowsTheErrorPopupAndWritesNothing()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("flags %1").arg(kNoMotorFlag)), QStringLiteral("OK"));
        // The window checks its own status text when BEGIN is pressed, so the flag has to arrive
        // there first.
        QVERIFY(waitFor([&] { return rig.w->state.STATUS_FLAGS.contains(QLatin1String("No Motor")); }, 10000));
        QVERIFY(rig.waitIdle());
        // Counted while nothing is under way, so a write from before cannot be added to the count
        // later.
        const int writes = rig.sim.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("writes")).toInt();
        click(rig.page().torvaSettings->beginCalibration_Btn);
        QVERIFY(!rig.pc().calibrationPopupShown());
        QVERIFY2(rig.w->errorsController->errorPopupWin(), "no error popup");
        // Leaves half a second for a write that might still follow the click; comparing at once
        // could miss it.
        QTest::qWait(500);
        QCOMPARE(rig.sim.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("writes")).toInt(), writes);
        rig.w->errorsController->errorPopup_close();
    }

    void installationLeavesRsbInRsb_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Finish") << "Finish";
        QTest::newRow("the window's close button") << "close";
    }
    void installationLeavesRsbInRsb()
    {
        QFETCH(QString, way);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.waitMode("RSB"));
        click(rig.page().installation->beginInstall_Btn);
        installationPopupWindow *p = rig.pc().installationPopupShown();
        QVERIFY2(p, "the installation guide did not open");
        // Seeing TSB first gives the last check its meaning: a unit that never left RSB would also
        // end with mode 1.
        QVERIFY2(rig.waitSimMode(2), "the unit did not go to TSB");
        if (way == QLatin1String("Finish")) {
            for (QPushButton *b : {p->setupNext_Btn, p->loadingNext_Btn, p->step1Next_Btn, p->step2Next_Btn})
                click(b);
            click(p->finish_Btn);
        } else {
            QTest::keyClick(p, Qt::Key_Escape); // no way out
            QVERIFY(rig.pc().installationPopupShown());
            p->close();
        }
        QVERIFY(!rig.pc().installationPopupShown());
        // The restore has only been queued when the popup closes, so the register is read after
        // the queue has run empty.
        QVERIFY2(rig.waitIdle(), "the restore batch did not end");
        QCOMPARE(rig.simMode(), 1);
    }

    // "Close" at once, while the TSB batch still waits behind a slow poll:
    // both batches go out in order and the unit ends in RSB.
    void leavingWhileTheStartBatchIsQueued()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.waitMode("RSB"));
        // The slow answers keep a poll on the line long enough for both batches to be queued
        // behind it.
        QCOMPARE(rig.sim.command(QStringLiteral("delay 400")), QStringLiteral("OK"));
        // The click has to fall into a running poll; with the thread at rest the first batch could
        // go out at once and nothing would be waiting.
        QVERIFY(waitFor([&] { return rig.rec().commThread->isRunning(); }, 5000));
        click(rig.page().installation->beginInstall_Btn);
        QVERIFY(rig.rec().writeQueue->batchPending());
        click(rig.pc().installationPopupShown()->setupClose_Btn);
        QCOMPARE(rig.rec().writeQueue->queuedBatches(), 2);
        // Both are in line behind the poll: the unit may answer at its own pace again.
        QCOMPARE(rig.sim.command(QStringLiteral("delay 0")), QStringLiteral("OK"));
        QVERIFY2(rig.waitIdle(20000), "the batches did not end");
        // Mode 1 also proves the order: with the restore sent first, the TSB batch would have left
        // the unit in mode 2.
        QCOMPARE(rig.simMode(), 1);
    }

    // Closing the window in calibration mode writes the mode back first.
    void mainWindowClosingRestoresTheMode()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.waitMode("RSB"));
        toAlignment(rig);
        if (QTest::currentTestFailed())
            return;
        // The unit must really be in calibration before the window closes, or the mode found
        // afterwards would say nothing about a restore.
        QVERIFY2(rig.waitSimMode(3), "the unit did not go to calibration");
        rig.w->close();
        // Read without a wait on purpose: the restore has to have reached the unit by the time
        // close() returns.
        QCOMPARE(rig.simMode(), 1);
        QVERIFY(!rig.pc().calibrationPopupShown());
    }
};

// Supplies main() with the application object the widgets need and runs the private slots above in
// their order of declaration.
QTEST_MAIN(TestProceduresSim)
#include "tst_procedures_sim.moc"
