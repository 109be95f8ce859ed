// The helpers shared by the tests of veska-cli log: a registered system, the
// logger as a background process, the checks on its files and publications.
#pragma once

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

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace veska::test::clilog {

using namespace veska;
using namespace veska::test;

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList lines(const QString &path)
{
    return textLines(QString::fromUtf8(readAll(path)));
}

inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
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
inline void checkWholeLines(const QString &path)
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

inline int seconds(const QString &time)
{
    const QTime t = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

// The window's writer, given each logged reading (a row of the backup file),
// writes the same bytes into all three files.
// A spike lasts one unit second: a logger on a busy machine that polled past
// it (a second without a row) gets another, up to five in all, until logged()
// sees it. A refused spike or rows that stop fail the test.
inline void spikeUntilLogged(SimHarness &sim, Station &station, const std::function<bool()> &logged)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int before = station.graphRows();
        QCOMPARE(sim.command(QStringLiteral("spike")), QStringLiteral("OK"));
        QVERIFY2(waitUntil([&] { return station.graphRows() >= before + 3; }, 15000), "no rows after the spike");
        const QStringList graph = lines(station.graphFile()).mid(2);
        bool skipped = false;
        for (qsizetype i = std::max<qsizetype>(1, before); i < graph.size(); ++i)
            skipped |= seconds(splitRow(graph[i]).value(0)) - seconds(splitRow(graph[i - 1]).value(0)) != 1;
        if (logged() || !skipped)
            return;
    }
}

inline void sameAsTheWindowsWriter(const Station &station)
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
inline QString writeBrokerConf(const Station &station, int port)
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

inline Arrivals firstArrivals(const QList<ReceivedMessage> &messages)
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
// seconds, and the logger polls well inside each of them. A row's time is the
// unit's whole second and TIME allows 2 s, so where a test needs TIME to pass,
// a reading delayed by more than a unit second would fail it: those run at
// kTimeCheckedScale, where that second is 200 ms. A build slowed by a sanitizer
// (VESKA_TEST_TIME_SCALE) runs the unit's clock that much slower again, never
// slower than real time.
constexpr double kClockScale = 10;
constexpr double kTimeCheckedScale = 5;

inline SimOptions fastClock(double scale = kClockScale)
{
    SimOptions o;
    const double slower = qEnvironmentVariable("VESKA_TEST_TIME_SCALE").toDouble();
    o.clockScale = slower > 1 ? std::max(1.0, scale / slower) : scale;
    return o;
}

inline QStringList onTheUnitsClock(const SimHarness &sim, const QStringList &extra)
{
    return extra + sim.cliClockArgs() + QStringList{QStringLiteral("--test-read-pause-ms"), QStringLiteral("5")};
}

// Milliseconds as a whole number for an option.
inline QString ms(int value)
{
    return QString::number(value);
}

inline QStringList rowTimes(const QStringList &dataFileLines)
{
    QStringList out;
    for (const QString &line : dataFileLines.mid(2))
        out << splitRow(line).value(0);
    return out;
}

} // namespace veska::test::clilog
