// The shell offscreen: start, welcome screen, main screen, menu, heartbeat.
#include "dashboard/dashboardpage.h"
#include "app/header.h"
#include "app/mainwindow.h"
#include "app/sidemenu.h"
#include "dashboard/dashboardcontroller.h"
#include "core/installation.h"
#include "errors/errorpopups.h"
#include "errors/errorscontroller.h"

#include "comm/commworker.h"
#include "core/preferences.h"
#include "instrument/torva.h"
#include "widgets/stackedwidget.h"

#include "programdir.h"
#include "waits.h"

#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace veska;
using namespace std::chrono_literals;

namespace {

// A program directory as installed, with or without preferences of its own.
struct ProgramDir : test::ProgramDirectory {
    explicit ProgramDir(bool withPreferences = true)
    {
        if (withPreferences)
            writePreferences({}, {});
    }
    InstallationSettings installation() const { return {path(), {}}; }
    // One registered model A system on a port that does not exist.
    void registerSystem(const QString &timeDisplay = QStringLiteral("UTC"))
    {
        test::ProgramDirectory::registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"),
                                               path() + QStringLiteral("/no-such-port"), Parity::None, timeDisplay);
    }
};

// quickPolls: no pause after each poll of the (missing) port, so waiting for
// the start-up poll's end costs nothing.
void connectClick(MainWindow &w, bool quickPolls = true)
{
    if (quickPolls)
        for (auto &record : w.registry.arrayOfInstruments())
            record->commThread->setTimingForTests(0ms, 0ms, commWorker::kResponseTimeout);
    QVERIFY(w.connectBtn);
    QVERIFY(w.connectBtn->isEnabled());
    QTest::mouseClick(w.connectBtn, Qt::LeftButton);
    QVERIFY(w.menu);
}

