// Finding, adding and removing a system through the add-instrument popup,
// against simulated units on pseudo-terminals.
#include "onboardingrig.h"

#include "dashboard/dashboardpage.h"
#include "app/sidemenu.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"

#include "comm/commthread.h"
#include "comm/portlist.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;
using S = newInstStackedWidget;

namespace {

// Sets only serial, model and firmware and leaves the line settings at the SimOptions defaults.
// Those are settings autodetect can find: a plain unit(5151) would be listed, but the same unit
// moved to 9600 baud without parity is not.
SimOptions unit(int serial, const QString &model = QStringLiteral("A"), int firmware = 105)
{
    SimOptions o;
    o.serial = serial;
    o.model = model;
    o.firmware = firmware;
    return o;
}

// A pseudo-terminal of the test's own, reached through links that come and
// go like a USB adapter's device node.
struct Pty {
    // posix_openpt opens only the master side; the slave cannot be opened until grantpt and
    // unlockpt have both succeeded. O_NOCTTY keeps the terminal from becoming the test process's
    // controlling terminal.
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    Pty()
    {
        if (fd >= 0 && (grantpt(fd) != 0 || unlockpt(fd) != 0)) {
            ::close(fd);
            // From here on -1 means there is no terminal: slave() then returns an empty string,
            // and the destructor does not close the same descriptor a second time.
            fd = -1;
        }
    }
    ~Pty()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // ptsname may return a static buffer that its next call overwrites, so the name is copied into
    // a QString at once. Callers must check for an empty result before linking to it.
    QString slave() const { return fd >= 0 ? QString::fromLocal8Bit(ptsname(fd)) : QString(); }
};

// The result includes the "- Select -" entry at index 0, so a list without ports still yields one
// string. Tests look for a path with contains() and do not count entries.
QStringList entries(const QComboBox *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Counts log lines, not occurrences: a line that starts with RX adds one however often the hex
// text appears in it. Call clearLog() first when requests from an earlier search must not count.
int rxCount(const SimHarness &sim, const QString &hex)
{
    int n = 0;
    for (const QString &l : sim.logLines())
        if (l.startsWith(QLatin1String("RX")) && l.contains(hex))
            ++n;
    return n;
}

} // namespace

// Every test builds its own Rig, opens the popup by a click on CONNECT, and then works it through
// its buttons or the controller, reading back the screen, tiles, registry and files. Where a test
// has simulated units, Sims is declared before Rig, so the window is destroyed while its ports
// still exist. The worker time-out and the heartbeat are static settings shared by all tests;
// initTestCase and init set them.
class TestOnboarding : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        OnboardingController::setModalForTests(false);
        // A window waits for its systems' running poll when it closes: a
        // time-out there costs the probe's, not the production second.
        commThread::setNewWorkersTimeoutForTests(Rig::kProbeTimeout);
    }
    void cleanupTestCase() { commThread::setNewWorkersTimeoutForTests(std::chrono::milliseconds(0)); }
    // Qt Test runs this before every test function and data row, so the 250 ms heartbeat of the
    // start-up test does not carry over to the tests after it.
    void init() { MainWindow::setHeartbeatForTests(std::chrono::milliseconds(MainWindow::kHeartbeatMs)); }

    void startupAutodetectFindsOneUnitAmongSilentPorts()
    {
        // The first tick starts the search, whatever the period.
        MainWindow::setHeartbeatForTests(250ms);
        // The answering unit sits between two silent ones, so the search has to get past a port
        // that times out and still wait for the other after a success.
        Sims sims;
        sims.add({}, true);
        SimHarness &a = sims.add(unit(4321, QStringLiteral("A"), 107));
        sims.add({}, true);
        Rig rig;
        // Passing false skips the tick that Rig::open would otherwise send. The popup is therefore
        // still on its initial screen, and the test can watch the window's own heartbeat start the
        // search.
        QVERIFY(rig.open(sims.ports(), false));
        QVERIFY(rig.popup());
        QCOMPARE(rig.screen(), int(S::InitialScreen));
        QCOMPARE(rig.popup()->resultsIndexSelected, 0);
        // The next heartbeat starts autodetect by itself.
        QTRY_COMPARE_WITH_TIMEOUT(rig.screen(), int(S::DetectingScreen), 10000);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        const ResultTile &t = rig.popup()->tiles[0];
        QCOMPARE(t.modelLbl->text(), QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(t.serialLbl->text(), QStringLiteral("4321"));
        QCOMPARE(t.firmwareLbl->text(), QStringLiteral("107"));
        QCOMPARE(t.comportLbl->text(), a.portPath());
        QCOMPARE(t.image, QStringLiteral("/TX7Arvo.jpg"));
        // The selection is counted from 1, with 0 for none: the single result in tiles[0] is
        // selected without a click and reads as 1.
        QCOMPARE(rig.popup()->resultsIndexSelected, 1);
        QCOMPARE(t.inner->styleSheet(), QStringLiteral("border: 3px solid #009ADC;"));
        QCOMPARE(rig.popup()->tiles[1].inner->styleSheet(), QStringLiteral("border: 1px solid gray;"));
        QVERIFY(rig.popup()->tiles[1].tile->isHidden());
        QVERIFY(!rig.popup()->leftArrow_Btn->isEnabled());
        QVERIFY(!rig.popup()->rightArrow_Btn->isEnabled());
        // Ports are counted when their probe ends, whether or not anything answered: one found and
        // two silent make 3.
        QCOMPARE(rig.ctl().comportsChecked, 3);
        // The two silent probes got no answer: logged. Nothing else.
        QCOMPARE(errorLogLines(rig.dir.path()), 2);
    }

    // A closed popup waits for its deletion; the controller may go first.
    // The port watch dies with the controller, whichever goes first.
    void portWatchEndsWithItsController()
    {
        // The enumeration callback holds a reference to this counter. Declared outside the loop,
        // it outlives each Rig, so a late call would still reach a live variable and be counted.
        int enumerations = 0;
        for (int i = 0; i < 2; ++i) {
            Rig rig;
            QVERIFY(rig.open({}, false));
            QVERIFY(rig.popup());
            rig.ctl().setPortWatchIntervalForTests(std::chrono::milliseconds(5));
            rig.ctl().setPortEnumerationForTests([&enumerations] {
                ++enumerations;
                return QStringList();
            });
            // The watch must be seen running first; otherwise the zero at the end would hold even
            // if it had never started.
            QTRY_VERIFY_WITH_TIMEOUT(enumerations > 0, 2000);
            QTest::mouseClick(rig.popup()->closeButtons().first(), Qt::LeftButton);
            QVERIFY(!rig.popup());
            rig.w.reset(); // before the closed popup's deferred deletion
            // Cleared only after the window and its controller are gone, so whatever is counted
            // from here on comes from a watch that outlived them. The 60 ms wait covers about
            // twelve of its 5 ms periods.
            enumerations = 0;
            QTest::qWait(60);
            QCOMPARE(enumerations, 0);
        }
    }

    // The simulator's model B must get its own name and picture; a mix-up of the two models would
    // show TX-7RX Arvo, the name the default model A gets in the start-up test.
    void modelCode9002IsModelB()
    {
        Sims sims;
        sims.add(unit(77, QStringLiteral("B")));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        QCOMPARE(rig.popup()->tiles[0].modelLbl->text(), QStringLiteral("TX4-Arvo"));
        QCOMPARE(rig.popup()->tiles[0].image, QStringLiteral("/TX4Arvo.png"));
    }

    void threeUnitsPage()
    {
        Sims sims;
        for (int s : {11, 12, 13})
            sims.add(unit(s));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        addInstrumentPopup &p = *rig.popup();
        QStringList serials;
        for (int i = 0; i < 3; ++i)
            serials << p.tiles[std::size_t(i)].serialLbl->text();
        // Sorted because the test does not depend on which unit lands in which tile, only on each
        // of the three being shown.
        serials.sort();
        QCOMPARE(serials, QStringList({"11", "12", "13"}));
        QVERIFY(p.tiles[3].isEmpty());
        QVERIFY(p.tiles[3].tile->isHidden());
        // The third result lies on the pager's second page, so the right arrow becomes available.
        // With one result, as in the start-up test, both arrows stay disabled. At either end, the
        // arrow pointing further out is the disabled one.
        QVERIFY(p.rightArrow_Btn->isEnabled());
        QCOMPARE(p.rightArrowIcon, QStringLiteral("/arrowRight.png"));
        QCOMPARE(p.resultsPager->currentIndex(), 0);
        rig.click(p.rightArrow_Btn);
        QCOMPARE(p.resultsPager->currentIndex(), 1);
        QVERIFY(!p.rightArrow_Btn->isEnabled());
        QVERIFY(p.leftArrow_Btn->isEnabled());
        QCOMPARE(p.leftArrowIcon, QStringLiteral("/arrowLeft.png"));
        rig.click(p.leftArrow_Btn);
        QCOMPARE(p.resultsPager->currentIndex(), 0);
        // A click selects a tile and only that one.
        QTest::mouseClick(p.tiles[1].tile, Qt::LeftButton);
        // The click went to tiles[1], which is number 2 in the selection's count from 1. The grey
        // border on tiles[0] shows that the automatic selection was taken back.
        QCOMPARE(p.resultsIndexSelected, 2);
        QCOMPARE(p.tiles[0].inner->styleSheet(), QStringLiteral("border: 1px solid gray;"));
        QCOMPARE(p.tiles[1].inner->styleSheet(), QStringLiteral("border: 3px solid #009ADC;"));
    }

    void fiveUnitsTheFifthIsDropped()
    {
        Sims sims;
        for (int s : {21, 22, 23, 24, 25})
            sims.add(unit(s));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        // All five ports are probed and counted although there are only four tiles. The fifth
        // result is dropped without holding up the end of the search.
        QCOMPARE(rig.ctl().comportsChecked, 5);
        QStringList serials;
        for (const ResultTile &t : rig.popup()->tiles)
            serials << t.serialLbl->text();
        QCOMPARE(serials.size(), 4);
        QVERIFY(!serials.contains(QString()));
        // Each tile its own firmware row.
        QSet<QString> distinct(serials.begin(), serials.end());
        // Four different serials out of 21 to 25 mean that no unit fills two tiles and that the
        // fifth overwrote none with a duplicate. Which unit is dropped is left open.
        QCOMPARE(distinct.size(), 4);
    }

    void theOnlyUnitIsAlreadyRegistered()
    {
        // The record is pointed at another port below, so that its real port is probed again and
        // the unit has to be recognised as already registered by something other than the port
        // name. Autodetect, the manual form and listening are each tried. The first ends on the
        // unplug screen, the other two on the no-instruments screen.
        Sims sims;
        SimHarness &a = sims.add(unit(1234));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.w->state.skipFlag = true; // no polls in the way of the probes
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        // Registered on its port: autodetect leaves that port alone.
        rig.w->registry.arrayOfInstruments().front()->comm.comport = QStringLiteral("elsewhere");
        rig.ctl().openAddInstrumentPopup();
        rig.click(rig.popup()->autodetectIcon_Btn);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::UnplugReplugScreen));
        // The same unit by hand, and by listening: nothing new.
        rig.click(rig.popup()->unplugManual_Btn);
        // choose() matches the full text. A text that is not in the box gives index -1 and clears
        // the selection without failing the test, so these strings must follow the popup's entries
        // exactly, capitals included.
        Rig::choose(rig.popup()->manualComport_CB, a.portPath());
        Rig::choose(rig.popup()->manualBaudrate_CB, QStringLiteral("19200"));
        Rig::choose(rig.popup()->manualParity_CB, QStringLiteral("EVEN"));
        rig.click(rig.popup()->manualConnect_Btn);
        QTRY_COMPARE(rig.screen(), int(S::NoInstrumentsDetectedScreen));
        rig.popup()->stack->unplugReplugScreen();
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        rig.click(rig.popup()->unplugConnect_Btn);
        QCOMPARE(rig.screen(), int(S::DetectingScreen));
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::NoInstrumentsDetectedScreen));
        QVERIFY(rig.popup()->tiles[0].isEmpty());
        rig.w->registry.arrayOfInstruments().front()->comm.comport = a.portPath();
    }

    void manualConnectionAt9600NoParity()
    {
        Sims sims;
        // At 9600 baud without parity the start-up search cannot reach this unit, which makes the
        // manual form the only route to it in this test.
        SimOptions o = unit(5151);
        o.baud = 9600;
        o.parity = QLatin1Char('N');
        SimHarness &a = sims.add(o);
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCOMPARE(rig.screen(), int(S::UnplugReplugScreen)); // not found at the factory settings
        rig.click(rig.popup()->unplugManual_Btn);
        QCOMPARE(rig.screen(), int(S::ManualAddScreen));
        addInstrumentPopup &p = *rig.popup();
        QCOMPARE(p.manualComport_CB->itemText(0), QStringLiteral("- Select -"));
        QCOMPARE(p.manualNode_CB->count(), 99);
        Rig::choose(p.manualComport_CB, a.portPath());
        Rig::choose(p.manualBaudrate_CB, QStringLiteral("9600"));
        Rig::choose(p.manualParity_CB, QStringLiteral("NONE"));
        Rig::choose(p.manualStopbits_CB, QStringLiteral("1"));
        Rig::choose(p.manualNode_CB, QStringLiteral("1"));
        rig.click(p.manualConnect_Btn);
        QCOMPARE(rig.w->state.addingCheckpoint, QStringLiteral("manual"));
        QCOMPARE(rig.screen(), int(S::ManualAddScreen)); // stays until the result
        QTRY_COMPARE(rig.screen(), int(S::AutodetectScreen));
        QCOMPARE(p.tiles[0].serialLbl->text(), QStringLiteral("5151"));
        // The form changed after the probe: the unit answered at what the probe used.
        Rig::choose(p.manualBaudrate_CB, QStringLiteral("38400"));
        Rig::choose(p.manualParity_CB, QStringLiteral("EVEN"));
        Rig::choose(p.manualStopbits_CB, QStringLiteral("2"));
        Rig::choose(p.manualNode_CB, QStringLiteral("9"));
        // Save has to register the settings the probe used, 9600, None, 1 and node 1, although the
        // form now reads 38400, EVEN, 2 and 9. Reading the form at this point would store a record
        // that cannot reach its unit.
        rig.click(p.save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        const TORVA &r = *rig.w->registry.arrayOfInstruments().front();
        QCOMPARE(r.comm.baudrate, 9600);
        QCOMPARE(r.comm.parity, Parity::None);
        QCOMPARE(r.comm.stopbits, 1);
        QCOMPARE(r.comm.node, 1);
        const QByteArray file = readAll(r.settingsFilePath());
        // The line break is part of the match, so the value has to end there: "baudrate = 96000"
        // would not pass.
        QVERIFY(file.contains("baudrate = 9600\n"));
        QVERIFY(file.contains("parity = None\n"));
        // And it polls at those settings within a heartbeat.
        rig.w->set_UTC_TimeChange();
        QVERIFY2(r.commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        // QThread::wait also returns true for a thread that was never started, so neither this nor
        // the wait above proves that a poll took place. The serial number in the outcome does.
        QTRY_VERIFY(!r.commThread->isRunning());
        QCOMPARE(r.commThread->outcome().values.value(QStringLiteral("serialNo")), QStringLiteral("5151"));
    }

    void listeningDuringThePowerCycleWindow()
    {
        Sims sims;
        SimOptions o = unit(6262);
        o.baud = 9600;
        // The unit stays silent for 400 ms after the power cycle, longer than the rig's 300 ms
        // probe time-out. An attempt begun right away therefore runs out, and a later one has to
        // succeed within the 4000 ms window.
        o.extraArgs = {QStringLiteral("--power-cycle-window"), QStringLiteral("4000"),
                       QStringLiteral("--power-cycle-silence"), QStringLiteral("400")};
        SimHarness &a = sims.add(o);
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCOMPARE(rig.screen(), int(S::UnplugReplugScreen));
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        // The power cycle comes before the click because it opens the window in which this unit
        // can be heard. Beforehand the start-up search had not found it at its 9600 baud.
        QCOMPARE(a.command(QStringLiteral("power-cycle")), QStringLiteral("OK"));
        rig.click(rig.popup()->unplugConnect_Btn);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        QVERIFY(rig.ctl().listenTries >= 1); // the dead time cost attempts
        QCOMPARE(rig.w->state.addingCheckpoint, QStringLiteral("listen"));
        // These are the settings the listen learned from the unit, not the ones it listened at.
        // Save must pass them on to the record and its file, as the checks on 9600 below show.
        QCOMPARE(rig.ctl().listen_Baudrate, 9600);
        QCOMPARE(rig.ctl().listen_Parity, QStringLiteral("Even"));
        QCOMPARE(rig.ctl().listen_Stopbits, QStringLiteral("1"));
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.arrayOfInstruments().front()->comm.baudrate, 9600);
        QVERIFY(readAll(rig.w->registry.arrayOfInstruments().front()->settingsFilePath()).contains("baudrate = 9600\n"));
    }

    void listeningThatNeverSucceedsEndsAfter12Attempts()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(1), true);
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        // Nothing answers: each attempt lasts its time-out, the count is the rule.
        rig.ctl().setProbeTimeoutForTests(50ms);
        // The start-up search has already sent requests to this unit. They are cleared so that the
        // count at the end covers the listen alone.
        a.clearLog();
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        rig.click(rig.popup()->unplugConnect_Btn);
        // Twelve attempts of 50 ms take about 600 ms; the 12 s limit leaves room for a slow
        // machine, since the number of attempts is what is tested.
        QVERIFY(rig.waitWhileDetecting(12 * 1000));
        QCOMPARE(rig.screen(), int(S::NoInstrumentsDetectedScreen));
        // The counter starts at 0 and rises only between attempts, so it stops at 11 when the
        // twelfth request has gone out. The unit's log confirms the 12, as a silent unit still
        // logs what it receives.
        QCOMPARE(rig.ctl().listenTries, 11);
        QCOMPARE(rxCount(a, QStringLiteral("01 03 00 02 00 01")), 12);
    }

    // A unit that answers but reports a code with no matching parity and stop bits must not be
    // listed with guessed settings. The listen ends on the no-instruments screen, the first tile
    // stays empty and the error log names a CodeError.
    void aParityCodeOutsideTheTableFailsTheListen()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(7373));
        QCOMPARE(a.command(QStringLiteral("set parityStopbits 7")), QStringLiteral("OK"));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->resultsClose_Btn);
        // The start-up search has already filled a tile in the first popup. A new popup starts
        // with empty tiles, so the check on tiles[0] below speaks for the listen alone.
        rig.ctl().openAddInstrumentPopup();
        rig.popup()->stack->unplugReplugScreen();
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        rig.click(rig.popup()->unplugConnect_Btn);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::NoInstrumentsDetectedScreen));
        QVERIFY(rig.popup()->tiles[0].isEmpty());
        QVERIFY(readAll(rig.dir.path() + QStringLiteral("/errorLog.log")).contains("CodeError"));
    }

    void modelBIsListenedToAtItsOwnAddresses()
    {
        Sims sims;
        SimOptions o = unit(8484, QStringLiteral("B"));
        // Baud rate, parity, stop bits and node all differ from the 19200, Even, 1 and 1 seen with
        // default units. A value read from the wrong place or left at its default would therefore
        // fail one of the four checks at the end.
        o.baud = 38400;
        o.parity = QLatin1Char('O');
        o.stop = 2;
        o.node = 7;
        o.extraArgs = {QStringLiteral("--power-cycle-window"), QStringLiteral("4000"),
                       QStringLiteral("--power-cycle-silence"), QStringLiteral("300")};
        SimHarness &b = sims.add(o);
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        Rig::choose(rig.popup()->unplugComport_CB, b.portPath());
        b.command(QStringLiteral("power-cycle"));
        rig.click(rig.popup()->unplugConnect_Btn);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        QCOMPARE(rig.ctl().listen_Baudrate, 38400);
        QCOMPARE(rig.ctl().listen_Parity, QStringLiteral("Odd"));
        QCOMPARE(rig.ctl().listen_Stopbits, QStringLiteral("2"));
        QCOMPARE(rig.ctl().listen_Node, 7);
    }

    void closeDuringAutodetectSuppressesLateSuccesses()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(9191));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->resultsClose_Btn);
        QVERIFY(rig.w->state.cancelScreenChange);
        // The first close has just set this flag. It is put back by hand so that the last check of
        // the test can only pass if the second close sets it again.
        rig.w->state.cancelScreenChange = false;
        // The answer is held back for 150 ms so that the close comes while the probe is still
        // running. That is below the 300 ms probe time-out, so the probe itself still succeeds.
        a.command(QStringLiteral("delay 150"));
        rig.ctl().openAddInstrumentPopup();
        QCOMPARE(rig.popup()->resultsIndexSelected, 0);
        QVERIFY(rig.popup()->tiles[0].isEmpty()); // a new popup, nothing reused
        rig.click(rig.popup()->autodetectIcon_Btn);
        QCOMPARE(rig.ctl().arrayOfAutodetectThreads.size(), std::size_t(1));
        // The controller's list keeps ownership of the thread; the pointer is used after the popup
        // has closed, so closing must not destroy a running probe.
        autodetectThread *probe = rig.ctl().arrayOfAutodetectThreads.front().get();
        QSignalSpy reported(probe, &autodetectThread::notBusy);
        rig.click(rig.popup()->detectingClose_Btn);
        QVERIFY(probe->wait(3000));
        // wait() runs no event loop. These 100 ms deliver whatever the probe may have queued;
        // without them comportsChecked could read 0 merely because a report had not arrived yet.
        QTest::qWait(100);
        QVERIFY(!probe->errorFlag); // it did succeed ...
        QCOMPARE(reported.count(), 0); // ... and said nothing
        QCOMPARE(rig.ctl().comportsChecked, 0);
        QVERIFY(!rig.popup());
        QVERIFY(rig.w->state.cancelScreenChange);
    }

    void closeEndsAListenAndANewListenStartsAfresh()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(3131), true);
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        // Quicker attempts while nothing answers; the waits below span several.
        constexpr auto attempt = 50ms;
        rig.ctl().setProbeTimeoutForTests(attempt);
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        rig.click(rig.popup()->unplugConnect_Btn);
        // Closed while it is still retrying: a busy machine may take a while over the first attempts.
        QTRY_VERIFY_WITH_TIMEOUT(rig.ctl().listenTries >= 1, 10000);
        rig.click(rig.popup()->detectingClose_Btn);
        // Closing lets the attempt in progress run to its end. The counter is read only after the
        // thread has stopped, and serves as the reference for the check that no further attempt
        // follows.
        QVERIFY(rig.ctl().listenThread->wait(2000));
        const int triesAtClose = rig.ctl().listenTries;
        QVERIFY(triesAtClose >= 1);
        a.clearLog();
        // The unit would answer from now on, so a listen that was still retrying would succeed as
        // well as show up in the log. The pause below is 150 ms, the length of three attempts.
        a.command(QStringLiteral("silent off"));
        QTest::qWait(int(3 * attempt.count()));
        QCOMPARE(rig.ctl().listenTries, triesAtClose); // no later attempt
        QCOMPARE(rxCount(a, QStringLiteral("01 03 00 02 00 01")), 0);
        // Reopened, the stop request is withdrawn and the unit is heard.
        rig.ctl().setProbeTimeoutForTests(Rig::kProbeTimeout);
        rig.ctl().openAddInstrumentPopup();
        // The same controller is used again, so neither the stop request nor the old count of
        // attempts may hold back the new listen. This time the unit answers and must appear in the
        // first tile.
        rig.popup()->stack->unplugReplugScreen();
        Rig::choose(rig.popup()->unplugComport_CB, a.portPath());
        rig.click(rig.popup()->unplugConnect_Btn);
        QVERIFY(rig.waitWhileDetecting());
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        QCOMPARE(rig.popup()->tiles[0].serialLbl->text(), QStringLiteral("3131"));
    }

    void registrationAndRemovalEndToEnd()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(4242));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->save_Btn);
        QVERIFY(!rig.popup());
        MainWindow &w = *rig.w;
        const QString dir = rig.dir.path();
        QCOMPARE(w.registry.numberOfInstruments(), 1);
        QCOMPARE(w.registry.instrumentList(), QStringList{QStringLiteral("TX-7RX Arvo")});
        QCOMPARE(w.registry.serialNoList(), QStringList{QStringLiteral("4242")});
        // Until its first poll the new system's page says it is on its way.
        auto *page = qobject_cast<instrumentPage *>(w.registry.page(0));
        QVERIFY(page);
        QCOMPARE(page->communication->CommStatus_LE->text(), QStringLiteral("Connecting..."));
        // Folder and file names are the model name without its spaces, an underscore and the
        // serial number: "TX-7RX Arvo" and 4242 give TX-7RXArvo_4242. The registry and the menu
        // keep the space.
        QVERIFY(QFileInfo(dir + QStringLiteral("/Data/TX-7RXArvo_4242")).isDir());
        const QString settingsFile = dir + QStringLiteral("/Settings/TX-7RXArvo_4242.txt");
        const QByteArray file = readAll(settingsFile);
        QVERIFY(file.contains("baudrate = 19200\n"));
        QVERIFY(file.contains("parity = Even\n"));
        QVERIFY(file.contains(("comport = " + a.portPath() + "\n").toUtf8()));
        QVERIFY(rig.dir.settings().contains(QStringLiteral("serialNoList = 4242")));
        QVERIFY(rig.dir.settings().contains(QStringLiteral("instrumentList = TX-7RXArvo\n")));
        {
            // A restart finds it.
            MainWindow again(1600, 900, InstallationSettings{dir, {}});
            // This second window is given no ports and reads the same directory while the first is
            // still open, so what it knows comes from the files written by Save. The inner block
            // closes it before the first window is used again.
            QCOMPARE(again.registry.numberOfInstruments(), 1);
            QCOMPARE(again.registry.arrayOfInstruments().front()->serialNo, QStringLiteral("4242"));
            QCOMPARE(again.registry.arrayOfInstruments().front()->comm.comport, a.portPath());
        }
        QCOMPARE(w.menu->inst1Btn->text(), QStringLiteral("  TX-7RX Arvo"));
        QVERIFY(!w.menu->inst1BtnWidget->isHidden());
        QCOMPARE(w.menu->addInstBtn->text(), QStringLiteral("  Add New System"));
        QCOMPARE(w.dashboard->arrayOfInstLbls[0]->text(), QStringLiteral("TX-7RX Arvo"));
        // The stack always keeps one page of its own at index 0. The first system therefore makes
        // two widgets and is shown at index 1; after the removal the numbers are back to 1 and 0.
        QCOMPARE(w.stack2->numberOfWidgets, 2);
        QCOMPARE(w.stack2->currentIndex(), 1);
        QCOMPARE(w.state.btnSelected, QStringLiteral("Inst1"));
        // Polling within one heartbeat.
        const qint64 before = a.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("requests")).toInteger();
        w.set_UTC_TimeChange();
        QTRY_VERIFY(a.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("requests")).toInteger() > before);

        // Removal.
        rig.ctl().removeInstrumentPopup(0);
        QVERIFY(rig.ctl().removePopup());
        rig.click(rig.ctl().removePopup()->RIPRemove_Btn);
        QVERIFY(!rig.ctl().removePopup());
        QCOMPARE(w.registry.numberOfInstruments(), 0);
        // Removal deletes the system's settings file but leaves its data folder, so measurements
        // survive. In the main settings file both lists go back to the word None.
        QVERIFY(!QFile::exists(settingsFile));
        QVERIFY(QFileInfo(dir + QStringLiteral("/Data/TX-7RXArvo_4242")).isDir());
        QVERIFY(rig.dir.settings().contains(QStringLiteral("instrumentList = None")));
        QVERIFY(rig.dir.settings().contains(QStringLiteral("serialNoList = None")));
        QCOMPARE(w.menu->addInstBtn->text(), QStringLiteral("  Add System"));
        QVERIFY(w.menu->inst1BtnWidget->isHidden());
        QCOMPARE(w.dashboard->arrayOfInstLbls[0]->text(), QString());
        QCOMPARE(w.stack2->numberOfWidgets, 1);
        QCOMPARE(w.stack2->currentIndex(), 0);
    }

    // With a system registered, the menu's add button opens the limit popup and not the add popup.
    // Its one button then has to remove the old system, close both popups on the way and end at a
    // new add popup, with removeAndConnectFlag lowered again.
    void removeAndConnectOpensTheInitialScreen()
    {
        Sims sims;
        sims.add(unit(5353));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        rig.click(rig.w->menu->addInstBtn);
        QVERIFY(rig.ctl().limitPopup());
        rig.click(rig.ctl().limitPopup()->removeAndConnect_Btn);
        QVERIFY(!rig.ctl().limitPopup());
        QVERIFY(!rig.ctl().removePopup());
        QCOMPARE(rig.w->registry.numberOfInstruments(), 0);
        QVERIFY(!rig.w->state.removeAndConnectFlag);
        QVERIFY(rig.popup());
        QCOMPARE(rig.screen(), int(S::InitialScreen));
        QVERIFY(rig.popup()->tiles[0].isEmpty());
        QCOMPARE(rig.popup()->resultsIndexSelected, 0);
    }

    // While a flash runs nothing else touches the unit or its record.
    void duringAFlashNoProbeNoRemovalNoAddSystem()
    {
        Sims sims;
        sims.add(unit(5454));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        // The flag alone stands in for a running flash. While it is set, the removal and limit
        // popups must not open, removeInstrument must return false and the record must stay
        // registered.
        rig.w->state.firmwareUpdating = true;
        rig.ctl().removeAndConnect();
        rig.ctl().removeInstrumentPopup(0);
        QVERIFY(!rig.ctl().removePopup());
        QVERIFY(!rig.ctl().removeInstrument(0));
        rig.ctl().removeAndAddPopup();
        QVERIFY(!rig.ctl().limitPopup());
        rig.ctl().autodetect();
        rig.ctl().listenToSettings(sims.ports().value(0));
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        rig.w->state.firmwareUpdating = false;
        // The same call that did nothing above opens the limit popup once the flag is down, which
        // shows that it was the flag that held it back.
        rig.ctl().removeAndAddPopup();
        QVERIFY(rig.ctl().limitPopup());
    }

    void aFailedRemovalLeavesThePopupClosable()
    {
        Sims sims;
        sims.add(unit(6464));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        rig.click(rig.popup()->save_Btn);
        const QString file = rig.w->registry.arrayOfInstruments().front()->settingsFilePath();
        // A settings "file" that cannot be deleted.
        QVERIFY(QFile::remove(file));
        // A folder now has the settings file's name, and a file removal cannot delete a folder.
        // The entry inside also keeps it from being removed as an empty directory.
        QVERIFY(QDir().mkpath(file + QStringLiteral("/keep")));
        const int logged = errorLogLines(rig.dir.path());
        rig.ctl().removeInstrumentPopup(0);
        rig.click(rig.ctl().removePopup()->RIPRemove_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        QCOMPARE(errorLogLines(rig.dir.path()), logged + 1);
        QVERIFY(rig.w->state.blinkingFlag);
        QVERIFY(rig.ctl().removePopup());
        // The record stays registered and the popup stays open, so closing has to remain possible.
        // Only a second press of Remove is ruled out.
        QVERIFY(rig.ctl().removePopup()->RIPClose_Btn->isEnabled());
        QVERIFY(!rig.ctl().removePopup()->RIPRemove_Btn->isEnabled());
        rig.click(rig.ctl().removePopup()->RIPClose_Btn);
        QVERIFY(!rig.ctl().removePopup());
    }

    // The record's file is written first; when it (or the data folder before
    // it) cannot be made, nothing is registered and the failure is reported.
    void aFailedRegistrationIsUndoneAndReported_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QByteArray>("logged");
        // Each row gives a path below the program directory to block and a text the error log must
        // then contain. The second row's file name carries the serial of the unit created in the
        // test, 7575; change one and the other must follow.
        QTest::newRow("data folder") << "Data" << QByteArray("data folder");
        QTest::newRow("settings file") << "Settings/TX-7RXArvo_7575.txt" << QByteArray("TX-7RXArvo_7575.txt");
    }
    void aFailedRegistrationIsUndoneAndReported()
    {
        QFETCH(QString, blocked);
        QFETCH(QByteArray, logged);
        Sims sims;
        sims.add(unit(7575));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        const QString path = rig.dir.path() + QLatin1Char('/') + blocked;
        if (blocked == QLatin1String("Data")) {
            // A file where the data folders belong: no folder can be made there.
            QVERIFY(QDir(path).removeRecursively());
            writeFile(path, "not a folder");
        } else {
            // A folder where the settings file belongs: it takes no file.
            QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
        }
        // Counted after the blocking, so the comparison below allows for exactly one new line: a
        // failure must be reported once, not again by each step that is undone.
        const int before = errorLogLines(rig.dir.path());
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(errorLogLines(rig.dir.path()), before + 1);
        QVERIFY2(readAll(rig.dir.path() + QStringLiteral("/errorLog.log")).contains(logged),
                 readAll(rig.dir.path() + QStringLiteral("/errorLog.log")).constData());
        QVERIFY(rig.w->state.blinkingFlag);
        // From here on every place a registration would show is checked: registry, pages, stack,
        // menu and main settings file. Each must look as it did before Save, so the user can try
        // again from a consistent state.
        MainWindow &w = *rig.w;
        QCOMPARE(w.registry.numberOfInstruments(), 0);
        QVERIFY(w.registry.arrayOfInstruments().empty());
        QVERIFY(w.registry.instrumentList().isEmpty());
        QVERIFY(w.registry.arrayOfInstPages().isEmpty());
        QCOMPARE(w.stack2->numberOfWidgets, 1);
        QVERIFY(w.menu->inst1BtnWidget->isHidden());
        QCOMPARE(w.menu->addInstBtn->text(), QStringLiteral("  Add System"));
        QVERIFY(rig.dir.settings().contains(QStringLiteral("instrumentList = None")));
    }

    // A file a failed start left behind is kept under a new name, with one log line.
    void reRegistrationKeepsTheDroppedFile()
    {
        Sims sims;
        sims.add(unit(8686));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        const QString settings = rig.dir.path() + QStringLiteral("/Settings/TX-7RXArvo_8686.txt");
        // The old file says node = 0 and the new record writes node = 1, so the checks below can
        // tell whether the old settings leaked into the new file or were overwritten instead of
        // kept.
        const QByteArray dropped = "dataFilepath = D:/Measurements/\nloggingEnabled = True\nnode = 0\n";
        writeFile(settings, dropped);
        const int before = errorLogLines(rig.dir.path());
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        // The part of the name after "kept-" varies, so the file is found by pattern. Exactly one
        // match is expected, and its content must equal the old file byte for byte.
        const QStringList kept =
            QDir(rig.dir.path() + QStringLiteral("/Settings")).entryList({QStringLiteral("TX-7RXArvo_8686.kept-*.txt")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(rig.dir.path() + QStringLiteral("/Settings/") + kept.first()), dropped);
        QVERIFY(readAll(settings).contains("node = 1\n"));
        QCOMPARE(errorLogLines(rig.dir.path()), before + 1);
        QVERIFY(readAll(rig.dir.path() + QStringLiteral("/errorLog.log")).contains(kept.first().toUtf8()));
    }

    // The "Log Data" box shows the new record's choice, and setting it switches nothing.
    void logDataBoxShowsTheNewRecordsChoice()
    {
        Sims sims;
        sims.add(unit(9797));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        QCheckBox *box = rig.w->dashboard->loggingToggle_CB;
        box->setChecked(true); // left ticked by an earlier system
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        const TORVA &r = *rig.w->registry.arrayOfInstruments().front();
        // Save has to untick the box to match the new record. That change by the program must not
        // be taken for the user's choice, so the record and its file are checked along with the
        // box.
        QVERIFY(!r.loggingEnabled);
        QVERIFY(!box->isChecked());
        QVERIFY(readAll(r.settingsFilePath()).contains("loggingEnabled = False\n"));
        // Still wired: a click switches the record's logging on.
        box->click();
        QVERIFY(r.loggingEnabled);
    }

    // A model code no table knows: the tile says so and cannot be saved.
    void anUnknownModelIsListedButNotSaved()
    {
        Sims sims;
        SimHarness &a = sims.add(unit(1357));
        QVERIFY(!a.command(QStringLiteral("set sensorModel 5")).isEmpty());
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        // An unknown model still counts as a find, so the results screen opens and the tile shows
        // the raw code with the serial number. Only saving is withheld.
        QCOMPARE(rig.screen(), int(S::AutodetectScreen));
        const ResultTile &t = rig.popup()->tiles[0];
        QCOMPARE(t.modelLbl->text(), QStringLiteral("Not supported (5)"));
        QCOMPARE(t.serialLbl->text(), QStringLiteral("1357"));
        QVERIFY(!t.supported);
        QVERIFY(!rig.popup()->save_Btn->isEnabled());
        // Calling the slot directly goes round the disabled button, so the refusal has to be in
        // the save itself. The popup stays open and nothing is registered.
        rig.ctl().saveAutodetectInstruments(); // as a click would, were it offered
        QVERIFY(rig.popup());
        QCOMPARE(rig.w->registry.numberOfInstruments(), 0);
        QVERIFY(rig.dir.settings().contains(QStringLiteral("instrumentList = None")));
        // This is the name the usual rule would produce: "Not supported (5)" without its spaces,
        // an underscore and 1357.
        QVERIFY(!QFile::exists(rig.dir.path() + QStringLiteral("/Settings/Notsupported(5)_1357.txt")));
    }

    void aMissingDataFolderIsMadeAgain()
    {
        Sims sims;
        sims.add(unit(7676));
        Rig rig;
        QVERIFY(rig.open(sims.ports()));
        // Here the folder is simply gone and can be created again, so Save succeeds. A file in its
        // place, as in the "data folder" row above, makes the same registration fail.
        QVERIFY(QDir(rig.dir.path() + QStringLiteral("/Data")).removeRecursively());
        rig.click(rig.popup()->save_Btn);
        QCOMPARE(rig.w->registry.numberOfInstruments(), 1);
        QVERIFY(QFileInfo(rig.dir.path() + QStringLiteral("/Data/TX-7RXArvo_7676")).isDir());
        QVERIFY(QFile::exists(rig.w->registry.arrayOfInstruments().front()->settingsFilePath()));
    }

    void noPortAtAllShowsNoInstruments()
    {
        Rig rig;
        QVERIFY(rig.open({}, false));
        rig.w->set_UTC_TimeChange();
        // Even without a single port the search first shows the detecting screen. The move to the
        // no-instruments screen comes later through the event loop, so the next check has to wait
        // for it.
        QCOMPARE(rig.screen(), int(S::DetectingScreen));
        QTRY_COMPARE_WITH_TIMEOUT(rig.screen(), int(S::NoInstrumentsDetectedScreen), 10000);
        QCOMPARE(rig.popup()->unplugComport_CB->count(), 1);
        QCOMPARE(rig.popup()->unplugComport_CB->itemText(0), QStringLiteral("- Select -"));
    }

    // No Refresh press: the open popup's lists follow the links, and the
    // chosen port stays chosen while it is there.
    void portListsFollowALinkThatAppearsAndDisappears()
    {
        // The master must stay open for the whole test, since both links lead to its slave side.
        // Being declared first, it is closed last, after the window and the link folder.
        Pty pty;
        QVERIFY2(!pty.slave().isEmpty(), "no pseudo-terminal could be opened");
        QTemporaryDir links;
        const QString kept = links.path() + QStringLiteral("/ttyKept");
        const QString plugged = links.path() + QStringLiteral("/ttyPlugged");
        QVERIFY(QFile::link(pty.slave(), kept));
        Rig rig;
        QVERIFY(rig.open({}, false));
        // The lambda copies both paths because the controller keeps it and calls it repeatedly.
        // Which links are listed is decided anew at each call, so creating or deleting one is
        // enough to change the result.
        rig.ctl().setPortEnumerationForTests([kept, plugged] { return availableSerialPorts({kept, plugged}); });
        rig.ctl().setPortWatchIntervalForTests(50ms);
        QComboBox *manual = rig.popup()->manualComport_CB;
        QComboBox *unplug = rig.popup()->unplugComport_CB;
        QTRY_VERIFY2_WITH_TIMEOUT(entries(manual).contains(kept), "the linked port never showed", 5000);
        QVERIFY(!entries(manual).contains(plugged));
        manual->setCurrentIndex(manual->findText(kept));

        QVERIFY(QFile::link(pty.slave(), plugged));
        QTRY_VERIFY2_WITH_TIMEOUT(entries(manual).contains(plugged) && entries(unplug).contains(plugged),
                                  "the plugged-in port never showed in both lists", 5000);
        // The choice has to survive the update of the list by its text, whatever index the port
        // now has.
        QCOMPARE(manual->currentText(), kept);

        QVERIFY(QFile::remove(plugged));
        QTRY_VERIFY2_WITH_TIMEOUT(!entries(manual).contains(plugged) && !entries(unplug).contains(plugged),
                                  "the unplugged port stayed listed", 5000);
        QCOMPARE(manual->currentText(), kept);

        QVERIFY(QFile::remove(kept));
        QTRY_VERIFY2_WITH_TIMEOUT(!entries(manual).contains(kept), "the chosen port stayed listed after it went", 5000);
        // Once the chosen port is gone the box must fall back to "- Select -" and not slide to
        // another port the user never picked.
        QCOMPARE(manual->currentIndex(), 0);
        QCOMPARE(manual->currentText(), addInstrumentPopup::kSelect);
    }
};

// Creates the application object and runs the slots in the order they are declared. The class is
// defined in a .cpp file, so its moc output has to be included below for the slots to be known.
QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
