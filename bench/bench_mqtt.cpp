// Many stations publishing to one local Mosquitto broker: one process holds
// N publishers (one per station, each on its own data folder and thread),
// every station logs a row a second through the log tick's writer, and a
// subscriber takes every row. Reports the CPU per station per hour of the
// publishers and of the broker, the publish-to-receive delay (the row
// appended to the subscriber holding it) and, from the broker's CPU, how many
// stations one core of a small broker machine serves at half load.
// libmosquitto's network loop waits with select(), so a client socket past
// descriptor 1023 cannot connect: one process holds at most about 250
// publishers (three descriptors each, and a thread's). A logger is one
// process per station and a window holds a handful, so only this bench
// meets the limit; run several for more.
//   bench_mqtt [STATIONS=100] [SECONDS=60]
#include "core/errorlog.h"
#include "core/logschedule.h"
#include "datafiles/datafiles.h"
#include "mqttbroker.h"
#include "publish/mqttpublisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace veska;
using namespace veska::test;

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc/<pid>/stat.
double otherCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Station {
    QString name;
    QString folder;
    std::unique_ptr<MqttPublisher> publisher;
    int next = 0;
    bool changed = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int seconds = argc > 2 ? std::max(5, atoi(argv[2])) : 60;

    if (stations > 250)
        std::fprintf(stderr, "bench_mqtt: more than 250 publishers in one process pass select()'s 1024 "
                             "descriptors; some will not connect\n");
    MosquittoBroker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt: the broker did not start: %s\n", qPrintable(broker.error()));
        return 1;
    }
    MqttSubscriber sub(broker.port(), QStringLiteral("veska/+/row"));
    if (!sub.waitConnected(10000)) {
        std::fprintf(stderr, "bench_mqtt: the subscriber did not connect\n");
        return 1;
    }
    QTemporaryDir dir;
    const ErrorLog log(dir.path());
    MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    const QDate today = QDateTime::currentDateTimeUtc().date();

    std::vector<Station> all(static_cast<size_t>(stations));
    QHash<QString, qint64> appendedMs; // "system time" -> when its row was appended
    for (int i = 0; i < stations; ++i) {
        Station &s = all[size_t(i)];
        s.name = QStringLiteral("TX-7RXArvo_%1").arg(10000 + i);
        s.folder = dir.filePath(QStringLiteral("Data/") + s.name);
        QDir().mkpath(s.folder);
        s.publisher = std::make_unique<MqttPublisher>(
            settings,
            PublishedSystem{s.name, QStringLiteral("TX-7RX Arvo"), QString::number(10000 + i), s.folder, s.folder + QLatin1Char('/')},
            log);
        s.publisher->setTimeZoneForTests(QTimeZone::utc());
    }
    // Stations start a few milliseconds apart, as a fleet does; the measure
    // begins once every one is connected.
    QElapsedTimer connecting;
    connecting.start();
    for (Station &s : all) {
        s.publisher->start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const auto allConnected = [&] {
        return std::all_of(all.begin(), all.end(),
                           [](const Station &s) { return s.publisher->status().state == PublishState::Publishing; });
    };
    while (!allConnected() && connecting.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("%d stations connected in %.1f s%s\n", stations, double(connecting.elapsed()) / 1000.0,
                allConnected() ? "" : " (not all)");

    const QStringList vars = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI"), QStringLiteral("pyr1_temp"),
                              QStringLiteral("pyr1_RH"), QStringLiteral("pyr1_tiltX"), QStringLiteral("pyr1_tiltY")};
    const double cpu0 = processCpuSeconds();
    const double broker0 = otherCpuSeconds(broker.pid());
    QElapsedTimer clock;
    clock.start();
    // Each station ticks once a second, the stations spread over the second.
    QTimer tick;
    int turn = 0;
    tick.setInterval(std::max(1, 1000 / stations));
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int per = std::max(1, stations / 1000);
        for (int k = 0; k < per; ++k) {
            Station &s = all[size_t(turn++ % stations)];
            LogTick t;
            t.dataFolder = s.folder;
            t.dataFilepath = s.folder + QLatin1Char('/');
            t.loggingEnabled = true;
            t.loggingVariables = vars;
            t.storable = storedVariableOptions();
            t.delimiter = QStringLiteral(",");
            t.time = QTime(1, 0).addSecs(s.next++).toString(QStringLiteral("HH:mm:ss"));
            for (const QString &v : vars)
                t.values.insert(v, QStringLiteral("%1.25").arg(s.next));
            t.today = today;
            writeLogTickFiles(t, s.changed);
            appendedMs.insert(s.name + QLatin1Char(' ') + t.time, QDateTime::currentMSecsSinceEpoch());
            s.publisher->rowsAppended();
        }
        if (clock.elapsed() >= seconds * 1000)
            app.quit();
    });
    tick.start();
    app.exec();
    tick.stop();
    const qint64 rowsWritten = appendedMs.size();
    // Let the last rows arrive.
    QElapsedTimer drain;
    drain.start();
    while (sub.messages().size() < rowsWritten && drain.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const double cpu = processCpuSeconds() - cpu0;
    const double brokerCpu = otherCpuSeconds(broker.pid()) - broker0;

    std::vector<qint64> delays;
    for (const ReceivedMessage &m : sub.messages()) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        const QString key = o.value(QStringLiteral("system")).toString() + QLatin1Char(' ')
                            + o.value(QStringLiteral("time")).toString().mid(11, 8);
        if (auto it = appendedMs.constFind(key); it != appendedMs.cend())
            delays.push_back(m.receivedMs - *it);
    }
    std::sort(delays.begin(), delays.end());
    auto pct = [&](double p) { return delays.empty() ? -1 : delays[size_t(p * double(delays.size() - 1))]; };
    const double hours = elapsed / 3600.0;
    const double perStationHour = cpu / stations / hours;
    const double brokerPerStationHour = brokerCpu / stations / hours;
    std::printf("stations %d, %.1f s, rows written %lld, received %lld\n", stations, elapsed,
                static_cast<long long>(rowsWritten), static_cast<long long>(sub.messages().size()));
    qint64 acknowledged = 0;
    for (const Station &s : all)
        acknowledged += s.publisher->status().published;
    std::printf("acknowledged by the broker %lld\n", static_cast<long long>(acknowledged));
    {
        QFile errors(dir.filePath(QStringLiteral("errorLog.log")));
        const QStringList lines = errors.open(QIODevice::ReadOnly)
                                      ? QString::fromUtf8(errors.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      : QStringList();
        std::printf("error log lines %lld\n", static_cast<long long>(lines.size()));
        for (qsizetype i = 0; i < lines.size() && i < 5; ++i)
            std::printf("  %s\n", qPrintable(lines[i]));
    }
    std::printf("publishers (log tick's writer included): %.3f CPU s per station per hour\n", perStationHour);
    std::printf("broker: %.3f CPU s per station per hour\n", brokerPerStationHour);
    std::printf("publish-to-receive delay: median %lld ms, 99th percentile %lld ms, max %lld ms\n",
                static_cast<long long>(pct(0.5)), static_cast<long long>(pct(0.99)),
                static_cast<long long>(delays.empty() ? -1 : delays.back()));
    if (brokerPerStationHour > 0)
        std::printf("one broker core at half load serves about %.0f stations logging a row a second\n",
                    1800.0 / brokerPerStationHour);
    for (Station &s : all)
        s.publisher->stop();
    return 0;
}
