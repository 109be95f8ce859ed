// The update flow on the instrument page offscreen, against a simulated unit:
// the warning popup, polling suspended while the worker runs and resumed after,
// the status texts and the progress bar.
#include "firmware/firmwarecontroller.h"
#include "firmware/firmwareupdateflow.h"
#include "firmware/updatewarningpopup.h"

#include "core/installation.h"
#include "instrument/torva.h"
#include "shell/errorcatcher.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "instrumentpage/instrumentpage.h"
#include "widgets/kitpaths.h"

#include "programdir.h"
#include "simharness.h"

#include <QFile>
#include <QJsonObject>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// The values a widget had each time it was painted.
class PaintWatch : public QObject {
public:
    PaintWatch(QProgressBar *bar, QList<int> &values) : bar_(bar), values_(values) { bar->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == bar_ && e->type() == QEvent::Paint)
            values_.append(bar_->value());
        return false;
    }

private:
    QProgressBar *bar_;
    QList<int> &values_;
};

struct Rig {
    ProgramDirectory dir;
    SimHarness sim;
    std::unique_ptr<TORVA> record;
    std::unique_ptr<instrumentPage> page;
    std::unique_ptr<FirmwareUpdateFlow> flow;
    bool skipFlag = false;
    bool flashing = false;
    bool unitInBootloader = false;
    QStringList caught; // what went to errorCatch
    // Called once from the first progress report at or past half-way: the
    // checks made during a flash run while it certainly runs.
    std::function<void()> duringFlash;
    QString addingCheckpoint;
    int enabled = 0, disabled = 0, homeUpdating = 0;
    // The heartbeat, as far as polling goes: a poll whenever the worker is idle
    // and polling is not suspended.
    QTimer heartbeat;
    int polls = 0, pollsWhileFlashing = 0, maxPercent = -1; // pollsWhileFlashing: cycles started
    QStringList statusTexts;
    // How long a poll waits for an answer; set before start().
    std::chrono::milliseconds pollTimeout = 1000ms;

    explicit Rig(bool modelB, const QStringList &simArgs = {})
        : sim([&] {
              SimOptions o;
              o.model = modelB ? QStringLiteral("B") : QStringLiteral("A");
              o.extraArgs = QStringList{QStringLiteral("--erase-ms"), QStringLiteral("20"),
                                        QStringLiteral("--power-cycle-silence"), QStringLiteral("100"),
                                        QStringLiteral("--power-cycle-window"), QStringLiteral("0")}
                  + simArgs;
              return o;
          }())
    {
    }

    bool start()
    {
        if (!dir.isValid() || !sim.start())
            return false;
        setProgramDirectory(dir.path());
        const bool modelB = sim.options().model == QLatin1String("B");
        const QString model = modelB ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
        record = std::make_unique<TORVA>(model, QStringLiteral("1234"), dir.path());
        record->model = model;
        record->comm = CommSettings::factory(sim.portPath());
        record->saveSettings();
        record->commThread->setTimingForTests(0ms, 0ms, pollTimeout);
        record->updateFirmwareThread->setTimingForTests(20ms, 2000ms, 0ms, 40ms, 0ms, 1000ms);
        page = std::make_unique<instrumentPage>(*record, QStringLiteral("25px;"), 35, 70, QStringList{sim.portPath()});
        page->resize(1400, 2600);
        page->show(); // laid out, so the rows can be found and grabbed

        FirmwareUpdateFlow::Links links;
        links.skipFlag = &skipFlag;
        links.flashing = &flashing;
        links.unitInBootloader = &unitInBootloader;
        links.addingCheckpoint = &addingCheckpoint;
        links.enableButtons = [this] { ++enabled; };
        links.disableButtons = [this] { ++disabled; };
        links.showHomeUpdating = [this] { ++homeUpdating; };
        links.errorCatch = [this](const std::exception &e) { caught << QString::fromUtf8(e.what()); };
        links.desktopSize = [] { return QSize(1400, 900); };
        flow = std::make_unique<FirmwareUpdateFlow>(links);
        flow->setCompleteWaitForTests(100ms);
        QObject::connect(page->updates->updates_selectFFile_LE, &QLineEdit::textChanged, flow.get(),
                         [this] { flow->fileChange(rows()); });
        QObject::connect(record->updateFirmwareThread.get(), &firmwareUpdateThread::progressSignal, flow.get(),
                         [this](bool errorFlag, const QString &message) {
                             flow->updateProgress(*record, errorFlag, message);
                             statusTexts << page->updates->updates_status_Lbl->text();
                             if (!page->updates->updates_progress_Bar->isHidden())
                                 maxPercent = qMax(maxPercent, page->updates->updates_progress_Bar->value());
                             if (duringFlash && maxPercent >= 40 && !errorFlag)
                                 std::exchange(duringFlash, nullptr)();
                         });
        QObject::connect(record->commThread.get(), &commThread::returnResponse, flow.get(), [this] { ++polls; });
        // A poll already on the line when Continue is pressed may report later;
        // what must not happen is a cycle started during the update.
        QObject::connect(&heartbeat, &QTimer::timeout, flow.get(), [this] {
            if (!skipFlag && !record->commThread->isRunning() && !record->writeQueue->busy()) {
                if (flashing)
                    ++pollsWhileFlashing;
                record->commThread->start();
            }
        });
        heartbeat.start(50);
        return true;
    }
    ~Rig()
    {
        heartbeat.stop();
        if (record) {
            if (!record->commThread->wait(test::kWorkerDeadlineMs))
                qFatal("the poll worker did not finish its run");
            if (!record->updateFirmwareThread->wait(test::kWorkerDeadlineMs))
                qFatal("the bootloader worker did not finish its run");
        }
    }

