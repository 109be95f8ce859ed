// The bootloader worker against a simulated unit on a pseudo-terminal.
#include "bootloader/firmwareupdatethread.h"

#include "comm/registermap.h"

#include "simharness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// One emission of the worker's progressSignal, kept in the order it came, so the tests can check
// both the text and whether it was flagged as an error.
struct Report {
    bool errorFlag;
    QString message;
};

// Joins one simulated unit, one temporary folder and one update worker. Call start() before run(),
// because start() is what gives the worker its port. The worker's results are then read from
// reports and the unit's own view from sim.
struct Rig {
    SimHarness sim;
    QTemporaryDir dir;
    firmwareUpdateThread worker;
    QList<Report> reports;

    explicit Rig(const QString &model = QStringLiteral("A"), QStringList extra = {})
        : sim([&] {
              SimOptions o;
              o.model = model;
              // Short erase and power-cycle times keep the runs quick. A test's extra arguments go
              // after these.
              o.extraArgs = QStringList{QStringLiteral("--erase-ms"), QStringLiteral("20"),
                                        QStringLiteral("--power-cycle-silence"), QStringLiteral("100"),
                                        QStringLiteral("--power-cycle-window"), QStringLiteral("0")}
                  + extra;
              return o;
          }())
    {
        // The dictionary must match the simulated model, since the two models take the update
        // request at different registers. A name other than "B" gets the TX7 dictionary.
        worker.registerDict = model == QLatin1String("B") ? &TX4RegisterDictionary() : &TX7RegisterDictionary();
        // Shorter fixed waits keep the suite quick; the protocol is the same.
        worker.setTimingForTests(20ms, 400ms, 0ms, 60ms, 0ms, 150ms);
        // The direct connection runs the lambda in the thread that emits, at the moment of the
        // signal. A queued one would need this thread's event loop, which does not turn while
        // run() blocks in wait(), so reports would still be empty when the tests read them. The
        // list has no lock: the worker appends while the test thread waits, and the test reads
        // after the wait has ended.
        QObject::connect(&worker, &firmwareUpdateThread::progressSignal, &worker,
                         [this](bool errorFlag, const QString &message) { reports.append({errorFlag, message}); },
                         Qt::DirectConnection);
    }
    // The port path is taken from the simulator once it is running. On false the worker has no
    // port and the test must stop; sim.errorText() goes into the failure message.
    bool start()
    {
        if (!sim.start())
            return false;
        worker.comm.comport = sim.portPath();
        return true;
    }
    // Returns an empty path if the file could not be opened or took fewer bytes than given. The
    // file is closed when f goes out of scope, so the content is on disk before the worker gets
    // the path.
    QString imageFile(const QByteArray &bytes, const QString &name = QStringLiteral("image.bin"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    // Blocks the calling thread until the worker's thread ends, for at most 120000 ms, and returns
    // false if it is still running then. Clearing reports first lets one Rig do several runs, with
    // messages() showing just the latest.
    bool run(const QString &file)
    {
        reports.clear();
        worker.updateFile = file;
        worker.start();
        return worker.wait(120000);
    }
    QStringList messages() const
    {
        QStringList out;
        for (const Report &r : reports)
            out << r.message;
        return out;
    }
    // Has the simulator write its flash to a file and reads that back. On failure it returns a
    // short text in place of the bytes, so a comparison with the image fails instead of passing on
    // nothing.
    QByteArray flashed()
    {
        const QString path = dir.filePath(QStringLiteral("flashed.bin"));
        if (sim.command(QStringLiteral("save-image ") + path) != QLatin1String("OK"))
            return "save-image failed";
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("cannot read the saved image");
    }
    // Asks the simulator anew at each call, so the counters are those of that moment. Read them
    // after run() has returned if the final figures are wanted.
    QJsonObject boot() { return sim.status().value(QStringLiteral("bootloader")).toObject(); }
    QString phase() { return sim.status().value(QStringLiteral("phase")).toString(); }
};

// The generator is seeded with the size, so the same size gives the same bytes in each run and a
// failure can be repeated. The size must leave room for the tag at offset 256: for firmware 212
// the tag is 9 + 3 + 1 = 13 bytes, so at least 269.
QByteArray randomImage(int size, int firmware)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator rng{quint32(size)};
    for (char &c : image)
        c = char(rng.bounded(256));
    // The number is ended by a zero byte, because random bytes follow it and could otherwise be
    // read as further digits.
    const QByteArray tag = "TORVA-FW=" + QByteArray::number(firmware) + '\0';
    // Overwrites as many bytes as the tag has, so the image keeps its size.
    image.replace(256, tag.size(), tag);
    return image;
}

// Polls the simulator every 20 ms, since a change such as a restart takes time after the command
// that causes it was answered. Returns false once timeoutMs has passed without the phase being
// seen.
bool waitForPhase(Rig &rig, const QString &phase, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (rig.phase() == phase)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

// Each test builds its own Rig, and with it a fresh simulator, so faults set with sim.command()
// and counters do not carry over to the next test or data row.
class TestFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    void fullUpdate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("size");
        // 100 KB is 102400 bytes, exactly 800 chunks of 128. The 3000 bytes of the other row make
        // 23 full chunks and a last one of 56, which covers the short final write.
        QTest::newRow("A, 100 KB") << "A" << 100 * 1024;
        QTest::newRow("B, odd size") << "B" << 3000;
    }
    void fullUpdate()
    {
        QFETCH(QString, model);
        QFETCH(int, size);
        Rig rig(model);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        const QByteArray image = randomImage(size, 212);
        QVERIFY2(rig.run(rig.imageFile(image)), "the update did not finish within two minutes");

        QVERIFY(!rig.reports.isEmpty());
        const Report last = rig.reports.last();
        QVERIFY2(!last.errorFlag, qPrintable(last.message));
        QCOMPARE(last.message, QStringLiteral("Update Complete"));
        QVERIFY(!rig.worker.errorFlag);

        const QStringList m = rig.messages();
        // Rounds up so that a partial chunk counts: (3000 + 127) / 128 = 24.
        const int chunks = (size + 127) / 128;
        // Four reports before the data, one for each chunk and the closing one; the 3000-byte
        // image gives 4 + 24 + 1 = 29.
        QCOMPARE(m.size(), 4 + chunks + 1);
        QCOMPARE(m.mid(0, 4), (QStringList{QStringLiteral("Connecting..."), QStringLiteral("Initiating update"),
                                           QStringLiteral("Erasing Flash"),
                                           QStringLiteral("Erase Complete. Beginning Memory Write.")}));
        for (int i = 0; i < chunks; ++i) {
            // The last chunk counts with its real length, so the figure ends at exactly 100. For
            // 3000 bytes the first report is 128 * 100 / 3000 = 4, rounded down, and the last uses
            // 3000 rather than 24 * 128 = 3072.
            const qint64 sent = qMin<qint64>(qint64(i + 1) * 128, size);
            QCOMPARE(m[4 + i], QStringLiteral("Writing complete: %1%").arg(sent * 100 / size));
        }
        for (const Report &r : rig.reports)
            QVERIFY(!r.errorFlag);

        // The unit holds exactly the image and runs the firmware it names.
        const QByteArray held = rig.flashed();
        QCOMPARE(held.size(), image.size());
        QVERIFY2(held == image, "the flashed bytes differ from the image");
        QCOMPARE(rig.phase(), QStringLiteral("normal"));
        // 212 is the number randomImage() put into the tag, so the value shows that the unit took
        // its version from the new image.
        QCOMPARE(rig.sim.status().value(QStringLiteral("values")).toObject().value(QStringLiteral("firmwareVersion")).toDouble(),
                 212.0);
        const QJsonObject boot = rig.boot();
        QCOMPARE(boot.value(QStringLiteral("badCrc")).toInt(), 0);
        // As many writes as chunks means that none was left out or sent twice.
        QCOMPARE(boot.value(QStringLiteral("writes")).toInt(), chunks);
        QCOMPARE(boot.value(QStringLiteral("resets")).toInt(), 1);
    }

