// A system's station against the in-process unit: the heartbeat's polls, each
// refresh as a snapshot (live values of both models, "Disconnected" after the
// third failed poll and back, codes outside their tables, a pending write),
// and the log tick's files, rows and failures. No window, no port.
#include "station/station.h"

#include "comm/commthread.h"
#include "comm/writequeue.h"
#include "instrument/torva.h"

#include "fakeunit.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

struct Rig {
    QTemporaryDir dir;
    FakeUnit unit;
    std::unique_ptr<TORVA> record;
    std::unique_ptr<Station> station;

    explicit Rig(Model model, const QString &serial = QStringLiteral("7")) : unit(model)
    {
        QDir(dir.path()).mkpath(QStringLiteral("Settings"));
        record = std::make_unique<TORVA>(modelText(model), serial, dir.path());
        record->model = modelText(model);
        record->commThread->setTransportOpener(unit.opener());
        record->commThread->setTimingForTests(0ms, 0ms, 50ms);
        station = std::make_unique<Station>(*record);
    }
    ~Rig()
    {
        record->commThread->wait();
        station.reset();
    }
    // One heartbeat and the refresh of the poll it started.
    StationSnapshot beat()
    {
        // The last poll's end is delivered after its report.
        if (!QTest::qWaitFor([this] { return record->commThread->idle(); }, 5000))
            qFatal("the poll worker stayed busy");
        QSignalSpy refreshed(station.get(), &Station::refreshed);
        if (!station->heartbeat())
            return {};
        if (!refreshed.wait(5000))
            qFatal("no refresh after a poll");
        return refreshed.takeFirst().at(0).value<StationSnapshot>();
    }
    QString text(const StationSnapshot &s, const char *key) const
    {
        return s.text(QString::fromLatin1(key)).value_or(QStringLiteral("<absent>"));
    }
    QStringList dataLines() const
    {
        QStringList lines;
        const QDir data(record->dataFilepath);
        // The day's files are named by their date; the graph and backup files are not.
        for (const QString &name : data.entryList({QStringLiteral("2*.txt")}, QDir::Files)) {
            QFile f(data.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                lines += QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }
    int errorLogLines() const
    {
        QFile f(dir.path() + QStringLiteral("/errorLog.log"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }
};

} // namespace

class TestStation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<StationSnapshot>(); }

    void liveValuesThenDisconnectedThenConnected_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("fault");
        for (const auto &[name, model] : {std::pair{"A", Model::A}, std::pair{"B", Model::B}})
            for (const auto &[faultName, fault] : {std::pair{"silence", FakeUnit::Fault::Silence},
                                                   std::pair{"exception", FakeUnit::Fault::Exception},
                                                   std::pair{"bad frame", FakeUnit::Fault::BadFrame}})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(faultName))))
                    << int(model) << int(fault);
    }
    void liveValuesThenDisconnectedThenConnected()
    {
        QFETCH(int, model);
        QFETCH(int, fault);
        const bool modelB = Model(model) == Model::B;
        Rig rig{Model(model)};
        StationSnapshot s = rig.beat();
        QCOMPARE(s.connection, ConnectionState::Connected);
        QCOMPARE(rig.text(s, "serialNo"), QStringLiteral("7"));
        QVERIFY(rig.text(s, "timeStamp").contains(QLatin1Char('/')));
        bool ok = false;
        rig.text(s, "pyr1_temp").toDouble(&ok);
        QVERIFY2(ok, qPrintable(rig.text(s, "pyr1_temp")));
        QCOMPARE(rig.text(s, "baudrate"), QStringLiteral("19200"));
        QVERIFY(s.refresh.checkFirmware); // the first connected refresh
        QCOMPARE(s.modeText, modelB ? QStringLiteral("DNI") : QStringLiteral("RSB    Offset: 4"));
        const QString firstStamp = rig.text(s, "timeStamp");
        s = rig.beat();
        QVERIFY(!s.refresh.checkFirmware);
        QVERIFY2(rig.text(s, "timeStamp") != firstStamp, "the unit's clock did not move");

        // Two failures pass as ordinary cycles; the third disconnects and blanks.
        rig.unit.setFault(FakeUnit::Fault(fault));
        QCOMPARE(rig.beat().connection, ConnectionState::Connected);
        QCOMPARE(rig.beat().connection, ConnectionState::Connected);
        s = rig.beat();
        QCOMPARE(s.connection, ConnectionState::Disconnected);
        QCOMPARE(rig.record->commThread->outcome().tries, 3);
        QVERIFY(s.refresh.texts.isEmpty());
        QVERIFY(!s.pollFailure.isEmpty());
        QCOMPARE(rig.station->snapshot().sequence, s.sequence);

        rig.unit.setFault(FakeUnit::Fault::None);
        s = rig.beat();
        QCOMPARE(s.connection, ConnectionState::Connected);
        QCOMPARE(rig.text(s, "serialNo"), QStringLiteral("7"));
        QVERIFY(s.refresh.checkFirmware); // connected again
    }

    // The firmware version the update check asks about: the record's until
    // the unit is read, then the unit's, kept through a dropout.
    void theFirmwareVersionFollowsTheConnectedRefreshes()
    {
        Rig rig{Model::A};
        rig.record->firmwareVersion = QStringLiteral("stored");
        QCOMPARE(rig.station->firmwareVersion(), QStringLiteral("stored"));
        const StationSnapshot s = rig.beat();
        QCOMPARE(s.connection, ConnectionState::Connected);
        const QString read = rig.text(s, "firmwareVersion");
        QVERIFY(read != QLatin1String("<absent>") && read != QLatin1String("stored"));
        QCOMPARE(rig.station->firmwareVersion(), read);
        rig.unit.setFault(FakeUnit::Fault::Silence);
        for (int i = 0; i < 3; ++i)
            rig.beat();
        QCOMPARE(rig.station->snapshot().connection, ConnectionState::Disconnected);
        QCOMPARE(rig.station->firmwareVersion(), read);
    }

    // Codes outside the tables are shown as they came and reported once each.
    void unknownCodesAreShownAndReportedOnce()
    {
        Rig rig(Model::A);
        rig.unit.set(QStringLiteral("STATUS_FLAGS"), 40);
        rig.unit.set(QStringLiteral("parityStopbits"), 999);
        rig.unit.set(QStringLiteral("mode"), 9);
        StationSnapshot s = rig.beat();
        QCOMPARE(s.connection, ConnectionState::Connected);
        QCOMPARE(rig.text(s, "STATUS_FLAGS"), QStringLiteral("Unknown (40)"));
        QCOMPARE(rig.text(s, "parity"), QStringLiteral("Unknown (999)"));
        QCOMPARE(rig.text(s, "stopbits"), QStringLiteral("Unknown (999)"));
        QCOMPARE(rig.text(s, "mode"), QStringLiteral("Unknown (9)"));
        QCOMPARE(s.newUnknownCodes.size(), 3);
        QVERIFY(s.refresh.statusFlagsError);
        for (int i = 0; i < 3; ++i) {
            s = rig.beat();
            QCOMPARE(rig.text(s, "STATUS_FLAGS"), QStringLiteral("Unknown (40)"));
            QVERIFY(s.newUnknownCodes.isEmpty());
        }
        rig.unit.set(QStringLiteral("STATUS_FLAGS"), 0);
        s = rig.beat();
        QCOMPARE(rig.text(s, "STATUS_FLAGS"), QStringLiteral("No Flags"));
        QVERIFY(!s.refresh.statusFlagsError);
    }

    // A write waiting or running: no poll starts, and a refresh shows "Updating".
    void aPendingWriteHoldsThePollsAndShowsUpdating()
    {
        Rig rig(Model::A);
        rig.beat();
        WriteQueue &queue = *rig.record->writeQueue;
        rig.record->commThread->setTimingForTests(0ms, 300ms, 50ms);
        QSignalSpy pending(&queue, &WriteQueue::pendingChanged);
        queue.submit(WriteBatch{{{QStringLiteral("NODE_ID"), 5}}, std::nullopt, {}});
        QVERIFY(queue.batchPending());
        const int reads = rig.unit.reads();
        QVERIFY(!rig.station->heartbeat());
        const StationSnapshot s = rig.station->refresh();
        QCOMPARE(s.connection, ConnectionState::Updating);
        QCOMPARE(s.modeText, QStringLiteral("Updating"));
        QVERIFY(QTest::qWaitFor([&] { return !queue.batchPending(); }, 5000));
        QCOMPARE(rig.unit.written(rig.unit.map().find(QStringLiteral("NODE_ID"))->address), 5);
        QCOMPARE(rig.unit.reads(), reads);
        QCOMPARE(rig.beat().connection, ConnectionState::Connected);
        // A firmware update holds them too.
        rig.station->refreshState().skipFlag = true;
        QVERIFY(!rig.station->heartbeat());
    }

    // A refresh while a batch is on the line reads the last finished poll
    // whole: its values and its failure, never a run that has not ended.
    void aRefreshDuringAWriteSeesTheLastFinishedPoll()
    {
        Rig rig(Model::A);
        WriteQueue &queue = *rig.record->writeQueue;
        const StationSnapshot good = rig.beat();
        QCOMPARE(good.connection, ConnectionState::Connected);
        const auto release = qScopeGuard([&] { rig.unit.releaseWrites(); }); // a failed check leaves no run behind
        rig.unit.holdWrites();
        queue.submit(WriteBatch{{{QStringLiteral("NODE_ID"), 5}}, std::nullopt, {}});
        // The batch starts when the poll's end is delivered: the events go on meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return rig.unit.heldWrites() > 0; }, 10000));
        StationSnapshot during = rig.station->refresh();
        QCOMPARE(during.connection, ConnectionState::Updating);
        QCOMPARE(during.values, good.values);
        QCOMPARE(during.pollFailure, QString());
        rig.unit.releaseWrites();
        QVERIFY(QTest::qWaitFor([&] { return !queue.batchPending(); }, 5000));

        // Three silent polls: the unit is gone, and stays so through a batch.
        rig.unit.setFault(FakeUnit::Fault::Silence);
        StationSnapshot failed;
        for (int i = 0; i < commThread::kFailuresBeforeNotAvailable; ++i)
            failed = rig.beat();
        QCOMPARE(failed.connection, ConnectionState::Disconnected);
        QVERIFY(!failed.pollFailure.isEmpty());
        rig.unit.setFault(FakeUnit::Fault::None);
        rig.unit.holdWrites();
        queue.submit(WriteBatch{{{QStringLiteral("NODE_ID"), 6}}, std::nullopt, {}});
        QVERIFY(QTest::qWaitFor([&] { return rig.unit.heldWrites() > 0; }, 10000));
        during = rig.station->refresh();
        QCOMPARE(during.connection, ConnectionState::Disconnected);
        QCOMPARE(during.pollFailure, failed.pollFailure);
        QCOMPARE(during.pollFailureClass, std::optional(CommFailure::NoAnswer));
        QCOMPARE(during.values, failed.values);
        rig.unit.releaseWrites();
        QVERIFY(QTest::qWaitFor([&] { return !queue.batchPending(); }, 5000));
        QCOMPARE(rig.unit.written(rig.unit.map().find(QStringLiteral("NODE_ID"))->address), 6);
        QCOMPARE(rig.beat().connection, ConnectionState::Connected);
    }

    // A batch's ending that throws is logged; the next batch still goes out.
    void aBatchEndingThatThrowsIsLoggedAndTheLineGoesOn()
    {
        Rig rig(Model::A);
        rig.record->commThread->errorLog = ErrorLog(rig.dir.path());
        WriteQueue &queue = *rig.record->writeQueue;
        const int before = rig.errorLogLines();
        bool secondEnded = false;
        queue.submit(WriteBatch{{{QStringLiteral("NODE_ID"), 4}}, std::nullopt, [](const WriteOutcome &) {
            throw std::runtime_error("the ending broke");
        }});
        queue.submit(WriteBatch{{{QStringLiteral("bandOffset"), 6}}, std::nullopt,
                                [&](const WriteOutcome &o) { secondEnded = o.ok; }});
        QVERIFY(QTest::qWaitFor([&] { return !queue.batchPending(); }, 5000));
        QVERIFY(secondEnded);
        QCOMPARE(rig.unit.written(rig.unit.map().find(QStringLiteral("bandOffset"))->address), 6);
        QCOMPARE(rig.errorLogLines() - before, 1);
    }

    // Whatever is connected to the run's end sees the worker idle there.
    void theRunsEndFindsTheWorkerIdle()
    {
        Rig rig(Model::A);
        commThread &worker = *rig.record->commThread;
        QList<bool> idleAtEnd;
        connect(&worker, &commThread::runEnded, this, [&] { idleAtEnd << worker.idle(); });
        rig.station->heartbeat();
        QVERIFY(QTest::qWaitFor([&] { return !idleAtEnd.isEmpty(); }, 5000));
        QCOMPARE(idleAtEnd, QList<bool>{true});
    }

    // Every second in TSB mode, every fifteenth in RSB mode and for model B;
    // each row goes to the files and to every consumer, and a consumer that
    // throws is logged once and stops nothing.
    void logTicksWriteRowsAndTellTheConsumers_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("beats");
        QTest::addColumn<int>("rows");
        QTest::newRow("A, TSB: every second") << int(Model::A) << 2 << 5 << 5;
        // The start count makes the third tick the first to log, then every fifteenth.
        // Model A's first tick logs: no mode is known before the first refresh.
        QTest::newRow("A, RSB: every fifteenth") << int(Model::A) << 1 << 20 << 3;
        QTest::newRow("B: every fifteenth") << int(Model::B) << 1 << 20 << 2;
    }
    void logTicksWriteRowsAndTellTheConsumers()
    {
        QFETCH(int, model);
        QFETCH(int, mode);
        QFETCH(int, beats);
        QFETCH(int, rows);
        Rig rig{Model(model)};
        rig.unit.set(QStringLiteral("mode"), mode);
        rig.record->loggingEnabled = true;
        QVERIFY(rig.station->setLogging(true));
        QList<LoggedRow> seen;
        rig.station->addRowConsumer(QStringLiteral("broken"), [](const LoggedRow &) {
            throw std::runtime_error("the consumer broke");
        });
        rig.station->addRowConsumer(QStringLiteral("collector"), [&seen](const LoggedRow &row) { seen << row; });
        QSignalSpy logged(rig.station.get(), &Station::rowsLogged);
        const int logBefore = rig.errorLogLines();
        int ticks = 0;
        for (int i = 0; i < beats; ++i) {
            const StationSnapshot s = rig.beat();
            QCOMPARE(s.connection, ConnectionState::Connected);
            if (s.logTick.ran) {
                ++ticks;
                QVERIFY(s.logTick.dataFileWritten);
                QVERIFY2(s.logTick.failures.isEmpty(), s.logTick.failures.isEmpty() ? "" : s.logTick.failures.front().what());
            }
        }
        QCOMPARE(ticks, rows);
        QCOMPARE(logged.count(), rows);
        QCOMPARE(seen.size(), rows);
        const LoggedRow &last = seen.back();
        QCOMPARE(last.system, fileNameLabel(rig.record->name) + QStringLiteral("_7"));
        QVERIFY(last.dataFileWritten);
        QCOMPARE(last.values.value(QStringLiteral("serialNo")), QStringLiteral("7"));
        QVERIFY(last.values.value(QStringLiteral("timeStamp")).endsWith(last.time));
        QCOMPARE(rig.errorLogLines() - logBefore, 1);
        // Date line, header, one line per row.
        QCOMPARE(rig.dataLines().size(), 2 + rows);
        QVERIFY(rig.dataLines().last().startsWith(last.time));
    }

    // A data folder that cannot be written: the failures are in the snapshot,
    // the unit is still connected and the next tick tries again.
    void aFailedLogTickIsReportedAndTheRefreshGoesOn()
    {
        Rig rig(Model::A);
        rig.unit.set(QStringLiteral("mode"), 2);
        QFile blocker(rig.dir.path() + QStringLiteral("/Data"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        for (int i = 0; i < 2; ++i) {
            const StationSnapshot s = rig.beat();
            QCOMPARE(s.connection, ConnectionState::Connected);
            QVERIFY(s.logTick.ran);
            QVERIFY(!s.logTick.failures.isEmpty());
        }
    }

    // Another logger holds the data folder: "Log Data" is refused with its
    // holder, and the ticks write no data file but the other two, told once.
    void aHeldLoggingLockKeepsTheDataFileOut()
    {
        Rig rig(Model::A);
        rig.unit.set(QStringLiteral("mode"), 2);
        LoggingLock other(rig.record->dataFolder());
        QVERIFY(other.tryLock());
        QString refusal;
        QVERIFY(!rig.station->setLogging(true, &refusal));
        QVERIFY2(refusal.contains(QLatin1String("already being logged")), qPrintable(refusal));
        rig.record->loggingEnabled = true;
        StationSnapshot s = rig.beat();
        QVERIFY(s.logTick.ran);
        QVERIFY(!s.logTick.dataFileWritten);
        QCOMPARE(s.logTick.failures.size(), 0); // told when the box was refused
        QVERIFY(rig.dataLines().isEmpty());
        QVERIFY(QFile::exists(graphFilePath(rig.record->dataFolder())));
        s = rig.beat();
        QVERIFY(s.logTick.failures.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
