// The window logging a simulated system publishes its rows to a Mosquitto
// broker the test starts on a free loopback port, and the instrument page
// says so: "Publishing"; with the broker gone until 15 rows wait, "Broker
// unreachable, N rows waiting" with N growing; with it back, the rows of the
// gap arrive oldest first and the page says "Publishing" again. The unit's
// clock runs four times faster and the window beats five times a second, so
// the outage's fifteen seconds of the unit's clock pass in a few real ones.
#include "app/mainwindow.h"
#include "core/installation.h"
#include "dashboard/dashboardpage.h"
#include "datafiles/datafiles.h"
#include "errors/errorscontroller.h"
#include "instrument/torva.h"
#include "publish/mqttpublisher.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/publishstatusview.h"
#include "consumers/rowfollowers.h"
#include "settings/settingscontroller.h"

#include "mqttbroker.h"
#include "programdir.h"
#include "simharness.h"
#include "waits.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

constexpr int kDeadlineMs = 30000;
constexpr double kClockScale = 4;
constexpr std::chrono::milliseconds kBeat = 200ms;

// The rows' times of day as a subscriber first got them, in arrival order.
QStringList arrivedTimes(const QList<ReceivedMessage> &messages)
{
    QStringList out;
    for (const ReceivedMessage &m : messages) {
        const QString t = QJsonDocument::fromJson(m.payload).object().value(QStringLiteral("time")).toString();
        const QString clock = t.mid(11, 8);
        if (!out.contains(clock))
            out.append(clock);
    }
    return out;
}

// The data file's rows: their times, and each row's fields by column name.
struct DataFile {
    QStringList times;
    QList<QHash<QString, QString>> rows;
};

DataFile readDataFile(const QString &path)
{
    DataFile out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = textLines(QString::fromUtf8(f.readAll()));
    if (lines.size() < 2)
        return out;
    const QStringList header = splitRow(lines[1]);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList fields = splitRow(lines[i]);
        QHash<QString, QString> row;
        for (qsizetype c = 0; c < fields.size() && c < header.size(); ++c)
            row.insert(header[c], fields[c]);
        out.times.append(fields.value(0));
        out.rows.append(row);
    }
    return out;
}

