// The write queue against a simulated unit: batches wait for a running poll
// without blocking, keep their order, apply their settings only when they
// went through, and die with their system.
#include "comm/commthread.h"
#include "waits.h"
#include "comm/modbussession.h"
#include "comm/registermap.h"
#include "comm/writequeue.h"
#include "core/errors.h"

#include "simharness.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the list and any repeated names, because the order of the pairs is the order
// of the writes.
WriteArray pairs(std::initializer_list<std::pair<const char *, int>> list)
{
    WriteArray w;
    for (const auto &[k, v] : list)
        w << WritePair(QString::fromLatin1(k), v);
    return w;
}

// Function codes of the frames the unit received, in order ("03", "10").
QStringList requestFunctions(const SimHarness &sim)
{
    // In "RX 01 03 ..." the fields split at spaces are the mark, the unit number and the function,
    // so field 2 is the code. This holds for frames without an MBAP header.
    QStringList out;
    for (const QString &line : sim.logLines())
        if (line.startsWith(QLatin1String("RX ")))
            out << line.section(QLatin1Char(' '), 2, 2);
    return out;
}

// A simulated unit, its worker and the queue in front of it. The queue refers to the worker and is
// declared last, so it is destroyed first. Holding it by pointer also lets a test drop the queue
// while the worker is still running.
struct Rig {
    SimHarness sim;
    QTemporaryDir programDir;
    commThread worker{&TX7RegisterDictionary()};
    std::unique_ptr<WriteQueue> queue = std::make_unique<WriteQueue>(worker);

    Rig()
    {
        worker.model = kModelA;
        worker.errorLog = ErrorLog(programDir.path());
        worker.setTimingForTests(0ms, 0ms, 300ms);
    }
    bool start()
    {
        if (!sim.start())
            return false;
        // Has to follow the simulator's start, since the worker's settings are made from the port
        // of the running simulator.
        worker.setCommSettings(CommSettings::factory(sim.portPath()));
        return true;
    }
};

} // namespace

class TestWriteQueue : public QObject {
    Q_OBJECT
private slots:
    void batchWaitsForARunningPollWithoutBlocking()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // Slow answers, still within the worker's time-out.
        rig.worker.setTimingForTests(0ms, 0ms, 2000ms);
        QCOMPARE(rig.sim.command(QStringLiteral("delay 250")), QStringLiteral("OK"));
        rig.sim.clearLog();
        rig.worker.start(); // a slow poll
        QVERIFY(rig.worker.isRunning());

        // Ten ticks of a 20 ms timer need about 200 ms of a turning event loop. If submit or the
        // queue blocked this thread until the writes were done, the count would stay near zero.
        int ticks = 0;
        QTimer painter;
        QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
        painter.start(20);