    FirmwareUpdateFlow::Rows rows() const
    {
        return {page->updates->updates_selectFFile_LE, page->updates->beginFUpdate_Btn, page->updates->updates_status_Lbl,
                page->updates->updates_progress_Bar, page->removeInstrument_Btn, page->communication->editCommSetting_Btn};
    }
    QString image(int size)
    {
        const QString path = dir.path() + QStringLiteral("/fw.bin");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + 7);
        f.write(bytes);
        return path;
    }
    bool waitForPolls(int count, int timeoutMs = 10000)
    {
        const int target = polls + count;
        QDeadlineTimer deadline(timeoutMs);
        while (polls < target && !deadline.hasExpired())
            QTest::qWait(20);
        return polls >= target;
    }
    // Opens the popup and presses Continue.
    bool pressUpdateAndContinue()
    {
        flow->updateWarningPopup(*record, rows());
        updateWarningPopupWindow *p = flow->popup();
        if (!p || !p->isVisible())
            return false;
        QTest::mouseClick(p->updateContinue_Btn, Qt::LeftButton);
        return true;
    }
    bool waitUntilDone(int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QTest::qWait(50);
        while (flashing && !deadline.hasExpired())
            QTest::qWait(20);
        return !flashing;
    }
    void shot(const QString &name, bool settle = true)
    {
        const QString folder = qEnvironmentVariable("VESKA_SHOTS");
        if (folder.isEmpty())
            return;
        if (settle)
            QTest::qWait(50); // the layout takes in the last text as a user's screen would
        QWidget *w = page->updates->updates_status_Lbl->parentWidget();
        w->grab(QRect(0, page->updates->beginFUpdate_Btn->mapTo(w, QPoint()).y() - 260, 1200, 340))
            .save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

} // namespace

