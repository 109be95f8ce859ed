// torva-sim against Debian's mbpoll, a master that is not the application's code.
#include "simtestutil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace veska::test;

namespace {

// Runs the mbpoll program as a separate process against the simulator and judges the unit by its
// exit code and printed text. The helper mbpoll() turns a harness's options into a command line,
// waits for the process and parses the output into a PollResult. The tests use it for reads,
// writes, wrong link settings and forced faults, changing the unit's state through the control
// commands where needed. The Modbus TCP test starts mbpoll itself, since the helper knows only the
// serial line.
struct PollResult {
    // Stays -1, with empty output and values, when mbpoll did not end in time and was killed.
    int exitCode = -1;
    QString output;
    // Values stay text as printed and are keyed by register address; a float is found under the
    // first of its two registers.
    QMap<int, QString> values; // "[ref]: value" lines
};

// Searches the PATH and gives an empty string when nothing is found, which initTestCase() relies
// on.
QString mbpollPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
}

// One mbpoll run: RTU, PDU addressing (first reference 0), one poll.
// timeout: seconds; short where silence is expected, long where an answer
// must come (a busy machine's simulator answers late, mbpoll stops at the answer).
PollResult mbpoll(const SimHarness &sim, const QStringList &args, const QStringList &line = {},
                  const QString &timeout = QStringLiteral("3.0"))
{
    const SimOptions &o = sim.options();
    QStringList settings = line;
    // Without explicit settings the line follows the options the simulator was started with. A
    // caller that passes its own list replaces all of them, so baud rate, parity and node have to
    // be in it. The options do not follow a change made by register writes.
    if (settings.isEmpty())
        settings = {"-b", QString::number(o.baud), "-P", o.parity == 'N' ? "none" : o.parity == 'O' ? "odd" : "even",
                    "-s", QString::number(o.stop), "-a", QString::number(o.node)};
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A "--" in args parts the options from the values to write, because mbpoll wants the port
    // between them: {"-r", "65", "--", "9600", "2"} becomes "-r 65 <port> 9600 2". Without "--"
    // indexOf() gives -1, and mid(0, -1) is the whole list.
    p.start(mbpollPath(), QStringList{"-m", "rtu", "-0", "-1", "-o", timeout} + settings + args.mid(0, args.indexOf("--"))
                              + QStringList{sim.portPath()} + (args.contains("--") ? args.mid(args.indexOf("--") + 1) : QStringList{}));
    PollResult r;
    // Ten seconds is well above the timeouts passed to mbpoll, so only a hanging process gets
    // here. The second wait lets the killed process end before its QProcess is destroyed.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    // Multiline mode lets ^ match at each line, so headings and messages are passed over. Only the
    // text up to the next blank is kept as the value; whatever mbpoll prints after it on the line
    // is dropped.
    static const QRegularExpression valueLine(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"), QRegularExpression::MultilineOption);
    for (auto it = valueLine.globalMatch(r.output); it.hasNext();) {
        const auto match = it.next();
        r.values.insert(match.captured(1).toInt(), match.captured(2));
    }
    return r;
}

} // namespace

class SimMbpollTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip all the test functions, so a missing
        // program gives one clear message instead of many failed polls.
        if (mbpollPath().isEmpty())
            QFAIL("mbpoll is not installed (scripts/install-deps.sh installs it)");
    }

    void identityAndWholeBlock_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("modelCode");
        QTest::newRow("A") << "A" << 90 << "3";
        QTest::newRow("B") << "B" << 64 << "9002";
    }
    void identityAndWholeBlock()
    {
        QFETCH(QString, model);
        QFETCH(int, block);
        QFETCH(QString, modelCode);
        SimOptions o;
        o.model = model;
        o.serial = 777;
        o.firmware = 21;
        SimHarness sim(o);
        START_SIM(sim);
        // All three identity registers come in one request here. A missing line would give an
        // empty string from value() and fail the comparison.
        PollResult id = mbpoll(sim, {"-r", "0", "-c", "3"});
        QCOMPARE(id.exitCode, 0);
        QCOMPARE(id.values.value(0), QStringLiteral("21"));
        QCOMPARE(id.values.value(1), QStringLiteral("777"));
        QCOMPARE(id.values.value(2), modelCode);

        PollResult all = mbpoll(sim, {"-r", "0", "-c", QString::number(block)});
        QVERIFY2(all.exitCode == 0, qPrintable(all.output));
        QCOMPARE(all.values.size(), block);
        // One register more than the block holds. The text is checked besides the exit code, since
        // a timeout would end with an error too, but without the unit's refusal.
        PollResult past = mbpoll(sim, {"-r", "0", "-c", QString::number(block + 1)});
        QVERIFY(past.exitCode != 0);
        QVERIFY2(past.output.contains("Illegal data address"), qPrintable(past.output));
    }

    // A gateway's Modbus TCP carries the same registers as the serial line:
    // two units at the same pinned time and seed give mbpoll the same block.
    void sameBlockOverModbusTcp()
    {
        SimHarness serial;
        SimOptions net;
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the chosen
        // one is read back from portPath() below.
        net.listen = QStringLiteral("tcp://127.0.0.1:0");
        SimHarness tcp(net);
        START_SIM(serial);
        START_SIM(tcp);
        // Both units must get the same time before the first read, since the time registers and
        // the values worked out from the sun depend on it.
        for (SimHarness *sim : {&serial, &tcp})
            QCOMPARE(sim->command(QStringLiteral("set timeStamp 1750000000")), QStringLiteral("OK"));
        const PollResult overPty = mbpoll(serial, {"-r", "0", "-c", "90"});
        QVERIFY2(overPty.exitCode == 0, qPrintable(overPty.output));

        // Takes what follows the last colon, which is the port number.
        const QString port = tcp.portPath().section(QLatin1Char(':'), -1);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(mbpollPath(), {"-m", "tcp", "-p", port, "-a", "1", "-0", "-1", "-o", "1.0", "-r", "0", "-c", "90",
                               "127.0.0.1"});
        QVERIFY(p.waitForFinished(10000));
        const QString output = QString::fromLocal8Bit(p.readAll());
        QVERIFY2(p.exitCode() == 0, qPrintable(output));
        static const QRegularExpression valueLine(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                                  QRegularExpression::MultilineOption);
        QMap<int, QString> overTcp;
        for (auto it = valueLine.globalMatch(output); it.hasNext();) {
            const auto match = it.next();
            overTcp.insert(match.captured(1).toInt(), match.captured(2));
        }
        QCOMPARE(overTcp.size(), 90);
        QVERIFY2(overPty.values.size() == 90, qPrintable(overPty.output));
        // Registers that move on their own (uptime and the like) are compared
        // only where two reads over the pty agree.
        const PollResult again = mbpoll(serial, {"-r", "0", "-c", "90"});
        QVERIFY2(again.values.size() == 90, qPrintable(again.output));
        int compared = 0;
        // A register that differs between the two pty reads is skipped; any other must be the same
        // over TCP. The sizes were checked above, so no comparison here is between two missing
        // values.
        for (int r = 0; r < 90; ++r) {
            if (overPty.values.value(r) != again.values.value(r))
                continue;
            QVERIFY2(overTcp.value(r) == overPty.values.value(r),
                     qPrintable(QStringLiteral("register %1: %2 over TCP, %3 over the pty")
                                    .arg(r)
                                    .arg(overTcp.value(r), overPty.values.value(r))));
            ++compared;
        }
        // Sets a floor under the skipping: at most 10 of the 90 registers may move, or the test
        // would pass with little compared.
        QVERIFY2(compared >= 80, qPrintable(QString::number(compared)));
    }

    // Floats low word first: mbpoll's default word order.
    void floatWriteRead()
    {
        SimOptions o;
        o.model = "B";
        SimHarness sim(o);
        START_SIM(sim);
        // 12.5 is 0x41480000 as a float, so the low word 0000 is sent before 4148, as the logged
        // request below must show.
        PollResult w = mbpoll(sim, {"-t", "4:float", "-r", "32", "--", "12.5"});
        QVERIFY2(w.exitCode == 0, qPrintable(w.output));
        PollResult r = mbpoll(sim, {"-t", "4:float", "-r", "32"});
        QCOMPARE(r.values.value(32), QStringLiteral("12.5"));
        QVERIFY(sim.logLines().contains("RX 01 10 00 20 00 02 04 00 00 41 48 " + hexLine(modbusCrc(QByteArray::fromHex("0110002000020400004148")))));
        PollResult ghi = mbpoll(sim, {"-t", "4:float", "-r", "4", "-c", "2"});
        QCOMPARE(ghi.exitCode, 0);
        // The time is not set here, so the range has to hold by day and by night; zero is allowed.
        QVERIFY(ghi.values.value(4).toDouble() >= 0 && ghi.values.value(4).toDouble() < 1400);
    }

    // mbpoll writes one register with function 6, which the unit refuses;
    // two or more go as function 16.
    void commSettingsAfterUpdate()
    {
        SimHarness sim;
        START_SIM(sim);
        PollResult single = mbpoll(sim, {"-r", "64", "--", "1"});
        QVERIFY(single.exitCode != 0);
        QVERIFY2(single.output.contains("Illegal function"), qPrintable(single.output));

        // baudrate 9600, parityStopbits None/2, NODE_ID 9; then resetAll 0, update 1.
        QCOMPARE(mbpoll(sim, {"-r", "65", "--", "9600", "2", "9"}).exitCode, 0);
        // Update alone would be a single register and so a refused function 6. Starting one
        // register lower makes it a pair, with 0 in resetAll so that no factory reset is asked
        // for.
        QCOMPARE(mbpoll(sim, {"-r", "63", "--", "0", "1"}).exitCode, 0);
        QVERIFY(mbpoll(sim, {"-r", "0"}, {}, "0.3").exitCode != 0);
        // The settings are given in full because the helper would otherwise use the start options,
        // which the unit has just left.
        PollResult r = mbpoll(sim, {"-r", "65", "-c", "3"}, {"-b", "9600", "-P", "none", "-s", "2", "-a", "9"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(r.values.value(65), QStringLiteral("9600"));
        QCOMPARE(r.values.value(66), QStringLiteral("2"));
        QCOMPARE(r.values.value(67), QStringLiteral("9"));
    }

    void silenceAtWrongSettings_data()
    {
        QTest::addColumn<QStringList>("line");
        // Each row departs in one point from the unit's 19200 baud, even parity, one stop bit and
        // node 1.
        QTest::newRow("no parity") << QStringList{"-b", "19200", "-P", "none", "-a", "1"};
        QTest::newRow("9600") << QStringList{"-b", "9600", "-P", "even", "-a", "1"};
        QTest::newRow("two stop bits") << QStringList{"-b", "19200", "-P", "even", "-s", "2", "-a", "1"};
    }
    void silenceAtWrongSettings()
    {
        QFETCH(QStringList, line);
        SimHarness sim;
        START_SIM(sim);
        PollResult r = mbpoll(sim, {"-r", "0", "-c", "3"}, line, "0.3");
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.output.contains("timed out"), qPrintable(r.output));
        // The same unit must answer at once at the right settings, which shows that the silence
        // was no crash and that the misread request left nothing behind.
        QCOMPARE(mbpoll(sim, {"-r", "0", "-c", "3"}).exitCode, 0);
    }

    void exceptionAndCrcCorruption()
    {
        SimHarness sim;
        START_SIM(sim);
        // 6 is the Modbus exception code for a busy device, which mbpoll prints in words.
        QCOMPARE(sim.command("exception 6 1"), QStringLiteral("OK"));
        PollResult busy = mbpoll(sim, {"-r", "0"});
        QVERIFY(busy.exitCode != 0);
        QVERIFY2(busy.output.contains("busy", Qt::CaseInsensitive), qPrintable(busy.output));
        QCOMPARE(sim.command("crc-corrupt on"), QStringLiteral("OK"));
        PollResult bad = mbpoll(sim, {"-r", "0"});
        QVERIFY(bad.exitCode != 0);
        // An answer does arrive here, so the text must name the CRC; a timeout would also give a
        // nonzero exit code.
        QVERIFY2(bad.output.contains("CRC", Qt::CaseInsensitive), qPrintable(bad.output));
    }
};

QTEST_GUILESS_MAIN(SimMbpollTest)
#include "tst_simmbpoll.moc"
