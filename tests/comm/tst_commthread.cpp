// The poll/write worker against a simulated unit on a pseudo-terminal.
#include "comm/commthread.h"
#include "comm/registermap.h"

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

struct Rig {
    SimHarness sim;
    QTemporaryDir programDir;
    commThread worker;

    explicit Rig(SimOptions options)
        : sim(options), worker(options.model == QLatin1String("B") ? &TX4RegisterDictionary() : &TX7RegisterDictionary())
    {
        worker.model = options.model == QLatin1String("B") ? kModelB : kModelA;
        worker.errorLog = ErrorLog(programDir.path());
        // Shorter waits keep the suite quick; the protocol is the same.
        worker.setTimingForTests(0ms, 0ms, 200ms);
    }
    bool start()
    {
        if (!sim.start())
            return false;
        CommSettings s = CommSettings::factory(sim.portPath());
        worker.setCommSettings(s);
        return true;
    }
    void runOnce()
    {
        worker.start();
        QVERIFY(worker.wait(10000));
    }
};

bool anyLineContains(const QStringList &lines, const QString &hex)
{
    for (const QString &l : lines)
        if (l.contains(hex))
            return true;
    return false;
}

} // namespace

class TestCommThread : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        TX7RegisterDictionary().restoreInitialReadFlags();
        TX4RegisterDictionary().restoreInitialReadFlags();
    }

    void readCycleModelA()
    {
        SimOptions o;
        o.serial = 4321;
        o.firmware = 107;
        Rig rig(o);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QSignalSpy read(&rig.worker, &commThread::returnResponse);
        QSignalSpy wrote(&rig.worker, &commThread::writeResponse);
        rig.runOnce();
        QCOMPARE(read.count(), 1);
        QCOMPARE(wrote.count(), 0);
        QVERIFY(!rig.worker.outcome().errorFlag);
        const ReadValues v = rig.worker.outcome().values;
        QCOMPARE(v.value(QStringLiteral("serialNo")), QStringLiteral("4321"));
        QCOMPARE(v.value(QStringLiteral("firmwareVersion")), QStringLiteral("107"));
        QCOMPARE(v.value(QStringLiteral("sensorModel")), QStringLiteral("3"));
        QCOMPARE(v.value(QStringLiteral("baudrate")), QStringLiteral("19200"));
        QCOMPARE(v.value(QStringLiteral("parityStopbits")), QStringLiteral("513"));
        QCOMPARE(v.value(QStringLiteral("NODE_ID")), QStringLiteral("1"));
        QVERIFY(v.value(QStringLiteral("timeStamp")) != QLatin1String("N/A"));
        QCOMPARE(v.value(QStringLiteral("IRR2")), QStringLiteral("N/A")); // not read
        // The whole block in one request, exactly these bytes.
        const QStringList log = rig.sim.logLines();
        QVERIFY2(anyLineContains(log, QStringLiteral("01 03 00 00 00 5A C5 F1")), qPrintable(log.join(u'\n')));
        QCOMPARE(errorLogLines(rig.programDir.path()), 0);
    }

    void readCycleModelB()
    {
        SimOptions o;
        o.model = QStringLiteral("B");
        o.serial = 77;
        Rig rig(o);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.runOnce();
        QVERIFY(!rig.worker.outcome().errorFlag);
        const ReadValues v = rig.worker.outcome().values;
        QCOMPARE(v.value(QStringLiteral("serialNo")), QStringLiteral("77"));
        QCOMPARE(v.value(QStringLiteral("sensorModel")), QStringLiteral("9002"));
        QCOMPARE(v.value(QStringLiteral("pyr2_irradiance")), QStringLiteral("N/A"));
        QVERIFY(v.value(QStringLiteral("sensitivity")) != QLatin1String("N/A"));
        QVERIFY(v.value(QStringLiteral("latitude")).contains(QLatin1Char('.')));
        QVERIFY(anyLineContains(rig.sim.logLines(), QStringLiteral("01 03 00 00 00 40 44 3A")));
    }

    void threeFailuresInARow()
    {
        Rig rig(SimOptions{});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.runOnce();
        const QString serial = rig.worker.outcome().values.value(QStringLiteral("serialNo"));
        QCOMPARE(serial, QStringLiteral("1234"));

        QVERIFY(!rig.sim.command(QStringLiteral("silent on")).isEmpty());
        for (int failure = 1; failure <= 2; ++failure) {
            rig.runOnce();
            QVERIFY2(!rig.worker.outcome().errorFlag, "the first two failures pass as normal cycles");
            QCOMPARE(rig.worker.outcome().tries, failure);
            QCOMPARE(rig.worker.outcome().values.value(QStringLiteral("serialNo")), serial);
        }
        rig.runOnce();
        QVERIFY(rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().tries, 3);
        for (const RegisterEntry &e : TX7RegisterDictionary().entries())
            if (e.read)
                QCOMPARE(rig.worker.outcome().values.value(e.key), QStringLiteral("N/A"));
        rig.runOnce(); // still failing: still reported
        QVERIFY(rig.worker.outcome().errorFlag);

        rig.sim.command(QStringLiteral("silent off"));
        rig.runOnce();
        QVERIFY(!rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().tries, 0);
        QCOMPARE(rig.worker.outcome().values.value(QStringLiteral("serialNo")), serial);
        // A silent unit is expected and never logged.
        QCOMPARE(errorLogLines(rig.programDir.path()), 0);
    }

    void skipFlagWithoutWriteFlagDoesNothing()
    {
        Rig rig(SimOptions{});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.worker.skipFlag = true;
        QSignalSpy read(&rig.worker, &commThread::returnResponse);
        QSignalSpy wrote(&rig.worker, &commThread::writeResponse);
        rig.runOnce();
        QCOMPARE(read.count() + wrote.count(), 0);
        QVERIFY(rig.sim.logLines().isEmpty());
    }

    void writeBatchBytes()
    {
        Rig rig(SimOptions{});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.worker.writeArray = {{QStringLiteral("NODE_ID"), 1}, {QStringLiteral("update"), 1}};
        rig.worker.writeFlag = rig.worker.skipFlag = true;
        QSignalSpy wrote(&rig.worker, &commThread::writeResponse);
        QSignalSpy read(&rig.worker, &commThread::returnResponse);
        rig.runOnce();
        QCOMPARE(wrote.count(), 1);
        QCOMPARE(read.count(), 0);
        QVERIFY2(!rig.worker.outcome().errorFlag, qPrintable(rig.worker.outcome().failureText));
        const QStringList log = rig.sim.logLines();
        QVERIFY2(anyLineContains(log, QStringLiteral("01 10 00 43 00 01 02 00 01 69 63")), qPrintable(log.join(u'\n')));
        QVERIFY(anyLineContains(log, QStringLiteral("01 10 00 40 00 01 02 00 01 69 50")));
    }

    void floatWriteBytesModelB()
    {
        SimOptions o;
        o.model = QStringLiteral("B");
        Rig rig(o);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.worker.writeArray = {{QStringLiteral("sensitivity"), 1.5}};
        rig.worker.writeFlag = rig.worker.skipFlag = true;
        rig.runOnce();
        QVERIFY2(!rig.worker.outcome().errorFlag, qPrintable(rig.worker.outcome().failureText));
        QVERIFY2(anyLineContains(rig.sim.logLines(), QStringLiteral("01 10 00 20 00 02 04 00 00 3F C0 E0 17")),
                 qPrintable(rig.sim.logLines().join(u'\n')));
        // And the unit holds it: the next read gives it back.
        rig.worker.writeFlag = rig.worker.skipFlag = false;
        rig.runOnce();
        QCOMPARE(rig.worker.outcome().values.value(QStringLiteral("sensitivity")), QStringLiteral("1.5"));
    }

    void writeBatchStopsAtFirstRefusedPair()
    {
        Rig rig(SimOptions{});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // "GHI" is a measurement: the unit refuses the write with an exception.
        rig.worker.writeArray = {{QStringLiteral("GHI"), 5}, {QStringLiteral("update"), 1}};
        rig.worker.writeFlag = rig.worker.skipFlag = true;
        QSignalSpy wrote(&rig.worker, &commThread::writeResponse);
        rig.runOnce();
        QCOMPARE(wrote.count(), 1);
        QVERIFY(rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().detailedResponse, QStringLiteral("Failed to write register"));
        const QStringList log = rig.sim.logLines();
        QVERIFY2(anyLineContains(log, QStringLiteral("01 10 00 07 00 01 02 00 05 67 E4")), qPrintable(log.join(u'\n')));
        QVERIFY2(!anyLineContains(log, QStringLiteral("01 10 00 40")), "nothing after the refused pair");
        // An exception answer is not expected: it is logged.
        QCOMPARE(errorLogLines(rig.programDir.path()), 1);
    }

    void failureClassesAndTheirLogging_data()
    {
        QTest::addColumn<QString>("setup"); // control command, or "missing-port" / "wrong-baud"
        QTest::addColumn<bool>("logged");
        QTest::newRow("missing port") << "missing-port" << false;
        QTest::newRow("silent unit") << "silent on" << false;
        QTest::newRow("wrong line settings") << "wrong-baud" << false;
        QTest::newRow("corrupted CRC") << "crc-corrupt on" << true;
        QTest::newRow("exception answer") << "exception 4" << true;
    }
    void failureClassesAndTheirLogging()
    {
        QFETCH(QString, setup);
        QFETCH(bool, logged);
        Rig rig(SimOptions{});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        if (setup == QLatin1String("missing-port"))
            rig.worker.comm.comport = rig.sim.portPath() + QStringLiteral(".nothing");
        else if (setup == QLatin1String("wrong-baud"))
            rig.worker.comm.baudrate = 9600;
        else
            QVERIFY(!rig.sim.command(setup).isEmpty());
        for (int i = 0; i < 3; ++i)
            rig.runOnce();
        QVERIFY(rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().values.value(QStringLiteral("GHI")), QStringLiteral("N/A"));
        // Three identical failures: the first is written, the others counted.
        QCOMPARE(errorLogLines(rig.programDir.path()), logged ? 1 : 0);

        // A write batch meets the same rule.
        rig.worker.writeArray = {{QStringLiteral("update"), 1}};
        rig.worker.writeFlag = rig.worker.skipFlag = true;
        rig.runOnce();
        QVERIFY(rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().detailedResponse, QStringLiteral("Failed to write register"));
        // The count of the repeated poll failure, then the write's own failure.
        QCOMPARE(errorLogLines(rig.programDir.path()), logged ? 3 : 0);
    }
};

QTEST_GUILESS_MAIN(TestCommThread)
#include "tst_commthread.moc"
