// The autodetect and listen workers against simulated units.
#include "comm/autodetectthread.h"
#include "comm/listenthread.h"
#include "comm/modbussession.h"

#include "programdir.h"
#include "simharness.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// Runs the autodetect and listen worker threads against a simulated unit and checks what they
// read, how they fail, when they report and what reaches the error log. A test starts the
// simulator, hands its port path to the worker and sets a short timeout before the thread starts;
// runOnce() then makes one attempt and returns how often notBusy came. The result fields are read
// after the thread has ended, so no lock is needed. A temporary directory of its own lets a test
// count log lines from zero.
template <typename W>
int runOnce(W &worker)
{
    QSignalSpy spy(&worker, &W::notBusy);
    worker.start();
    // The -1 equals none of the expected counts, so a worker that hangs for ten seconds fails the
    // calling test.
    if (!worker.wait(10000))
        return -1;
    // wait() blocks this thread's event loop. Events posted to it meanwhile are handled here,
    // before the count is read.
    QCoreApplication::processEvents();
    return int(spy.count());
}

} // namespace

class TestProbeWorkers : public QObject {
    Q_OBJECT
private slots:
    void autodetectReadsTheIdentity()
    {
        SimOptions o;
        o.firmware = 5;
        o.serial = 1234;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        autodetectThread w(dir.path());
        w.setTimeoutForTests(300ms);
        w.comm.comport = sim.portPath();
        QCOMPARE(runOnce(w), 1);
        QVERIFY(!w.errorFlag);
        QCOMPARE(w.detailedResponse, QString());
        QCOMPARE(w.firmwareVersion, QStringLiteral("5"));
        QCOMPARE(w.serialNo, QStringLiteral("1234"));
        QCOMPARE(w.sensorModel, QStringLiteral("3"));
        // Three one-register reads, in order.
        const QStringList log = sim.logLines();
        QStringList rx;
        // Skips the three characters of "RX " and takes six bytes in hex, 6 * 2 digits + 5 spaces
        // = 17. They are node 01, function 03 (read holding registers), the start address and the
        // number of registers; whatever follows is cut off.
        for (const QString &l : log)
            if (l.startsWith(QLatin1String("RX")))
                rx << l.mid(3, 17);
        QCOMPARE(rx, QStringList({"01 03 00 00 00 01", "01 03 00 01 00 01", "01 03 00 02 00 01"}));
        QCOMPARE(errorLogLines(dir.path()), 0);
    }

    void aPortThatCannotBeOpenedIsNotLogged()
    {
        QTemporaryDir dir;
        autodetectThread w(dir.path());
        // A name inside the fresh, empty directory cannot exist, so opening fails on any machine.
        w.comm.comport = dir.path() + QStringLiteral("/no-such-port");
        QCOMPARE(runOnce(w), 1);
        QVERIFY(w.errorFlag);
        QCOMPARE(w.detailedResponse, QStringLiteral("Error"));
        QCOMPARE(w.failure, std::optional(CommFailure::PortUnavailable));
        QCOMPARE(errorLogLines(dir.path()), 0);
    }

    void aProbeWithoutAnswerIsLoggedAndReleasesThePort()
    {
        SimHarness sim;
        QVERIFY(sim.start());
        sim.command(QStringLiteral("silent on"));
        QTemporaryDir dir;
        autodetectThread w(dir.path());
        w.setTimeoutForTests(200ms);
        w.comm.comport = sim.portPath();
        QCOMPARE(runOnce(w), 1);
        QVERIFY(w.errorFlag);
        QCOMPARE(w.failure, std::optional(CommFailure::NoAnswer));
        QCOMPARE(errorLogLines(dir.path()), 1);
        sim.command(QStringLiteral("silent off"));
        // Opening would fail if the first, unanswered attempt still held the port. The run also
        // shows that a new attempt clears the old errorFlag.
        QCOMPARE(runOnce(w), 1); // the same port again
        QVERIFY(!w.errorFlag);
    }