class TestFirmwarePage : public QObject {
    Q_OBJECT
private slots:
    void updateButtonFollowsTheField()
    {
        Rig rig(false);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->isEnabled());
        rig.page->updates->updates_selectFFile_LE->setText(rig.dir.path() + QStringLiteral("/none.bin"));
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->isEnabled());
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(100));
        QVERIFY(rig.page->updates->beginFUpdate_Btn->isEnabled());
        rig.page->updates->updates_selectFFile_LE->clear();
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->isEnabled());
        // The folder button's choice fills the field; a cancelled dialog leaves it.
        rig.flow->openFileDialog = [&] { return rig.image(10); };
        rig.flow->chooseFUpdateFile(rig.rows());
        QCOMPARE(rig.page->updates->updates_selectFFile_LE->text(), rig.dir.path() + QStringLiteral("/fw.bin"));
        rig.flow->openFileDialog = [] { return QString(); };
        rig.flow->chooseFUpdateFile(rig.rows());
        QCOMPARE(rig.page->updates->updates_selectFFile_LE->text(), rig.dir.path() + QStringLiteral("/fw.bin"));
    }

    void closeChangesNothing()
    {
        Rig rig(false);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(300));
        QVERIFY2(rig.waitForPolls(2), "the heartbeat did not poll");
        rig.flow->updateWarningPopup(*rig.record, rig.rows());
        updateWarningPopupWindow *p = rig.flow->popup();
        QVERIFY(p && p->isVisible());
        QCOMPARE(p->message_Lbls.size(), 3);
        QCOMPARE(p->message_Lbls[0]->text(), QStringLiteral("Please disconnect the cord that"));
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            p->grab().save(folder + QStringLiteral("/firmware-warning.png"));
        QTest::mouseClick(p->updateClose_Btn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.flow->popup() == nullptr, 2000);
        QVERIFY(!rig.flashing && !rig.skipFlag);
        QCOMPARE(rig.disabled, 0);
        QVERIFY2(rig.waitForPolls(2), "polling stopped after Close");
        QVERIFY(rig.page->updates->updates_status_Lbl->text().isEmpty());
    }

    void updateEndsWithTheModelsText_data()
    {
        QTest::addColumn<bool>("modelB");
        QTest::addColumn<QString>("last");
        QTest::newRow("TX-7RX Arvo") << false
                                     << "Power off the Torva. Reconnect the cable to the RSB and power back on.";
        QTest::newRow("TX4-Arvo") << true << "Status: Update Complete";
    }
    void updateEndsWithTheModelsText()
    {
        QFETCH(bool, modelB);
        QFETCH(QString, last);
        Rig rig(modelB);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(3000));
        QVERIFY2(rig.waitForPolls(2), "the heartbeat did not poll");

        QVERIFY2(rig.pressUpdateAndContinue(), "the warning popup did not open");
        QVERIFY(rig.flashing);
        QVERIFY(rig.skipFlag);
        QVERIFY(rig.record->commThread->skipFlag);
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->isEnabled());
        QVERIFY(!rig.page->removeInstrument_Btn->isEnabled());
        QVERIFY(!rig.page->communication->editCommSetting_Btn->isEnabled());
        QCOMPARE(rig.disabled, 1);
        QCOMPARE(rig.homeUpdating, 1);
        // Closing the window now asks to wait; a second warning popup does not open.
        bool held = false, closedOnOk = false, noSecondPopup = false;
        rig.duringFlash = [&] {
            held = rig.flow->holdClose() && rig.flow->runningPopup() && rig.flow->runningPopup()->isVisible();
            if (held) {
                QTest::mouseClick(rig.flow->runningPopup()->updateRunningOk_Btn, Qt::LeftButton);
                closedOnOk = !rig.flow->runningPopup() || !rig.flow->runningPopup()->isVisible();
            }
            rig.flow->updateWarningPopup(*rig.record, rig.rows());
            noSecondPopup = rig.flow->popup() == nullptr;
            rig.shot(modelB ? QStringLiteral("firmware-during-B") : QStringLiteral("firmware-during-A"), false);
        };

        QVERIFY2(rig.waitUntilDone(), "the update did not end within a minute");
        QVERIFY2(!rig.duringFlash, qPrintable(QStringLiteral("the flash never reported half-way: ")
                                                  + rig.statusTexts.join(QLatin1String(" | "))));
        QVERIFY(held);
        QVERIFY(closedOnOk);
        QVERIFY(noSecondPopup);
        QCOMPARE(rig.pollsWhileFlashing, 0);
        QCOMPARE(rig.statusTexts.first(), QStringLiteral("Status: Connecting..."));
        QVERIFY(rig.statusTexts.contains(QStringLiteral("Status: Erase Complete. Beginning Memory Write.")));
        QCOMPARE(rig.statusTexts.last(), QStringLiteral("Status: Update Complete"));
        QCOMPARE(rig.maxPercent, 100);
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(), last);
        QVERIFY(rig.page->updates->updates_progress_Bar->isHidden());
        QCOMPARE(rig.addingCheckpoint, QStringLiteral("listen"));
        QVERIFY(!rig.skipFlag && !rig.record->commThread->skipFlag);
        QCOMPARE(rig.enabled, 1);
        QVERIFY(rig.page->updates->beginFUpdate_Btn->isEnabled());
        QVERIFY(rig.page->removeInstrument_Btn->isEnabled());
        // The unit speaks Modbus again and the heartbeat polls it.
        QVERIFY2(rig.waitForPolls(2), "polling did not resume after the update");
        QVERIFY(!rig.record->commThread->outcome().errorFlag);
        QVERIFY(!rig.flow->holdClose());
        QVERIFY(rig.caught.isEmpty());
        QVERIFY(!rig.unitInBootloader);
        rig.shot(modelB ? QStringLiteral("firmware-after-B") : QStringLiteral("firmware-after-A"));
    }

    // A write batch still in line reaches the unit before the flash starts.
    void aPendingWriteGoesFirst()
    {
        Rig rig(false);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(300));
        QVERIFY2(rig.waitForPolls(1), "the heartbeat did not poll");
        rig.sim.clearLog();
        rig.sim.command(QStringLiteral("delay 300")); // the batch is still on the line when Continue is pressed
        // Two batches: the second would start on the Modbus line the moment the first ends.
        int written = 0;
        for (int i = 0; i < 2; ++i) {
            WriteBatch batch;
            batch.writeArray = {{QStringLiteral("NODE_ID"), QVariant(1)}};
            batch.done = [&](const WriteOutcome &o) { written += o.ok ? 1 : 0; };
            rig.record->writeQueue->submit(std::move(batch));
        }
        QVERIFY(rig.record->writeQueue->busy());
        QVERIFY(rig.pressUpdateAndContinue());
        QVERIFY(rig.flashing);
        rig.sim.command(QStringLiteral("delay 0"));
        QVERIFY2(rig.waitUntilDone(), "the update did not end");
        QCOMPARE(written, 2);
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(),
                 QStringLiteral("Power off the Torva. Reconnect the cable to the RSB and power back on."));
        const QStringList log = rig.sim.logLines();
        const int write = log.lastIndexOf(QStringLiteral("RX ") + hexLine(withCrc(QByteArray::fromHex("011000430001020001"))));
        const int version = log.indexOf(QStringLiteral("RX 05 51 E7 E9 AB 7C"));
        QVERIFY2(write >= 0 && version > write, qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(rig.pollsWhileFlashing, 0);
    }

    void fileDeletedBeforeContinue()
    {
        Rig rig(true);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        const QString file = rig.image(500);
        rig.page->updates->updates_selectFFile_LE->setText(file);
        rig.flow->updateWarningPopup(*rig.record, rig.rows());
        QVERIFY(rig.flow->popup());
        QVERIFY(QFile::remove(file));
        QTest::mouseClick(rig.flow->popup()->updateContinue_Btn, Qt::LeftButton);
        QVERIFY2(rig.waitUntilDone(10000), "the refused file did not end the flow");
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(), QStringLiteral("Error: There was an issue with the update file."));
        QVERIFY(rig.page->updates->updates_status_Lbl->styleSheet().contains(QLatin1String("#F05461")));
        QVERIFY(!rig.skipFlag);
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->isEnabled()); // the file is gone
        QVERIFY2(rig.waitForPolls(2), "polling did not resume");
        QVERIFY(rig.sim.logLines().filter(QStringLiteral("RX 05 51")).isEmpty());
    }

    // The bar is painted as its value moves, not only once the flash ends.
    void progressBarIsPaintedAsItMoves()
    {
        // The line's own time per chunk, as on a real port at 115200 baud.
        Rig rig(false, {QStringLiteral("--line-timing")});
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(15000));
        QVERIFY2(rig.waitForPolls(1), "the heartbeat did not poll");
        // In view, as on the user's screen: the page at 1366 x 768 scrolled to the row.
        rig.page->resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        QTest::qWait(50);
        rig.page->settingsScrollArea->ensureWidgetVisible(rig.page->updates->beginFUpdate_Btn, 50, 200);
        QTest::qWait(50);
        QVERIFY(!rig.page->updates->beginFUpdate_Btn->visibleRegion().isEmpty());
        QList<int> painted;
        PaintWatch watch(rig.page->updates->updates_progress_Bar, painted);
        rig.duringFlash = [&] {
            // On a real display, the screen itself at the half-way report.
            if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty()) {
                QTest::qWait(300);
                QProgressBar *bar = rig.page->updates->updates_progress_Bar;
                const QPoint at = bar->mapToGlobal(QPoint(0, 0));
                bar->screen()->grabWindow(0, at.x() - 320, at.y() - 70, 720, 140)
                    .save(folder + QStringLiteral("/firmware-bar-half-way.png"));
            }
        };
        QVERIFY2(rig.pressUpdateAndContinue(), "the warning popup did not open");
        QVERIFY2(rig.waitUntilDone(), "the update did not end within a minute");
        QCOMPARE(rig.maxPercent, 100);
        QSet<int> between;
        for (int v : painted)
            if (v > 0 && v < 100)
                between.insert(v);
        // 118 chunks, some 100 steps over a second and a half; a bar painted only each 6 % shows 17.
        QVERIFY2(between.size() >= 40, qPrintable(QStringLiteral("%1 values painted").arg(between.size())));
    }

    void failedFlashEndsInRedAndResumes()
    {
        Rig rig(false);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-status erase 3")), QStringLiteral("OK"));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(500));
        QVERIFY(rig.pressUpdateAndContinue());
        QVERIFY2(rig.waitUntilDone(), "the failed update did not end");
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(),
                 QStringLiteral("Error: Erase Error: Timeout. Power cycle and try again.\n"
                                "The unit is waiting in its bootloader: press UPDATE to flash it again."));
        rig.shot(QStringLiteral("firmware-error-A"));
        QCOMPARE(rig.pollsWhileFlashing, 0);
        QVERIFY(!rig.skipFlag);
        QCOMPARE(rig.enabled, 1);
        QVERIFY(rig.addingCheckpoint.isEmpty());
        QVERIFY(rig.page->updates->beginFUpdate_Btn->isEnabled());
        QCOMPARE(rig.caught.size(), 1); // logged once
        QVERIFY2(rig.caught[0].contains(QLatin1String("The firmware update failed: Erase Error: Timeout")),
                 qPrintable(rig.caught[0]));
    }

    // A flash that failed in the bootloader leaves the unit there, deaf to
    // Modbus after its power cycle: the page says so, and UPDATE flashes it.
    void failedFlashIsTriedAgainFromTheBootloader()
    {
        Rig rig(false);
        // The unit in its bootloader answers no poll: Continue waits for the one on the line.
        rig.pollTimeout = 300ms;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-garbage on")), QStringLiteral("OK"));
        QCOMPARE(rig.sim.command(QStringLiteral("boot-status write 1 1")), QStringLiteral("OK"));
        rig.page->updates->updates_selectFFile_LE->setText(rig.image(500));
        QVERIFY(rig.pressUpdateAndContinue());
        QVERIFY2(rig.waitUntilDone(), "the failed update did not end");
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(),
                 QStringLiteral("Error: Write Error. Power cycle and try again.\n"
                                "The unit is waiting in its bootloader: press UPDATE to flash it again."));
        QVERIFY(rig.unitInBootloader);
        QCOMPARE(rig.caught.size(), 1);
        rig.shot(QStringLiteral("firmware-in-bootloader"));

        QCOMPARE(rig.sim.command(QStringLiteral("power-cycle")), QStringLiteral("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.status().value(QStringLiteral("phase")).toString(),
                                  QStringLiteral("bootloader"), 5000);
        QVERIFY(rig.page->updates->beginFUpdate_Btn->isEnabled());
        QVERIFY(rig.pressUpdateAndContinue());
        QVERIFY(rig.page->updates->updates_status_Lbl->text().isEmpty()); // a new update clears the old failure
        QVERIFY2(rig.waitUntilDone(), "the second update did not end");
        QCOMPARE(rig.page->updates->updates_status_Lbl->text(),
                 QStringLiteral("Power off the Torva. Reconnect the cable to the RSB and power back on."));
        QVERIFY(!rig.unitInBootloader);
        QCOMPARE(rig.caught.size(), 1);
        QCOMPARE(rig.sim.status().value(QStringLiteral("phase")).toString(), QStringLiteral("normal"));
    }

    // Two systems, each on its own unit and page, a different image chosen on
    // each: UPDATE on either page flashes that page's image to that unit.
    void eachPageFlashesItsOwnImage()
    {
        ProgramDirectory dir;
        QVERIFY(dir.isValid());
        setProgramDirectory(dir.path());
        const auto options = [] {
            SimOptions o;
            o.model = QStringLiteral("B");
            o.extraArgs = {QStringLiteral("--erase-ms"), QStringLiteral("20")};
            return o;
        };
        SimHarness sims[2]{SimHarness(options()), SimHarness(options())};
        MainWindowState state;
        ErrorCatcher errors{state, dir.path()};
        SystemRegistry registry;
        FirmwareController firmware(registry, state, errors, InstallationSettings{dir.path(), {}}, QSize(1400, 900));
        firmware.flow().setCompleteWaitForTests(100ms);
        QList<instrumentPage *> pages;
        QStringList images;
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(sims[i].start(), qPrintable(sims[i].errorText()));
            auto record = std::make_unique<TORVA>(QStringLiteral("TX4-Arvo"), QString::number(1000 + i), dir.path());
            record->model = QStringLiteral("TX4-Arvo");
            record->comm = CommSettings::factory(sims[i].portPath());
            record->saveSettings();
            record->updateFirmwareThread->setTimingForTests(20ms, 2000ms, 0ms, 40ms, 0ms, 1000ms);
            TORVA &rec = *record;
            auto *page = new instrumentPage(rec, QStringLiteral("25px;"), 35, 70, QStringList{sims[i].portPath()});
            pages << page;
            registry.add(std::move(record), page);
            // As the window wires it: every report of the record's worker, every change of a file field.
            QObject::connect(rec.updateFirmwareThread.get(), &firmwareUpdateThread::progressSignal, &firmware,
                             [&firmware, &rec](bool errorFlag, const QString &message) {
                                 firmware.updateProgress(rec, errorFlag, message);
                             });
            QObject::connect(page->updates->updates_selectFFile_LE, &QLineEdit::textChanged, &firmware,
                             [&firmware] { firmware.fileChange(QStringLiteral("firmware")); });
            // Images of different sizes and bytes.
            const QString path = dir.path() + QStringLiteral("/fw%1.bin").arg(i);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray bytes(1000 + 700 * i, Qt::Uninitialized);
            for (qsizetype b = 0; b < bytes.size(); ++b)
                bytes[b] = char(b * (13 + i) + 5);
            f.write(bytes);
            images << path;
        }
        pages[0]->updates->updates_selectFFile_LE->setText(images[0]);
        pages[1]->updates->updates_selectFFile_LE->setText(images[1]);

        // The second page first: a flash from a later page keeps that page's file.
        for (int i : {1, 0}) {
            TORVA &rec = *registry.arrayOfInstruments()[std::size_t(i)];
            firmware.updateWarningPopup(rec);
            updateWarningPopupWindow *popup = firmware.flow().popup();
            QVERIFY(popup && popup->isVisible());
            QTest::mouseClick(popup->updateContinue_Btn, Qt::LeftButton);
            QCOMPARE(rec.updateFirmwareThread->updateFile, images[i]);
            QTRY_VERIFY_WITH_TIMEOUT(!firmware.isFlashing(), 60000);
            QCOMPARE(pages[i]->updates->updates_status_Lbl->text(), QStringLiteral("Status: Update Complete"));
            const QString saved = dir.path() + QStringLiteral("/unit%1.bin").arg(i);
            QCOMPARE(sims[i].command(QStringLiteral("save-image ") + saved), QStringLiteral("OK"));
            QFile unit(saved), chosen(images[i]);
            QVERIFY(unit.open(QIODevice::ReadOnly) && chosen.open(QIODevice::ReadOnly));
            QVERIFY2(unit.readAll().startsWith(chosen.readAll()), "the unit holds another page's image");
        }
        for (auto &record : registry.arrayOfInstruments())
            QVERIFY(record->updateFirmwareThread->wait(test::kWorkerDeadlineMs));
        qDeleteAll(pages);
    }
};

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmwarepage.moc"
