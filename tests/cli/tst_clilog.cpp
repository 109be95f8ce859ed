// veska-cli's unattended commands, autodetect and log, against simulated units.
#include "clilogsupport.h"

#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace veska::test::clilog;

class TestCliLog : public QObject {
    Q_OBJECT
private slots:
    void helpOnEveryCommand_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c : {"ports", "poll", "write", "flash", "autodetect", "log"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void helpOnEveryCommand()
    {
        QFETCH(QString, command);
        const Result r = cli({command, QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(("usage: veska-cli\n  " + command + ' ').toUtf8()), r.out.constData());
        QVERIFY(r.out.contains("exit status"));
        QVERIFY2(!r.out.contains("--test-"), r.out.constData()); // test-only options stay hidden
    }

    void logRefusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no program directory") << QStringList{"log"} << "log needs --program-dir";
        QTest::newRow("not a program directory") << QStringList{"log", "--program-dir", "/nonexistent/veska"} << "is not a program directory";
        QTest::newRow("unknown system") << QStringList{"log", "--program-dir", "@", "--system", "TX4-Arvo_99"}
                                        << "no system \"TX4-Arvo_99\" is registered";
        QTest::newRow("unknown option") << QStringList{"log", "--program-dir", "@", "--fast"} << "unknown argument \"--fast\"";
        QTest::newRow("clock scale alone") << QStringList{"log", "--program-dir", "@", "--test-clock-scale", "5"}
                                           << "--test-clock-scale and --test-clock-start go together";
        QTest::newRow("clock scale zero") << QStringList{"log", "--program-dir", "@", "--test-clock-scale", "0",
                                                         "--test-clock-start", "0"}
                                          << "--test-clock-scale needs a factor from 0.001 to 1000, not \"0\"";
        QTest::newRow("clock start not a time") << QStringList{"log", "--program-dir", "@", "--test-clock-scale", "5",
                                                               "--test-clock-start", "soon"}
                                                << "--test-clock-start needs a time in Unix milliseconds, not \"soon\"";
    }
    void logRefusesBadArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // A refused command writes nothing: the rows share one directory.
        if (!refusingDir_) {
            refusingDir_ = std::make_unique<ProgramDirectory>();
            refusingDir_->registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), QStringLiteral("/dev/null"));
        }
        args.replaceInStrings(QStringLiteral("@"), refusingDir_->path());
        const Result r = cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    }

    // The files of a run are the window's writer's lines for the same readings;
    // a silent unit leaves a gap, counted as failed polls, and rows resume
    // when it answers again.
    void logWritesTheWindowsLinesAndBridgesASilence()
    {
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(250)),
                                                     QStringLiteral("--test-status-ms"), ms(sim.realMs(1500))}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        QVERIFY2(waitUntil([&] { return station.graphRows() >= 4; }, 15000), "no four rows within 15 s");

        const int beforeSilence = station.graphRows();
        QCOMPARE(sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QThread::msleep(static_cast<unsigned long>(sim.realMs(4500)));
        // Silent until two polls have failed: a busy machine's logger may get to fewer in that time.
        const QRegularExpression failedSoFar(QStringLiteral("since start: \\d+, ([2-9]|\\d\\d+)\\)"));
        waitUntil([&] {
            logger.process.waitForReadyRead(10);
            logger.err += logger.process.readAllStandardError();
            return failedSoFar.match(QString::fromUtf8(logger.err)).hasMatch();
        }, 15000);
        QCOMPARE(sim.command(QStringLiteral("silent off")), QStringLiteral("OK"));
        const int beforeResume = station.graphRows();
        QVERIFY2(waitUntil([&] { return station.graphRows() >= beforeResume + 3; }, 15000),
                 "logging did not resume after the unit answered again");
        QCOMPARE(logger.terminate(), 0);

        for (const QString &file : station.files())
            checkWholeLines(file);
        // The gap: at least three seconds without a row while the unit was
        // silent, rows on both sides (a busy machine may skip a second elsewhere).
        const QStringList graph = lines(station.graphFile()).mid(2);
        int gapAt = -1;
        for (qsizetype i = std::max(1, beforeSilence); i < graph.size() && i <= beforeResume; ++i)
            if (seconds(splitRow(graph[i]).value(0)) - seconds(splitRow(graph[i - 1]).value(0)) >= 3)
                gapAt = int(i);
        QVERIFY2(gapAt >= 3 && gapAt <= graph.size() - 3, qPrintable(graph.join(QLatin1Char('\n'))));

        // The status lines: rows written and failed polls, the silence among them.
        const QRegularExpression status(QStringLiteral("rows? written, \\d+ failed polls? \\(since start: (\\d+), (\\d+)\\)"));
        QRegularExpressionMatch last;
        for (auto it = status.globalMatch(QString::fromUtf8(logger.err)); it.hasNext();)
            last = it.next();
        QVERIFY2(last.hasMatch(), logger.err.constData());
        QCOMPARE(last.captured(1).toInt(), int(graph.size()));
        QVERIFY2(last.captured(2).toInt() >= 2, logger.err.constData());

        sameAsTheWindowsWriter(station);
    }

    // Two minutes' work at a tenth of the periods, on the unit's faster clock:
    // polls ten times a unit second, a row for each second the unit's clock
    // moves on (TSB mode), a status line every six unit seconds, the window's lines.
    void twoMinutesAtShortenedPeriods()
    {
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(100)),
                                                     QStringLiteral("--test-status-ms"), ms(sim.realMs(6000))}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        // Between the second status line and the third, with room on both sides for a busy machine.
        QThread::msleep(static_cast<unsigned long>(sim.realMs(14000)));
        QCOMPARE(logger.terminate(), 0);
        for (const QString &file : station.files())
            checkWholeLines(file);
        QVERIFY2(station.graphRows() >= 11, qPrintable(QString::number(station.graphRows())));
        // Two periods' lines and the closing one.
        QCOMPARE(logger.err.count(" failed poll"), 3);
        sameAsTheWindowsWriter(station);
    }

    // Each row is checked as it is written: one QC line per logged row in the
    // day's QC file beside the data, and a spike flagged on its own row.
    void eachLoggedRowIsCheckedAsItIsWritten()
    {
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(200))}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        QVERIFY2(waitUntil([&] { return station.graphRows() >= 3; }, 15000), "no three rows within 15 s");
        const QString qcFile = quality::qcFilePath(station.dataFolder(), QDate::currentDate());
        const auto spikedRows = [](const QStringList &qcLines) {
            int n = 0;
            for (const QString &line : qcLines.mid(1))
                if (line.section(QLatin1Char(','), -1).split(QLatin1Char('|')).contains(QStringLiteral("GHI_PPL")))
                    ++n;
            return n;
        };
        spikeUntilLogged(sim, station, [&] { return spikedRows(lines(qcFile)) > 0; });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(logger.terminate(), 0);

        const QStringList qc = lines(qcFile);
        QVERIFY2(!qc.isEmpty(), logger.err.constData());
        QCOMPARE(qc.front(), QStringLiteral("time,zenith,azimuth,sa,closure,diffuseRatio,flags"));
        QCOMPARE(qc.size() - 1, station.graphRows());
        QVERIFY2(spikedRows(qc) == 1, qPrintable(qc.join(QLatin1Char('\n'))));
    }

    // The rows' times are checked against the unit's faster clock, the same
    // clock the simulator runs: a fault-free unit passes TIME, a unit whose
    // clock is off fails it on every row from then on.
    void theTimeCheckFollowsTheUnitsFasterClock()
    {
        SimHarness sim(fastClock(kTimeCheckedScale));
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(250))}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        // Long enough for a unit clock running ahead of the computer's to fail.
        QVERIFY2(waitUntil([&] { return station.graphRows() >= 5; }, 15000), "no five rows within 15 s");
        QCOMPARE(sim.command(QStringLiteral("clock 30")), QStringLiteral("OK"));
        const int before = station.graphRows();
        QVERIFY2(waitUntil([&] { return station.graphRows() >= before + 4; }, 15000), "no rows after the clock went off");
        QCOMPARE(logger.terminate(), 0);

        const QStringList qc = lines(quality::qcFilePath(station.dataFolder(), QDate::currentDate())).mid(1);
        QCOMPARE(qc.size(), station.graphRows());
        auto failsTime = [](const QString &line) {
            return line.section(QLatin1Char(','), -1).split(QLatin1Char('|')).contains(QStringLiteral("TIME"));
        };
        // The row being read as the clock went off may be either.
        for (qsizetype i = 0; i < qc.size(); ++i)
            if (i < before)
                QVERIFY2(!failsTime(qc[i]), qPrintable(qc.join(QLatin1Char('\n'))));
            else if (i > before)
                QVERIFY2(failsTime(qc[i]), qPrintable(qc.join(QLatin1Char('\n'))));
    }

    // SIGTERM while polls follow each other closely: the tick under way is
    // finished, every file keeps whole lines only, and the exit is clean.
    void sigtermMidTickLeavesWholeLines_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::newRow("early") << 130;
        QTest::newRow("later") << 1370;
    }
    void sigtermMidTickLeavesWholeLines()
    {
        QFETCH(int, afterMs);
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), QStringLiteral("20")}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        QVERIFY2(waitUntil([&] { return station.graphRows() >= 1; }, 10000), "no row within 10 s");
        QThread::msleep(static_cast<unsigned long>(afterMs));
        QCOMPARE(logger.terminate(), 0);
        for (const QString &file : station.files())
            checkWholeLines(file);
        QCOMPARE(lines(station.backupFile()).size(), lines(station.graphFile()).size());
    }

    // One logger per system: a second is refused while the first runs; the
    // lock of one that died is taken over.
    void secondLoggerIsRefusedAndADeadOnesLockTakenOver()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        Station station(sim);
        {
            Logger first(station);
            QVERIFY2(first.waitForStart(), first.err.constData());
            const Result second = cli({QStringLiteral("log"), QStringLiteral("--program-dir"), station.dir.path()});
            QCOMPARE(second.code, 2);
            QVERIFY2(second.err.contains("are already being logged by veska-cli (process "), second.err.constData());
            first.process.kill(); // no chance to unlock
            QVERIFY(first.process.waitForFinished(5000));
        }
        QVERIFY(QFile::exists(loggingLockPath(station.dataFolder())));
        Logger third(station);
        QVERIFY2(third.waitForStart(), third.err.constData());
        QCOMPARE(third.terminate(), 0);
        // Headless: no complaint about a missing display.
        QVERIFY2(!third.err.contains("QGuiApplication"), third.err.constData());
        QVERIFY2(!QFile::exists(loggingLockPath(station.dataFolder())), "the lock was left behind");
    }

    // Two units among silent ports: found at once, in about one response time-out.
    void autodetectFindsTwoUnitsAmongSilentPorts()
    {
        std::vector<std::unique_ptr<SimHarness>> sims;
        const QList<QPair<QString, int>> units{{"A", 1111}, {"B", 2222}, {"A", 3333}, {"B", 4444}};
        QStringList args{QStringLiteral("autodetect"), QStringLiteral("--json")};
        for (const auto &[model, serial] : units) {
            SimOptions o;
            o.model = model;
            o.serial = serial;
            sims.push_back(std::make_unique<SimHarness>(o));
            QVERIFY2(sims.back()->start(), qPrintable(sims.back()->errorText()));
            args << QStringLiteral("--extra") << sims.back()->portPath();
        }
        args << QStringLiteral("--test-timeout-ms") << QStringLiteral("200");
        QCOMPARE(sims[2]->command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QCOMPARE(sims[3]->command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QElapsedTimer t;
        t.start();
        const Result r = cli(args);
        qInfo("autodetect over %d ports, two silent: %lld ms", int(units.size()), t.elapsed());
        QVERIFY2(r.code == 0, r.err.constData());
        QList<QJsonObject> found;
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                found << QJsonDocument::fromJson(line).object();
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0], (QJsonObject{{"port", sims[0]->portPath()}, {"model", "TX-7RX Arvo"}, {"serialNo", "1111"}, {"firmwareVersion", "105"}}));
        QCOMPARE(found[1], (QJsonObject{{"port", sims[1]->portPath()}, {"model", "TX4-Arvo"}, {"serialNo", "2222"}, {"firmwareVersion", "105"}}));

        // As lines: port, model, serial number, firmware version.
        const Result text = cli({QStringLiteral("autodetect"), QStringLiteral("--extra"), sims[1]->portPath()});
        QCOMPARE(text.code, 0);
        QVERIFY2(text.out.split('\n').contains((sims[1]->portPath() + QStringLiteral("\tTX4-Arvo\t2222\t105")).toUtf8()),
                 text.out.constData());
    }

    void autodetectWithNoUnitExitsOne()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        const Result r = cli({QStringLiteral("autodetect"), QStringLiteral("--extra"), sim.portPath(),
                              QStringLiteral("--test-timeout-ms"), QStringLiteral("200")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("no unit answered"), r.err.constData());
    }

private:
    std::unique_ptr<ProgramDirectory> refusingDir_;
};

QTEST_GUILESS_MAIN(TestCliLog)
#include "tst_clilog.moc"