    void stoppedDuringASuccessItSaysNothing()
    {
        SimHarness sim;
        QVERIFY(sim.start());
        sim.command(QStringLiteral("delay 100"));
        QTemporaryDir dir;
        autodetectThread w(dir.path());
        // The timeout must be longer than the delay set above, or the attempt would end as a
        // failure, and a failure does report after a stop.
        w.setTimeoutForTests(800ms);
        w.comm.comport = sim.portPath();
        QSignalSpy spy(&w, &autodetectThread::notBusy);
        w.start();
        // The order matters: start() withdraws an earlier stop in this worker, so a stop() before
        // it would have no effect. runOnce() leaves no room for a call in between, hence the steps
        // written out here.
        w.stop();
        QVERIFY(w.wait(5000));
        QCoreApplication::processEvents();
        QVERIFY(!w.errorFlag);
        QCOMPARE(spy.count(), 0);
        // A failing attempt still reports, stop or not; a new start withdraws the stop.
        sim.command(QStringLiteral("silent on"));
        w.setTimeoutForTests(100ms);
        w.start();
        w.stop();
        QVERIFY(w.wait(5000));
        QCoreApplication::processEvents();
        // The spy has been collecting since before the first attempt, so this 1 comes from the
        // failing attempt alone.
        QCOMPARE(spy.count(), 1);
        sim.command(QStringLiteral("silent off"));
        QCOMPARE(runOnce(w), 1);
    }

    void listenReadsTheConfiguredSettings_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("modelCode");
        QTest::newRow("model A") << "A" << "3";
        QTest::newRow("model B, own addresses") << "B" << "9002";
    }
    void listenReadsTheConfiguredSettings()
    {
        QFETCH(QString, model);
        QFETCH(QString, modelCode);
        SimOptions o;
        o.model = model;
        o.serial = 999;
        o.firmware = 42;
        SimHarness sim(o);
        QVERIFY(sim.start());
        // Configured to 115200 / odd / 2 / node 9, at factory settings still (no "update").
        for (const char *c : {"set baudrate 11520", "set parityStopbits 258", "set NODE_ID 9"})
            QCOMPARE(sim.command(QString::fromLatin1(c)), QStringLiteral("OK"));
        QTemporaryDir dir;
        listenThread w(dir.path());
        w.setTimeoutForTests(300ms);
        w.comm.comport = sim.portPath();
        QCOMPARE(runOnce(w), 1);
        QVERIFY2(!w.errorFlag, qPrintable(w.failureText));
        QCOMPARE(w.modelResponse, modelCode);
        QCOMPARE(w.firmwareVersion, QStringLiteral("42"));
        QCOMPARE(w.serialNumber, QStringLiteral("999"));
        // The worker hands over the raw register texts. Turning them into line settings is left to
        // listenSettingsFrom(), which makes 115200 of "11520" and Odd with 2 stop bits of "258".
        QCOMPARE(w.baudrateResponse, QStringLiteral("11520"));
        QCOMPARE(w.paritySB, QStringLiteral("258"));
        QCOMPARE(w.nodeResponse, QStringLiteral("9"));
    }

    void listenAgainstASilentPort()
    {
        SimHarness sim;
        QVERIFY(sim.start());
        sim.command(QStringLiteral("silent on"));
        QTemporaryDir dir;
        listenThread w(dir.path());
        w.setTimeoutForTests(200ms);
        w.comm.comport = sim.portPath();
        QCOMPARE(runOnce(w), 1);
        QVERIFY(w.errorFlag);
        QCOMPARE(w.detailedResponse, QStringLiteral("Connection Error"));
        QCOMPARE(w.baudrateResponse, QString());
        // Unlike the autodetect worker, this one leaves no line in the error log when a unit stays
        // silent.
        QCOMPARE(errorLogLines(dir.path()), 0);
        // Stopped, no attempt reports until the request is withdrawn.
        w.stop();
        // Two runs in a row show that starting does not withdraw the stop here, as it does for
        // autodetectThread; withdrawStop() has to be called. A failing attempt is kept quiet as
        // well.
        QCOMPARE(runOnce(w), 0);
        QCOMPARE(runOnce(w), 0);
        w.withdrawStop();
        sim.command(QStringLiteral("silent off"));
        QCOMPARE(runOnce(w), 1);
        QVERIFY(!w.errorFlag);
    }

    void listenOnAMissingPort()
    {
        QTemporaryDir dir;
        listenThread w(dir.path());
        // The placeholder text of a port choice goes in as the port name and must end like a
        // failed connection, with one report.
        w.comm.comport = QStringLiteral("- Select -");
        QCOMPARE(runOnce(w), 1);
        QVERIFY(w.errorFlag);
        QCOMPARE(w.detailedResponse, QStringLiteral("Connection Error"));
        QCOMPARE(errorLogLines(dir.path()), 0);
    }
};

QTEST_MAIN(TestProbeWorkers)
#include "tst_probeworkers.moc"