// The start-up autodetect searches no port of this machine: none waits for
// its probe's time-out.
void noPortsToSearch(MainWindow &w)
{
    w.onboardingController->setPortEnumerationForTests([] { return QStringList(); });
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Popups open without their own event loop, so a test can drive them.
    void initTestCase()
    {
        OnboardingController::setModalForTests(false);
        ErrorsController::setModalForTests(false);
    }
    void init() { MainWindow::setHeartbeatForTests(std::chrono::milliseconds(MainWindow::kHeartbeatMs)); }

    // Where the tier's fixed sizes do not fit the window, even with the
    // graph at its lowest (a display scale of 1.5 on 1600 x 900 leaves
    // 1067 x 600), the screens scroll instead of losing their lower part;
    // where they fit (1920 x 1080 at 1.5 leaves 1280 x 720, which the graph
    // fits by giving up height), no scroll bar shows.
    void screensScrollWhenTheyDoNotFit_data()
    {
        QTest::addColumn<QSize>("desktop"); // logical pixels
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
        QTest::newRow("1920 x 1080 at scale 1.5") << QSize(1280, 720) << false;
        QTest::newRow("1600 x 900 at scale 1.5") << QSize(1067, 600) << true;
    }
    void screensScrollWhenTheyDoNotFit()
    {
        QFETCH(QSize, desktop);
        QFETCH(bool, scrolls);
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(desktop.width(), desktop.height(), dir.installation());
        w.resize(desktop);
        w.show();
        QVERIFY(qobject_cast<QScrollArea *>(w.centralWidget()));
        connectClick(w);
        // The dashboard's page area: the viewport's parent.
        QVERIFY(w.dashboard && w.dashboard->parentWidget());
        auto *main = qobject_cast<QScrollArea *>(w.dashboard->parentWidget()->parentWidget());
        QVERIFY(main);
        QCoreApplication::processEvents();
        QTRY_COMPARE(main->verticalScrollBar()->isVisible(), scrolls);
        // The bottom of the screen (the graph's time axis) can be reached.
        main->verticalScrollBar()->setValue(main->verticalScrollBar()->maximum());
        QCOMPARE(main->widget()->geometry().bottom() + 1, main->viewport()->height());
    }

    // A veska.conf the user may not open: the popup at start gives the
    // log's reason, the group to join among it, not a generic text.
    void unreadableSettingsPopupSaysWhichGroup()
    {
        ProgramDir dir;
        QTemporaryDir exe;
        const QString conf = exe.path() + QStringLiteral("/veska.conf");
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("[General]\nprogramDirectory=/srv/site\n") > 0);
        file.close();
        QFile::setPermissions(conf, QFileDevice::WriteOwner);
        InstallationSettings installation = readInstallationSettings(exe.path());
#ifdef Q_OS_UNIX
        // Root opens every file: the reader's reason for a refused open, as it gives it.
        if (geteuid() == 0) {
            installation.problemReason = QStringLiteral(
                "it cannot be opened: Permission denied; a user who runs Veska must be in the group veska "
                "(sudo adduser USER veska, then log in again)");
            installation.problem = QStringLiteral("the installation settings %1 cannot be read (%2); the program's "
                                                  "own folder %3 is the program directory")
                                       .arg(conf, installation.problemReason, exe.path());
        }
#endif
        installation.programDirectory = dir.path();
        MainWindow w(1920, 1080, installation);
        w.show();
        QVERIFY2(test::waitFor([&] { return w.errorsController->errorPopupWin() != nullptr; }, 5000), "no popup at start");
        const QString text = w.errorsController->errorPopupWin()->errorMessage_Lbl->text();
        QVERIFY2(!installation.problem.isEmpty(), "the settings were read");
        QVERIFY2(text.startsWith(QStringLiteral("The installation settings (veska.conf) cannot be read: it cannot be opened")),
                 qPrintable(text));
#ifdef Q_OS_WIN
        QVERIFY2(text.contains(QStringLiteral("must be in the group \"Veska Users\"")), qPrintable(text));
#else
        QVERIFY2(text.contains(QStringLiteral("must be in the group veska")), qPrintable(text));
#endif
        w.close();
    }

    void welcomeScreenThenConnect()
    {
        ProgramDir dir;
        MainWindow w(1920, 1080, dir.installation());
        QVERIFY(w.startupProblem().isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Veska - 1.0.0.0"));
        QVERIFY(w.welcomeStack);
        QCOMPARE(w.connectBtn->text(), QStringLiteral("CONNECT"));
        QVERIFY(w.connectBtn->isDefault());
        noPortsToSearch(w);
        connectClick(w);
        QVERIFY(w.stack2);
        QCOMPARE(w.stack2->numberOfWidgets, 1);
        QVERIFY(w.set_UTC_Time_Timer->isActive());
        QCOMPARE(w.set_UTC_Time_Timer->interval(), 1000);
        // No system: the add-instrument popup is asked for and the next tick autodetects.
        QVERIFY(w.state.startupAutoFlag);
        w.set_UTC_TimeChange();
        QVERIFY(!w.state.startupAutoFlag);
    }

    // A main window has no default button: the window itself takes the key,
    // from the welcome page or from whatever has the focus on it.
    void enterAndReturnPressConnect_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("toWindow"); // else to the welcome screen's scroll area
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
        QTest::newRow("Enter to the window") << int(Qt::Key_Enter) << int(Qt::NoModifier) << true;
    }
    void enterAndReturnPressConnect()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, toWindow);
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QVERIFY(w.connectBtn);
        QSignalSpy clicked(w.connectBtn, &QPushButton::clicked);
        QWidget *target = toWindow ? static_cast<QWidget *>(&w) : w.centralWidget();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.count(), 1);
        QVERIFY2(w.menu, "the main screen was not built");
        // Gone with the welcome screen: a later Enter does nothing of the sort.
        QVERIFY(!w.connectBtn);
        QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        w.set_UTC_Time_Timer->stop();
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
    }

    // The screen grabber meets the add-instrument popup when no system is registered; it must not wait on it.
    void screenGrabberFinishesWithoutASystem()
    {
        ProgramDir dir;
        QTemporaryDir out;
        QProcess grabber;
        grabber.setProcessChannelMode(QProcess::MergedChannels);
        grabber.start(QStringLiteral(SHOTS_MAINWINDOW), {dir.path(), out.path()});
        const int deadline = test::scaledDeadlineMs(60000);
        QVERIFY2(grabber.waitForFinished(deadline),
                 qPrintable(QStringLiteral("shots_mainwindow did not finish within %1 s").arg(deadline / 1000)));
        QCOMPARE(grabber.exitStatus(), QProcess::NormalExit);
        QVERIFY2(grabber.exitCode() == 0, grabber.readAll().constData());
        for (const char *shot : {"welcome.png", "main-expanded.png", "main-collapsed.png"})
            QVERIFY2(QFileInfo::exists(out.filePath(QString::fromLatin1(shot))), shot);
    }

    void noSystemMenuAndStatusRow()
    {
        ProgramDir dir;
        MainWindow w(1920, 1080, dir.installation());
        connectClick(w);
        w.show();
        QVERIFY(w.menu->homeBtnWidget->isVisible());
        QVERIFY(!w.menu->inst1BtnWidget->isVisible());
        QVERIFY(!w.menu->inst2BtnWidget->isVisible());
        QCOMPARE(w.menu->addInstBtn->text(), QStringLiteral("  Add System"));
        QCOMPARE(w.menu->helpCenterBtn->text(), QStringLiteral("  Contact"));
        QCOMPARE(w.menu->hideMenuBtn->text(), QStringLiteral("  Hide Menu"));
        QCOMPARE(w.dashboard->arrayOfInstLbls[0]->text(), QString());
        QVERIFY(w.dashboard->arrayOfStatusDots[0]->pixmap().isNull());
        QCOMPARE(w.dashboard->arrayOfGHILbls[0]->text(), QString());
        QVERIFY(!w.dashboard->loggingToggle_CB->isChecked());
        for (QWidget *row : w.dashboard->arrayOfLastMeasInstVarWgts[0])
            QVERIFY(!row->isVisible());
    }

    void registeredSystem()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        QCOMPARE(w.registry.numberOfInstruments(), 1);
        connectClick(w);
        w.show();
        QCOMPARE(w.stack2->numberOfWidgets, 2);
        QVERIFY(!w.state.startupAutoFlag);
        QVERIFY(w.menu->inst1BtnWidget->isVisible());
        QCOMPARE(w.menu->inst1Btn->text(), QStringLiteral("  TX-7RXArvo"));
        QCOMPARE(w.menu->addInstBtn->text(), QStringLiteral("  Add New System"));
        QCOMPARE(w.dashboard->arrayOfInstLbls[0]->text(), QStringLiteral("TX-7RXArvo"));
        QCOMPARE(w.dashboard->arrayOfGHILbls[0]->text(), QStringLiteral("N/A"));
        QVERIFY(!w.dashboard->arrayOfStatusDots[0]->pixmap().isNull());
        // Polling started.
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        w.close();
    }

    void preferencesFallBackToDefault()
    {
        ProgramDir dir(false);
        MainWindow w(1600, 900, dir.installation());
        QVERIFY(w.startupProblem().isEmpty());
        QCOMPARE(w.registry.numberOfInstruments(), 0);
        QCOMPARE(test::errorLogLines(dir.path()), 1);
    }

    void unloadableSystemStartsAsNone()
    {
        ProgramDir dir;
        dir.registerSystem();
        QFile::remove(dir.path() + QStringLiteral("/Settings/TX-7RXArvo_1234.txt"));
        MainWindow w(1920, 1080, dir.installation());
        QCOMPARE(w.registry.numberOfInstruments(), 0);
        QVERIFY(w.registry.arrayOfInstruments().empty());
        QVERIFY(w.registry.instrumentList().isEmpty());
        QCOMPARE(test::errorLogLines(dir.path()), 1);
        // Not a fresh install: the error icon blinks from the start, and leads to the reason.
        QVERIFY(w.state.blinkingFlag);
        noPortsToSearch(w);
        connectClick(w);
        QVERIFY(w.state.startupAutoFlag);
        w.set_UTC_TimeChange();
        QVERIFY(w.state.errorON);
    }

    // More systems than the window's slots: the extra ones are ignored, with one log line.
    void systemsBeyondTheSlotsAreIgnored()
    {
        ProgramDir dir;
        QStringList names, serials;
        for (int i = 0; i < kSystemSlots + 2; ++i) {
            const QString serial = QString::number(100 + i);
            dir.test::ProgramDirectory::registerSystem(QStringLiteral("TX-7RX Arvo"), serial,
                                                       dir.path() + QStringLiteral("/no-port"));
            names << QStringLiteral("TX-7RXArvo");
            serials << serial;
        }
        dir.writePreferences(names, serials);
        MainWindow w(1920, 1080, dir.installation());
        QCOMPARE(w.registry.numberOfInstruments(), kSystemSlots);
        QCOMPARE(int(w.registry.arrayOfInstruments().size()), kSystemSlots);
        QCOMPARE(w.registry.serialNoList(), serials.mid(0, kSystemSlots));
        QCOMPARE(test::errorLogLines(dir.path()), 1);
        QVERIFY(!w.state.blinkingFlag);
    }

    void missingFilesShowAClearMessage_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QString>("mentioned");
        QTest::newRow("style sheet") << "/Style/mainwindow.stylesheet" << "mainwindow.stylesheet";
        QTest::newRow("both preferences") << "/Settings/default.txt" << "default.txt";
    }
    void missingFilesShowAClearMessage()
    {
        QFETCH(QString, remove);
        QFETCH(QString, mentioned);
        ProgramDir dir(false);
        QVERIFY(QFile::remove(dir.path() + remove));
        MainWindow w(1920, 1080, dir.installation());
        QVERIFY(w.startupProblem().contains(mentioned));
        auto *label = w.findChild<QLabel *>(QStringLiteral("startupProblem"));
        QVERIFY(label);
        QVERIFY(label->text().contains(dir.path()));
    }

    void menuCollapseAndExpand()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.instPageInit(1);
        QCOMPARE(w.state.btnSelected, QStringLiteral("Inst1"));
        QTest::mouseClick(w.menu->hideMenuBtn, Qt::LeftButton);
        QVERIFY(w.state.menuCollapsed);
        QCOMPARE(w.menu->homeBtn->text(), QString());
        QCOMPARE(w.menu->inst1Btn->text(), QString());
        QCOMPARE(w.menu->inst1Btn->styleSheet(), w.menuStyles.menuBtnSelStyleClps);
        QCOMPARE(w.menu->inst1BtnWidget->styleSheet(), w.menuStyles.menuWgtSelStyleClps);
        QCOMPARE(w.menu->homeBtn->styleSheet(), w.menuStyles.menuBtnsStyleClps);
        // The logo expands the menu only while it is collapsed.
        QTest::mouseClick(w.menu->menulineBtn, Qt::LeftButton);
        QVERIFY(!w.state.menuCollapsed);
        QCOMPARE(w.menu->inst1Btn->text(), QStringLiteral("  TX-7RXArvo"));
        QCOMPARE(w.menu->homeBtn->text(), QStringLiteral("  Dashboard"));
        QCOMPARE(w.menu->inst1Btn->styleSheet(), w.menuStyles.menuBtnSelStyle);
        QTest::mouseClick(w.menu->menulineBtn, Qt::LeftButton);
        QVERIFY(!w.state.menuCollapsed);
        // The hide button collapses again after expanding.
        QTest::mouseClick(w.menu->hideMenuBtn, Qt::LeftButton);
        QVERIFY(w.state.menuCollapsed);
        QTest::mouseClick(w.menu->hideMenuBtn, Qt::LeftButton);
        QVERIFY(!w.state.menuCollapsed);
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
    }

    void cancelScreenChangeSkipsOneDashboardSelection()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.instPageInit(1);
        QCOMPARE(w.stack2->currentIndex(), 1);
        w.state.cancelScreenChange = true;
        QTest::mouseClick(w.menu->homeBtn, Qt::LeftButton);
        QCOMPARE(w.stack2->currentIndex(), 1);
        QCOMPARE(w.state.btnSelected, QStringLiteral("Home"));
        QVERIFY(!w.state.cancelScreenChange);
        QTest::mouseClick(w.menu->homeBtn, Qt::LeftButton);
        QCOMPARE(w.stack2->currentIndex(), 0);
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
    }

    void heartbeatClockAndBlinking_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("UTC") << "UTC" << "UTC Time: ";
        QTest::newRow("Local") << "Local" << "Local Time: ";
    }
    void heartbeatClockAndBlinking()
    {
        QFETCH(QString, display);
        QFETCH(QString, prefix);
        ProgramDir dir;
        dir.registerSystem(display);
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        w.state.skipFlag = true; // no polls: this test is about the clock and the icon
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        w.set_UTC_TimeChange();
        const QString text = w.header->utcTimeLbl->text();
        QVERIFY2(text.startsWith(prefix) && text.size() == prefix.size() + 8, qPrintable(text));

        QVERIFY(!w.state.blinkingFlag);
        w.errorCatch(std::runtime_error("boom"), true);
        QVERIFY(w.state.blinkingFlag);
        QCOMPARE(test::errorLogLines(dir.path()), 1);
        QList<bool> on;
        for (int i = 0; i < 4; ++i) {
            w.set_UTC_TimeChange();
            on << w.state.errorON;
        }
        QCOMPARE(on, QList<bool>({true, false, true, false}));
        // The preferences writer keeps the clock's choice.
        w.saveSettings();
        QFile f(dir.path() + QStringLiteral("/Settings/settings.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("timeDisplay = " + display.toUtf8() + "\n"));
    }

    // An error repeated every second with nothing else after it: the
    // heartbeat writes its count once the minute is over.
    void heartbeatWritesARepeatCountWhenItsMinuteEnds()
    {
        ProgramDir dir;
        dir.registerSystem();
        QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
        ErrorLog::setClockForTests([&now] { return now; });
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        w.state.skipFlag = true;
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        for (int i = 0; i < 3; ++i)
            w.errorCatch(std::runtime_error("crc"), true);
        w.set_UTC_TimeChange();
        QCOMPARE(test::errorLogLines(dir.path()), 1);
        now = now.addSecs(60);
        w.set_UTC_TimeChange();
        ErrorLog::setClockForTests(nullptr);
        QCOMPARE(test::errorLogLines(dir.path()), 2);
        QFile f(dir.path() + ErrorLog::fileName());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(ErrorLog::repeatText(2).toUtf8()));
    }

    // The polls after CONNECT keep the heartbeat's rhythm: the second starts
    // a whole period after the first, so no two fall in one second of the
    // unit's clock with none in the next.
    void firstPollsAfterConnectAreAPeriodApart()
    {
        // A shorter period, the same rhythm: polls back to back (no pause
        // after a poll of the missing port) would start milliseconds apart.
        MainWindow::setHeartbeatForTests(300ms);
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        QElapsedTimer clock;
        clock.start();
        QList<qint64> starts;
        QMutex guard;
        connect(&worker, &QThread::started, &worker, [&] {
            const QMutexLocker lock(&guard);
            starts << clock.elapsed();
        }, Qt::DirectConnection);
        connectClick(w);
        QVERIFY2(test::waitFor([&] {
            const QMutexLocker lock(&guard);
            return starts.size() >= 3;
        }, 10000), "three polls did not start");
        w.set_UTC_Time_Timer->stop();
        worker.wait();
        const QMutexLocker lock(&guard);
        // A coarse timer may fire a few per cent early; polls run back to back
        // would come far sooner than half a period.
        for (qsizetype i = 1; i < 3; ++i)
            QVERIFY2(starts[i] - starts[i - 1] >= MainWindow::heartbeatMs() / 2,
                     qPrintable(QStringLiteral("poll %1 started %2 ms after the one before").arg(i + 1).arg(starts[i] - starts[i - 1])));
    }

    void heartbeatLogTickSchedule()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        w.state.skipFlag = true;
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        // The station's last refresh found the unit in this mode.
        TORVA &record = *w.registry.arrayOfInstruments().front();
        const auto refreshedInMode = [&](const char *code) {
            record.commThread->editOutcomeForTests([&](RunOutcome &o) {
                o.errorFlag = false;
                o.values.insert(QStringLiteral("mode"), QString::fromLatin1(code));
            });
            w.dashboardController->updateDashValues(record);
        };
        // RSB on the dashboard's mode cell: the third tick logs, then every fifteenth.
        refreshedInMode("1");
        QVERIFY(w.dashboard->statGBInst1MeasLbl->text().startsWith(QLatin1String("RSB")));
        QList<int> logged;
        for (int tick = 1; tick <= 35; ++tick) {
            if (tick == 25)
                w.state.modeChangeFlag = true; // a mode change: the next tick logs
            w.set_UTC_TimeChange();
            if (w.state.DNI_update)
                logged << tick;
        }
        QCOMPARE(logged, QList<int>({3, 18, 25}));
        // Any other mode logs every tick.
        refreshedInMode("2");
        w.set_UTC_TimeChange();
        QVERIFY(w.state.DNI_update);
    }

    void heartbeatStartsThePollOnlyWhenIdleAndNotSuspended()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        worker.wait();
        QVERIFY2(test::waitFor([&] { return worker.idle(); }, 5000), "the startup poll's end was not delivered");
        QSignalSpy cycles(&worker, &commThread::returnResponse);
        w.state.skipFlag = true;
        w.set_UTC_TimeChange();
        worker.wait();
        QCOMPARE(cycles.count(), 0);
        w.state.skipFlag = false;
        w.set_UTC_TimeChange();
        worker.wait();
        QCOMPARE(cycles.count(), 1);
    }

    // A poll whose run has returned but whose report has not been handled
    // yet: the next heartbeat starts no run that would rewrite the fields
    // the report's slots are about to read.
    void heartbeatWaitsForThePollsReportToBeHandled()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        commThread &worker = *w.registry.arrayOfInstruments().front()->commThread;
        QSignalSpy cycles(&worker, &commThread::returnResponse);
        worker.wait(); // no event delivered since CONNECT: the report is queued
        QVERIFY(!worker.isRunning());
        const int before = cycles.count();
        w.set_UTC_TimeChange();
        worker.wait();
        QCOMPARE(cycles.count(), before);
        QVERIFY2(test::waitFor([&] { return worker.idle(); }, 5000), "the poll's end was not delivered");
        w.set_UTC_TimeChange();
        worker.wait();
        QCOMPARE(cycles.count(), before + 1);
    }

    void closeWaitsForThePoll()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w, false); // the poll's pause keeps it running at the close
        w.show();
        w.close();
        QVERIFY(!w.set_UTC_Time_Timer->isActive());
        QVERIFY(!w.registry.arrayOfInstruments().front()->commThread->isRunning());
    }

    // A flash cannot be left half-way: the window stays and asks to wait.
    void closeDuringAFlashAsksToWait()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        connectClick(w);
        w.show();
        w.state.firmwareUpdating = true;
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.set_UTC_Time_Timer->isActive());
        QVERIFY(w.firmwareController->flow().runningPopup() != nullptr);
        w.state.firmwareUpdating = false;
        QVERIFY(w.close());
    }

    void errorIconOpensTheViewerAndContactTheContactPopup()
    {
        ProgramDir dir;
        dir.registerSystem();
        MainWindow w(1920, 1080, dir.installation());
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        connectClick(w);
        w.set_UTC_Time_Timer->stop();
        w.state.skipFlag = true;
        QVERIFY2(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        w.errorCatch(std::runtime_error("boom"), true);
        w.set_UTC_TimeChange();
        QVERIFY(w.state.errorON);

        QTest::mouseClick(w.header->errorNotification, Qt::LeftButton);
        errorNotificationsWindow *viewer = w.errorsController->errorNotifications();
        QVERIFY2(viewer && viewer->isVisible(), "the error icon did not open the viewer");
        QVERIFY(!w.state.blinkingFlag);
        QCOMPARE(w.errorsController->errorLogModel()->rowCount(), 1);
        QTest::mouseClick(viewer->errorNotificationsClose_Btn, Qt::LeftButton);
        QVERIFY(!w.errorsController->errorNotifications());
        QVERIFY(!w.state.errorON);

        QTest::mouseClick(w.menu->helpCenterBtn, Qt::LeftButton);
        QVERIFY2(w.errorsController->contactPopupWin(), "Contact did not open the contact popup");
        w.errorsController->contactPopup_close();
        // An error popup still open when the window closes goes with it.
        w.errorsController->errorPopup(QStringLiteral("left open"));
        w.close();
        QVERIFY(!w.state.errorPopupShowing);
        QVERIFY(!w.errorsController->errorPopupWin());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
