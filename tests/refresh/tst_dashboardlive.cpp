// The application polling a simulated unit: live values on the dashboard row
// and the instrument page, "Disconnected" after the third failed poll and
// "Connected" again when the unit answers.
#include "dashboard/dashboardpage.h"
#include "waits.h"
#include "app/mainwindow.h"
#include "dashboard/dashboardcontroller.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"

#include "programdir.h"
#include "simharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

template <class Field>
QString fieldText(DashboardController &c, Field *CommunicationSection::*field)
{
    const QWidget *w = c.page() ? c.page()->communication->*field : nullptr;
    return w ? widgetText(w) : QStringLiteral("<no widget>");
}

// A field of one of the page's sections.
template <class Section, class Field>
QString fieldText(DashboardController &c, Section *instrumentPage::*section, Field *Section::*field)
{
    const Section *s = c.page() ? c.page()->*section : nullptr;
    const QWidget *w = s ? s->*field : nullptr;
    return w ? widgetText(w) : QStringLiteral("<no widget>");
}

} // namespace

// A quicker heartbeat: these tests wait for refreshes, not for seconds. The
// unit's clock still moves on once a second.
constexpr std::chrono::milliseconds kBeat = 250ms;

class TestDashboardLive : public QObject {
    Q_OBJECT
private slots:
    void init() { MainWindow::setHeartbeatForTests(kBeat); }
    void cleanupTestCase() { MainWindow::setHeartbeatForTests(std::chrono::milliseconds(MainWindow::kHeartbeatMs)); }

