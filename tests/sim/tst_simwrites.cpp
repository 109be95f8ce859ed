// What the application's writes do to the simulated unit (model A unless stated).
#include "simtestutil.h"

#include <QDateTime>

using namespace veska::test;

namespace {

// Plays the application's write sequences against a simulated unit and reads the registers back to
// see what took effect. The names stand for model A's register addresses; model B's are written as
// numbers where they are needed. Most writes only store a request that the unit acts on when
// Update is set to 1, so the order of the pairs matters. writePairs() sends such a sequence,
// modeChange() builds the one for a new mode, and readOne() or a whole-block read gives the
// outcome.
enum Reg {
    Mode = 4, TimeStamp = 5, Pyr2Irr = 22, Pyr2Temp = 23, Latitude = 30, Longitude = 31, BandAngle = 40,
    CalibrationValue = 42, RsbEnc = 43, ResetAll = 63, Update = 64, Baudrate = 65, ParityStopbits = 66,
    NodeId = 67, Pyr2Sensor = 70, Pyr2Enabled = 72, WorkMode = 74, NewRsbMode = 75, SetRsbMode = 76,
    ManualAngle = 77, SetAngle = 78, ManualGpsMode = 79, ManGpsYear = 80, BandOffset = 89,
};

using Pairs = QList<QPair<int, int>>;

// One function-16 transaction per pair, in order, as the write batch does.
bool writePairs(ModbusMaster &m, const Pairs &pairs)
{
    // Stops at the first pair that fails and sends none of the later ones, so an Update at the end
    // is not reached and the master's error still belongs to the failed pair.
    for (const auto &[address, value] : pairs)
        if (!m.write1(address, static_cast<uint16_t>(value)))
            return false;
    return true;
}

uint16_t readOne(ModbusMaster &m, int address)
{
    std::vector<uint16_t> r;
    // A failed read gives 57005, a value no test here expects, so the comparison that follows
    // fails instead of passing on a stale number.
    return m.read(address, 1, r) ? r[0] : uint16_t(0xDEAD);
}

// The mode is requested and confirmed with a first Update, then written as the work mode with a
// second one. modeChange(2) gives 75=2, 76=1, 64=1, 74=2, 64=1.
Pairs modeChange(int code)
{
    return {{NewRsbMode, code}, {SetRsbMode, 1}, {Update, 1}, {WorkMode, code}, {Update, 1}};
}

} // namespace

class SimWritesTest : public QObject {
    Q_OBJECT
private slots:
    void modeWrites_data()
    {
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<int>("mode");
        QTest::newRow("TSB") << modeChange(2) << 2;
        QTest::newRow("RSB with offset") << (Pairs{{BandOffset, 0}} + modeChange(1)) << 1;
        QTest::newRow("calibration") << Pairs{{NewRsbMode, 3}, {SetRsbMode, 1}, {Update, 1}} << 3;
        // The angle follows the Update and has SetAngle as its own trigger, so no second Update is
        // needed. 1800 is 180.0 degrees.
        QTest::newRow("manual") << Pairs{{NewRsbMode, 5}, {SetRsbMode, 1}, {Update, 1}, {ManualAngle, 1800}, {SetAngle, 1}} << 5;
        QTest::newRow("without update nothing") << Pairs{{NewRsbMode, 2}, {SetRsbMode, 1}} << 3;
    }
    void modeWrites()
    {
        QFETCH(Pairs, pairs);
        QFETCH(int, mode);
        SimHarness sim;
        START_SIM(sim);
        // Starting from Calibration, mode 3, gives the row without Update its meaning: it asks for
        // mode 2 and must still read 3.
        QCOMPARE(sim.command("mode Calibration"), QStringLiteral("OK"));
        auto m = masterFor(sim);
        QVERIFY2(writePairs(*m, pairs), qPrintable(m->errorText()));
        QCOMPARE(int(readOne(*m, Mode)), mode);
        if (mode == 5)
            QCOMPARE(int(readOne(*m, BandAngle)), 1800);
        if (pairs.first().first == BandOffset)
            QCOMPARE(int(readOne(*m, BandOffset)), 0);
    }

    // The band angle the application derives from calibration value and encoder.
    void manualAngleAndCalibration()
    {
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        QVERIFY(writePairs(*m, {{NewRsbMode, 5}, {SetRsbMode, 1}, {Update, 1}, {ManualAngle, 900}, {SetAngle, 1}}));
        std::vector<uint16_t> r;
        QVERIFY(m->read(0, 90, r));
        QCOMPARE(int(r[BandAngle]), 900);
        // The encoder has 1024 steps per turn. At 90 degrees it stands 256 steps above the
        // calibration value: -256 / 2.844 + 180 = 90. The registers are promoted to int before the
        // subtraction, so a negative difference is kept.
        double angle = (r[CalibrationValue] - r[RsbEnc]) / (1024.0 / 360.0) + 180.0;
        // Brings the angle back into one turn when the encoder has wrapped: a difference of 768
        // gives 450, which becomes 90.
        angle = angle < 0 ? angle + 360 : angle > 360 ? angle - 360 : angle;
        // One encoder step is about 0.35 degrees, so the angle is compared in whole degrees.
        QCOMPARE(qRound(angle), 90);
        // "set_cal" takes the band's position as the calibration.
        QVERIFY(m->write1(88, 1));
        QVERIFY(m->read(0, 90, r));
        QCOMPARE(r[CalibrationValue], r[RsbEnc]);
        // The register reads 0 again after the write: it is a trigger that the unit clears, not a
        // stored setting.
        QCOMPARE(int(r[88]), 0);
    }

