// veska-cli log publishing its rows to a broker, and at the production heartbeat.
#include "clilogsupport.h"

#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace veska::test::clilog;

class TestCliLogPublish : public QObject {
    Q_OBJECT
private slots:
    // With a broker in veska.conf, every row of the run reaches a subscriber
    // with the data file's values and its failed checks (the QC file's flags),
    // and the status line adds the rows published and waiting.
    void everyRowIsPublishedWithItsValuesAndFlags()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        const QString system = station.name + QLatin1Char('_') + station.serial;
        MqttSubscriber sub(broker.port(), QStringLiteral("site/north/%1/+").arg(system));
        QVERIFY(sub.waitConnected(15000));
        const QString conf = writeBrokerConf(station, broker.port());
        Logger logger(station, onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(250)),
                                                     QStringLiteral("--test-status-ms"), ms(sim.realMs(2000)),
                                                     QStringLiteral("--test-veska-conf"), conf}));
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        QVERIFY2(waitUntil([&] { return station.graphRows() >= 3; }, 15000), "no three rows within 15 s");
        const QString qcFile = quality::qcFilePath(station.dataFolder(), QDate::currentDate());
        spikeUntilLogged(sim, station,
                         [&] { return lines(qcFile).join(QLatin1Char('\n')).contains(QStringLiteral("GHI_PPL")); });
        if (QTest::currentTestFailed())
            return;
        // The unit falls silent: no more rows, and a status line comes with every row published.
        QCOMPARE(sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QThread::msleep(static_cast<unsigned long>(sim.realMs(4500)));
        QCOMPARE(logger.terminate(), 0);

        // The data file's rows and the QC file's flags, by time of day.
        const QStringList data = lines(station.dataFile());
        QVERIFY(data.size() > 2);
        const QStringList header = splitRow(data[1]);
        QHash<QString, QStringList> flagsAt;
        const QStringList qc = lines(quality::qcFilePath(station.dataFolder(), QDate::currentDate()));
        for (const QString &line : qc.mid(1)) {
            const QString flags = line.section(QLatin1Char(','), -1);
            flagsAt.insert(line.section(QLatin1Char(','), 0, 0),
                           flags.isEmpty() ? QStringList() : flags.split(QLatin1Char('|')));
        }
        const QString rowTopic = QStringLiteral("site/north/%1/row").arg(system);
        const Arrivals arrived = firstArrivals(sub.messagesOn(rowTopic));
        const QList<QJsonObject> &got = arrived.rows;
        const QStringList &times = arrived.times;
        QCOMPARE(qsizetype(got.size()), data.size() - 2);
        int spiked = 0;
        for (qsizetype i = 2; i < data.size(); ++i) {
            const QStringList row = splitRow(data[i]);
            const QJsonObject &o = got[i - 2];
            QCOMPARE(times[i - 2], row[0]);
            QCOMPARE(o.value(QStringLiteral("system")).toString(), system);
            const QJsonObject values = o.value(QStringLiteral("values")).toObject();
            QCOMPARE(qsizetype(values.size()), header.size() - 1);
            for (qsizetype c = 1; c < header.size(); ++c) {
                const QJsonValue v = values.value(header[c]);
                if (row.value(c) == kNotAvailableText)
                    QVERIFY2(v.isNull(), qPrintable(header[c]));
                else
                    QVERIFY2(v.isDouble() && v.toDouble() == row.value(c).toDouble(),
                             qPrintable(QStringLiteral("%1 %2: %3").arg(row[0], header[c], row.value(c))));
            }
            QVERIFY2(o.contains(QStringLiteral("flags")), qPrintable(row[0]));
            QStringList flags;
            for (const QJsonValue &f : o.value(QStringLiteral("flags")).toArray())
                flags << f.toString();
            QVERIFY2(flagsAt.contains(row[0]), qPrintable(row[0]));
            QCOMPARE(flags, flagsAt.value(row[0]));
            spiked += flags.contains(QStringLiteral("GHI_PPL")) ? 1 : 0;
        }
        QCOMPARE(spiked, 1);
        // The retained status: offline after the clean stop.
        MqttSubscriber after(broker.port(), QStringLiteral("site/north/%1/status").arg(system));
        QVERIFY(waitUntil([&] { return !after.messages().isEmpty(); }, 15000));
        QCOMPARE(after.messages().first().payload, QByteArray("offline"));

        // The status lines: published and waiting, the last with every row.
        const QRegularExpression status(QStringLiteral(", (\\d+) rows published, (\\d+) waiting \\((Publishing|Broker unreachable, \\d+ rows waiting|Off)\\)"));
        QList<QRegularExpressionMatch> found;
        for (auto it = status.globalMatch(QString::fromUtf8(logger.err)); it.hasNext();)
            found << it.next();
        QVERIFY2(found.size() >= 3, logger.err.constData());
        for (const QRegularExpressionMatch &line : {found[found.size() - 2], found.last()}) {
            QVERIFY2(line.captured(1).toInt() == int(data.size() - 2), logger.err.constData());
            QCOMPARE(line.captured(2).toInt(), 0);
            QCOMPARE(line.captured(3), QStringLiteral("Publishing"));
        }
    }

    // A logger killed outright while the broker is down, started again once
    // it is back: every row of the data file reaches the subscriber, those of
    // the outage first, the first arrivals in the file's order (a row
    // acknowledged just before a kill may come twice).
    void aKilledLoggerLeavesNoRowUnpublished()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        SimHarness sim(fastClock());
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        const QString system = station.name + QLatin1Char('_') + station.serial;
        MqttSubscriber sub(broker.port(), QStringLiteral("site/north/%1/row").arg(system));
        QVERIFY(sub.waitConnected(15000));
        const QStringList args = onTheUnitsClock(sim, {QStringLiteral("--test-heartbeat-ms"), ms(sim.realMs(250)),
                                                       QStringLiteral("--test-veska-conf"),
                                                       writeBrokerConf(station, broker.port())});
        {
            Logger first(station, args);
            QVERIFY2(first.waitForStart(), first.err.constData());
            QVERIFY2(waitUntil([&] { return station.graphRows() >= 4; }, 15000), "no four rows within 15 s");
            QVERIFY(waitUntil([&] { return firstArrivals(sub.messages()).times.size() >= 4; }, 15000));
            broker.stop();
            const int beforeOutage = station.graphRows();
            QVERIFY2(waitUntil([&] { return station.graphRows() >= beforeOutage + 4; }, 15000), "no rows in the outage");
            first.process.kill();
            QVERIFY(first.process.waitForFinished(5000));
        }
        const int beforeRestart = station.graphRows();
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Logger second(station, args);
        QVERIFY2(second.waitForStart(), second.err.constData());
        QVERIFY2(waitUntil([&] { return station.graphRows() >= beforeRestart + 4; }, 15000), "no rows after the restart");
        QCOMPARE(sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        const QStringList expected = rowTimes(lines(station.dataFile()));
        QVERIFY2(waitUntil([&] { return firstArrivals(sub.messages()).times.size() >= expected.size(); }, 15000),
                 qPrintable(firstArrivals(sub.messages()).times.join(QLatin1Char(' '))));
        QCOMPARE(second.terminate(), 0);
        QCOMPARE(firstArrivals(sub.messages()).times, rowTimes(lines(station.dataFile())));
    }

    // The production heartbeat itself, briefly: a row a second in TSB mode,
    // and no status line before the closing one within the minute.
    void aRowASecondAtTheRealHeartbeat()
    {
        SimHarness sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        Station station(sim);
        Logger logger(station);
        QVERIFY2(logger.waitForStart(), logger.err.constData());
        QThread::msleep(5500);
        QCOMPARE(logger.terminate(), 0);
        for (const QString &file : station.files())
            checkWholeLines(file);
        const int rows = station.graphRows();
        QVERIFY2(rows >= 4 && rows <= 7, qPrintable(QString::number(rows)));
        QCOMPARE(logger.err.count(" failed poll"), 1);
    }

};

QTEST_GUILESS_MAIN(TestCliLogPublish)
#include "tst_clilogpublish.moc"
