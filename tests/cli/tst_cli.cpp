// veska-cli as a user runs it, against a simulated unit.
#include "comm/registermap.h"
#include "core/version.h"
#include "clirun.h"

#include "simharness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

using namespace veska;
using namespace veska::test;

namespace {

// The JSON carries its values as strings, so the text is parsed here. A missing key gives an empty
// string, which does not parse, and so ends in NaN just as "N/A" does. NaN compares false with
// everything, so the range checks of the caller fail on it.
double number(const QJsonObject &o, const char *key)
{
    bool ok = false;
    const double v = o.value(QLatin1String(key)).toString().toDouble(&ok);
    return ok ? v : qQNaN();
}

} // namespace

// The worker's response time-out and its pauses after a read and a write,
// shortened (test-only options, hidden from the usage).
const QStringList kShortWaits{QStringLiteral("--test-timeout-ms"), QStringLiteral("200"),
                              QStringLiteral("--test-read-pause-ms"), QStringLiteral("5"),
                              QStringLiteral("--test-write-pause-ms"), QStringLiteral("20")};

// The tests run the built program as a child process and judge it by its exit code, its two output
// streams and, in some tests, what the simulated unit logged or holds. The exit codes expected are
// 0 for success, 1 when the work itself failed and 2 for arguments refused up front. A test that
// talks to a unit starts a simulator of its own, so registers written in one do not reach the
// next. Qt Test runs a slot once for each row of the slot with the same name and _data.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void pollPrintsEveryReadKey_data()
    {
        // The column's name and type must match the QFETCH in the test, which looks it up at run
        // time. The row's name is just the label in the test report; the letter goes to both the
        // simulator and --model.
        QTest::addColumn<QString>("model");
        QTest::newRow("TX-7RX Arvo") << "A";
        QTest::newRow("TX4-Arvo") << "B";
    }
    // Polls one model and checks the whole JSON answer: the number of keys, their order, the keys
    // that must read "N/A", and a few values against plausible ranges.
    void pollPrintsEveryReadKey()
    {
        QFETCH(QString, model);
        SimOptions o;
        o.model = model;
        // The number comes back as serialNo in the first keys below, which ties the output to this
        // simulated unit.
        o.serial = 2468;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const Result r = cli(QStringList{QStringLiteral("poll"), QStringLiteral("--port"), sim.portPath(),
                                         QStringLiteral("--model"), model, QStringLiteral("--json")}
                             + kShortWaits);
        QVERIFY2(r.code == 0, r.err.constData());
        // Output that is not valid JSON gives an empty object, which the size check below turns
        // into a failure.
        const QJsonObject values = QJsonDocument::fromJson(r.out).object();
        const RegisterMap &map = model == QLatin1String("B") ? TX4RegisterDictionary() : TX7RegisterDictionary();
        // Entries that cannot be read count too: they are printed as "N/A", not left out. An entry
        // added to the map must therefore show up in the output as well.
        QCOMPARE(values.size(), qsizetype(map.entries().size()));
        // Keys come in map order.
        const QByteArray firstKeys = model == QLatin1String("B") ? QByteArray("{\"firmwareVersion\": \"105\", \"serialNo\": \"2468\", \"sensorModel\": \"9002\", \"boardTemp\"")
                                                                 : QByteArray("{\"firmwareVersion\": \"105\", \"serialNo\": \"2468\", \"sensorModel\": \"3\", \"STATUS_FLAGS\"");
        // The order has to be checked on the raw bytes, because QJsonObject sorts its keys and
        // loses the order they were printed in.
        QVERIFY2(r.out.startsWith(firstKeys), r.out.left(120).constData());
        for (const RegisterEntry &e : map.entries()) {
            const QString v = values.value(e.key).toString();
            // Two cases must show "N/A": an entry the map marks as not readable, and
            // pyr2_irradiance on model B, whatever its entry says.
            const bool expectedNA = !e.read || (model == QLatin1String("B") && e.key == QLatin1String("pyr2_irradiance"));
            if (expectedNA && e.key != QLatin1String("timeStamp"))
                QCOMPARE(v, QStringLiteral("N/A"));
        }
        // From here on the simulated readings are held to ranges, not exact values. A key that is
        // missing or not a number arrives as NaN and fails.
        const double lat = number(values, "latitude");
        const double lon = number(values, "longitude");
        QVERIFY(lat >= -90 && lat <= 90);
        QVERIFY(lon >= -180 && lon <= 180);
        const double ghi = number(values, "GHI");
        QVERIFY2(ghi >= 0 && ghi < 1400, qPrintable(values.value(QStringLiteral("GHI")).toString()));
        const double temp = number(values, "pyr1_temp");
        QVERIFY(temp > -40 && temp < 80);
        QVERIFY(values.value(QStringLiteral("timeStamp")).toString().contains(QLatin1Char('/')));
        // Compared as text, so "19200.0" or an index into a list of rates would fail.
        QCOMPARE(values.value(QStringLiteral("baudrate")).toString(), QStringLiteral("19200"));
    }

    // The write and the poll are separate processes, so the value can come back only by way of the
    // unit's register.
    void writeThenPoll()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Options shared by the three runs. The command goes in front of them and the key=value
        // pairs behind.
        const QStringList port = QStringList{QStringLiteral("--port"), sim.portPath(), QStringLiteral("--model"),
                                             QStringLiteral("A")}
                                 + kShortWaits;
        Result r = cli(QStringList{QStringLiteral("write")} + port + QStringList{QStringLiteral("pyr1_node_addr=5")});
        QVERIFY2(r.code == 0, r.err.constData());
        r = cli(QStringList{QStringLiteral("poll")} + port);
        QCOMPARE(r.code, 0);
        // The line ends on both sides pin the match to a whole line: a longer key ending in the
        // same letters, or a value such as 50, does not match.
        QVERIFY2(r.out.contains("\npyr1_node_addr = 5\n"), r.out.constData());

        // GHI is a known key with a number that parses, so the arguments pass, and it is the
        // register write that fails. That is why the code is 1 here and not the 2 of a refused
        // argument.
        r = cli(QStringList{QStringLiteral("write")} + port + QStringList{QStringLiteral("GHI=1")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Failed to write register"), r.err.constData());
    }

    // A gateway's line: the same commands, the unit picked by its node, and
    // a scan of node addresses on the one line.
    void networkPortPollWriteAndNodeScan_data()
    {
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The tests
        // take the address from sim.portPath(), not from this text.
        QTest::addColumn<QString>("listen");
        QTest::newRow("tcp") << "tcp://127.0.0.1:0";
        QTest::newRow("rtu+tcp") << "rtu+tcp://127.0.0.1:0";
    }
    // Two units share one address, nodes 3 and 7, with serial numbers 1234 and 1235. The test
    // writes to and polls node 7, then scans a range that holds node 3 alone.
    void networkPortPollWriteAndNodeScan()
    {
        QFETCH(QString, listen);
        SimOptions o;
        o.listen = listen;
        o.node = 3;
        o.moreNodes = {7};
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QStringList unit7 = QStringList{QStringLiteral("--port"), sim.portPath(), QStringLiteral("--model"),
                                              QStringLiteral("A"), QStringLiteral("--node"), QStringLiteral("7")}
                                  + kShortWaits;
        Result r = cli(QStringList{QStringLiteral("write")} + unit7 + QStringList{QStringLiteral("pyr1_node_addr=5")});
        QVERIFY2(r.code == 0, r.err.constData());
        r = cli(QStringList{QStringLiteral("poll")} + unit7);
        QVERIFY2(r.code == 0, r.err.constData());
        // The serial number shows that node 7 answered. The node address alone would not, since
        // the write could have gone to the wrong unit and been read back from there.
        QVERIFY2(r.out.contains("\nserialNo = 1235\n") && r.out.contains("\npyr1_node_addr = 5\n"), r.out.constData());

        // Node 2 has no unit and has to time out before node 3 is found, hence the short time-out.
        // Node 7 lies outside the range, so one line is expected.
        r = cli({QStringLiteral("autodetect"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--nodes"),
                 QStringLiteral("2-3"), QStringLiteral("--test-timeout-ms"), QStringLiteral("200")});
        QVERIFY2(r.code == 0, r.err.constData());
        // The fields are separated by tabs: port, node, model name, serial number and firmware
        // version.
        QCOMPARE(r.out, (sim.portPath() + QStringLiteral("\t3\tTX-7RX Arvo\t1234\t105\n")).toUtf8());
        // A range that runs backwards is a usage error, and the message must quote it as typed.
        r = cli({QStringLiteral("autodetect"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--nodes"),
                 QStringLiteral("9-5")});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("\"9-5\""), r.err.constData());
    }

    // The bootloader needs the serial line: nothing is sent to a gateway.
    void flashRefusesANetworkPort()
    {
        SimOptions o;
        o.listen = QStringLiteral("rtu+tcp://127.0.0.1:0");
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        // The image exists and has content, so a missing or empty file cannot be the reason for
        // the refusal.
        const QString image = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(300, 'x')) == 300);
        f.close();
        const Result r = cli({QStringLiteral("flash"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--model"),
                              QStringLiteral("A"), image});
        QCOMPARE(r.code, 1);
        // The refusal is looked for on standard output, where flash also prints its progress
        // texts.
        QVERIFY2(r.out.contains("cannot be updated over a network port"), r.out.constData());
        // An empty log shows that the refusal came before any request reached the unit.
        QVERIFY(sim.logLines().isEmpty());
    }

    // The port opens but nothing answers, unlike the missing port in the next test. The poll must
    // give up with exit code 1.
    void silentUnitExitsOne()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        sim.command(QStringLiteral("silent on"));
        const Result r = cli(QStringList{QStringLiteral("poll"), QStringLiteral("--port"), sim.portPath(),
                                         QStringLiteral("--model"), QStringLiteral("A")}
                             + kShortWaits);
        QCOMPARE(r.code, 1);
        // The reason, for a person, and no column of "N/A".
        QVERIFY2(r.out.isEmpty(), r.out.constData());
        QVERIFY2(r.err.startsWith("veska-cli: No communication with the instrument"), r.err.constData());
        // The message is meant for a user, so it must not carry the name of a source file.
        QVERIFY2(!r.err.contains(".cpp"), r.err.constData());
    }

    // Needs no simulator: the path does not exist, so opening it fails. The error must name the
    // port and point to the command that lists the ports.
    void aMissingPortSaysWhatToDo()
    {
        const Result r = cli({QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("/dev/ttyVESKA-none"),
                              QStringLiteral("--model"), QStringLiteral("A")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("/dev/ttyVESKA-none"), r.err.constData());
        QVERIFY2(r.err.contains("veska-cli ports lists the ports present"), r.err.constData());
        QVERIFY2(!r.err.contains(", line "), r.err.constData());
    }

    void version_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("long") << "--version";
        QTest::newRow("short") << "-V";
    }
    // Both spellings must print exactly the same two lines. VESKA_VERSION is a string literal that
    // the compiler joins with its neighbours.
    void version()
    {
        QFETCH(QString, flag);
        const Result r = cli({flag});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("veska-cli " VESKA_VERSION "\nLicence: MIT\n"));
    }

    // The same worker as the application: every progress text one line, the
    // image held by the unit afterwards (the bootloader's fixed waits shortened).
    void flashPrintsEachProgressText()
    {
        // The shorter erase goes with --test-waits-ms below: the simulator's time and the
        // program's waits are cut together.
        SimOptions o;
        o.extraArgs = QStringList{QStringLiteral("--erase-ms"), QStringLiteral("50")};
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fw.bin"));
        QByteArray bytes(300, Qt::Uninitialized);
        // The conversion to char keeps the low eight bits, so byte 20 is 260 - 256 = 4. As 13 is
        // odd, the pattern repeats only after 256 bytes, and a block written twice or in the wrong
        // place would show.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 13);
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        // Closing flushes the bytes to disk before the other process opens the file.
        f.close();
        const Result r = cli({QStringLiteral("flash"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--model"),
                              QStringLiteral("A"), QStringLiteral("--progress"), QStringLiteral("lines"),
                              QStringLiteral("--test-waits-ms"), QStringLiteral("20"), image});
        QVERIFY2(r.code == 0, r.err.constData());
        // The percentages fit blocks of 128 bytes, rounded down: 128 of 300 is 42, 256 of 300 is
        // 85, and the last 44 bytes make 100. Another image size changes these lines.
        QCOMPARE(r.out, QByteArray("Connecting...\nInitiating update\nErasing Flash\n"
                                   "Erase Complete. Beginning Memory Write.\nWriting complete: 42%\n"
                                   "Writing complete: 85%\nWriting complete: 100%\nUpdate Complete\n"));
        const QString saved = dir.filePath(QStringLiteral("held.bin"));
        // The simulator writes the image it holds to a file, which is compared byte for byte. The
        // progress texts alone would not prove what was stored.
        QCOMPARE(sim.command(QStringLiteral("save-image ") + saved), QStringLiteral("OK"));
        QFile held(saved);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QVERIFY(held.readAll() == bytes);
    }

    // A failed flash leaves the unit in its bootloader, which refuses the
    // update-mode requests' Modbus bytes; the next flash goes on from there.
    void flashRecoversAUnitLeftInItsBootloader()
    {
        SimOptions o;
        o.extraArgs = QStringList{QStringLiteral("--erase-ms"), QStringLiteral("50"),
                                  QStringLiteral("--power-cycle-silence"), QStringLiteral("100"),
                                  QStringLiteral("--power-cycle-window"), QStringLiteral("0")};
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("fw.bin"));
        QByteArray bytes(300, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        // The bootloader's fixed waits shortened.
        const QStringList args{QStringLiteral("flash"), QStringLiteral("--port"), sim.portPath(),
                               QStringLiteral("--model"), QStringLiteral("A"),
                               QStringLiteral("--test-waits-ms"), QStringLiteral("20"), image};
        // Both settings must be in place before the first run: the unit sends garbage from its
        // bootloader, and a write step is made to fail so that the update stops half way.
        QCOMPARE(sim.command(QStringLiteral("boot-garbage on")), QStringLiteral("OK"));
        QCOMPARE(sim.command(QStringLiteral("boot-status write 1 1")), QStringLiteral("OK"));
        const Result failed = cli(args);
        QCOMPARE(failed.code, 1);
        QVERIFY2(failed.err.contains("the update failed: Write Error"), failed.err.constData());
        QCOMPARE(sim.command(QStringLiteral("power-cycle")), QStringLiteral("OK"));
        // The power cycle takes a moment, so the phase is asked for repeatedly for up to 5 s.
        // Starting the second run earlier would race with the unit's restart.
        QTRY_COMPARE_WITH_TIMEOUT(sim.status().value(QStringLiteral("phase")).toString(), QStringLiteral("bootloader"), 5000);

        const Result r = cli(args);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.startsWith("Connecting...\nInitiating update\nErasing Flash\n"), r.out.constData());
        QVERIFY(r.out.endsWith("Update Complete\n"));
        // After the successful run the unit must have left its bootloader.
        QCOMPARE(sim.status().value(QStringLiteral("phase")).toString(), QStringLiteral("normal"));
    }

    // The arguments are well formed, so the failure is exit code 1 and not 2. The worker's text
    // goes to standard output and the summary to standard error.
    void flashOfAMissingFileExitsOne()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const Result r = cli({QStringLiteral("flash"), QStringLiteral("--port"), sim.portPath(), QStringLiteral("--model"),
                              QStringLiteral("B"), QStringLiteral("/nonexistent/fw.bin")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QByteArray("Error: There was an issue with the update file.\n"));
        QVERIFY2(r.err.contains("the update failed"), r.err.constData());
        // The file is checked before the unit is contacted, so a mistyped name does not put it
        // into update mode.
        QVERIFY(sim.logLines().isEmpty());
    }

    void flashBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        // The port "x" in these rows is never meant to be opened: the arguments must be refused
        // first, so no simulator is started.
        const QString flash = QStringLiteral("flash"), port = QStringLiteral("--port"), model = QStringLiteral("--model");
        QTest::newRow("no file") << QStringList{flash, port, QStringLiteral("x"), model, QStringLiteral("A")};
        QTest::newRow("two files") << QStringList{flash, port, QStringLiteral("x"), model, QStringLiteral("A"),
                                                  QStringLiteral("a.bin"), QStringLiteral("b.bin")};
        QTest::newRow("no port") << QStringList{flash, model, QStringLiteral("A"), QStringLiteral("a.bin")};
        QTest::newRow("bad model") << QStringList{flash, port, QStringLiteral("x"), model, QStringLiteral("C"),
                                                  QStringLiteral("a.bin")};
        // Node 0 is the broadcast address in Modbus, to which no unit replies.
        QTest::newRow("bad node") << QStringList{flash, port, QStringLiteral("x"), model, QStringLiteral("A"),
                                                 QStringLiteral("--node"), QStringLiteral("0"), QStringLiteral("a.bin")};
        QTest::newRow("bad progress") << QStringList{flash, port, QStringLiteral("x"), model, QStringLiteral("A"),
                                                     QStringLiteral("--progress"), QStringLiteral("dots"),
                                                     QStringLiteral("a.bin")};
    }
    void flashBadArguments()
    {
        QFETCH(QStringList, args);
        const Result r = cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("usage: veska-cli"), r.err.constData());
        // Usage after an error belongs on standard error, so a script reading the output gets
        // nothing.
        QVERIFY(r.out.isEmpty());
    }

    // A usage error shows the command's own usage; the whole list only when
    // the command itself is wrong.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{QStringLiteral("read")};
        QTest::newRow("no port") << QStringList{QStringLiteral("poll"), QStringLiteral("--model"), QStringLiteral("A")};
        QTest::newRow("bad model") << QStringList{QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("x"),
                                                  QStringLiteral("--model"), QStringLiteral("C")};
        QTest::newRow("bad baud") << QStringList{QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("x"),
                                                 QStringLiteral("--model"), QStringLiteral("A"), QStringLiteral("--baud"),
                                                 QStringLiteral("fast")};
        QTest::newRow("bad parity") << QStringList{QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("x"),
                                                   QStringLiteral("--model"), QStringLiteral("A"), QStringLiteral("--parity"),
                                                   QStringLiteral("X")};
        QTest::newRow("write without pairs") << QStringList{QStringLiteral("write"), QStringLiteral("--port"),
                                                            QStringLiteral("x"), QStringLiteral("--model"), QStringLiteral("A")};
        // The option is the last argument and has no value after it. The command was recognised,
        // so the usage shown must be poll's own.
        QTest::newRow("missing value") << QStringList{QStringLiteral("poll"), QStringLiteral("--port")};
        // Beyond a day the wait in milliseconds would overflow.
        QTest::newRow("watch too long") << QStringList{QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("x"),
                                                       QStringLiteral("--model"), QStringLiteral("A"), QStringLiteral("--watch"),
                                                       QStringLiteral("99999999999999999999999")};
        // 86401 is 24 * 60 * 60 + 1, the first whole second past the limit. The row above is too
        // large even for a 64-bit integer; this one parses and must be refused by the range check.
        QTest::newRow("watch a day and a second") << QStringList{QStringLiteral("poll"), QStringLiteral("--port"),
                                                                 QStringLiteral("x"), QStringLiteral("--model"),
                                                                 QStringLiteral("A"), QStringLiteral("--watch"),
                                                                 QStringLiteral("86401")};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        const Result r = cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("usage: veska-cli"));
        // value(0) gives an empty string for the row without arguments, where args[0] would read
        // past the end of the list.
        const QString command = args.value(0);
        // These are the valid commands used in the rows above. A row with another valid command
        // has to be added here, or the test expects the whole list for it.
        const bool known = command == QLatin1String("poll") || command == QLatin1String("write");
        QCOMPARE(r.err.contains("commands:"), !known);
        if (known) {
            QVERIFY2(r.err.contains("\n  " + command.toUtf8() + " --port"), r.err.constData());
            // The usage of flash stands for the other commands: it must be absent when poll or
            // write is at fault.
            QVERIFY2(!r.err.contains("  flash --port"), r.err.constData());
        }
    }

    // A value the register cannot hold is refused before anything is sent,
    // the pairs before it included.
    void writeRefusesWhatTheRegisterCannotHold_data()
    {
        // A 32-bit float ends near 3.4e38, so 1e39 would become infinity, and 1e-50 lies below its
        // smallest value, about 1.4e-45, and would become 0. 70000 is past the 65535 of a 16-bit
        // word. The bad pair must come last in a row, because the test looks for the last key in
        // the message.
        QTest::addColumn<QStringList>("pairs");
        QTest::newRow("1e39") << QStringList{QStringLiteral("sensitivity=1e39")};
        QTest::newRow("1e-50") << QStringList{QStringLiteral("sensitivity=1e-50")};
        QTest::newRow("-1e39") << QStringList{QStringLiteral("sensitivity=-1e39")};
        QTest::newRow("not a number") << QStringList{QStringLiteral("sensitivity=nan")};
        QTest::newRow("after a good pair") << QStringList{QStringLiteral("pyr1_node_addr=5"), QStringLiteral("sensitivity=1e39")};
        QTest::newRow("word out of range") << QStringList{QStringLiteral("pyr1_node_addr=5"), QStringLiteral("NODE_ID=70000")};
        QTest::newRow("unknown key") << QStringList{QStringLiteral("pyr1_node_addr=5"), QStringLiteral("nosuch=1")};
    }
    void writeRefusesWhatTheRegisterCannotHold()
    {
        QFETCH(QStringList, pairs);
        SimOptions o;
        o.model = QStringLiteral("B");
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Starts from an empty log, so whatever is in it afterwards was sent by this run.
        sim.clearLog();
        const Result r = cli(QStringList{QStringLiteral("write"), QStringLiteral("--port"), sim.portPath(),
                                         QStringLiteral("--model"), QStringLiteral("B")}
                             + kShortWaits + pairs);
        QCOMPARE(r.code, 2);
        // Takes the part before the equals sign: "NODE_ID=70000" gives "NODE_ID", which the error
        // must mention.
        QVERIFY2(r.err.contains(pairs.last().section(QLatin1Char('='), 0, 0).toUtf8()), r.err.constData());
        // In the rows with a good pair first, this shows that the good pair was not sent either:
        // the pairs are checked together before the first write.
        QVERIFY2(sim.logLines().isEmpty(), qPrintable(sim.logLines().join(QLatin1Char('\n'))));

        // A value it can hold goes through.
        const Result ok = cli(QStringList{QStringLiteral("write"), QStringLiteral("--port"), sim.portPath(),
                                          QStringLiteral("--model"), QStringLiteral("B"), QStringLiteral("sensitivity=12.5")}
                              + kShortWaits);
        QVERIFY2(ok.code == 0, ok.err.constData());
    }

    // An ordinary file can stand in for a port because the listing goes by whether the path
    // exists. The second path is never created.
    void portsListsExtraPorts()
    {
        // Listed while its path is there, like an adapter that is plugged in.
        QTemporaryDir dir;
        const QString there = dir.path() + QStringLiteral("/torva-sim-port");
        const QString gone = dir.path() + QStringLiteral("/unplugged-port");
        QFile f(there);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const Result r = cli({QStringLiteral("ports"), QStringLiteral("--extra"), there, QStringLiteral("--extra"), gone});
        QCOMPARE(r.code, 0);
        // The output is split so that a path must fill a whole line. It is not compared as a
        // whole, since the machine may have ports of its own.
        QVERIFY(r.out.split('\n').contains(there.toUtf8()));
        QVERIFY(!r.out.split('\n').contains(gone.toUtf8()));
    }
};

// Runs with a QCoreApplication, so the tests need no display. The moc file is included after the
// class because Q_OBJECT is used in a source file and the generated code needs the full class
// definition.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