    void liveValuesThenDisconnectedThenConnected_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("simModel");
        QTest::newRow("TX-7RX Arvo") << "TX-7RX Arvo" << "A";
        QTest::newRow("TX4-Arvo") << "TX4-Arvo" << "B";
    }
    void liveValuesThenDisconnectedThenConnected()
    {
        QFETCH(QString, model);
        QFETCH(QString, simModel);
        SimOptions o;
        o.model = simModel;
        o.serial = 4242;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        ProgramDirectory dir;
        dir.registerSystem(model, QStringLiteral("4242"), sim.portPath());

        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QCOMPARE(w.registry.numberOfInstruments(), 1);
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.registry.firstPage(); // the page these fields are on
        QVERIFY(w.dashboard);
        DashboardController &c = *w.dashboardController;

        // Live within two heartbeats (counted, not timed: a loaded machine only stretches them).
        QSignalSpy beats(w.set_UTC_Time_Timer, &QTimer::timeout);
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000),
                 qPrintable(fieldText(c, &CommunicationSection::CommStatus_LE)));
        QVERIFY2(beats.count() <= 2, qPrintable(QString::number(beats.count())));
        QCOMPARE(fieldText(c, &CommunicationSection::instSerialNo_LE), QStringLiteral("4242"));
        QVERIFY(w.dashboard->arrayOfTimestampLbls[0]->text().contains(QLatin1Char('/')));
        bool ok = false;
        w.dashboard->arrayOfTempLbls[0]->text().toDouble(&ok);
        QVERIFY2(ok, qPrintable(w.dashboard->arrayOfTempLbls[0]->text()));
        QCOMPARE(fieldText(c, &CommunicationSection::BaudrateReading_Lbl), QStringLiteral("19200"));
        QCOMPARE(fieldText(c, &CommunicationSection::ParityReading_Lbl), QStringLiteral("Even"));
        QCOMPARE(fieldText(c, &CommunicationSection::comportReading_Lbl), sim.portPath());
        if (simModel == QLatin1String("B"))
            QCOMPARE(w.dashboard->statGBInst1MeasLbl->text(), QStringLiteral("DNI"));

        // Quicker failures; the rule is the same.
        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        QVERIFY(waitFor([&] { return !worker.isRunning(); }, 15000));
        worker.setTimingForTests(0ms, 0ms, 200ms);
        sim.command(QStringLiteral("silent on"));
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Disconnected"); }, 15000),
                 qPrintable(fieldText(c, &CommunicationSection::CommStatus_LE)));
        QCOMPARE(worker.outcome().tries, 3);
        QCOMPARE(w.dashboard->arrayOfGHILbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(fieldText(c, &CommunicationSection::instSerialNo_LE), QString());
        // No pyranometer reads as connected behind a unit that does not answer.
        QCOMPARE(fieldText(c, &CommunicationSection::GHI_connectionStatus_LE), QStringLiteral("N/A"));
        QCOMPARE(fieldText(c, &CommunicationSection::pyr2_connectionStatus_LE), QStringLiteral("N/A"));

        sim.command(QStringLiteral("silent off"));
        QVERIFY(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000));
        QCOMPARE(fieldText(c, &CommunicationSection::instSerialNo_LE), QStringLiteral("4242"));
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::GHI_connectionStatus_LE) == QLatin1String("Connected"); },
                         10000),
                 qPrintable(fieldText(c, &CommunicationSection::GHI_connectionStatus_LE)));
        w.close();
    }

    // The offset field follows the unit's offset until the user types in it.
    void offsetFieldStartsAtTheUnitsOffset()
    {
        SimOptions o;
        o.serial = 4242;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("set bandOffset 7")), QStringLiteral("OK"));
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), sim.portPath());
        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.registry.firstPage(); // the page these fields are on
        DashboardController &c = *w.dashboardController;
        QVERIFY(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000));
        QLineEdit *offset = c.page()->mode->mode_BAoffset_LE;
        QVERIFY2(waitFor([&] { return offset->text() == QLatin1String("7"); }, 10000), qPrintable(offset->text()));
        QCOMPARE(sim.command(QStringLiteral("set bandOffset 9")), QStringLiteral("OK"));
        QVERIFY2(waitFor([&] { return offset->text() == QLatin1String("9"); }, 10000), qPrintable(offset->text()));
        // Typed by the user: the refresh leaves it.
        offset->setEnabled(true);
        offset->selectAll();
        QTest::keyClicks(offset, QStringLiteral("3"));
        QCOMPARE(offset->text(), QStringLiteral("3"));
        offset->clearFocus();
        QSignalSpy shown(&c, &DashboardController::refreshShown);
        QVERIFY(shown.wait(10000));
        QVERIFY(shown.wait(10000));
        QCOMPARE(offset->text(), QStringLiteral("3"));
        w.close();
    }

    // While the unit is Disconnected UPDATE stays off, unless the unit is
    // waiting in its bootloader after a failed flash and an image is chosen.
    void updateWhileDisconnected()
    {
        SimOptions o;
        o.serial = 4242;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), sim.portPath());
        QTemporaryDir files;
        const QString image = files.filePath(QStringLiteral("fw.bin"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(1024, 'x')) == 1024);
        f.close();

        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.registry.firstPage(); // the page these fields are on
        DashboardController &c = *w.dashboardController;
        QVERIFY(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000));
        instrumentPage &p = *c.page();
        p.updates->updates_selectFFile_LE->setText(image);
        QVERIFY(p.updates->beginFUpdate_Btn->isEnabled());

        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        QVERIFY(waitFor([&] { return !worker.isRunning(); }, 15000));
        worker.setTimingForTests(0ms, 0ms, 200ms);
        sim.command(QStringLiteral("silent on"));
        QVERIFY(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Disconnected"); }, 15000));
        QSignalSpy shown(&c, &DashboardController::refreshShown);
        QVERIFY(shown.wait(10000));
        QVERIFY(!p.updates->beginFUpdate_Btn->isEnabled());

        w.state.unitInBootloader = true;
        QVERIFY(shown.wait(10000));
        QVERIFY2(p.updates->beginFUpdate_Btn->isEnabled(), "a unit waiting in its bootloader cannot be flashed again");
        p.updates->updates_selectFFile_LE->clear();
        QVERIFY(shown.wait(10000));
        QVERIFY(!p.updates->beginFUpdate_Btn->isEnabled());
        p.updates->updates_selectFFile_LE->setText(image);
        w.state.firmwareUpdating = true; // a flash under way is not started twice
        QVERIFY(shown.wait(10000));
        QVERIFY(!p.updates->beginFUpdate_Btn->isEnabled());
        w.state.firmwareUpdating = false;

        // The unit runs its application again: connected, and no longer waiting.
        sim.command(QStringLiteral("silent off"));
        QVERIFY(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000));
        QVERIFY(!w.state.unitInBootloader);
        QVERIFY(p.updates->beginFUpdate_Btn->isEnabled());
        w.close();
    }

    // A USB adapter pulled and plugged in again: the unit's port goes away
    // with its process and comes back under the same name; the registered
    // system is "Connected" again without a hand on it.
    void aVanishedPortReconnectsWhenItIsBackUnderItsName()
    {
        QTemporaryDir links;
        SimOptions o;
        o.serial = 4545;
        o.link = links.path() + QStringLiteral("/ttyUSB-TORVA");
        auto sim = std::make_unique<SimHarness>(o);
        QVERIFY2(sim->start(), qPrintable(sim->errorText()));
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4545"), o.link);
        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.registry.firstPage(); // the page these fields are on
        DashboardController &c = *w.dashboardController;
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000),
                 qPrintable(fieldText(c, &CommunicationSection::CommStatus_LE)));
        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        QVERIFY(waitFor([&] { return !worker.isRunning(); }, 15000));
        worker.setTimingForTests(0ms, 0ms, 200ms);

        sim.reset();
        QVERIFY2(!QFileInfo::exists(o.link), "the port stayed after its unit went");
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Disconnected"); }, 15000),
                 qPrintable(fieldText(c, &CommunicationSection::CommStatus_LE)));

        sim = std::make_unique<SimHarness>(o);
        QVERIFY2(sim->start(), qPrintable(sim->errorText()));
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000),
                 "the system did not reconnect when its port came back");
        QCOMPARE(fieldText(c, &CommunicationSection::instSerialNo_LE), QStringLiteral("4545"));
        w.close();
    }

    // Codes outside the tables are shown as they came, logged once each, and
    // the refresh goes on around them.
    void unknownCodesAreShownAndLoggedOnce()
    {
        SimOptions o;
        o.serial = 4343;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        for (const char *line : {"flags 40", "set parityStopbits 999", "set mode 9"})
            QVERIFY2(!sim.command(QString::fromLatin1(line)).isEmpty(), line);
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4343"), sim.portPath());
        const int logBefore = dir.errorLogLines();

        MainWindow w(1920, 1080, {dir.path(), {}});
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.registry.firstPage(); // the page these fields are on
        DashboardController &c = *w.dashboardController;
        QVERIFY2(waitFor([&] { return fieldText(c, &CommunicationSection::CommStatus_LE) == QLatin1String("Connected"); }, 15000),
                 qPrintable(fieldText(c, &CommunicationSection::CommStatus_LE)));
        QCOMPARE(fieldText(c, &CommunicationSection::SysStatus_LE), QStringLiteral("Unknown (40)"));
        QCOMPARE(fieldText(c, &CommunicationSection::ParityReading_Lbl), QStringLiteral("Unknown (999)"));
        QCOMPARE(fieldText(c, &CommunicationSection::stopBitsReading_Lbl), QStringLiteral("Unknown (999)"));
        QCOMPARE(fieldText(c, &instrumentPage::mode, &ModeSection::currentMode_LE), QStringLiteral("Unknown (9)"));
        QCOMPARE(fieldText(c, &CommunicationSection::instSerialNo_LE), QStringLiteral("4343"));

        // Three more refreshes, and as many as the unit's clock takes to move
        // on at the quick heartbeat: the time stamp moves on, the log does not grow.
        QSignalSpy polls(w.registry.arrayOfInstruments().front()->commThread.get(), &commThread::returnResponse);
        const QString stamp = w.dashboard->arrayOfTimestampLbls[0]->text();
        QVERIFY2(waitFor([&] { return polls.count() >= 3 && w.dashboard->arrayOfTimestampLbls[0]->text() != stamp; }, 20000),
                 "three more polls did not come");
        QTest::qWait(50); // the last refresh's slot
        QVERIFY2(w.dashboard->arrayOfTimestampLbls[0]->text() != stamp, qPrintable(stamp));
        QCOMPARE(fieldText(c, &CommunicationSection::CommStatus_LE), QStringLiteral("Connected"));
        QCOMPARE(dir.errorLogLines() - logBefore, 3);
        w.close();
    }
};

QTEST_MAIN(TestDashboardLive)
#include "tst_dashboardlive.moc"
