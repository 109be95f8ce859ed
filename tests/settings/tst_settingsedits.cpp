// The setting edits through the window, against a simulated unit: the unit
// takes the change, the record and its file follow only when it did, the
// page shows "Updating..." for the refreshes the rules give, and the window
// keeps painting while a write waits for a slow poll.
#include "dashboard/dashboardpage.h"
#include "waits.h"
#include "app/mainwindow.h"
#include "datafiles/datafiles.h"
#include "comm/commworker.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/pagelogic.h"
#include "settings/settingscontroller.h"
#include "errors/errorpopups.h"
#include "errors/errorscontroller.h"

#include "programdir.h"
#include "simharness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace veska;
using namespace veska::test;
using namespace std::chrono_literals;

namespace {

// One registered system on a simulated unit, connected.
struct Rig {
    // Members are destroyed in reverse order: the window goes before the folder and the simulated
    // unit it works with, so this order has to stay.
    SimHarness sim;
    ProgramDirectory dir;
    // Held by pointer so that a test can drop the window and call open() again on the same folder
    // and unit, as a restart of the application would.
    std::unique_ptr<MainWindow> w;
    // After each refresh: the watched field's text and whether a batch was pending.
    QStringList seen;
    QList<bool> pendingAt;
    // Set by a test once the page exists. Until then each refresh adds an empty text, so the count
    // of refreshes stays right.
    std::function<QString()> watch;
    // refreshes() when the last batch ended.
    int batchEndedAt = -1;