    // Checks the bytes the simulator logged as received, and their order. The image of 129 bytes
    // is one more than a chunk, the smallest that needs two writes.
    void exactFramesOnTheWire()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.run(rig.imageFile(QByteArray(129, char(0x5A)))));
        QCOMPARE(rig.messages().last(), QStringLiteral("Update Complete"));
        const QStringList log = rig.sim.logLines();
        // Update mode first: "resetAll" (63) = 2, then "update" (64) = 1, function 16.
        const int resetAll = log.indexOf(QStringLiteral("RX ") + hexLine(withCrc(QByteArray::fromHex("0110003F0001020002"))));
        const int update = log.indexOf(QStringLiteral("RX ") + hexLine(withCrc(QByteArray::fromHex("011000400001020001"))));
        QVERIFY2(resetAll >= 0 && update > resetAll, qPrintable(log.join(QLatin1Char('\n'))));
        // The bootloader frames are compared as complete literal bytes, checksum included, so a
        // change in how they are built shows up here.
        const int version = log.indexOf(QStringLiteral("RX 05 51 E7 E9 AB 7C"));
        const int erase = log.indexOf(QStringLiteral("RX 07 56 02 06 86 8B 9E 13"));
        const int reset = log.indexOf(QStringLiteral("RX 05 5D 83 72 A7 49"));
        // indexOf() gives -1 for a frame that was never received. As resetAll is checked to be at
        // least 0 and each later index must exceed the one before, a missing frame fails the chain
        // as well as one out of order.
        QVERIFY2(version > update && erase > version && reset > erase, qPrintable(log.join(QLatin1Char('\n'))));
        // After the first chunk 128 * 100 / 129 = 99, rounded down; the single remaining byte
        // brings it to 100.
        QCOMPARE(rig.messages().mid(4, 2), (QStringList{QStringLiteral("Writing complete: 99%"),
                                                        QStringLiteral("Writing complete: 100%")}));
    }

    // The same two function 16 writes as for model A, but to registers 10 (0x000A) and 16 (0x0010)
    // instead of 63 and 64. The image has the smallest permitted size, because the frames that
    // enter update mode are all that is checked.
    void modelBEntersUpdateModeAtItsRegisters()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(rig.run(rig.imageFile(QByteArray(int(bootloader::kMinImageSize), char(1)))));
        const QStringList log = rig.sim.logLines();
        QVERIFY(log.contains(QStringLiteral("RX ") + hexLine(withCrc(QByteArray::fromHex("0110000A0001020002")))));
        QVERIFY(log.contains(QStringLiteral("RX ") + hexLine(withCrc(QByteArray::fromHex("011000100001020001")))));
    }

    // The bootloader answers the erase with status 3, which the worker reports as a time-out. Data
    // must not be written to flash whose erase failed, so both the unit's write counter and the
    // worker's reports are checked.
    void eraseTimeoutStopsBeforeData()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-status erase 3")), QStringLiteral("OK"));
        QVERIFY(rig.run(rig.imageFile(randomImage(1000, 1))));
        QVERIFY(rig.reports.last().errorFlag);
        QCOMPARE(rig.reports.last().message, QStringLiteral("Erase Error: Timeout"));
        QCOMPARE(rig.boot().value(QStringLiteral("writes")).toInt(), 0);
        for (const QString &m : rig.messages())
            QVERIFY(!m.startsWith(QLatin1String("Writing")));
        // Released: another user opens the port at once.
        QSerialPort port(rig.sim.portPath());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    }

    // Silence at the first bootloader exchange is reported as a plain "Read Error". In
    // bootloaderSilentPartWay() later silence names the step it hit, such as "Erase Error: No
    // Reply".
    void silentBootloaderIsAnError()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-silent on")), QStringLiteral("OK"));
        QVERIFY(rig.run(rig.imageFile(randomImage(1000, 1))));
        QVERIFY(rig.reports.last().errorFlag);
        QCOMPARE(rig.reports.last().message, QStringLiteral("Read Error"));
        QVERIFY(!rig.messages().contains(QStringLiteral("Update Complete")));
        QCOMPARE(rig.boot().value(QStringLiteral("erases")).toInt(), 0);
    }

    // Status 2 on a write is reported as "Write Error: Busy" and ends the run; the chunk is not
    // tried again.
    void refusedWriteStopsTheRun()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-status write 2 1")), QStringLiteral("OK"));
        QVERIFY(rig.run(rig.imageFile(randomImage(1000, 1))));
        QVERIFY(rig.reports.last().errorFlag);
        QCOMPARE(rig.reports.last().message, QStringLiteral("Write Error: Busy"));
        // The first chunk was refused and nothing followed it.
        QCOMPARE(rig.boot().value(QStringLiteral("writes")).toInt(), 1);
        QCOMPARE(rig.boot().value(QStringLiteral("resets")).toInt(), 0);
        // Progress is reported once the frame is out, before its answer is judged, so the refused
        // chunk still has its line ahead of the error: 128 * 100 / 1000 = 12, rounded down.
        QCOMPARE(rig.messages().at(rig.messages().size() - 2), QStringLiteral("Writing complete: 12%"));
    }

    // The bootloader falls silent part-way: the step that heard nothing ends
    // the run, and the unit is never reset nor reported updated.
    // An acknowledgement that does not begin with 0xA5 ends it the same way.
    void bootloaderSilentPartWay_data()
    {
        QTest::addColumn<QString>("fault"); // the control command
        QTest::addColumn<QString>("after"); // the report after which it takes effect
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("writes");
        const QString silent = QStringLiteral("boot-silent on"), badAck = QStringLiteral("boot-bad-ack on");
        // These must equal the worker's texts exactly, because the fault is triggered by comparing
        // them. If one never matched, the update would succeed and the check of the error flag
        // would fail. The 25% belongs to the 512-byte image used below.
        const QString version = QStringLiteral("Initiating update"),
                      erased = QStringLiteral("Erase Complete. Beginning Memory Write."),
                      chunk = QStringLiteral("Writing complete: 25%");
        QTest::newRow("silent after get version") << silent << version << QStringLiteral("Erase Error: No Reply") << 0;
        // One write is expected although nothing was acknowledged: the simulator counts the chunk
        // it received, and the worker then waits in vain for the answer.
        QTest::newRow("silent after the erase") << silent << erased << QStringLiteral("Write Error: No Reply") << 1;
        // Reported once the frame is out: its own answer may or may not beat the fault.
        QTest::newRow("silent after a chunk") << silent << chunk << QStringLiteral("Write Error: No Reply") << 1;
        QTest::newRow("bad acknowledgement from the start") << badAck << QStringLiteral("Connecting...")
                                                            << QStringLiteral("Read Error") << 0;
        QTest::newRow("bad acknowledgement after get version") << badAck << version << QStringLiteral("Read Error") << 0;
        QTest::newRow("bad acknowledgement after the erase") << badAck << erased << QStringLiteral("Read Error") << 1;
        QTest::newRow("bad acknowledgement after a chunk") << badAck << chunk << QStringLiteral("Read Error") << 1;
    }
    void bootloaderSilentPartWay()
    {
        QFETCH(QString, fault);
        QFETCH(QString, after);
        QFETCH(QString, last);
        QFETCH(int, writes);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // From the worker's thread, before the worker goes on.
        QObject::connect(&rig.worker, &firmwareUpdateThread::progressSignal, &rig.worker,
                         [&](bool, const QString &message) {
                             // The worker stands still inside its own signal until the command
                             // returns, so the fault is in place before its next step. The test
                             // thread is blocked in run() meanwhile, so the two do not use sim at
                             // the same time.
                             if (message == after)
                                 rig.sim.command(fault);
                         },
                         Qt::DirectConnection);
        // 512 bytes make four chunks of 25% each, so there is data left to send when the fault
        // comes after the first.
        QVERIFY(rig.run(rig.imageFile(randomImage(512, 1))));
        QVERIFY(rig.reports.last().errorFlag);
        QCOMPARE(rig.reports.last().message, last);
        QVERIFY(!rig.messages().contains(QStringLiteral("Update Complete")));
        const int sent = rig.boot().value(QStringLiteral("writes")).toInt();
        // With the fault set after a chunk's report, that chunk's good answer may already be on
        // its way. The worker then sends a second chunk and fails on that one, so 1 or 2 writes
        // are both right. The other rows must match exactly.
        QVERIFY2(sent == writes || (writes > 0 && sent == writes + 1 && after.startsWith(QLatin1String("Writing"))),
                 qPrintable(QString::number(sent)));
        QCOMPARE(rig.boot().value(QStringLiteral("resets")).toInt(), 0);
    }

    // The erase's status comes later than one read time-out after its
    // acknowledgement: the wait before reading it is what lets it in.
    void eraseSlowerThanTheReadTimeout()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // Replaces the timing set by Rig, and must come before run(). The read time-out drops to
        // 200 ms and the wait before the status is read rises to 450 ms. The erase of 350 ms lies
        // between them: too long for one read, but over by the time the wait ends.
        rig.worker.setTimingForTests(20ms, 200ms, 0ms, 450ms, 0ms, 150ms);
        QCOMPARE(rig.sim.command(QStringLiteral("boot-erase-ms 350")), QStringLiteral("OK"));
        const QByteArray image = randomImage(300, 2);
        QVERIFY(rig.run(rig.imageFile(image)));
        QVERIFY2(!rig.reports.last().errorFlag, qPrintable(rig.reports.last().message));
        QVERIFY(rig.flashed() == image);
    }

    void badFileTouchesNothing_data()
    {
        // The kind decides how the path is made: "missing" creates nothing, and the size is used
        // for "file" and "sparse" alone.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("area"); // the worker's applicationSize
        QTest::addColumn<QString>("text");
        const qint64 area = bootloader::kDefaultApplicationSize;
        const QString issue = QStringLiteral("There was an issue with the update file.");
        const QString tooLarge = QStringLiteral("The update file is larger than the 480 KiB the unit's flash holds for it.");
        QTest::newRow("missing") << "missing" << qint64(-1) << area << issue;
        QTest::newRow("empty") << "file" << qint64(0) << area << issue;
        QTest::newRow("one byte") << "file" << qint64(1) << area << issue;
        QTest::newRow("shorter than the core vectors") << "file" << bootloader::kMinImageSize - 1 << area << issue;
        // One byte past the limit, to pin down the boundary itself.
        QTest::newRow("larger than the erased area") << "file" << area + 1 << area << tooLarge;
        // A setting beyond what the erase frees counts as the erased area.
        QTest::newRow("larger than the erased area, 1 MiB set") << "file" << area + 1 << qint64(1 << 20) << tooLarge;
        // The limit in the text follows the area that was set, 4096 / 1024 = 4 KiB, while the rows
        // above keep 480 KiB.
        QTest::newRow("larger than a smaller area set") << "file" << qint64(4097) << qint64(4096)
                                                        << QStringLiteral("The update file is larger than the 4 KiB "
                                                                          "the unit's flash holds for it.");
        // Judged before reading: none of these is opened or read.
        QTest::newRow("sparse 2 GB") << "sparse" << (qint64(2) << 30) << area << tooLarge;
        // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
        // reaches an end. A worker that opened the one or read the other to its end would hang,
        // and run() would return false.
        QTest::newRow("FIFO without a writer") << "fifo" << qint64(0) << area << issue;
        QTest::newRow("endless device") << "device" << qint64(0) << area << issue;
        QTest::newRow("folder") << "folder" << qint64(0) << area << issue;
    }
    void badFileTouchesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(qint64, area);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.worker.applicationSize = area;
        QString file = rig.dir.filePath(QStringLiteral("bad.bin"));
        if (kind == QLatin1String("file")) {
            file = rig.imageFile(QByteArray(int(size), char(0xFF)));
        } else if (kind == QLatin1String("sparse")) {
            QFile f(file);
            // Growing the file with resize() writes no data, so the 2 GB take up hardly any disk
            // space where the file system supports sparse files.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        } else if (kind == QLatin1String("device")) {
            file = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("folder")) {
            file = rig.dir.path();
        }
        // An empty path means imageFile() failed. Stopping here keeps the worker from being judged
        // on a file the test did not manage to make.
        QVERIFY(!file.isEmpty());
        QVERIFY2(rig.run(file), "the worker did not end");
        // A refused file gives the same error twice and nothing else, not even "Connecting...", so
        // the check comes before the port is used.
        QCOMPARE(rig.reports.size(), 2);
        for (const Report &r : rig.reports) {
            QVERIFY(r.errorFlag);
            QCOMPARE(r.message, text);
        }
        // An empty log shows that no request reached the unit, which therefore stays in its normal
        // phase.
        QVERIFY2(rig.sim.logLines().isEmpty(), qPrintable(rig.sim.logLines().join(QLatin1Char('\n'))));
        QCOMPARE(rig.phase(), QStringLiteral("normal"));
    }

    // With the unit silent the worker sends its request three times and gives up. The failure
    // repeats the text "Connecting...", so it is the error flag and not the wording that tells the
    // two reports apart.
    void threeFailedModbusAttempts()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QVERIFY(rig.run(rig.imageFile(randomImage(1000, 1))));
        QCOMPARE(rig.messages(), (QStringList{QStringLiteral("Connecting..."), QStringLiteral("Connecting...")}));
        QVERIFY(rig.reports.last().errorFlag);
        QVERIFY(rig.worker.errorFlag);
        QCOMPARE(rig.sim.status().value(QStringLiteral("counters")).toObject().value(QStringLiteral("requests")).toInt(),
                 3);
    }

    // A unit erased by a failed flash answers no Modbus, but its bootloader
    // still does: the next run goes on from there.
    void recoveryOfAUnitLeftInItsBootloader_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("garbage"); // the bootloader refuses the Modbus bytes
        QTest::newRow("write timeout, silent to Modbus") << QStringLiteral("3") << false;
        QTest::newRow("write error, silent to Modbus") << QStringLiteral("1") << false;
        QTest::newRow("write error, refusals to Modbus") << QStringLiteral("1") << true;
    }
    // Runs twice against the same unit: the first run fails at a write, after the erase, and the
    // second must succeed without the Modbus step that normally opens an update.
    void recoveryOfAUnitLeftInItsBootloader()
    {
        QFETCH(QString, failure);
        QFETCH(bool, garbage);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // In this row the worker gets bytes back for its Modbus request instead of silence, and
        // must still go on to the bootloader.
        if (garbage)
            QCOMPARE(rig.sim.command(QStringLiteral("boot-garbage on")), QStringLiteral("OK"));
        // With failure "3" the command becomes "boot-status write 3 1".
        QCOMPARE(rig.sim.command(QStringLiteral("boot-status write %1 1").arg(failure)), QStringLiteral("OK"));
        QVERIFY(rig.run(rig.imageFile(randomImage(2000, 1))));
        QCOMPARE(rig.reports.last().message, bootloader::statusText(bootloader::Step::Write, failure.toInt()));
        QCOMPARE(rig.phase(), QStringLiteral("bootloader"));
        // A power cycle does not bring back an erased application.
        QCOMPARE(rig.sim.command(QStringLiteral("power-cycle")), QStringLiteral("OK"));
        QVERIFY2(waitForPhase(rig, QStringLiteral("bootloader")), "the unit did not come back to its bootloader");

        // Another size and firmware number than in the first run, so the final comparison cannot
        // be met by what that run left behind.
        const QByteArray image = randomImage(5000, 300);
        QVERIFY(rig.run(rig.imageFile(image, QStringLiteral("second.bin"))));
        QVERIFY2(!rig.reports.last().errorFlag, qPrintable(rig.reports.last().message));
        // The reports open just as in a normal update; run() has cleared those of the failed one.
        QCOMPARE(rig.messages().mid(0, 3), (QStringList{QStringLiteral("Connecting..."),
                                                        QStringLiteral("Initiating update"),
                                                        QStringLiteral("Erasing Flash")}));
        QCOMPARE(rig.messages().last(), QStringLiteral("Update Complete"));
        QVERIFY(rig.flashed() == image);
        QCOMPARE(rig.phase(), QStringLiteral("normal"));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
