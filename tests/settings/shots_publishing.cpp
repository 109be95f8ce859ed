// Grabs the instrument page's Data section of both models to PNG files, with
// the publishing state in each of its forms: off, off with the broker
// settings refused, publishing to a broker started here on a free loopback
// port, and a broker that is not there with rows waiting.
// Usage: shots_publishing [OUT_DIR] (default /tmp/publishing-shots)
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/publishstatusview.h"

#include "core/errorlog.h"
#include "core/logschedule.h"
#include "datafiles/datafiles.h"
#include "instrument/torva.h"
#include "publish/mqttpublisher.h"
#include "widgets/kitpaths.h"

#include "mqttbroker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace veska;
using namespace veska::test;

namespace {

// A few rows in the system's data folder, as the log tick writes them.
void writeRows(const TORVA &record, int from, int count)
{
    // The folder is made here, before the first tick writes into it; mkpath also succeeds when the
    // folder already exists, as on the second call for the same record.
    QDir().mkpath(record.dataFolder());
    bool changed = false;
    for (int i = from; i < from + count; ++i) {
        LogTick t;
        t.dataFolder = record.dataFolder();
        t.dataFilepath = record.dataFolder() + QLatin1Char('/');
        t.loggingEnabled = true;
        t.loggingVariables = {QStringLiteral("GHI")};
        t.storable = storedVariableOptions();
        t.delimiter = QStringLiteral(",");
        // Row i is stamped i seconds after 09:00:00 and carries 800 + i, so a later call that
        // starts where the last one ended repeats neither. Rows 0 to 2 hold 800 to 802, and rows 3
        // to 14 hold 803 to 814.
        t.time = QTime(9, 0).addSecs(i).toString(QStringLiteral("HH:mm:ss"));
        t.values.insert(QStringLiteral("GHI"), QString::number(800 + i));
        t.today = QDate::currentDate();
        writeLogTickFiles(t, changed);
    }
}

// The publisher comes back set up but not started, so the caller can attach the status view before
// start() and have it follow from the first change of state.
std::unique_ptr<MqttPublisher> publisherTo(const TORVA &record, int port, const ErrorLog &log)
{
    MqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    auto p = std::make_unique<MqttPublisher>(
        s,
        PublishedSystem{fileNameLabel(record.name) + QLatin1Char('_') + record.serialNo, record.model,
                        record.serialNo, record.dataFolder(), record.dataFolder() + QLatin1Char('/')},
        log);
    // The rows take their date from QDate::currentDate(), which is local time, so the publisher is
    // given the system's zone as well.
    p->setTimeZoneForTests(QTimeZone::systemTimeZone());
    return p;
}

// Checks done() every 50 ms while qWait keeps the event loop running, which the publisher and the
// view need to get on. After 10 seconds it gives up without an error, and the picture then shows
// whatever state was reached. The last 100 ms let the view repaint.
void waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(100);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/publishing-shots");
    QDir().mkpath(out);
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));
    MosquittoBroker broker;
    if (!broker.start()) {
        qWarning("shots_publishing: the broker did not start: %s", qPrintable(broker.error()));
        return 1;
    }
    // Asked for while the broker already holds its own port; the last publisher of each round is
    // pointed at this one.
    const int nobody = freeLoopbackPort();

    for (const QString &model : {QStringLiteral("TX-7RX Arvo"), QStringLiteral("TX4-Arvo")}) {
        QTemporaryDir records;
        const ErrorLog log(records.path());
        TORVA record(model, QStringLiteral("1234"), records.path());
        record.model = model;
        instrumentPage page(record, QStringLiteral("25px;"), 35, 70, {QStringLiteral("/dev/ttyUSB0")});
        page.resize(1920 - 200, 1080 - 100);
        page.show();
        QTest::qWait(200);
        const QString tag = model == QLatin1String("TX4-Arvo") ? QStringLiteral("modelB") : QStringLiteral("modelA");
        QScrollBar *bar = page.settingsScrollArea->verticalScrollBar();
        const int dataTop = page.data->mapTo(page.settingsContent, QPoint(0, 0)).y();
        bar->setValue(dataTop - 100);
        PublishStatusView &view = *page.data->publishStatus_View;
        // The wait runs the event loop, so a text just set on the view is laid out and painted
        // before the grab.
        const auto shot = [&](const QString &state) {
            QTest::qWait(100);
            page.grab().save(out + QStringLiteral("/%1-%2.png").arg(tag, state));
        };

        shot(QStringLiteral("off"));
        view.setRefusal(QStringLiteral("MQTT publishing is off: the topic prefix \"site/#\" holds a wildcard "
                                       "([Mqtt] in veska.conf)"));
        shot(QStringLiteral("refused"));
        view.setRefusal({});

        writeRows(record, 0, 3);
        auto publishing = publisherTo(record, broker.port(), log);
        view.follow(publishing.get());
        publishing->start();
        waitUntil([&] { return view.text() == QLatin1String("Publishing"); });
        shot(QStringLiteral("publishing"));
        // This publisher must be gone before the next rows are written, or it could send them
        // itself and the count awaited below would not be reached.
        publishing.reset();

        writeRows(record, 3, 12);
        auto unreachable = publisherTo(record, nobody, log);
        view.follow(unreachable.get());
        unreachable->start();
        // Of the 15 rows written by now, the first 3 went out through the broker, so the text is
        // expected to count only the 12 added since.
        waitUntil([&] { return view.text().startsWith(QLatin1String("Broker unreachable, 12")); });
        shot(QStringLiteral("unreachable"));
        // Destroyed while the view still follows it: the last picture shows what the view says
        // once its publisher no longer exists.
        unreachable.reset();
        QTest::qWait(50);
        shot(QStringLiteral("gone"));
    }
    return 0;
}