int waitingIn(const QString &text)
{
    static const QRegularExpression n(QStringLiteral("^Broker unreachable, (\\d+) rows waiting$"));
    const QRegularExpressionMatch m = n.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestWindowPublishing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SettingsController::setModalForTests(false);
        ErrorsController::setModalForTests(false);
        // The window's publisher tries again within half a second once the broker is back.
        MqttPublisher::Timing t;
        t.connectTimeout = 1500ms;
        t.retryFirst = 100ms;
        t.retryMax = 400ms;
        t.cursorDelay = 20ms;
        MqttPublisher::setDefaultTimingForTests(t);
        MainWindow::setHeartbeatForTests(kBeat);
    }
    void cleanup() { RowFollowers::setClockForTests(nullptr); }

    void rowsArriveAcrossAnOutageAndThePageFollows()
    {
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        SimOptions o;
        o.serial = 4321;
        o.clockScale = kClockScale;
        SimHarness sim(o);
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The rows' quality checks take the unit's clock for the computer's.
        RowFollowers::setClockForTests([&sim] { return sim.unitNow(); });
        // Outside RSB mode every tick logs, so every second of the unit's clock is a row.
        QCOMPARE(sim.command(QStringLiteral("mode tsb")), QStringLiteral("OK"));
        ProgramDirectory dir;
        const QString name = dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4321"), sim.portPath());
        const QString system = name + QStringLiteral("_4321");
        const QString rowTopic = QStringLiteral("veska/%1/row").arg(system);
        MqttSubscriber sub(broker.port(), rowTopic);
        QVERIFY(sub.waitConnected(kDeadlineMs));

        InstallationSettings installation{dir.path(), {}};
        installation.mqtt.host = QStringLiteral("127.0.0.1");
        installation.mqtt.port = broker.port();
        MainWindow w(1920, 1080, installation);
        requireLoadedSystems(w.registry.numberOfInstruments(), 1, dir.path());
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QVERIFY(page && page->data->publishStatus_View);
        const PublishStatusView &view = *page->data->publishStatus_View;
        TORVA &record = *w.registry.arrayOfInstruments().front();

        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        QVERIFY(w.dashboard);
        w.dashboard->loggingToggle_CB->setChecked(true);
        QVERIFY(record.loggingEnabled);
        const QString dataFile = record.dataFolder() + QLatin1Char('/') + dataFileName(QDate::currentDate());

        const auto why = [&] {
            QFile log(dir.path() + QStringLiteral("/errorLog.log"));
            const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
            return QStringLiteral("page: \"%1\", %2 rows in the data file, %3 received; error log: %4")
                .arg(view.text())
                .arg(readDataFile(dataFile).times.size())
                .arg(sub.messages().size())
                .arg(logged);
        };
        QVERIFY2(waitFor([&] { return sub.messages().size() >= 3; }, kDeadlineMs), qPrintable(why()));
        QVERIFY2(waitFor([&] { return view.text() == QLatin1String("Publishing"); }, kDeadlineMs),
                 qPrintable(why()));

        // An outage: the count of waiting rows grows with the log.
        broker.stop();
        QVERIFY2(waitFor([&] { return waitingIn(view.text()) >= 1; }, kDeadlineMs), qPrintable(why()));
        const int first = waitingIn(view.text());
        QVERIFY2(waitFor([&] { return waitingIn(view.text()) >= first + 3; }, kDeadlineMs), qPrintable(why()));
        QVERIFY2(waitFor([&] { return waitingIn(view.text()) >= 15; }, kDeadlineMs), qPrintable(why()));

        QVERIFY2(broker.start(), qPrintable(broker.error()));
        QVERIFY2(waitFor([&] { return view.text() == QLatin1String("Publishing"); }, kDeadlineMs),
                 qPrintable(why()));
        // Stop logging, then every row of the file must have arrived.
        w.dashboard->loggingToggle_CB->setChecked(false);
        QTest::qWait(int(2 * kBeat.count()));
        QVERIFY2(waitFor([&] { return arrivedTimes(sub.messages()).size() >= readDataFile(dataFile).times.size(); },
                         kDeadlineMs),
                 qPrintable(why()));
        const DataFile file = readDataFile(dataFile);
        QVERIFY2(file.times.size() >= 7, qPrintable(file.times.join(QLatin1Char(' '))));
        QCOMPARE(arrivedTimes(sub.messages()), file.times);

        // A row's values are the data file's, under the file's column names.
        const QList<ReceivedMessage> got = sub.messages();
        const QJsonObject last = QJsonDocument::fromJson(got.last().payload).object();
        QCOMPARE(last.value(QStringLiteral("system")).toString(), system);
        QCOMPARE(last.value(QStringLiteral("model")).toString(), QStringLiteral("TX-7RX Arvo"));
        const qsizetype at = file.times.indexOf(last.value(QStringLiteral("time")).toString().mid(11, 8));
        QVERIFY(at >= 0);
        const QJsonObject values = last.value(QStringLiteral("values")).toObject();
        QVERIFY(!values.isEmpty());
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString cell = file.rows[at].value(it.key());
            if (cell == kNotAvailableText)
                QVERIFY2(it.value().isNull(), qPrintable(it.key()));
            else
                QVERIFY2(qFuzzyCompare(it.value().toDouble() + 1e6, cell.toDouble() + 1e6),
                         qPrintable(it.key() + QLatin1Char(' ') + cell));
        }
    }

    // A topic prefix that would subscribe rather than name: refused at load,
    // logged once, and the page says "Off" and why.
    void aRefusedBrokerGroupShowsOffAndWhy()
    {
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), dir.path() + QStringLiteral("/no-port"));
        QFile conf(dir.path() + QStringLiteral("/veska.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Mqtt]\nhost=127.0.0.1\ntopicPrefix=site/#\n");
        conf.close();
        const InstallationSettings installation = readInstallationSettings(dir.path(), QString());
        QVERIFY(!installation.mqtt.enabled());
        MainWindow w(1920, 1080, installation);
        requireLoadedSystems(w.registry.numberOfInstruments(), 1, dir.path());
        auto *page = qobject_cast<instrumentPage *>(w.registry.firstPage());
        QVERIFY(page);
        QCOMPARE(page->data->publishStatus_View->text(), QStringLiteral("Off"));
        QVERIFY2(page->data->publishStatus_View->refusal().contains(QLatin1String("site/#")),
                 qPrintable(page->data->publishStatus_View->refusal()));
        QFile log(dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).count(QLatin1String("site/#")), 1);
    }
};

QTEST_MAIN(TestWindowPublishing)
#include "tst_windowpublishing.moc"
