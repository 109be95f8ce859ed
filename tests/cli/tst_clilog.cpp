// veska-cli's unattended commands, autodetect and log, against simulated units.
#include "core/logschedule.h"
#include "clirun.h"
#include "datafiles/datafiles.h"
#include "quality/qcfile.h"
#include "instrument/torva.h"

#include "mqttbroker.h"
#include "programdir.h"
#include "simharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

using namespace veska;
using namespace veska::test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList lines(const QString &path)
{
    return textLines(QString::fromUtf8(readAll(path)));
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A program directory with one registered TX-7RX Arvo on the simulator's port.
struct Station {
    ProgramDirectory dir;
    QString name;
    QString serial = QStringLiteral("1234");
    explicit Station(const SimHarness &sim)
    {
        name = dir.registerSystem(QStringLiteral("TX-7RX Arvo"), serial, sim.portPath());
    }
    QString dataFolder() const { return dir.path() + QStringLiteral("/Data/") + name + QLatin1Char('_') + serial; }
    QString graphFile() const { return graphFilePath(dataFolder()); }
    QString backupFile() const { return backupFilePath(dataFolder()); }
    QString dataFile() const { return dataFolder() + QLatin1Char('/') + dataFileName(QDate::currentDate()); }
    QStringList files() const { return {dataFile(), backupFile(), graphFile()}; }
    int graphRows() const { return std::max<int>(0, int(lines(graphFile()).size()) - 2); }
};

// veska-cli log running in the background, with the test's short time-outs.
struct Logger {
    QProcess process;
    QByteArray err;
    explicit Logger(const Station &s, const QStringList &extra = {})
    {
        process.start(QStringLiteral(VESKA_CLI), QStringList{QStringLiteral("log"), QStringLiteral("--program-dir"), s.dir.path(),
                                                             QStringLiteral("--test-timeout-ms"), QStringLiteral("200")}
                                                     + extra);
    }
    ~Logger()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool waitForStart()
    {
        return waitUntil([&] {
            process.waitForReadyRead(10);
            err += process.readAllStandardError();
            return err.contains("veska-cli: logging ") || process.state() == QProcess::NotRunning;
        }, 10000) && process.state() == QProcess::Running;
    }
    // SIGTERM, then the exit code (-1 when it did not end normally in time).
    int terminate()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            return -1;
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// Every line of the file is whole: the file ends with a line end, line 1 is
// the date, and every row has the header's number of fields.
void checkWholeLines(const QString &path)
{
    const QByteArray bytes = readAll(path);
    QVERIFY2(!bytes.isEmpty(), qPrintable(path + QStringLiteral(" is empty or missing")));
    QVERIFY2(bytes.endsWith('\n'), qPrintable(path + QStringLiteral(" ends in the middle of a line")));
    const QStringList l = textLines(QString::fromUtf8(bytes));
    QVERIFY2(l.size() >= 2, qPrintable(path));
    QCOMPARE(l[0], fileDateLine(QDate::currentDate()));
    const qsizetype fields = splitRow(l[1]).size();
    for (qsizetype i = 2; i < l.size(); ++i)
        QVERIFY2(splitRow(l[i]).size() == fields, qPrintable(QStringLiteral("%1 line %2: \"%3\"").arg(path).arg(i + 1).arg(l[i])));
}

int seconds(const QString &time)
{
    const QTime t = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

// The window's writer, given each logged reading (a row of the backup file),
// writes the same bytes into all three files.
void sameAsTheWindowsWriter(const Station &station)
{
    TORVA record(station.name, station.serial, station.dir.path());
    QVERIFY(!record.loadSettings());
    QTemporaryDir again;
    const QStringList backup = lines(station.backupFile());
    QVERIFY(backup.size() > 2);
    const QStringList header = splitRow(backup[1]);
    for (qsizetype i = 2; i < backup.size(); ++i) {
        const QStringList row = splitRow(backup[i]);
        LogTick tick;
        tick.dataFolder = again.path();
        tick.dataFilepath = again.path() + QLatin1Char('/');
        tick.loggingEnabled = true;
        tick.loggingVariables = record.loggingVariables;
        tick.storable = storedVariableOptions();
        tick.delimiter = delimiterFor(record.dataFormat);
        tick.time = row[0];
        for (qsizetype c = 1; c < header.size(); ++c)
            tick.values.insert(header[c], row.value(c));
        tick.today = QDate::currentDate();
        bool changed = false;
        QVERIFY(writeLogTickFiles(tick, changed).failures.isEmpty());
    }
    QCOMPARE(readAll(station.backupFile()), readAll(backupFilePath(again.path())));
    QCOMPARE(readAll(station.graphFile()), readAll(graphFilePath(again.path())));
    QCOMPARE(readAll(station.dataFile()), readAll(again.path() + QLatin1Char('/') + dataFileName(QDate::currentDate())));
}

// A veska.conf for the logger (--test-veska-conf) naming the test's broker.
QString writeBrokerConf(const Station &station, int port)
{
    const QString conf = station.dir.path() + QStringLiteral("/veska.conf");
    QFile f(conf);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral("[Mqtt]\nhost=127.0.0.1\nport=%1\ntopicPrefix=site/north\n").arg(port).toUtf8());
    return conf;
}

// The rows a subscriber got, first arrivals only, in arrival order: their
// times of day and their messages.
struct Arrivals {
    QStringList times;
    QList<QJsonObject> rows;
};

Arrivals firstArrivals(const QList<ReceivedMessage> &messages)
{
    Arrivals out;
    for (const ReceivedMessage &m : messages) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        const QString time = o.value(QStringLiteral("time")).toString().mid(11, 8);
        if (!out.times.contains(time)) {
            out.times << time;
            out.rows << o;
        }
    }
    return out;
}

// The unit's clock runs this many times faster in the tests that wait for its
// seconds; the logger checks the rows' times against the same clock and polls
// well inside each of the unit's seconds.
constexpr double kClockScale = 5;

SimOptions fastClock()
{
    SimOptions o;
    o.clockScale = kClockScale;
    return o;
}

QStringList onTheUnitsClock(const SimHarness &sim, const QStringList &extra)
{
    return extra + sim.cliClockArgs() + QStringList{QStringLiteral("--test-read-pause-ms"), QStringLiteral("5")};
}

// Milliseconds as a whole number for an option.
QString ms(int value)
{
    return QString::number(value);
}

QStringList rowTimes(const QStringList &dataFileLines)
{
    QStringList out;
    for (const QString &line : dataFileLines.mid(2))
        out << splitRow(line).value(0);
    return out;
}

} // namespace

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

        QCOMPARE(sim.command(QStringLiteral("silent on")), QStringLiteral("OK"));
        QThread::msleep(static_cast<unsigned long>(sim.realMs(4500)));
        QCOMPARE(sim.command(QStringLiteral("silent off")), QStringLiteral("OK"));
        const int beforeResume = station.graphRows();
        QVERIFY2(waitUntil([&] { return station.graphRows() >= beforeResume + 3; }, 15000),
                 "logging did not resume after the unit answered again");
        QCOMPARE(logger.terminate(), 0);

        for (const QString &file : station.files())
            checkWholeLines(file);
        // The gap: at least three seconds without a row, rows on both sides.
        const QStringList graph = lines(station.graphFile()).mid(2);
        int gapAt = -1;
        for (qsizetype i = 1; i < graph.size(); ++i)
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
        QCOMPARE(sim.command(QStringLiteral("spike")), QStringLiteral("OK"));
        const int before = station.graphRows();
        QVERIFY2(waitUntil([&] { return station.graphRows() >= before + 3; }, 15000), "no rows after the spike");
        QCOMPARE(logger.terminate(), 0);

        const QStringList qc = lines(quality::qcFilePath(station.dataFolder(), QDate::currentDate()));
        QVERIFY2(!qc.isEmpty(), logger.err.constData());
        QCOMPARE(qc.front(), QStringLiteral("time,zenith,azimuth,sa,closure,diffuseRatio,flags"));
        QCOMPARE(qc.size() - 1, station.graphRows());
        int spiked = 0;
        for (const QString &line : qc.mid(1))
            if (line.section(QLatin1Char(','), -1).split(QLatin1Char('|')).contains(QStringLiteral("GHI_PPL")))
                ++spiked;
        QVERIFY2(spiked == 1, qPrintable(qc.join(QLatin1Char('\n'))));
    }

    // The rows' times are checked against the unit's faster clock, the same
    // clock the simulator runs: a fault-free unit passes TIME, a unit whose
    // clock is off fails it on every row from then on.
    void theTimeCheckFollowsTheUnitsFasterClock()
    {
        SimHarness sim(fastClock());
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
        QCOMPARE(sim.command(QStringLiteral("spike")), QStringLiteral("OK"));
        const int before = station.graphRows();
        QVERIFY2(waitUntil([&] { return station.graphRows() >= before + 3; }, 15000), "no rows after the spike");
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