        bool done = false;
        WriteOutcome outcome;
        rig.queue->submit({pairs({{"bandOffset", 7}, {"update", 1}}), std::nullopt, [&](const WriteOutcome &o) {
                               outcome = o;
                               done = true;
                           }});
        // Handed over without waiting: the call returned while the poll still runs.
        QVERIFY(rig.worker.isRunning());
        // The batch must not touch the worker during a run: the flag stays down until the poll has
        // ended, so the running poll cannot pick up half a batch.
        QVERIFY(!rig.worker.writeFlag);
        QVERIFY(rig.queue->batchPending());
        // The wait has to turn the event loop, because the batch starts and reports its end
        // through it.
        QVERIFY2(waitFor([&] { return done; }, 10000), "the batch never ended");
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("the event loop stalled: %1 ticks").arg(ticks)));
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QCOMPARE(outcome.pairsWritten, 2);
        QVERIFY(!rig.queue->batchPending());
        QVERIFY(!rig.worker.writeFlag && !rig.worker.skipFlag);
        // The poll's read went out first, then the two writes.
        QCOMPARE(requestFunctions(rig.sim), (QStringList{QStringLiteral("03"), QStringLiteral("10"), QStringLiteral("10")}));
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("bandOffset")).toInt(), 7);
    }

    void batchesKeepTheirOrderAndNeverInterleave()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.sim.clearLog();
        QStringList ends;
        rig.queue->submit({pairs({{"bandOffset", 5}, {"update", 1}}), std::nullopt,
                           [&](const WriteOutcome &) { ends << QStringLiteral("first"); }});
        rig.queue->submit({pairs({{"bandOffset", 9}, {"update", 1}}), std::nullopt,
                           [&](const WriteOutcome &) { ends << QStringLiteral("second"); }});
        // Counts the batch at the head too, even though the worker was idle when it was submitted.
        QCOMPARE(rig.queue->queuedBatches(), 2);
        QVERIFY2(waitFor([&] { return ends.size() == 2; }, 10000), qPrintable(ends.join(QLatin1Char(','))));
        QCOMPARE(ends, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // Register 89 = 0x59: 5 then 9, each closed by its own update before the next.
        QStringList writes;
        // In "RX 01 10 00 59 00 01 02 00 05" the address starts at character 9 and the value at
        // 24, each five characters long. The result is "00 59 00 05", without the counts and the
        // CRC.
        for (const QString &line : rig.sim.logLines())
            if (line.startsWith(QLatin1String("RX 01 10")))
                writes << line.mid(9, 5) + QLatin1Char(' ') + line.mid(24, 5);
        QCOMPARE(writes, (QStringList{QStringLiteral("00 59 00 05"), QStringLiteral("00 40 00 01"),
                                      QStringLiteral("00 59 00 09"), QStringLiteral("00 40 00 01")}));
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("bandOffset")).toInt(), 9);
    }

    void settingsAreAppliedOnlyWhenTheBatchWentThrough()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        // A copy, so changing the rate here leaves the worker's own settings as they are.
        CommSettings faster = rig.worker.commSettings();
        faster.baudrate = 115200;

        rig.sim.command(QStringLiteral("silent on"));
        bool done = false;
        WriteOutcome outcome;
        // The register takes a tenth of the rate, 11520 for 115200 baud. The settings passed along
        // are for this side of the line and must match what the unit will use after the batch.
        rig.queue->submit({pairs({{"baudrate", 11520}, {"update", 1}}), faster, [&](const WriteOutcome &o) {
                               outcome = o;
                               done = true;
                           }});
        QVERIFY2(waitFor([&] { return done; }, 10000), "the failed batch never ended");
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.pairsWritten, 0);
        QVERIFY(!outcome.failure.isEmpty());
        // After a failure the worker has to stay at the old rate. Had it switched, it would talk
        // at 115200 baud to a unit that never took the change.
        QCOMPARE(rig.worker.comm.baudrate, 19200);

        rig.sim.command(QStringLiteral("silent off"));
        done = false;
        rig.queue->submit({pairs({{"baudrate", 11520}, {"update", 1}}), faster, [&](const WriteOutcome &o) {
                               outcome = o;
                               done = true;
                           }});
        QVERIFY2(waitFor([&] { return done; }, 10000), "the batch never ended");
        QVERIFY2(outcome.ok, qPrintable(outcome.failure));
        QCOMPARE(rig.worker.comm.baudrate, 115200);
        // The unit answers a poll at the new rate.
        rig.worker.start();
        QVERIFY(rig.worker.wait(10000));
        QVERIFY(!rig.worker.outcome().errorFlag);
        QCOMPARE(rig.worker.outcome().values.value(QStringLiteral("baudrate")), QStringLiteral("11520"));
    }

    void aListTheUnitCannotTakeIsRefusedWhole()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.sim.clearLog();
        WriteArray w = pairs({{"new_rsb_mode", 5}, {"set_rsb_mode", 1}, {"update", 1}});
        w << WritePair(QStringLiteral("manualAngle"), 902.5);
        // The refusal is an exception from submit itself, on the caller's thread, so there is no
        // callback to wait for. One value that does not fit refuses the whole list, including the
        // pairs before it.
        QVERIFY_THROWS_EXCEPTION(CommError, rig.queue->submit({w, std::nullopt, {}}));
        QVERIFY(!rig.queue->batchPending());
        // Leaves time for a wrongly queued batch to start and show up in the log; checking at once
        // would prove nothing.
        QTest::qWait(200);
        QVERIFY(rig.sim.logLines().isEmpty());
    }

    void handOverWaitsForTheRunToEnd()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        bool applied = false;
        rig.queue->handOver([&](commThread &w) {
            applied = true;
            w.comm.node = 1;
        });
        QVERIFY(applied); // idle: at once

        rig.worker.setTimingForTests(0ms, 0ms, 2000ms);
        rig.sim.command(QStringLiteral("delay 300"));
        rig.worker.start();
        applied = false;
        bool ranWhileRunning = false;
        // The function gets the worker between two runs, when its fields can be changed without
        // the thread reading them. On a busy worker it is kept until the run has ended, and busy()
        // stays true until then.
        rig.queue->handOver([&](commThread &w) {
            ranWhileRunning = w.isRunning();
            applied = true;
        });
        QVERIFY(!applied);
        QVERIFY(rig.queue->busy());
        QVERIFY2(waitFor([&] { return applied; }, 10000), "the hand-over never happened");
        QVERIFY(!ranWhileRunning);
        QVERIFY(!rig.queue->busy());
    }

    void batchesOfARemovedSystemAreDropped()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.sim.command(QStringLiteral("delay 300"));
        rig.sim.clearLog(); // before the poll: a slow build may send it at once
        rig.worker.start();
        bool called = false;
        rig.queue->submit({pairs({{"bandOffset", 6}, {"update", 1}}), std::nullopt,
                           [&](const WriteOutcome &) { called = true; }});
        // Destroying the queue discards the waiting batch together with its callback, but leaves
        // the poll on the line to finish.
        rig.queue.reset(); // the system is removed while the poll runs
        QVERIFY(rig.worker.wait(10000));
        // wait() does not turn the event loop. This does, so a late end-of-run signal that still
        // reached the batch would be seen here.
        QTest::qWait(300);
        QVERIFY(!called);
        QVERIFY(!rig.worker.isRunning());
        // The single read belongs to the poll; a write behind it would mean that the dropped batch
        // had still gone out.
        QCOMPARE(requestFunctions(rig.sim), QStringList{QStringLiteral("03")});
    }
};

QTEST_MAIN(TestWriteQueue)
#include "tst_writequeue.moc"