    void customGps()
    {
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        // 2024-03-05 14:07 UTC at -45.68, 179.99, as the page writes it.
        QVERIFY(writePairs(*m, {{82, 5}, {81, 3}, {80, 2024}, {83, 14}, {84, 7}, {85, uint16_t(-4568)}, {86, 17999},
                                {ManualGpsMode, 1}, {Update, 1}}));
        std::vector<uint16_t> r;
        QVERIFY(m->read(0, 90, r));
        const qint64 t = r[TimeStamp] + 65536LL * r[TimeStamp + 1];
        // 1709647620 is 14:07:00 on that day. The page sends no seconds, and the clock may run on
        // a little before the read.
        QVERIFY2(t >= 1709647620 && t < 1709647630, qPrintable(QString::number(t)));
        QCOMPARE(int16_t(r[Latitude]), int16_t(-4568));
        QCOMPARE(int16_t(r[Longitude]), int16_t(17999));
        QCOMPARE(int(r[ManualGpsMode]), 1);
        QCOMPARE(int(r[ManGpsYear]), 2024);

        // Leaving manual mode must bring back the unit's own time and its latitude of 46.06, not
        // keep the values entered.
        QVERIFY(writePairs(*m, {{ManualGpsMode, 0}, {Update, 1}}));
        QVERIFY(m->read(0, 90, r));
        QVERIFY(qAbs(r[TimeStamp] + 65536LL * r[TimeStamp + 1] - QDateTime::currentSecsSinceEpoch()) < 5);
        QCOMPARE(int16_t(r[Latitude]), int16_t(4606));
    }

    // Switching pyranometer 2 off turns its readings into the absent sentinels.
    void secondPyranometer()
    {
        SimHarness sim;
        START_SIM(sim);
        // Midsummer noon, so that pyranometer 2, once on again, has to show more than 5000 tenths;
        // at night it could not.
        QCOMPARE(sim.command("set timeStamp 1718967600"), QStringLiteral("OK"));
        auto m = masterFor(sim);
        QVERIFY(writePairs(*m, {{Pyr2Enabled, 0}, {Update, 1}}));
        std::vector<uint16_t> r;
        QVERIFY(m->read(0, 90, r));
        // 55537 is -9999 as a signed 16-bit number. It must fill all five registers from 22 to 26,
        // while the sensor register uses 65535.
        for (int a = 22; a <= 26; ++a)
            QCOMPARE(int(r[a]), 55537);
        QCOMPARE(int(r[Pyr2Sensor]), 65535);
        QCOMPARE(int(r[Pyr2Enabled]), 0);
        QVERIFY(writePairs(*m, {{Pyr2Enabled, 1}, {Update, 1}}));
        QVERIFY(m->read(0, 90, r));
        QVERIFY(int16_t(r[Pyr2Irr]) > 5000);
        QVERIFY(int16_t(r[Pyr2Temp]) > 0 && int16_t(r[Pyr2Temp]) < 600);
        // The control channel is the unit's own switch.
        QCOMPARE(sim.command("pyr2 off"), QStringLiteral("OK"));
        QCOMPARE(int(readOne(*m, Pyr2Irr)), 55537);
    }

    // Factory reset: at the old settings, then the unit answers at the factory ones.
    void factoryReset_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("A") << "A";
        QTest::newRow("B") << "B";
    }
    void factoryReset()
    {
        QFETCH(QString, model);
        SimOptions o;
        o.model = model;
        // The unit starts away from the factory settings in baud rate, parity and node, or the
        // reset could not be seen on the line.
        o.baud = 9600;
        o.parity = 'N';
        o.node = 5;
        SimHarness sim(o);
        START_SIM(sim);
        const bool a = model == "A";
        {
            auto m = masterFor(sim);
            if (a)
                QVERIFY(writePairs(*m, modeChange(2)));
            else
                QVERIFY(m->write(32, {0x0000, 0x4100})); // sensitivity 8.0
            // Both writes must be answered at the old settings, since writePairs() fails without
            // an answer; only then does the unit change over. Model B has its reset at 10 and its
            // update at 16.
            QVERIFY(writePairs(*m, {{a ? ResetAll : 10, 1}, {a ? Update : 16, 1}}));
            std::vector<uint16_t> r;
            m->setTimeout(300);
            QVERIFY(!m->read(0, 3, r));
        }
        ModbusMaster f(sim.portPath(), 19200, 'E', 1, 1);
        std::vector<uint16_t> r;
        QVERIFY2(f.read(0, a ? 90 : 64, r), qPrintable(f.errorText()));
        QCOMPARE(int(r[a ? Baudrate : 46]), 19200);
        // 513 is 256 * 2 + 1: even parity and one stop bit.
        QCOMPARE(int(r[a ? ParityStopbits : 47]), 513);
        QCOMPARE(int(r[a ? NodeId : 50]), 1);
        if (a)
            QCOMPARE(int(r[Mode]), 1);
        else
            QCOMPARE(floatCdab(r[32], r[33]), 10.0f);
        QCOMPARE(int(r[1]), 1234); // the identity stays
    }

    // A write batch whose first pair is refused leaves the unit unchanged.
    void refusedWriteChangesNothing()
    {
        SimHarness sim;
        START_SIM(sim);
        auto m = masterFor(sim);
        QVERIFY(!m->write1(Baudrate, 1234));
        QCOMPARE(m->error(), int(EMBXILVAL));
        // 9600 is valid by itself, but 999 is no parity code, so the request is refused as a whole
        // and the baud rate must not be stored alone.
        QVERIFY(!m->write(Baudrate, {9600, 999}));
        QCOMPARE(int(readOne(*m, Baudrate)), 19200);
        // Refused writes are not counted, so the unit's own counter confirms what the register
        // shows.
        QCOMPARE(sim.status().value("counters").toObject().value("writes").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(SimWritesTest)
#include "tst_simwrites.moc"