    // The simulator takes its options in its constructor, so a lambda called on the spot fills
    // them in. The serial number is the one start() registers.
    explicit Rig(const QString &simModel = QStringLiteral("A"), QStringList simArgs = {})
        : sim([&] {
              SimOptions o;
              o.model = simModel;
              o.serial = 4242;
              o.extraArgs = simArgs;
              return o;
          }())
    {
    }
    // The simulator knows its models by letter, the registered system by name. This keeps the two
    // in step for rows that run on both models.
    QString model() const
    {
        return sim.options().model == QLatin1String("B") ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
    }
    // The unit has to run first, since registering needs its port path, and the window reads the
    // registered system when it is built. A test that must prepare the unit before the application
    // sees it does these steps itself and then calls open().
    bool start()
    {
        if (!sim.start())
            return false;
        dir.registerSystem(model(), QStringLiteral("4242"), sim.portPath());
        return open();
    }
    bool open()
    {
        // Popups open without their own event loop: a test never waits on one.
        SettingsController::setModalForTests(false);
        ErrorsController::setModalForTests(false);
        w = std::make_unique<MainWindow>(1920, 1080, InstallationSettings{dir.path(), {}});
        if (w->registry.numberOfInstruments() != 1)
            return false;
        // Polling begins with this click, so the timing set and the connections made right after
        // it are in place before the event loop runs again.
        QTest::mouseClick(w->connectBtn, Qt::LeftButton);
        // Quicker refreshes and pauses; the rules count refreshes, not seconds.
        w->set_UTC_Time_Timer->setInterval(100);
        // No pauses, and 700 ms for an answer. A test with a silent or slow unit sets its own
        // time-out later.
        rec().commThread->setTimingForTests(0ms, 0ms, 700ms);
        // The window as context object runs the lambda in the window's thread, where page texts
        // may be read, and ends the connection when the window is destroyed.
        QObject::connect(rec().commThread.get(), &commThread::returnResponse, w.get(), [this] {
            seen << (watch ? watch() : QString());
            pendingAt << rec().writeQueue->batchPending();
        });
        // The number of refreshes seen so far is also the index of the next one. If five had come
        // when the batch ended, seen[5] is the first refresh after it.
        QObject::connect(rec().writeQueue.get(), &WriteQueue::pendingChanged, w.get(), [this] {
            if (!rec().writeQueue->batchPending())
                batchEndedAt = refreshes();
        });
        return waitFor([this] { return page().communication->CommStatus_LE->text() == QLatin1String("Connected"); }, 15000);
    }
    TORVA &rec() { return *w->registry.arrayOfInstruments().front(); }
    instrumentPage &page() { return *qobject_cast<instrumentPage *>(w->registry.firstPage()); }
    SettingsController &sc() { return *w->settingsController; }
    int refreshes() const { return int(seen.size()); }
    // Counts from the moment of the call, so refreshes that are already over do not satisfy the
    // wait.
    bool waitRefreshes(int more, int ms = 20000)
    {
        const int target = refreshes() + more;
        return waitFor([&] { return refreshes() >= target; }, ms);
    }
    // Both the queue and the worker must be at rest. The refresh timer keeps running, so the next
    // poll may start soon after this returns.
    bool waitIdle(int ms = 15000)
    {
        return waitFor([this] { return !rec().writeQueue->busy() && !rec().commThread->isRunning(); }, ms);
    }
    // The unit's sensitivity has been read and shown.
    bool waitSensitivityShown(int ms = 10000)
    {
        // The label counts only when its text parses as a number. An empty label or "Updating..."
        // keeps the wait going.
        return waitFor([this] {
            bool ok = false;
            page().communication->sensitivityReading_Lbl->text().toDouble(&ok);
            return ok;
        }, ms);
    }
    // The refreshes after the last batch ended, from the first one.
    QStringList seenAfterBatch() const
    {
        // With no batch ended the list is empty, so a test's check on the size fails before it
        // indexes into the list.
        return batchEndedAt < 0 ? QStringList() : seen.mid(batchEndedAt);
    }
    // Asked from the simulator itself on each call, so it shows what the unit holds and not what
    // the application believes.
    QJsonObject simSettings() { return sim.status().value(QStringLiteral("settings")).toObject(); }
    QByteArray recordFile() const
    {
        // A file that cannot be opened reads as empty, and a check for a setting in it then fails.
        // The cast is there because rec() is not const.
        QFile f(const_cast<Rig *>(this)->rec().settingsFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A system on a missing port, connected: the station's refresh of its
// failed poll shows it Disconnected; then the heartbeat is held.
bool refreshDisconnected(MainWindow &w)
{
    auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
    TORVA &rec = *w.registry.arrayOfInstruments().front();
    // No pause after each failed poll: the refreshes count, not the time.
    rec.commThread->setTimingForTests(0ms, 0ms, commWorker::kResponseTimeout);
    // The timing is set before this click, so even the first failed poll runs without a pause.
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    w.set_UTC_Time_Timer->setInterval(50);
    const bool shown = waitFor([&] { return p.communication->CommStatus_LE->text() == QLatin1String("Disconnected"); }, 10000);
    // With the timer stopped no later refresh can put values back into the boxes while the test
    // edits them.
    w.set_UTC_Time_Timer->stop();
    // Stopping the timer does not end a poll already under way, so the worker and the queue are
    // waited for as well.
    return shown && waitFor([&] { return rec.commThread->idle() && !rec.writeQueue->busy(); }, 10000);
}

} // namespace

// Tests that need no unit build a MainWindow on a port that does not exist and check the page and
// the record. The others use a Rig. A write is followed in stages: what the page shows straight
// after the click, then the end of the batch, then the values in the simulator and the record, and
// last what the next refreshes show. Each test has its own program folder, so no record carries
// over to another.
class TestSettingsEdits : public QObject {
    Q_OBJECT
private slots:
    // No unit needed: the page as the refresh leaves it when the unit is away.
    void disconnectedSaveChangesOnlyTheRecord()
    {
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path() + QStringLiteral("/no-port"));
        MainWindow w(1920, 1080, InstallationSettings{dir.path(), {}});
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        TORVA &rec = *w.registry.arrayOfInstruments().front();
        SettingsController &sc = *w.settingsController;
        QVERIFY(refreshDisconnected(w));
        sc.editCommSettings();
        // The first entry stands for no port. It is saved as the word "None", in the record as
        // well as in the file.
        p.communication->comport_CB->setCurrentIndex(0); // "- Select -"
        p.communication->Baudrate_CB->setCurrentText(QStringLiteral("9600"));
        p.communication->stopBits_CB->setCurrentText(QStringLiteral("2"));
        sc.saveCommSettings();
        QVERIFY(!w.state.editingCommsFlag);
        // With the unit away there is nothing to write to, so the save goes straight into the
        // record and the values can be checked without waiting.
        QVERIFY(!rec.writeQueue->batchPending());
        QCOMPARE(rec.comm.comport, QStringLiteral("None"));
        QCOMPARE(rec.comm.baudrate, 9600);
        QCOMPARE(rec.comm.stopbits, 2);
        // The worker polls with its own copy of the settings. If that stayed behind, the next poll
        // would still use the old baud rate.
        QCOMPARE(rec.commThread->comm.baudrate, 9600);
        QFile f(rec.settingsFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY2(file.contains("comport = None") && file.contains("baudrate = 9600"), file.constData());
        // The saved port shows at once; the unit's readings wait for the unit.
        QCOMPARE(p.communication->comportReading_Lbl->text(), QStringLiteral("None"));
        QVERIFY(!p.communication->comportReading_Lbl->isHidden());
    }

    // Entering the edit puts each box where its reading was: no column widens, no row moves.
    void commEditTakesTheReadingsPlace()
    {
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path() + QStringLiteral("/no-port"));
        MainWindow w(1920, 1080, InstallationSettings{dir.path(), {}});
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        // The page gets a fixed size and is really shown, because positions mean something only
        // once the layout has run.
        p.resize(1720, 980);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // Positions are taken relative to the page, so widgets with different parents can be
        // compared.
        const auto at = [&p](QWidget *wid) { return QRect(wid->mapTo(&p, QPoint(0, 0)), wid->size()); };
        // The first five pairs belong to the communication edit. The last belongs to the node
        // address edit, which is why the loop below stops one short and a pair added for the
        // communication edit has to go before it.
        const QList<QPair<QWidget *, QWidget *>> pairs{{p.communication->comportReading_Lbl, p.communication->comport_CB},
                                                       {p.communication->MODBUSReading_Lbl, p.communication->MODBUS_CB},
                                                       {p.communication->BaudrateReading_Lbl, p.communication->Baudrate_CB},
                                                       {p.communication->ParityReading_Lbl, p.communication->Parity_CB},
                                                       {p.communication->stopBitsReading_Lbl, p.communication->stopBits_CB},
                                                       {p.communication->GHI_NodeReading_Lbl, p.communication->GHI_Node_CB}};
        // The readings are measured before the edit opens, since their places are taken over by
        // the boxes afterwards.
        QList<QRect> readings;
        for (const auto &pair : pairs)
            readings << at(pair.first);
        const QRect edit = at(p.communication->editCommSetting_Btn);
        const QRect status = at(p.communication->CommStatus_LE);
        const QRect label = at(p.communication->Baudrate_Lbl);
        w.settingsController->editCommSettings();
        // Showing and hiding widgets only schedules a new layout. The short wait lets it run
        // before anything is measured.
        QTest::qWait(50);
        QCOMPARE(at(p.communication->saveCommSetting_Btn).x(), edit.x());
        QCOMPARE(at(p.communication->CommStatus_LE), status);
        QCOMPARE(at(p.communication->Baudrate_Lbl).topLeft(), label.topLeft());
        for (qsizetype i = 0; i < pairs.size() - 1; ++i)
            QCOMPARE(at(pairs[i].second), readings[i]);
        w.settingsController->editCommSettings();
        // The node address has an edit of its own, so the last pair is compared here.
        w.settingsController->editNodeAddress(QStringLiteral("GHI"));
        QTest::qWait(50);
        QCOMPARE(at(p.communication->GHI_Node_CB), readings.last());
    }

    // A gateway's address is longer than a serial port's name: the port box
    // shows it whole (its start was cut at the box's left edge) and still
    // takes the reading's place.
    void longPortShowsWholeInTheEdit_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("port");
        // Loopback on a privileged port no test listens on: the window polls it.
        QTest::newRow("1920x1080 gateway") << QSize(1920, 1080) << QStringLiteral("rtu+tcp://127.0.0.1:1000");
        QTest::newRow("1366x768 gateway") << QSize(1366, 768) << QStringLiteral("rtu+tcp://127.0.0.1:1000");
        // The hardest case: 32 characters instead of 24, in the narrower window.
        QTest::newRow("1366x768 long gateway") << QSize(1366, 768)
                                               << QStringLiteral("rtu+tcp://[0:0:0:0:0:0:0:1]:1000");
    }
    void longPortShowsWholeInTheEdit()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, port);
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), port);
        // The page in its place in the window, under the window's style.
        MainWindow w(screen.width(), screen.height(), InstallationSettings{dir.path(), {}});
        w.resize(screen);
        w.show();
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        // The timer is stopped and the running poll waited for, so no refresh replaces the reading
        // the test sets further down.
        w.set_UTC_Time_Timer->stop();
        TORVA &rec = *w.registry.arrayOfInstruments().front();
        QVERIFY(rec.commThread->wait(test::kWorkerDeadlineMs));
        w.instPageInit(1);
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // No unit answers on this port, so the test writes the reading itself. Reading and box
        // then have the same text to make room for.
        p.communication->comportReading_Lbl->setText(port);
        QTest::qWait(50);
        const auto at = [&p](QWidget *wid) { return QRect(wid->mapTo(&p, QPoint(0, 0)), wid->size()); };
        const QRect reading = at(p.communication->comportReading_Lbl);
        w.settingsController->editCommSettings();
        QTest::qWait(50);
        // The port is not the name of a serial port, yet the box must show it as its current text
        // when the edit opens.
        QCOMPARE(p.communication->comport_CB->currentText(), port);
        QCOMPARE(at(p.communication->comport_CB), reading);
        QLineEdit *shown = p.communication->comport_CB->lineEdit();
        // The line edit's text room: its contents less its 2 px margins and the cursor.
        const int room = shown->contentsRect().width() - 5;
        // The 5 px taken off above are a margin of 2 px on each side and 1 px for the cursor. The
        // text is measured in the line edit's own font, so a change of style is covered.
        const int needed = shown->fontMetrics().horizontalAdvance(port);
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 px of text in %2 px").arg(needed).arg(room)));
        w.settingsController->editCommSettings();
    }

    // Opening the edit keeps Save and Discard in view and puts the keys on its first field.
    void commEditOpensInView()
    {
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path() + QStringLiteral("/no-port"));
        MainWindow w(1366, 768, InstallationSettings{dir.path(), {}});
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        // 1166 by 668 is the page's share of a small window, where a jump of the scroll area would
        // show.
        p.resize(1366 - 200, 768 - 100);
        p.show();
        // A widget has the keyboard focus only in the active window, so the focus check at the end
        // depends on this.
        p.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QScrollBar *bar = p.settingsScrollArea->verticalScrollBar();
        bar->setValue(0);
        // The button holds the focus when it is clicked. If the edit then hides it, Qt hands the
        // focus to another widget and the scroll area may follow, which is the jump the check on
        // the bar looks for.
        p.communication->editCommSetting_Btn->setFocus();
        QTest::mouseClick(p.communication->editCommSetting_Btn, Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(w.state.editingCommsFlag);
        QCOMPARE(bar->value(), 0);
        // Viewport coordinates start at the visible corner, so a button counts as in view only
        // when its whole rectangle lies inside this one.
        const QRect view(QPoint(0, 0), p.settingsScrollArea->viewport()->size());
        for (QWidget *b : {static_cast<QWidget *>(p.communication->saveCommSetting_Btn), static_cast<QWidget *>(p.communication->discardCommSetting_Btn)})
            QVERIFY(view.contains(QRect(b->mapTo(p.settingsScrollArea->viewport(), QPoint(0, 0)), b->size())));
        // The box is editable, so the focus may be reported by the box or by the line edit inside
        // it.
        QVERIFY(p.communication->comport_CB->hasFocus() || p.communication->comport_CB->lineEdit()->hasFocus());
        // Leaving it from a field keeps the page where it is too.
        QTest::keyClick(p.communication->comport_CB->lineEdit(), Qt::Key_Escape);
        QTest::qWait(50);
        QVERIFY(!w.state.editingCommsFlag);
        QCOMPARE(bar->value(), 0);
    }

    // Enter on a field saves, Escape discards; an open list keeps its keys.
    void commEditKeys_data()
    {
        // The box is changed from 19200 to 9600 in each row. 9600 in the record therefore means
        // the key saved, 19200 that it discarded.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onLineEdit");
        QTest::addColumn<int>("savedBaud");
        QTest::newRow("Enter on the box") << int(Qt::Key_Return) << false << 9600;
        QTest::newRow("keypad Enter on the shown text") << int(Qt::Key_Enter) << true << 9600;
        QTest::newRow("Escape on the box") << int(Qt::Key_Escape) << false << 19200;
        QTest::newRow("Escape on the shown text") << int(Qt::Key_Escape) << true << 19200;
    }
    void commEditKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, onLineEdit);
        QFETCH(int, savedBaud);
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path() + QStringLiteral("/no-port"));
        MainWindow w(1920, 1080, InstallationSettings{dir.path(), {}});
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        TORVA &rec = *w.registry.arrayOfInstruments().front();
        // The Escape rows prove something only if the record starts at 19200.
        QCOMPARE(rec.comm.baudrate, 19200);
        // Disconnected, a save goes into the record at once, so the result can be read right after
        // the key. The stopped refresh also leaves the chosen baud rate in the box.
        QVERIFY(refreshDisconnected(w));
        QTest::mouseClick(p.communication->editCommSetting_Btn, Qt::LeftButton);
        QVERIFY(w.state.editingCommsFlag);
        p.communication->Baudrate_CB->setCurrentText(QStringLiteral("9600"));
        // The two pointer types have no common type for ?:, so one of them is cast to QWidget and
        // the other converts.
        QWidget *target = onLineEdit ? static_cast<QWidget *>(p.communication->Baudrate_CB->lineEdit()) : p.communication->Baudrate_CB;
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(!w.state.editingCommsFlag);
        // The window is not shown in this test, so isVisible would be false whatever happened.
        // isVisibleTo tells whether the button would show if the page did.
        QVERIFY(!p.communication->saveCommSetting_Btn->isVisibleTo(&p));
        QCOMPARE(rec.comm.baudrate, savedBaud);
        // Out of the edit the keys are the fields' own again.
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(!w.state.editingCommsFlag);
    }

    // The window is never connected, so every change here goes into the record or nowhere. The
    // steps share one window and one record, and the check that Close keeps the logged variables
    // has to come before the save that empties them.
    void dataFolderFormatAndPopupsWithoutAUnit()
    {
        ProgramDirectory dir;
        dir.registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("4242"), dir.path() + QStringLiteral("/no-port"));
        MainWindow w(1920, 1080, InstallationSettings{dir.path(), {}});
        // The popups must not be modal, or the call that opens one would not return to the test
        // that has to click in it.
        SettingsController::setModalForTests(false);
        auto &p = *qobject_cast<instrumentPage *>(w.registry.firstPage());
        TORVA &rec = *w.registry.arrayOfInstruments().front();
        SettingsController &sc = *w.settingsController;

        // A cancelled folder dialog changes nothing; a chosen folder is saved with its "/".
        const QString before = rec.dataFilepath;
        // An empty path is what a folder dialog gives when it is cancelled.
        sc.setFolderChooserForTests([] { return QString(); });
        sc.chooseDataFolder(rec);
        QCOMPARE(rec.dataFilepath, before);
        sc.setFolderChooserForTests([&] { return dir.path() + QStringLiteral("/Elsewhere"); });
        sc.chooseDataFolder(rec);
        // The record keeps the slash because the data file's name is appended to it directly. The
        // field shows the folder without it.
        QCOMPARE(rec.dataFilepath, dir.path() + QStringLiteral("/Elsewhere/"));
        QCOMPARE(p.data->datafiles_saveto1_LE->text(), dir.path() + QStringLiteral("/Elsewhere"));

        // Cleared first, so that finding it set below can only come from the change of format.
        w.state.changedStoredVariables = false;
        // Choosing an entry saves at once, there is no button for it. If the text were missing
        // from the list, findText would give -1 and the check on the record would fail.
        p.data->format_CB->setCurrentIndex(p.data->format_CB->findText(QStringLiteral("tab delimited")));
        QCOMPARE(rec.dataFormat, QStringLiteral("tab delimited"));
        QVERIFY(w.state.changedStoredVariables);
        QFile f(rec.settingsFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("dataFormat = tab delimited"));

        // Close after changing boxes leaves the record alone.
        const QStringList logged = rec.loggingVariables;
        sc.storedVariablesPopup();
        QVERIFY(sc.storedVariablesPopupShown());
        for (SVcheckbox *box : sc.storedVariablesPopupShown()->arrayOfSVCBs)
            box->setChecked(false);
        QTest::mouseClick(sc.storedVariablesPopupShown()->close_Btn, Qt::LeftButton);
        QVERIFY(!sc.storedVariablesPopupShown());
        QCOMPARE(rec.loggingVariables, logged);
        // Saving with every box unchecked empties the list and the field.
        sc.storedVariablesPopup();
        // The popup is opened a second time, and its boxes have to be cleared again because Close
        // dropped the first change.
        for (SVcheckbox *box : sc.storedVariablesPopupShown()->arrayOfSVCBs)
            box->setChecked(false);
        QTest::mouseClick(sc.storedVariablesPopupShown()->save_Btn, Qt::LeftButton);
        QVERIFY(rec.loggingVariables.isEmpty());
        QCOMPARE(p.data->variables_LE->text(), QString());
        // Leaving GHI out of the log does not stop the reading of its register.
        QVERIFY(rec.registerDictionary->isRead(QStringLiteral("GHI")));

        // Status code 10: two lines, the blank after the comma kept.
        w.state.STATUS_FLAGS = QStringLiteral("No GPS, Offset Error");
        // No unit reports any flags here, so the test sets the text the popup is built from. It is
        // split at the comma, one label for each part.
        sc.statusFlagsPopup();
        QVERIFY(sc.statusFlagsPopupShown());
        QCOMPARE(sc.statusFlagsPopupShown()->flagLabels.size(), 2);
        QCOMPARE(sc.statusFlagsPopupShown()->flagLabels[1]->text(), QStringLiteral(" Offset Error"));
        QTest::mouseClick(sc.statusFlagsPopupShown()->close_Btn, Qt::LeftButton);
        QVERIFY(!sc.statusFlagsPopupShown());

        // Offsets 4 and 16, a fractional offset and month 13 write nothing.
        p.mode->mode_RSB_RB->setChecked(true);
        // 4 and 16 are just outside the range of 5 to 15. 7.5 is inside it and is refused only
        // because it is not a whole number.
        for (const char *offset : {"4", "16", "7.5"}) {
            p.mode->mode_BAoffset_LE->setText(QString::fromLatin1(offset));
            sc.beginMode();
            QVERIFY2(!rec.writeQueue->batchPending(), offset);
            // SET stays offered and says at the field why nothing was written.
            QVERIFY(p.mode->beginMode_Btn->isEnabled());
            QCOMPARE(QToolTip::text(), QStringLiteral("The offset is 0 or a whole number of degrees from 5 to 15."));
            QCOMPARE(p.mode->mode_BAoffset_LE->toolTip(), QToolTip::text());
            QToolTip::hideText();
        }
        // The month comes first, so this is day 1 of month 13. The form stays as typed and the
        // button stays at SET, which leaves the user free to correct the date.
        p.customGps->dateInput_LE->setText(QStringLiteral("13/1/2024"));
        sc.beginManualGPS();
        QVERIFY(!rec.writeQueue->batchPending());
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QCOMPARE(p.customGps->dateInput_LE->text(), QStringLiteral("13/1/2024"));
    }

    void commChangeWhileConnected_data()
    {
        QTest::addColumn<QString>("simModel");
        QTest::newRow("TX-7RX Arvo") << "A";
        QTest::newRow("TX4-Arvo") << "B";
    }
    void commChangeWhileConnected()
    {
        QFETCH(QString, simModel);
        Rig rig(simModel);
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        // Set before the save, so that each refresh after it records the baud rate shown.
        rig.watch = [&p] { return p.communication->BaudrateReading_Lbl->text(); };

        QTest::mouseClick(p.communication->editCommSetting_Btn, Qt::LeftButton);
        QVERIFY(p.communication->Baudrate_CB->isVisibleTo(&p));
        p.communication->Baudrate_CB->setCurrentText(QStringLiteral("115200"));
        p.communication->Parity_CB->setCurrentText(QStringLiteral("Odd"));
        QTest::mouseClick(p.communication->saveCommSetting_Btn, Qt::LeftButton);
        // Checked straight after the click, before another refresh can come: the save itself puts
        // the text there.
        QCOMPARE(p.communication->BaudrateReading_Lbl->text(), QStringLiteral("Updating..."));
        QVERIFY(!rig.w->state.editingCommsFlag);
        QVERIFY(rig.rec().writeQueue->batchPending());
        // The record changes only once the unit took the change.
        QCOMPARE(rig.rec().comm.baudrate, 19200);

        QVERIFY2(rig.waitIdle(), "the write never ended");
        QCOMPARE(rig.rec().comm.baudrate, 115200);
        QCOMPARE(rig.rec().comm.parity, Parity::Odd);
        // The simulator is asked as well, because a record that changed without the unit would
        // look the same from inside the application.
        QCOMPARE(rig.simSettings().value(QStringLiteral("baud")).toInt(), 115200);
        // The unit reports the parity as a single letter, while the record file has the word.
        QCOMPARE(rig.simSettings().value(QStringLiteral("parity")).toString(), QStringLiteral("O"));
        const QByteArray file = rig.recordFile();
        QVERIFY2(file.contains("baudrate = 115200") && file.contains("parity = Odd"), file.constData());
        // No busy cursor may be left behind once the write is over.
        QVERIFY(!QApplication::overrideCursor());

        // Polling goes on at the new settings; "Updating..." for exactly one refresh.
        QVERIFY(rig.waitRefreshes(3));
        // The first refresh after the batch still shows "Updating...", the second shows the value
        // read back. The size is checked first because both are indexed.
        const QStringList after = rig.seenAfterBatch();
        QVERIFY2(after.size() >= 2, qPrintable(after.join(QLatin1Char('|'))));
        QCOMPARE(after[0], QStringLiteral("Updating..."));
        QCOMPARE(after[1], QStringLiteral("115200"));
        QCOMPARE(p.communication->ParityReading_Lbl->text(), QStringLiteral("Odd"));
        // Still connected means the polls now run at 115200 too. At the old rate the unit would no
        // longer answer them.
        QCOMPARE(p.communication->CommStatus_LE->text(), QStringLiteral("Connected"));
    }

    // The refresh selecting the unit's values in the boxes is not a user edit:
    // the readings keep what they show.
    void refreshSelectingTheUnitsValuesMarksNothingUpdating()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitRefreshes(1));
        // While this flag is up a changed box does not count as the user's edit, so the test can
        // move the box without marking the reading as updating.
        p.communication->noUpdatesFlag = true;
        p.communication->Baudrate_CB->setCurrentIndex(0); // away from the unit's 19200
        p.communication->noUpdatesFlag = false;
        bool flagDuringSync = false;
        QString readingDuringSync;
        // The lambda runs inside the refresh, at the moment it changes the box. The flag is down
        // again afterwards, so it has to be recorded here.
        connect(p.communication->Baudrate_CB, &QComboBox::currentIndexChanged, &p, [&] {
            flagDuringSync = p.communication->noUpdatesFlag;
            readingDuringSync = p.communication->BaudrateReading_Lbl->text();
        });
        QVERIFY2(waitFor([&] { return p.communication->Baudrate_CB->currentText() == QLatin1String("19200"); }, 10000),
                 qPrintable(p.communication->Baudrate_CB->currentText()));
        QVERIFY(flagDuringSync);
        // The reading at that moment already has the unit's value and was not replaced by
        // "Updating...".
        QCOMPARE(readingDuringSync, QStringLiteral("19200"));
    }

    void commChangeThatTimesOutLeavesRecordFileAndUnitAgreeing()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        const QByteArray fileBefore = rig.recordFile();
        // The timing is changed between polls, so no poll starts with one time-out and ends with
        // another.
        QVERIFY(rig.waitIdle());
        // The unit will not answer: each try lasts its time-out, the outcome is the rule.
        rig.rec().commThread->setTimingForTests(0ms, 0ms, 300ms);
        rig.sim.command(QStringLiteral("silent on"));

        QTest::mouseClick(p.communication->editCommSetting_Btn, Qt::LeftButton);
        p.communication->Baudrate_CB->setCurrentText(QStringLiteral("115200"));
        QTest::mouseClick(p.communication->saveCommSetting_Btn, Qt::LeftButton);
        QVERIFY2(waitFor([&] { return !rig.rec().writeQueue->batchPending(); }, 15000), "the write never ended");
        QVERIFY(!QApplication::overrideCursor());
        // After the failed write four places must still agree on 19200: the record, the worker's
        // copy, the file and the unit.
        QCOMPARE(rig.rec().comm.baudrate, 19200);
        // If the worker kept 115200, the unit would not understand the polls after it starts
        // answering again, and the page could not recover.
        QCOMPARE(rig.rec().commThread->comm.baudrate, 19200);
        QCOMPARE(rig.recordFile(), fileBefore);
        QCOMPARE(rig.simSettings().value(QStringLiteral("baud")).toInt(), 19200);

        rig.sim.command(QStringLiteral("silent off"));
        // The reading went to "Updating..." with the save. Once the unit answers, an ordinary
        // refresh has to bring 19200 back.
        QVERIFY2(waitFor([&] { return p.communication->BaudrateReading_Lbl->text() == QLatin1String("19200"); }, 15000),
                 qPrintable(p.communication->BaudrateReading_Lbl->text()));
    }

    void connectedSaveWithNothingChangedWritesNothing()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitIdle());
        // Cleared while nothing is running, so that the log holds only what comes after this
        // point.
        rig.sim.clearLog();
        QTest::mouseClick(p.communication->editCommSetting_Btn, Qt::LeftButton);
        QTest::mouseClick(p.communication->saveCommSetting_Btn, Qt::LeftButton);
        QVERIFY(!rig.w->state.editingCommsFlag);
        QVERIFY(!rig.rec().writeQueue->batchPending());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.waitRefreshes(2));
        // A log line has the direction, the node address and the function code in hex. "RX 01 10"
        // is a request to node 1 to write several registers, and none may appear when no box was
        // changed. Polls are allowed.
        for (const QString &line : rig.sim.logLines())
            QVERIFY2(!line.contains(QLatin1String(" 10 ")) || !line.startsWith(QLatin1String("RX 01 10")),
                     qPrintable(line));
    }

    void modeChangeShowsUpdatingForTwoRefreshes()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        rig.watch = [&p] { return p.mode->currentMode_LE->text(); };
        // The mode must have been read once, so that "Updating..." is known to replace a real
        // value.
        QVERIFY(waitFor([&] { return p.mode->currentMode_LE->text().startsWith(QLatin1String("RSB")); }, 10000));

        p.mode->mode_TSB_RB->setChecked(true);
        QTest::mouseClick(p.mode->beginMode_Btn, Qt::LeftButton);
        QCOMPARE(p.mode->currentMode_LE->text(), QStringLiteral("Updating..."));
        // The dashboard shows the same mode and has to give up the old value at the same moment as
        // the page.
        QCOMPARE(rig.w->dashboard->statGBInst1MeasLbl->text(), QStringLiteral("Updating..."));
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.waitRefreshes(4));
        const QStringList after = rig.seenAfterBatch();
        QVERIFY2(after.size() >= 3, qPrintable(after.join(QLatin1Char('|'))));
        // A mode change keeps "Updating..." for two refreshes, one more than a communication
        // change, and only the third shows what the unit reports.
        QCOMPARE(after.mid(0, 3),
                 (QStringList{QStringLiteral("Updating..."), QStringLiteral("Updating..."), QStringLiteral("TSB")}));
        // TSB was chosen on the page, and the unit's mode register has 2 for it.
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("mode")).toInt(), 2);
    }

    void modeWriteThatFailsRaisesTheErrorPopupFromItsOwnOutcome()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitIdle());
        // From here the unit answers with Modbus exception 4 instead of taking the write.
        rig.sim.command(QStringLiteral("exception 4"));
        p.mode->mode_TSB_RB->setChecked(true);
        QTest::mouseClick(p.mode->beginMode_Btn, Qt::LeftButton);
        QVERIFY2(waitFor([&] { return rig.w->errorsController->errorPopupWin() != nullptr; }, 15000), "no error popup");
        QCOMPARE(rig.w->errorsController->errorPopupWin()->errorMessage_Lbl->text(),
                 QStringLiteral("There was an error writing to the TORVA"));
        rig.sim.command(QStringLiteral("exception off"));
        // With the unit working again, three more refreshes give a late second message the time to
        // replace the first.
        QVERIFY(rig.waitRefreshes(3));
        // Its own text was the telling: no second popup came with it.
        QCOMPARE(rig.w->errorsController->errorPopupWin()->errorMessage_Lbl->text(),
                 QStringLiteral("There was an error writing to the TORVA"));
    }

    void customGpsStartAndStopRoundTrip()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitIdle());
        p.customGps->dateInput_LE->setText(QStringLiteral("6/21/2024"));
        p.customGps->timeInput_LE->setText(QStringLiteral("12:30"));
        // The registers hold hundredths of a degree. -45.678 is rounded to -4568 and 179.999 to
        // 18000, so both inputs test the rounding and not a plain cut.
        p.customGps->latitudeInput_LE->setText(QStringLiteral("-45.678"));
        p.customGps->longitudeInput_LE->setText(QStringLiteral("179.999"));
        QTest::mouseClick(p.customGps->beginManualGPS_Btn, Qt::LeftButton);
        // These three changes are there before anything was sent: the button turns to STOP, the
        // reading waits, and the button is disabled so a second click cannot cross the first
        // write.
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("STOP"));
        QCOMPARE(p.customGps->manGPS_lat_Reading_Lbl->text(), QStringLiteral("Updating..."));
        QVERIFY(!p.customGps->beginManualGPS_Btn->isEnabled());
        QVERIFY(rig.waitIdle());
        const QJsonObject regs = rig.sim.status().value(QStringLiteral("registers")).toObject();
        QCOMPARE(regs.value(QStringLiteral("Manual_GPS_mode")).toInt(), 1);
        QCOMPARE(regs.value(QStringLiteral("manGPSYear")).toInt(), 2024);
        // A register is 16 bits without a sign, so -4568 may come back as 60968. The cast gives
        // the negative number in either case.
        QCOMPARE(qint16(regs.value(QStringLiteral("manGPS_lat")).toInt()), qint16(-4568));
        QCOMPARE(regs.value(QStringLiteral("manGPS_long")).toInt(), 18000);
        // The page shows the rounded value read from the unit, not the text typed in.
        QVERIFY2(waitFor([&] { return p.customGps->manGPS_lat_Reading_Lbl->text() == QLatin1String("-45.68"); }, 15000),
                 qPrintable(p.customGps->manGPS_lat_Reading_Lbl->text()));
        // The button comes back only with the refreshes after the write. The click on STOP further
        // down needs it enabled.
        QVERIFY(waitFor([&] { return p.customGps->beginManualGPS_Btn->isEnabled(); }, 15000));
        QVERIFY(p.mode->currentMode_LE->text().contains(QLatin1String("Custom GPS")));

        QTest::mouseClick(p.customGps->beginManualGPS_Btn, Qt::LeftButton);
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QVERIFY(p.customGps->dateInput_LE->isVisibleTo(&p));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("Manual_GPS_mode")).toInt(),
                 0);
        // SET has to last through further refreshes. One that still took the unit as running
        // custom GPS would turn the button back to STOP.
        QVERIFY(rig.waitRefreshes(2));
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
    }

    // A date the calendar lacks is refused at the field with the reason and
    // reaches no register; the valid date after it is sent as typed.
    void customGpsDateThatDoesNotExistIsNotSent()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitIdle());
        const QJsonObject before = rig.sim.status().value(QStringLiteral("registers")).toObject();
        // Month 2 and day 30 each pass their own range check, 1 to 12 and 1 to 31. Only the check
        // of the whole date can refuse this one.
        p.customGps->dateInput_LE->setText(QStringLiteral("2/30/2026"));
        p.customGps->timeInput_LE->setText(QStringLiteral("12:30"));
        p.customGps->latitudeInput_LE->setText(QStringLiteral("46.06"));
        p.customGps->longitudeInput_LE->setText(QStringLiteral("14.51"));
        QTest::mouseClick(p.customGps->beginManualGPS_Btn, Qt::LeftButton);
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QCOMPARE(p.customGps->dateInput_LE->styleSheet(), invalidInputStyle());
        QVERIFY(p.customGps->manualGPSNote_Lbl->isVisibleTo(&p));
        QCOMPARE(p.customGps->manualGPSNote_Lbl->text(),
                 QStringLiteral("There is no 30 February 2026: February 2026 has 28 days."));
        QVERIFY(!rig.rec().writeQueue->batchPending());
        // One more refresh gives a wrongly queued write the chance to show up before the registers
        // are compared.
        QVERIFY(rig.waitRefreshes(1));
        const QJsonObject after = rig.sim.status().value(QStringLiteral("registers")).toObject();
        for (const char *key : {"Manual_GPS_mode", "manGPSDay", "manGPSMonth", "manGPSYear"})
            QCOMPARE(after.value(QLatin1String(key)), before.value(QLatin1String(key)));

        // Month first, so this is 2 March. Day and month are different numbers, and the checks
        // below would notice if the two were swapped.
        p.customGps->dateInput_LE->setText(QStringLiteral("3/2/2026"));
        QTest::mouseClick(p.customGps->beginManualGPS_Btn, Qt::LeftButton);
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("STOP"));
        // The note from the refused date has to go once a valid date is sent.
        QVERIFY(!p.customGps->manualGPSNote_Lbl->isVisibleTo(&p));
        QVERIFY(rig.waitIdle());
        const QJsonObject sent = rig.sim.status().value(QStringLiteral("registers")).toObject();
        QCOMPARE(sent.value(QStringLiteral("manGPSDay")).toInt(), 2);
        QCOMPARE(sent.value(QStringLiteral("manGPSMonth")).toInt(), 3);
        QCOMPARE(sent.value(QStringLiteral("manGPSYear")).toInt(), 2026);
        QCOMPARE(sent.value(QStringLiteral("Manual_GPS_mode")).toInt(), 1);
    }

    // The refresh switches the button to STOP when the unit already runs custom
    // GPS; that form's click must stop it, not start another run.
    void stopFormSetByTheRefreshStopsCustomGps()
    {
        Rig rig;
        // Only the simulator is started here, not the whole rig, because its registers have to be
        // set before the window connects.
        QVERIFY2(rig.sim.start(), qPrintable(rig.sim.errorText()));
        rig.dir.registerSystem(rig.model(), QStringLiteral("4242"), rig.sim.portPath());
        // The unit runs custom GPS before the application starts.
        for (const char *cmd : {"set Manual_GPS_mode 1", "set manGPSYear 2024", "set manGPSMonth 1", "set manGPSDay 2"})
            QCOMPARE(rig.sim.command(QString::fromLatin1(cmd)), QStringLiteral("OK"));
        SettingsController::setModalForTests(false);
        QVERIFY(rig.open());
        instrumentPage &p = rig.page();
        // Nobody clicked yet, so STOP can only come from a refresh that read the mode as 1.
        QVERIFY2(waitFor([&] { return p.customGps->beginManualGPS_Btn->text() == QLatin1String("STOP"); }, 15000),
                 qPrintable(p.customGps->beginManualGPS_Btn->text()));
        QVERIFY(rig.waitIdle());
        rig.sim.clearLog();
        QTest::mouseClick(p.customGps->beginManualGPS_Btn, Qt::LeftButton);
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("Manual_GPS_mode")).toInt(),
                 0);
        // The click took the stopping branch: register 0 in the unit and no start left marked in
        // the window's state.
        QVERIFY(!rig.w->state.startingManualGPS);
    }

    void pyranometer2Toggle()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        // The unit starts with its second pyranometer on. The box must show that first, or
        // unchecking it would change nothing and send no write.
        QVERIFY(waitFor([&] { return p.communication->pyr2EnabledToggle_CB->isChecked(); }, 10000));
        QVERIFY(rig.waitIdle());
        rig.sim.clearLog();
        p.communication->pyr2EnabledToggle_CB->setChecked(false);
        QCOMPARE(p.communication->pyr2_connectionStatus_LE->text(), QStringLiteral("Updating..."));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("PYR2_ENABLED")).toInt(),
                 0);
        // The text comes from a refresh after the write, so it stands for the unit's own state and
        // not for the click.
        QVERIFY2(waitFor([&] { return p.communication->pyr2_connectionStatus_LE->text() == QLatin1String("Deactivated"); }, 15000),
                 qPrintable(p.communication->pyr2_connectionStatus_LE->text()));
        QVERIFY(!p.communication->pyr2EnabledToggle_CB->isChecked());
        // The refresh's own setting of the box writes nothing.
        rig.sim.clearLog();
        // The simulator changes the register itself, so the box is checked by a refresh and not by
        // a user. If that counted as an edit, the page would write back what it had just read.
        rig.sim.command(QStringLiteral("set PYR2_ENABLED 1"));
        QVERIFY(waitFor([&] { return p.communication->pyr2EnabledToggle_CB->isChecked(); }, 15000));
        QVERIFY(rig.waitRefreshes(2));
        for (const QString &line : rig.sim.logLines())
            QVERIFY2(!line.startsWith(QLatin1String("RX 01 10")), qPrintable(line));
    }

    void storedVariablesAddIrr2ColumnFromTheNextLogTick()
    {
        Rig rig;
        // The steps of start() are done by hand because the mode has to be set between starting
        // the unit and opening the window.
        QVERIFY2(rig.sim.start(), qPrintable(rig.sim.errorText()));
        rig.sim.command(QStringLiteral("mode TSB")); // every tick logs
        rig.dir.registerSystem(rig.model(), QStringLiteral("4242"), rig.sim.portPath());
        SettingsController::setModalForTests(false);
        QVERIFY(rig.open());
        rig.rec().loggingEnabled = true;
        const QString file = rig.rec().dataFilepath + dataFileName(QDate::currentDate());
        // Reads the file anew at each call, since the application goes on writing to it. A file
        // that does not exist yet gives an empty list, and value(1) on that gives an empty string.
        const auto lines = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                               : QStringList();
        };
        // The second line has the column names, so three lines mean at least one logged row exists
        // below them.
        QVERIFY2(waitFor([&] { return lines().size() >= 3; }, 15000), qPrintable(file));
        QVERIFY(!lines().value(1).contains(QLatin1String("IRR2")));

        rig.sc().storedVariablesPopup();
        storedVariablesPopupWindow *popup = rig.sc().storedVariablesPopupShown();
        QVERIFY(popup);
        // The popup's boxes are in the order of the options, so the position of a key in that list
        // is also the position of its box.
        const int at = int(storedVariableOptions().indexOf(QStringLiteral("IRR2")));
        popup->arrayOfSVCBs[at]->setChecked(true);
        // Counted before the save, as the rows the rebuilt file must at least still have.
        const int rowsBefore = int(lines().size());
        QTest::mouseClick(popup->save_Btn, Qt::LeftButton);
        QVERIFY(!rig.sc().storedVariablesPopupShown());
        QVERIFY(rig.rec().loggingVariables.contains(QStringLiteral("IRR2")));
        QVERIFY(rig.recordFile().contains("IRR2"));
        // The field cuts its text at 50 characters, so IRR2 may lie in the part cut off. The dots
        // at the end then count as well.
        QVERIFY(rig.page().data->variables_LE->text().contains(QLatin1String("IRR2")) ||
                rig.page().data->variables_LE->text().endsWith(QLatin1String("...")));
        // The save itself does not touch the data file. The new column name appears when the next
        // row is logged, so it is waited for.
        QVERIFY2(waitFor([&] { return lines().value(1).contains(QLatin1String("IRR2")); }, 15000),
                 qPrintable(lines().mid(0, 3).join(QLatin1Char('|'))));
        QVERIFY(rig.rec().registerDictionary->isRead(QStringLiteral("IRR2")));
        // The rebuilt file keeps every earlier row.
        QVERIFY2(lines().size() >= rowsBefore, qPrintable(QStringLiteral("%1 < %2").arg(lines().size()).arg(rowsBefore)));
    }

    void modelBStoredVariablesSaveSurvivesARestart()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        rig.sc().storedVariablesPopup();
        storedVariablesPopupWindow *popup = rig.sc().storedVariablesPopupShown();
        QVERIFY(popup);
        const QStringList &options = storedVariableOptions();
        // Options the model lacks are offered disabled.
        QVERIFY(!popup->arrayOfSVCBs[int(options.indexOf(QStringLiteral("IRR2")))]->isEnabled());
        QVERIFY(!popup->arrayOfSVCBs[int(options.indexOf(QStringLiteral("bandAngle")))]->isEnabled());
        QVERIFY(popup->arrayOfSVCBs[int(options.indexOf(QStringLiteral("pyr2_temp")))]->isEnabled());
        popup->arrayOfSVCBs[int(options.indexOf(QStringLiteral("pyr2_temp")))]->setChecked(true);
        popup->arrayOfSVCBs[int(options.indexOf(QStringLiteral("DNI")))]->setChecked(false);
        // Saving goes through options that model B has no register for. Passing over them must not
        // add a line to the error log.
        const int errorsBefore = rig.dir.errorLogLines();
        QTest::mouseClick(popup->save_Btn, Qt::LeftButton);
        QCOMPARE(rig.dir.errorLogLines(), errorsBefore);
        // A copy, because the record belongs to the window that is destroyed below.
        const QStringList saved = rig.rec().loggingVariables;
        QVERIFY(saved.contains(QStringLiteral("pyr2_temp")));
        QVERIFY(!saved.contains(QStringLiteral("DNI")));
        QVERIFY(rig.waitIdle());
        // The old window has to be gone completely before open() builds another on the same folder
        // and port.
        rig.w->close();
        rig.w.reset();

        QVERIFY(rig.open());
        // The new window knows the list only from the record file, so this shows that the saved
        // keys were written and read back whole.
        QCOMPARE(rig.rec().loggingVariables, saved);
        QCOMPARE(rig.page().data->variables_LE->text(), storedVariablesText(saved));
    }

    // A refusal with no text of the edit's own still tells the user, once,
    // what was not changed and why.
    void refusedSensitivityTellsWhatWasNotChanged()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        // A save compares the input with the reading, so the unit's value has to be on the page
        // first.
        QVERIFY(rig.waitSensitivityShown());
        QVERIFY(rig.waitIdle());
        int popups = 0;
        // Counts the requests for a popup and not the windows, so a second message is noticed even
        // if it reuses the window already open.
        QObject::connect(rig.w->settingsController.get(), &SettingsController::errorPopupRequested, rig.w.get(),
                         [&] { ++popups; });
        rig.sim.command(QStringLiteral("exception 4"));
        QTest::mouseClick(p.communication->sensitivity_Btn, Qt::LeftButton);
        p.communication->sensitivity_LE->setText(QStringLiteral("12.5"));
        QTest::mouseClick(p.communication->saveSensitivity_Btn, Qt::LeftButton);
        QVERIFY2(waitFor([&] { return rig.w->errorsController->errorPopupWin() != nullptr; }, 15000), "no error popup");
        const QString text = rig.w->errorsController->errorPopupWin()->errorMessage_Lbl->text();
        QVERIFY2(text.startsWith(QLatin1String("Not changed: Sensitivity.")), qPrintable(text));
        // With this environment variable naming a folder, a picture of the popup is saved there.
        // The result of the test does not depend on it.
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty())
            rig.w->errorsController->errorPopupWin()->grab().save(folder + QStringLiteral("/refused-sensitivity.png"));
        QVERIFY2(text.contains(QLatin1String("failure")), qPrintable(text)); // exception 4's own words
        // The message is for the user of the program and must not have the place in the source in
        // it.
        QVERIFY2(!text.contains(QLatin1String("line ")), qPrintable(text));
        rig.sim.command(QStringLiteral("exception off"));
        QVERIFY(rig.waitRefreshes(3));
        // Counted after three more refreshes, so that a later one repeating the message would be
        // seen.
        QCOMPARE(popups, 1);
    }

    // A flash has the port to itself: a save tried meanwhile is not queued
    // and no write frame reaches the unit.
    void aSettingWriteDuringAFlashReachesNoPort()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitSensitivityShown());
        QVERIFY(rig.waitIdle());
        // Kept to show at the end that the unit's settings are still the same.
        const QJsonObject before = rig.simSettings();
        // Only the state is set, no flash is run. It is what the save has to look at before it
        // queues anything.
        rig.w->state.firmwareUpdating = true;
        rig.sim.clearLog();
        QTest::mouseClick(p.communication->sensitivity_Btn, Qt::LeftButton);
        p.communication->sensitivity_LE->setText(QStringLiteral("12.5"));
        QTest::mouseClick(p.communication->saveSensitivity_Btn, Qt::LeftButton);
        QVERIFY(!rig.rec().writeQueue->batchPending());
        QVERIFY(rig.waitRefreshes(2));
        rig.w->state.firmwareUpdating = false;
        // After the split, part 0 is the direction, 1 the node address and 2 the function code.
        // Modbus has 06 for writing one register and 10 (hex) for writing several, so both are
        // refused here. Polls, which read, may go on.
        for (const QString &line : rig.sim.logLines()) {
            const QStringList bytes = line.split(QLatin1Char(' '));
            QVERIFY2(bytes.size() < 3 || bytes[0] != QLatin1String("RX")
                         || (bytes[2] != QLatin1String("10") && bytes[2] != QLatin1String("06")),
                     qPrintable(line));
        }
        QCOMPARE(rig.simSettings(), before);
    }

    // The editor opens at the unit's value; a value out of range says the range.
    void sensitivityEditorStartsAtTheUnitsValueAndSaysItsRange()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitSensitivityShown());
        QVERIFY(rig.waitIdle());
        const QString held = p.communication->sensitivityReading_Lbl->text();
        p.communication->sensitivity_LE->setText(QStringLiteral("55")); // left from an earlier edit
        QTest::mouseClick(p.communication->sensitivity_Btn, Qt::LeftButton);
        // The text left over from the earlier edit is replaced with the unit's value when the
        // editor opens.
        QCOMPARE(p.communication->sensitivity_LE->text(), held);
        QCOMPARE(p.communication->sensitivity_LE->placeholderText(), QStringLiteral("2 to 99"));
        rig.sim.clearLog();
        // Just below the lower limit of 2.
        p.communication->sensitivity_LE->setText(QStringLiteral("1.99"));
        QTest::mouseClick(p.communication->saveSensitivity_Btn, Qt::LeftButton);
        QVERIFY(!rig.rec().writeQueue->batchPending());
        QCOMPARE(p.communication->sensitivity_LE->toolTip(), QStringLiteral("The sensitivity is a number from 2 to 99 mV/W/m²."));
        QVERIFY(!p.communication->sensitivity_LE->isHidden()); // still editing
        QVERIFY(rig.waitRefreshes(2));
        for (const QString &line : rig.sim.logLines())
            QVERIFY2(!line.startsWith(QLatin1String("RX 01 10")), qPrintable(line)); // nothing written
    }

    void modelBSensitivityAndNodeAddress()
    {
        Rig rig(QStringLiteral("B"));
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitSensitivityShown());
        QVERIFY(rig.waitIdle());
        QTest::mouseClick(p.communication->sensitivity_Btn, Qt::LeftButton);
        // Just above the upper limit of 99.
        p.communication->sensitivity_LE->setText(QStringLiteral("99.01"));
        QTest::mouseClick(p.communication->saveSensitivity_Btn, Qt::LeftButton);
        QVERIFY(!rig.rec().writeQueue->batchPending());
        // A refused value leaves the editor open, so the next input can be typed and saved without
        // opening it again.
        QVERIFY(rig.w->state.editingSensitivityFlag);
        // The reading changes to "Updating..." although nothing was queued, so it takes a refresh
        // and not a write to bring it back.
        QCOMPARE(p.communication->sensitivityReading_Lbl->text(), QStringLiteral("Updating..."));
        // A save needs a reading to compare with: the next refresh brings it back.
        QVERIFY(waitFor([&] { return p.communication->sensitivityReading_Lbl->text() != QLatin1String("Updating..."); }, 10000));
        p.communication->sensitivity_LE->setText(QStringLiteral("12.5"));
        QTest::mouseClick(p.communication->saveSensitivity_Btn, Qt::LeftButton);
        QVERIFY(!rig.w->state.editingSensitivityFlag);
        QVERIFY(rig.waitIdle());
        // 12.5 is inside the range, so it is written, and the page shows it once it was read back
        // from the unit.
        QVERIFY2(waitFor([&] { return p.communication->sensitivityReading_Lbl->text() == QLatin1String("12.5"); }, 15000),
                 qPrintable(p.communication->sensitivityReading_Lbl->text()));

        // The node address is read from the unit as well and has to be there before its edit
        // begins.
        QVERIFY(waitFor([&] { return !p.communication->GHI_NodeReading_Lbl->text().isEmpty(); }, 10000));
        QTest::mouseClick(p.communication->GHI_Node_Btn, Qt::LeftButton);
        p.communication->GHI_Node_CB->setCurrentText(QStringLiteral("9"));
        QTest::mouseClick(p.communication->save_GHI_Node_Btn, Qt::LeftButton);
        QVERIFY(rig.waitIdle());
        QVERIFY2(waitFor([&] { return p.communication->GHI_NodeReading_Lbl->text() == QLatin1String("9"); }, 15000),
                 qPrintable(p.communication->GHI_NodeReading_Lbl->text()));

        // A node address the other pyranometer uses (the unit's 3) is refused beside the field.
        QCOMPARE(p.communication->pyr2_NodeReading_Lbl->text(), QStringLiteral("3"));
        QTest::mouseClick(p.communication->GHI_Node_Btn, Qt::LeftButton);
        p.communication->GHI_Node_CB->setCurrentText(QStringLiteral("3"));
        QTest::mouseClick(p.communication->save_GHI_Node_Btn, Qt::LeftButton);
        // The refusal keeps the edit open, shows the note and queues nothing, so the address 9 set
        // above stays in the unit.
        QVERIFY(rig.w->state.editingGHINodeFlag);
        QVERIFY(!p.communication->GHI_NodeNote_Lbl->isHidden());
        QVERIFY(!rig.rec().writeQueue->batchPending());
    }

    void aSaveDuringASlowPollLeavesTheWindowPainting()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errorText()));
        instrumentPage &p = rig.page();
        QVERIFY(rig.waitIdle());
        // The time-out goes up to 3 s before the answers are slowed down. A late answer then still
        // counts as an answer and not as a failed poll.
        rig.rec().commThread->setTimingForTests(0ms, 0ms, 3000ms);
        rig.sim.command(QStringLiteral("delay 400"));
        rig.sim.clearLog();
        // The click has to fall into a running poll. Without this wait the batch could start at
        // once and the test would show nothing.
        QVERIFY(waitFor([&] { return rig.rec().commThread->isRunning(); }, 5000));
        QVERIFY(!rig.rec().commThread->writeFlag);

        int ticks = 0;
        QTimer painter;
        // The timer fires only while the window's event loop runs. A save that blocked the window
        // until the poll ended would leave the count standing still.
        connect(&painter, &QTimer::timeout, [&] { ++ticks; });
        painter.start(20);
        p.mode->mode_RSB_RB->setChecked(true);
        p.mode->mode_BAoffset_LE->setText(QStringLiteral("7"));
        QTest::mouseClick(p.mode->beginMode_Btn, Qt::LeftButton);
        // The click returned while the slow poll still runs; the batch waits for it.
        QVERIFY(rig.rec().commThread->isRunning());
        // The worker is still reading: the batch is queued but has not been handed to it.
        QVERIFY(!rig.rec().commThread->writeFlag);
        QVERIFY(rig.rec().writeQueue->batchPending());
        // Other buttons that write to the unit stay disabled while a batch is pending.
        QVERIFY(!p.torvaSettings->beginReset_Btn->isEnabled());
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(waitFor([&] { return !rig.rec().writeQueue->batchPending(); }, 20000), "the write never ended");
        // Reported, not asserted: how long the batch waited and how often a 20 ms timer fired meanwhile.
        qInfo("batch pending %lld ms, 20 ms timer fired %d times", qint64(waited.elapsed()), ticks);
        // 20 ticks of 20 ms are at least 400 ms in which the window could paint.
        QVERIFY2(ticks >= 20, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        // The running poll's read, then the six writes and nothing between them.
        QStringList functions;
        // The third part of a received line is the function code: 03 reads registers, 10 (hex)
        // writes them.
        for (const QString &line : rig.sim.logLines())
            if (line.startsWith(QLatin1String("RX ")))
                functions << line.section(QLatin1Char(' '), 2, 2);
        // One read of the running poll and six writes make at least 7.
        QVERIFY2(functions.size() >= 7, qPrintable(functions.join(QLatin1Char(' '))));
        QCOMPARE(functions.first(), QStringLiteral("03"));
        const qsizetype firstWrite = functions.indexOf(QStringLiteral("10"));
        // Six writes in a row from the first one on. A poll that slipped in between would put a 03
        // among them.
        QCOMPARE(functions.mid(firstWrite, 6), QStringList(6, QStringLiteral("10")));
        // Before the first write there are only reads, so the poll was finished and not broken
        // off.
        QCOMPARE(functions.mid(0, firstWrite), QStringList(firstWrite, QStringLiteral("03")));
        // The offset typed during the poll reached the unit.
        QCOMPARE(rig.sim.status().value(QStringLiteral("registers")).toObject().value(QStringLiteral("bandOffset")).toInt(), 7);
        rig.sim.command(QStringLiteral("delay 0"));
    }
};

// These tests use widgets, so this macro creates the application object that QTEST_APPLESS_MAIN
// would leave out.
QTEST_MAIN(TestSettingsEdits)
#include "tst_settingsedits.moc"
