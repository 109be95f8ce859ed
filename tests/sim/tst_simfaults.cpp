// Failures the simulator produces on purpose, and bad input it must survive.
#include "simtestutil.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

using namespace veska::test;

namespace {

// A missing counter gives -1, so a misspelt name fails a comparison with 0 instead of passing it.
int counter(SimHarness &sim, const char *name)
{
    return sim.status().value("counters").toObject().value(QLatin1String(name)).toInt(-1);
}

// Waits for the power-cycle phase; phases are switched by the simulator's clock.
bool waitForPhase(SimHarness &sim, const QString &phase, int timeoutMs = 10000)
{
    // Polls about every 20 ms, so a phase much shorter than that could slip by unseen. False means
    // the phase was not seen within timeoutMs.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (sim.status().value("phase").toString() == phase)
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Unit 1, three holding registers from address 0, CRC low byte first. The tests below spoil its
// last byte or cut it after five, so its layout matters to them.
const QByteArray goodRequest = QByteArray::fromHex("010300000003" "05CB");

} // namespace

// Each test starts a harness of its own, so injected faults, counters and log lines don't carry
// over from one to the next.
class SimFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void exceptionAnswers_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // Raw requests (without CRC) and the exception the unit answers.
        QTest::newRow("read input registers") << "A" << QByteArray::fromHex("010400000001") << QByteArray::fromHex("018401");
        // An exception answer repeats the function code with the top bit set, then the code: 0x06
        // becomes 0x86, followed by 01.
        QTest::newRow("write single register") << "A" << QByteArray::fromHex("010600400001") << QByteArray::fromHex("018601");
        QTest::newRow("report server id") << "A" << QByteArray::fromHex("0111") << QByteArray::fromHex("019101");
        // Address 0x59 is 89, the last register of model A, so a count of two runs one past its 90
        // registers.
        QTest::newRow("read past A") << "A" << QByteArray::fromHex("010300590002") << QByteArray::fromHex("018302");
        // 0x41 is 65 registers from 0, one more than model B has.
        QTest::newRow("read past B") << "B" << QByteArray::fromHex("010300000041") << QByteArray::fromHex("018302");
        // 126 is over the Modbus limit of 125 registers per read. The answer is 03 and not 02,
        // although the range also runs past the map: the count is judged first.
        QTest::newRow("read 126") << "A" << QByteArray::fromHex("01030000007E") << QByteArray::fromHex("018303");
        QTest::newRow("write read-only") << "A" << QByteArray::fromHex("011000000001020005") << QByteArray::fromHex("019002");
        QTest::newRow("write unknown") << "A" << QByteArray::fromHex("011000320001020005") << QByteArray::fromHex("019002");
        // A float takes two registers, and this writes just the one at 0x20.
        QTest::newRow("write half a float") << "B" << QByteArray::fromHex("011000200001020000") << QByteArray::fromHex("019002");
        QTest::newRow("write past B") << "B" << QByteArray::fromHex("011000400001020000") << QByteArray::fromHex("019002");
        // Register 0x41 is 65, the baud rate; 0x04D2 is 1234, which is no rate the unit takes.
        QTest::newRow("bad baud rate") << "A" << QByteArray::fromHex("0110004100010204D2") << QByteArray::fromHex("019003");
        QTest::newRow("bad parity code") << "B" << QByteArray::fromHex("0110002F0001020003") << QByteArray::fromHex("019003");
        // One register needs two data bytes, but the byte count says 4 and four follow. The frame
        // is whole by its own byte count, so it gets an answer instead of being dropped as noise.
        QTest::newRow("byte count wrong") << "A" << QByteArray::fromHex("0110004000010400010000") << QByteArray::fromHex("019003");
    }
    void exceptionAnswers()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        SimOptions o;
        o.model = model;
        SimHarness sim(o);
        START_SIM(sim);
        auto m = masterFor(sim);
        // Sent raw because libmodbus would not build some of these frames. They carry unit address
        // 01, so the test relies on the default node of SimOptions.
        QVERIFY(m->sendRaw(withCrc(request)));
        // The answer is checked in the simulator's log, one line for the request and one for the
        // answer; the master never reads it.
        QVERIFY(sim.waitForLogLines(2));
        QCOMPARE(sim.logLines()[0], "RX " + hexLine(withCrc(request)));
        QCOMPARE(sim.logLines()[1], "TX " + hexLine(withCrc(answer)));
        // A refused write must not be counted as a write.
        QCOMPARE(counter(sim, "writes"), 0);
    }

    // libmodbus turns them into its errno codes, as the application sees them.
    void exceptionCommand()
    {
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        std::vector<uint16_t> r;
        // Code 6 for the next two requests. The read and the write below use them up, whatever
        // their function, and the third request is answered normally.
        QCOMPARE(sim.command("exception 6 2"), QStringLiteral("OK"));
        QVERIFY(!m->read(0, 90, r));
        QCOMPARE(m->error(), int(EMBXSBUSY));
        QVERIFY(!m->write1(64, 1));
        QCOMPARE(m->error(), int(EMBXSBUSY));
        QVERIFY2(m->read(0, 90, r), "the count is used up");
        // Without a count the exception stays until it is switched off, hence the two failing
        // reads.
        QCOMPARE(sim.command("exception 4"), QStringLiteral("OK"));
        QVERIFY(!m->read(0, 1, r));
        QVERIFY(!m->read(0, 1, r));
        QCOMPARE(m->error(), int(EMBXSFAIL));
        QCOMPARE(sim.command("exception off"), QStringLiteral("OK"));
        QVERIFY(m->read(0, 1, r));
    }

    void crcCorruption()
    {
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        std::vector<uint16_t> r;
        QCOMPARE(sim.command("crc-corrupt on"), QStringLiteral("OK"));
        QVERIFY(!m->read(0, 90, r));
        QCOMPARE(m->error(), int(EMBBADCRC));
        QCOMPARE(sim.command("crc-corrupt off"), QStringLiteral("OK"));
        QVERIFY(m->read(0, 90, r));

        // A request with a broken CRC is ignored, as a real unit does.
        sim.clearLog();
        QByteArray broken = goodRequest;
        // Byte 7 is the high CRC byte, 0xCB, which becomes 0x9E. The length and the fields stay
        // right, so nothing but the CRC can get the frame refused.
        broken[7] = char(broken[7] ^ 0x55);
        // Taken before sending, since the reads above have already moved the counters; the checks
        // below compare against these values.
        const int before = counter(sim, "crcErrors");
        const int answers = counter(sim, "answers");
        QVERIFY(m->sendRaw(broken));
        QVERIFY(sim.waitForLogLines(1));
        QCOMPARE(sim.logLines(), QStringList{"BAD " + hexLine(broken)});
        QCOMPARE(counter(sim, "crcErrors"), before + 1);
        QCOMPARE(counter(sim, "answers"), answers);
    }

    void silentAndDelay()
    {
        SimHarness sim;
        START_SIM(sim);
        // 300 ms keeps the silent read short and lies below the 400 ms delay set later, so that
        // answer comes about 100 ms after the master has given up.
        auto m = masterFor(sim, 300);
        std::vector<uint16_t> r;
        QCOMPARE(sim.command("silent on"), QStringLiteral("OK"));
        QVERIFY(!m->read(0, 3, r));
        QCOMPARE(m->error(), int(ETIMEDOUT));
        QCOMPARE(sim.command("silent off"), QStringLiteral("OK"));
        QCOMPARE(sim.command("delay 400"), QStringLiteral("OK"));
        QVERIFY(!m->read(0, 3, r));
        QCOMPARE(m->error(), int(ETIMEDOUT));
        QCOMPARE(sim.command("delay 0"), QStringLiteral("OK"));
        QThread::msleep(500); // let the late answer go out, then drop it as the master would
        m->setTimeout(1000);
        QVERIFY(m->read(0, 3, r));
    }

    // Noise never wedges the unit: after it, a good request is answered.
    void noiseThenGoodRequest_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<bool>("pause");
        // A fixed seed, so each run sends the same burst and a failure can be repeated.
        QRandomGenerator rng(20240305);
        QByteArray random(1500, '\0');
        for (char &c : random)
            c = char(rng.bounded(256));
        // The header announces 0x7A registers in 0xF4 data bytes, a frame of 7 + 244 + 2 = 253
        // bytes. The 300 filler bytes run on past that end, 307 in all.
        QByteArray longFrame = QByteArray::fromHex("01100000007AF4");
        longFrame += QByteArray(300, char(0x11));
        QTest::newRow("random burst, pause") << random << true;
        QTest::newRow("random burst, no pause") << random << false;
        QTest::newRow("half frame, pause") << goodRequest.left(5) << true;
        QTest::newRow("half frame, no pause") << goodRequest.left(5) << false;
        QTest::newRow("over 256 bytes") << longFrame << true;
        QTest::newRow("zeros") << QByteArray(600, '\0') << false;
    }
    void noiseThenGoodRequest()
    {
        QFETCH(QByteArray, noise);
        QFETCH(bool, pause);
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        if (pause) {
            // The noise first, alone; the master's flush must not swallow it.
            QVERIFY(m->sendRaw(noise));
            QVERIFY(sim.waitForLogLines(1));
        } else {
            // Noise and request in one burst, with no silence between them.
            QVERIFY(m->sendRaw(noise + goodRequest));
            // At least one BAD line for the noise, then RX and TX for the request. Noise may be
            // logged in several pieces, so the RX line is found by its prefix and not by its
            // position.
            QVERIFY(sim.waitForLogLines(3));
            QCOMPARE(sim.logLines().filter("RX ").value(0), "RX " + hexLine(goodRequest));
            // Six data bytes: 0x0069 is 105, 0x04D2 is 1234, then 3. The CRC that follows is left
            // out of the comparison.
            QVERIFY(sim.logLines().last().startsWith("TX 01 03 06 00 69 04 D2 00 03 "));
        }
        // Run in both cases: an ordinary read through libmodbus must work after the noise.
        // Register 1 holds the 1234 seen above.
        std::vector<uint16_t> r;
        QVERIFY2(m->read(0, 3, r), qPrintable(m->errorText()));
        QCOMPARE(int(r[1]), 1234);
        QVERIFY(sim.isRunning());
        QVERIFY(counter(sim, "crcErrors") >= 1);
        QVERIFY(sim.logLines().first().startsWith("BAD "));
    }

    // After power-up a unit is dead for a moment, then answers at the factory
    // settings only, then at its configured ones (shortened windows here).
    void powerCycleWindow()
    {
        SimOptions o;
        o.baud = 9600;
        o.parity = 'N';
        o.node = 5;
        // 400 ms of silence, then 1500 ms at the factory settings. The timeouts below are chosen
        // to fit inside these.
        o.extraArgs = {"--power-cycle-silence", "400", "--power-cycle-window", "1500"};
        SimHarness sim(o);
        START_SIM(sim);
        // A silent read costs its whole timeout, so 250 ms lets one end within the 400 ms of
        // silence.
        constexpr int answerMs = 1000, silenceMs = 250;
        ModbusMaster configured(sim.portPath(), 9600, 'N', 1, 5, answerMs);
        std::vector<uint16_t> r;
        QVERIFY(configured.read(0, 3, r));
        QVERIFY(configured.write1(65, 19200)); // not taken over: lost at power-up

        QCOMPARE(sim.command("power-cycle"), QStringLiteral("OK"));
        QCOMPARE(sim.status().value("phase").toString(), QStringLiteral("off"));
        configured.setTimeout(silenceMs);
        QVERIFY(!configured.read(0, 3, r));
        {
            ModbusMaster factory(sim.portPath(), 19200, 'E', 1, 1, silenceMs);
            // Two silent reads of 250 ms take longer than the 400 ms off phase, so this one may
            // reach into the factory window and be answered. An answer counts as a failure only if
            // the phase is still off afterwards.
            QVERIFY(!factory.read(0, 3, r) || sim.status().value("phase").toString() != "off");
        }

        QVERIFY(waitForPhase(sim, "factory-window"));
        {
            ModbusMaster factory(sim.portPath(), 19200, 'E', 1, 1, answerMs);
            // What the listen worker reads: model, identity, then the configured settings.
            for (int a : {2, 0, 1, 67, 66, 65})
                QVERIFY2(factory.read(a, 1, r), qPrintable(factory.errorText()));
            // Registers 65 to 67 hold baud rate, parity code and node. They show the configured
            // values although the unit now talks at the factory ones, and 9600 proves that the
            // 19200 written before the power cycle was lost.
            QVERIFY(factory.read(65, 3, r));
            QCOMPARE(int(r[0]), 9600);
            QCOMPARE(int(r[1]), 1);
            QCOMPARE(int(r[2]), 5);
        }
        ModbusMaster configuredAgain(sim.portPath(), 9600, 'N', 1, 5, silenceMs);
        const bool heardInWindow = configuredAgain.read(0, 3, r);
        // The phase is read after the request. If the window is still open, the whole read fell
        // inside it and must have gone unheard; if it has closed, an answer is legitimate and
        // nothing is checked.
        if (sim.status().value("phase").toString() == "factory-window")
            QVERIFY2(!heardInWindow, "configured settings are not answered inside the window");

        QVERIFY(waitForPhase(sim, "normal"));
        configuredAgain.setTimeout(answerMs);
        QVERIFY(configuredAgain.read(0, 3, r));
        ModbusMaster factory(sim.portPath(), 19200, 'E', 1, 1, silenceMs);
        // Once the phase is normal, the factory settings must be dead again; the short timeout is
        // enough to show it.
        QVERIFY(!factory.read(0, 3, r));
    }
};

QTEST_GUILESS_MAIN(SimFaultsTest)
#include "tst_simfaults.moc"
