// torva-sim against libmodbus, the master library of the application.
#include "simtestutil.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

using namespace veska::test;

// Drives a simulated unit over its serial link with libmodbus and checks what comes back: register
// contents, raw frames, word order, clock, clear-sky values and link settings. A test builds its
// own SimHarness, so no unit state passes from one data row or test to the next. Requests go
// through a master at the link settings, while command(), status() and logLines() show the unit
// from the other side, so a fault in the master cannot hide one in the unit. The simulator has to
// be started before a master opens its port, and SimOptions are filled in before the harness is
// built from them.
class SimLibmodbusTest : public QObject {
    Q_OBJECT
private slots:
    void identityRegisters_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("modelCode");
        QTest::newRow("A") << "A" << 1234 << 105 << 3;
        // Serial 40001 is above 32767, so this row also shows that the register is handled as
        // unsigned.
        QTest::newRow("B") << "B" << 40001 << 7 << 9002;
    }
    // As the probe reads them: registers 0, 1 and 2, one request each.
    void identityRegisters()
    {
        QFETCH(QString, model);
        QFETCH(int, serial);
        QFETCH(int, firmware);
        QFETCH(int, modelCode);
        SimOptions o;
        o.model = model;
        o.serial = serial;
        o.firmware = firmware;
        SimHarness sim(o);
        START_SIM(sim);
        auto m = masterFor(sim);
        QVERIFY(m->connected());
        std::vector<uint16_t> r;
        // The index is the register address: 0 holds the firmware, 1 the serial number, 2 the
        // model code.
        const int expected[] = {firmware, serial, modelCode};
        for (int a = 0; a < 3; ++a) {
            QVERIFY2(m->read(a, 1, r), qPrintable(m->errorText()));
            QCOMPARE(int(r[0]), expected[a]);
        }
        const QStringList log = sim.logLines();
        // Three requests leave one RX and one TX line each, so six in all; a retry or a merged
        // request would change the count.
        QCOMPARE(log.size(), 6);
        QCOMPARE(log[0], QStringLiteral("RX 01 03 00 00 00 01 84 0A"));
        // The expected answer is built by hand as node 1, function 3 and a byte count of 2, then
        // the register with its high byte first. Firmware 105 gives 00 69. withCrc() completes the
        // frame before it is compared as text.
        QByteArray answer = QByteArray::fromHex("010302");
        answer.append(char(firmware >> 8));
        answer.append(char(firmware & 0xFF));
        QCOMPARE(log[1], QStringLiteral("TX ") + hexLine(withCrc(answer)));
    }

    void wholeBlock_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("request");
        QTest::newRow("A") << "A" << 90 << "RX 01 03 00 00 00 5A C5 F1";
        QTest::newRow("B") << "B" << 64 << "RX 01 03 00 00 00 40 44 3A";
    }
    // The poll reads the whole block in one request; one register more is refused.
    void wholeBlock()
    {
        QFETCH(QString, model);
        QFETCH(int, block);
        QFETCH(QString, request);
        SimOptions o;
        o.model = model;
        SimHarness sim(o);
        START_SIM(sim);
        auto m = masterFor(sim);
        std::vector<uint16_t> r;
        QVERIFY2(m->read(0, block, r), qPrintable(m->errorText()));
        QCOMPARE(int(r.size()), block);
        QCOMPARE(sim.logLines().value(0), request);
        // An answer has 5 bytes around the data (node, function, byte count, two for the CRC) and
        // 2 per register. Each byte prints as two digits and a space, less the last space, after
        // the 3 characters of "TX ". For 90 registers that is 185 bytes and 3 + 555 - 1 = 557
        // characters.
        QCOMPARE(sim.logLines().value(1).size(), 3 + 3 * (5 + 2 * block) - 1);

        const QJsonArray words = sim.status().value(QStringLiteral("words")).toArray();
        QCOMPARE(words.size(), block);
        QCOMPARE(int(r[1]), 1234);
        // Both models keep the time as Unix seconds in two registers, low word first, but at
        // different addresses. The LL constant makes the sum 64 bits wide, so a high word of
        // 0x8000 or more does not overflow an int.
        const int ts = model == "A" ? 5 : 14;
        const qint64 t = r[ts] + 65536LL * r[ts + 1];
        QVERIFY(qAbs(t - QDateTime::currentSecsSinceEpoch()) < 5);

        // Two ways past the end are tried: a block one too long from 0, and two registers from the
        // last valid address. The single read of that last address then shows that the limit is
        // exact and that the unit still answers after its refusals.
        QVERIFY(!m->read(0, block + 1, r));
        QCOMPARE(m->error(), int(EMBXILADD));
        QVERIFY(!m->read(block - 1, 2, r));
        QCOMPARE(m->error(), int(EMBXILADD));
        QVERIFY(m->read(block - 1, 1, r));
    }

    void timeStampLowWordFirst_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("address");
        QTest::newRow("A") << "A" << 5;
        QTest::newRow("B") << "B" << 14;
    }
    void timeStampLowWordFirst()
    {
        QFETCH(QString, model);
        QFETCH(int, address);
        SimOptions o;
        o.model = model;
        SimHarness sim(o);
        START_SIM(sim);
        // A fixed time makes the words known: 1709647629 is 0x65E7270D, so the low word 0x270D
        // comes first and 0x65E7 second.
        QCOMPARE(sim.command("set timeStamp 1709647629"), QStringLiteral("OK"));
        auto m = masterFor(sim);
        std::vector<uint16_t> r;
        QVERIFY(m->read(address, 2, r));
        QCOMPARE(int(r[0]), 0x270D);
        QCOMPARE(int(r[1]), 0x65E7);
    }

    // The test-only faster clock: from its start instant the unit's seconds
    // run the given times faster, and the harness computes the same clock.
    void unitClockRunsFasterFromItsStart()
    {
        // Placing the start 10 s in the past gives the scaled clock a lead at once: 10 s of real
        // time count as 100 s, so the test need not wait for a difference to build up.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 10000;
        SimOptions o;
        o.extraArgs = {"--clock-scale", "10", "--clock-start", QString::number(start)};
        SimHarness sim(o);
        START_SIM(sim);
        auto m = masterFor(sim);
        // Gives the time from registers 5 and 6, or -1 when the read fails, which is far from any
        // expected time and so fails the comparison.
        auto unitSeconds = [&] {
            std::vector<uint16_t> r;
            return m->read(5, 2, r) ? qint64(r[0]) + 65536 * qint64(r[1]) : -1;
        };
        // Works in milliseconds and divides last, so the fraction of a second is scaled too. It is
        // evaluated anew at each call because the clock runs on during the read.
        auto expected = [&] { return (start + (QDateTime::currentMSecsSinceEpoch() - start) * 10) / 1000; };
        const qint64 first = unitSeconds();
        // About 90 s ahead of the computer's clock already.
        QVERIFY2(qAbs(first - expected()) <= 1, qPrintable(QStringLiteral("%1 against %2").arg(first).arg(expected())));
        // 300 ms at ten times the speed are 3 s of unit time. Whole seconds and the time the read
        // takes can shift that, hence the range from 2 to 4.
        QThread::msleep(300);
        const qint64 later = unitSeconds();
        QVERIFY2(later - first >= 2 && later - first <= 4, qPrintable(QString::number(later - first)));
        const QJsonObject clock = sim.status().value(QStringLiteral("unitClock")).toObject();
        QCOMPARE(clock.value(QStringLiteral("scale")).toDouble(), 10.0);
        // JSON numbers are doubles, which hold whole numbers up to 2^53 exactly; a time in
        // milliseconds is far below that, so an exact comparison works.
        QCOMPARE(qint64(clock.value(QStringLiteral("startMs")).toDouble()), start);

        // The harness's own start instant and clock.
        SimOptions h;
        // Here the scale is set through the harness option instead of raw arguments, so unitNow()
        // and clockStartMs() must agree with what the unit itself reports.
        h.clockScale = 4;
        SimHarness scaled(h);
        START_SIM(scaled);
        auto n = masterFor(scaled);
        std::vector<uint16_t> r;
        QVERIFY(n->read(5, 2, r));
        const qint64 unit = qint64(r[0]) + 65536 * qint64(r[1]);
        QVERIFY2(qAbs(unit - scaled.unitNow().toSecsSinceEpoch()) <= 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(unit).arg(scaled.unitNow().toSecsSinceEpoch())));
        QCOMPARE(scaled.status().value(QStringLiteral("unitClock")).toObject().value(QStringLiteral("startMs")).toDouble(),
                 double(scaled.clockStartMs()));
    }

    void clockOptionsAreChecked_data()
    {
        QTest::addColumn<QStringList>("args");
        // The option name has to come first in each row, because the test looks for args[0] in the
        // error text.
        QTest::newRow("scale zero") << QStringList{"--clock-scale", "0"};
        QTest::newRow("scale not a number") << QStringList{"--clock-scale", "fast"};
        QTest::newRow("start negative") << QStringList{"--clock-start", "-5"};
    }
    void clockOptionsAreChecked()
    {
        QFETCH(QStringList, args);
        SimOptions o;
        o.extraArgs = args;
        SimHarness sim(o);
        // start() itself must fail: a bad clock option ends the run before there is a port to
        // open, and the reason is kept in errorText().
        QVERIFY(!sim.start());
        QVERIFY2(sim.errorText().contains(QStringLiteral("bad value for ") + args[0]), qPrintable(sim.errorText()));
    }

    // Clear sky: plausible at noon, dark at night, GHI = DNI sin(el) + DHI.
    void clearSkyValues_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<bool>("day");
        // Midsummer, solar noon near 14.5 E is about 11:00 UTC; midnight is dark.
        QTest::newRow("A noon") << "A" << qint64(1718967600) << true;
        QTest::newRow("A night") << "A" << qint64(1718928000) << false;
        QTest::newRow("B noon") << "B" << qint64(1718967600) << true;
        QTest::newRow("B night") << "B" << qint64(1718928000) << false;
    }
    void clearSkyValues()
    {
        QFETCH(QString, model);
        QFETCH(qint64, time);
        QFETCH(bool, day);
        SimOptions o;
        o.model = model;
        SimHarness sim(o);
        START_SIM(sim);
        // Setting the time fixes the sun's position, so the result does not depend on when the
        // test runs.
        QCOMPARE(sim.command(QStringLiteral("set timeStamp %1").arg(time)), QStringLiteral("OK"));
        auto m = masterFor(sim);
        std::vector<uint16_t> r;
        // One request fetches the whole block, so the three irradiances and the elevation compared
        // below come from the same answer.
        QVERIFY(m->read(0, model == "A" ? 90 : 64, r));
        double ghi, dni, dhi, elevation;
        if (model == "A") {
            // Model A stores irradiance in tenths and angles in hundredths as signed 16-bit
            // numbers. Without the cast an elevation of -20.5 degrees, stored as 63486, would read
            // as 634.86 and the night check would fail.
            ghi = int16_t(r[7]) / 10.0;
            dhi = int16_t(r[8]) / 10.0;
            dni = int16_t(r[9]) / 10.0;
            elevation = int16_t(r[32]) / 100.0;
            QCOMPARE(int16_t(r[30]), int16_t(4606)); // latitude in hundredths
        } else {
            ghi = floatCdab(r[4], r[5]);
            dni = floatCdab(r[6], r[7]);
            dhi = floatCdab(r[12], r[13]);
            elevation = floatCdab(r[40], r[41]);
            QVERIFY(qAbs(floatCdab(r[34], r[35]) - 46.06) < 0.01);
        }
        // At night the irradiances must be exactly zero, not merely small. The row ends here since
        // the ranges below hold for noon only.
        if (!day) {
            QVERIFY(elevation < 0);
            QCOMPARE(ghi, 0.0);
            QCOMPARE(dni, 0.0);
            QCOMPARE(dhi, 0.0);
            return;
        }
        // At 46.06 degrees north the midsummer noon sun stands at about 90 - 46.06 + 23.44 = 67.4
        // degrees, inside this range.
        QVERIFY2(elevation > 60 && elevation < 70, qPrintable(QString::number(elevation)));
        QVERIFY2(ghi > 800 && ghi < 1100, qPrintable(QString::number(ghi)));
        QVERIFY(dni > 700 && dni < 1100);
        QVERIFY(dhi > 20 && dhi < 250);
        const double sum = dni * std::sin(elevation * M_PI / 180.0) + dhi;
        // The tolerance of 2 % of GHI leaves room for the rounding of model A's registers and for
        // small differences in the elevation used.
        QVERIFY2(qAbs(sum - ghi) < 0.02 * ghi, qPrintable(QStringLiteral("%1 vs %2").arg(sum).arg(ghi)));
    }

    // Model B floats, C D A B: low word first, each word big-endian.
    void floatWriteRead()
    {
        SimOptions o;
        o.model = "B";
        SimHarness sim(o);
        START_SIM(sim);
        auto m = masterFor(sim);
        // 1.5 is 0x3FC00000 as a float, so its low word 0x0000 goes to register 32 and 0x3FC0 to
        // 33.
        QVERIFY2(m->write(32, {0x0000, 0x3FC0}), qPrintable(m->errorText()));
        QVERIFY(sim.waitForLogLines(2));
        QCOMPARE(sim.logLines()[0], QStringLiteral("RX 01 10 00 20 00 02 04 00 00 3F C0 E0 17"));
        QCOMPARE(sim.logLines()[1], QStringLiteral("TX 01 10 00 20 00 02 40 02"));
        std::vector<uint16_t> r;
        QVERIFY(m->read(32, 2, r));
        QCOMPARE(floatCdab(r[0], r[1]), 1.5f);

        // Words built here: libmodbus 3.1.6's modbus_set_float_cdab swaps the bytes of
        // the high word on little-endian machines (its get function is right).
        const auto bits = std::bit_cast<uint32_t>(12.75f);
        // 12.75 is 0x414C0000, which gives the words 0x0000 and 0x414C.
        QVERIFY(m->write(32, {uint16_t(bits & 0xFFFF), uint16_t(bits >> 16)}));
        // Register 16 is model B's update; after it the value is expected in the unit's own status
        // as well as in the registers.
        QVERIFY(m->write1(16, 1));
        QVERIFY(m->read(0, 64, r));
        QCOMPARE(modbus_get_float_cdab(&r[32]), 12.75f);
        QCOMPARE(sim.status().value("values").toObject().value("sensitivity").toDouble(), 12.75);
    }

    // The application writes node, baud rate and parity one by one, then "update":
    // all of it reaches the unit at the old settings; the new ones hold from then on.
    void commSettingsAfterUpdate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QChar>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("node");
        QTest::newRow("A 9600 N1 node 5") << "A" << 9600 << QChar('N') << 1 << 5;
        // 115200 does not fit into 16 bits, so this row covers the shortened baud code.
        QTest::newRow("A 115200 E2 node 7") << "A" << 115200 << QChar('E') << 2 << 7;
        QTest::newRow("B 38400 O1 node 1") << "B" << 38400 << QChar('O') << 1 << 1;
    }
    void commSettingsAfterUpdate()
    {
        QFETCH(QString, model);
        QFETCH(int, baud);
        QFETCH(QChar, parity);
        QFETCH(int, stop);
        QFETCH(int, node);
        SimOptions o;
        o.model = model;
        SimHarness sim(o);
        START_SIM(sim);
        const bool a = model == "A";
        const int nodeReg = a ? 67 : 50, baudReg = a ? 65 : 46, psReg = a ? 66 : 47, updateReg = a ? 64 : 16;
        // The high byte holds the parity (0 none, 1 odd, 2 even) and the low byte the stop bits:
        // N1 is 1, O1 is 257 and E2 is 514.
        const int code = 256 * (parity == 'N' ? 0 : parity == 'O' ? 1 : 2) + stop;
        // Rates above 65535 are written divided by ten, so 115200 becomes 11520, while 38400 is
        // written as it is.
        const int baudCode = baud > 65535 ? baud / 10 : baud;
        {
            auto m = masterFor(sim);
            QVERIFY(m->write1(nodeReg, uint16_t(node)));
            QVERIFY(m->write1(baudReg, uint16_t(baudCode)));
            QVERIFY(m->write1(psReg, uint16_t(code)));
            std::vector<uint16_t> r;
            QVERIFY2(m->read(0, 3, r), "written but not yet taken over: old settings still answer");
            QVERIFY2(m->write1(updateReg, 1), "the echo of update comes at the old settings");
            // Silence is expected from here on, so a short timeout saves waiting. It must not be
            // shortened earlier, where a late answer would count as a failure.
            m->setTimeout(300);
            QVERIFY(!m->read(0, 3, r));
            QCOMPARE(m->error(), int(ETIMEDOUT));
        }
        // The unit is now reached only with the new rate, parity, stop bits and node together, so
        // this read proves that all four were taken over.
        ModbusMaster n(sim.portPath(), baud, parity.toLatin1(), stop, node);
        std::vector<uint16_t> r;
        QVERIFY2(n.read(0, a ? 90 : 64, r), qPrintable(n.errorText()));
        QCOMPARE(int(r[baudReg]), baudCode);
        QCOMPARE(int(r[psReg]), code);
        QCOMPARE(int(r[nodeReg]), node);
        const QJsonObject settings = sim.status().value("settings").toObject();
        QCOMPARE(settings.value("baud").toInt(), baud);
        QCOMPARE(settings.value("parity").toString(), QString(parity));
    }

    // A master at any wrong setting hears nothing; at the right ones it is answered.
    void silenceAtWrongSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QChar>("parity");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("node");
        QTest::addColumn<bool>("answered");
        // This row is the control; each later row changes one setting from it, so a silence can be
        // put down to that setting.
        QTest::newRow("right") << 19200 << QChar('E') << 1 << 1 << true;
        QTest::newRow("baud") << 9600 << QChar('E') << 1 << 1 << false;
        QTest::newRow("no parity") << 19200 << QChar('N') << 1 << 1 << false;
        QTest::newRow("odd parity") << 19200 << QChar('O') << 1 << 1 << false;
        QTest::newRow("two stop bits") << 19200 << QChar('E') << 2 << 1 << false;
        QTest::newRow("other node") << 19200 << QChar('E') << 1 << 2 << false;
    }
    void silenceAtWrongSettings()
    {
        QFETCH(int, baud);
        QFETCH(QChar, parity);
        QFETCH(int, stop);
        QFETCH(int, node);
        QFETCH(bool, answered);
        SimHarness sim;
        START_SIM(sim);
        ModbusMaster m(sim.portPath(), baud, parity.toLatin1(), stop, node, answered ? 1000 : 300);
        QVERIFY2(m.connected(), "the shim lets a master open a pseudo-terminal at any parity");
        std::vector<uint16_t> r;
        // The result must equal the row's flag, so an answer at a wrong setting fails just as
        // silence at the right one does.
        QCOMPARE(m.read(0, 3, r), answered);
        if (!answered)
            QCOMPARE(m.error(), int(ETIMEDOUT));
        // Each request was heard; only a matching one got an answer.
        const QJsonObject counters = sim.status().value("counters").toObject();
        QCOMPARE(counters.value("answers").toInt(), answered ? 1 : 0);
    }

    // The shim notes a master's parity per pty; the simulator ends on "quit"
    // and takes its link and that note with it (pty numbers are reused).
    void quitCleansUp()
    {
        SimHarness sim;
        START_SIM(sim);
        const QString pts = sim.status().value("port").toString();
        // Checked first because mid(9) below cuts off exactly the nine characters of "/dev/pts/":
        // "/dev/pts/7" leaves "7" as the name of the note.
        QVERIFY(pts.startsWith("/dev/pts/"));
        const QString note = qEnvironmentVariable("PTYPARITY_DIR") + "/" + pts.mid(9);
        {
            // Opening the port is enough to leave the note; no request is sent. The block limits
            // this master's life, so it is gone before the simulator is told to quit.
            ModbusMaster odd(sim.portPath(), 19200, 'O', 1, 1, 200);
            QFile file(note);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().trimmed(), QByteArray("O"));
        }
        QCOMPARE(sim.command("quit"), QStringLiteral("OK"));
        // The reply to "quit" comes from a process that is still running, so the files are looked
        // at only once it has ended.
        QVERIFY(sim.waitForFinished());
        QVERIFY(!QFileInfo::exists(note));
        // isSymLink() is asked rather than exists(), which follows the link and would also be
        // false for one left behind that points to a vanished pty.
        QVERIFY(!QFileInfo(sim.portPath()).isSymLink());
        QVERIFY(!QFileInfo::exists(sim.controlPath()));
    }

    // The application opens and closes the port for every cycle.
    void portReopenedEachCycle()
    {
        SimHarness sim;
        START_SIM(sim);
        for (int i = 0; i < 5; ++i) {
            // The master belongs to the loop body, so each pass opens the port afresh while the
            // simulator keeps running. Five answers in its counter show that no cycle was lost or
            // repeated.
            auto m = masterFor(sim);
            std::vector<uint16_t> r;
            QVERIFY2(m->read(0, 90, r), qPrintable(m->errorText()));
        }
        QCOMPARE(sim.status().value("counters").toObject().value("answers").toInt(), 5);
    }
};

// The tests need no window, so a main without GUI lets them run where there is no display.
QTEST_GUILESS_MAIN(SimLibmodbusTest)
#include "tst_simlibmodbus.moc"
