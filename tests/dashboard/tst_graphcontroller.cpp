// The graph controls and the log tick through a main window with a registered system.
#include "dashboard/dashboardpage.h"
#include "app/mainwindow.h"

#include "datafiles/datafiles.h"
#include "dashboard/graphcontroller.h"
#include "datafiles/logfilewriter.h"
#include "dashboard/popupgraph.h"
#include "errors/errorscontroller.h"
#include "comm/commworker.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "programdir.h"

#include <csignal>
#include <sys/resource.h>

using namespace veska;
using namespace std::chrono_literals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? textLines(QString::fromUtf8(f.readAll())) : QStringList{};
}

// A program directory as installed, with one registered system whose data
// folder exists, on a port that does not exist.
struct ProgramDir : test::ProgramDirectory {
    QString name, serial = QStringLiteral("1234");
    explicit ProgramDir(const QString &systemName = QStringLiteral("TX-7RXArvo")) : name(systemName)
    {
        registerSystem(name.contains(QLatin1String("TX4-Arvo")) ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo"),
                       serial, path() + QStringLiteral("/no-such-port"), Parity::None);
    }
    QString dataFolder() const { return path() + QStringLiteral("/Data/") + name + QLatin1Char('_') + serial; }
    QString graphFile() const { return graphFilePath(dataFolder()); }
};

// The main screen up, the heartbeat stopped and the worker idle, so the
// test owns the latest values.
struct Window {
    MainWindow w;
    explicit Window(const ProgramDir &dir) : w(1920, 1080, InstallationSettings{dir.path(), {}})
    {
        test::requireLoadedSystems(w.registry.arrayOfInstruments().size(), 1, dir.path());
        // The start-up poll fails on the missing port; no pause after it.
        first().commThread->setTimingForTests(0ms, 0ms, commWorker::kResponseTimeout);
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.set_UTC_Time_Timer->stop();
        QVERIFY2(first().commThread->wait(test::kWorkerDeadlineMs), "the poll worker did not finish its run");
        w.graphController->bindDashboardGraph();
        w.graphController->setTodayForTests(QDate(2024, 3, 15));
        w.show();
        w.homePageInit();
    }
    TORVA &first() { return *w.registry.arrayOfInstruments().front(); }
    popupGraph &graph() { return *w.graphController->graph(); }
    QList<bool> visibility()
    {
        QList<bool> out;
        for (qsizetype c = 0; c < graph().curveCount(); ++c)
            out.append(graph().curve(c).visible);
        return out;
    }
    // The first system's refresh as the graph follows it: its mode and its
    // second pyranometer's status.
    void follow(const QString &mode, const QString &pyr2 = {})
    {
        StationSnapshot s;
        s.connection = ConnectionState::Connected;
        s.modeText = mode;
        s.refresh.pyr2Status = pyr2;
        w.graphController->followSnapshot(s);
    }
    void setPyr2(const QString &status) { follow(QString(), status); }
    void tick(int second, const QString &mode = QStringLiteral("RSB"))
    {
        follow(mode);
        first().commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.values.insert(QStringLiteral("timeStamp"), QStringLiteral("03/15/2024 14:03:%1").arg(second, 2, 10, QLatin1Char('0')));
            o.values.insert(QStringLiteral("GHI"), QStringLiteral("%1.0").arg(500 + second));
            o.values.insert(QStringLiteral("DNI"), QStringLiteral("%1.0").arg(300 + second));
            o.values.insert(QStringLiteral("DHI"), QStringLiteral("%1.0").arg(100 + second));
        });
        w.graphController->writeLogTick(first());
    }
    QList<bool> rowsShown() const
    {
        QList<bool> r;
        for (QWidget *row : w.dashboard->arrayOfLastMeasInstVarWgts[0])
            r << row->isVisible();
        return r;
    }
};

int pixelsOf(const QImage &img, const QColor &c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == c;
    return n;
}

} // namespace

class TestGraphController : public QObject {
    Q_OBJECT
private slots:
    void graphTakesThePlaceholdersPlace()
    {
        ProgramDir dir;
        Window win(dir);
        popupGraph *g = win.w.graphController->graph();
        QVERIFY(g);
        QCOMPARE(win.w.dashboard->lastmeasImg, static_cast<QWidget *>(g));
        QVERIFY(g->isVisible());
        QStringList serials;
        for (qsizetype c = 0; c < g->curveCount(); ++c)
            serials.append(g->curve(c).serialNo);
        QCOMPARE(serials, (QStringList{"1234", "1234", "1234"}));
        QCOMPARE(g->p_xBufferL, 80);
        QCOMPARE(g->curveCount(), 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(win.w.dashboard->findChildren<GraphPlaceholder *>().size(), 0);
    }

    void loggingOffThenOn()
    {
        ProgramDir dir;
        Window win(dir);
        win.tick(0);
        QCOMPARE(readLines(dir.graphFile()).size(), 3);
        QCOMPARE(readLines(backupFilePath(dir.dataFolder())).size(), 3);
        const QString dataFile = win.first().dataFilepath + QStringLiteral("20240315.txt");
        QVERIFY(!QFile::exists(dataFile));
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        QVERIFY(win.first().loggingEnabled);
        QVERIFY(readLines(win.first().settingsFilePath()).contains(QStringLiteral("loggingEnabled = True")));
        win.tick(1);
        QCOMPARE(readLines(dataFile).size(), 3);
        QCOMPARE(win.graph().samples(0).y(), (QStringList{"500.0", "501.0"}));
    }

    // "Log Data" holds the data folder's logging lock while it is on; while
    // another logger holds it, the box does not stay on and no data row is
    // written, and once that logger is gone the box takes the lock.
    void logDataHoldsTheLoggingLock()
    {
        ProgramDir dir;
        Window win(dir);
        const QString dataFile = win.first().dataFilepath + QStringLiteral("20240315.txt");
        QCheckBox *box = win.w.dashboard->loggingToggle_CB;
        const int errorsBefore = dir.errorLogLines();
        {
            LoggingLock other(dir.dataFolder());
            QVERIFY(other.tryLock());
            box->setChecked(true);
            QVERIFY(!box->isChecked());
            QVERIFY(!win.first().loggingEnabled);
            QVERIFY(!readLines(win.first().settingsFilePath()).contains(QStringLiteral("loggingEnabled = True")));
            QVERIFY2(dir.errorLogLines() > errorsBefore, "the refusal was not reported");
            win.tick(0);
            QVERIFY(!QFile::exists(dataFile));
        }
        box->setChecked(true);
        QVERIFY(win.first().loggingEnabled);
        LoggingLock second(dir.dataFolder());
        QVERIFY2(!second.tryLock(), "the window does not hold the lock while \"Log Data\" is on");
        win.tick(1);
        QCOMPARE(readLines(dataFile).size(), 3);
        box->setChecked(false);
        QVERIFY2(second.tryLock(), "the window kept the lock after \"Log Data\" went off");
    }

    // A removed system's data folder is free for another logger at once,
    // not only when the window closes.
    void removingTheSystemReleasesItsLoggingLock()
    {
        ProgramDir dir;
        Window win(dir);
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        QVERIFY(win.first().loggingEnabled);
        win.tick(0);
        LoggingLock other(dir.dataFolder());
        QVERIFY(!other.tryLock());
        win.w.registry.remove(0);
        QVERIFY2(other.tryLock(), "the window kept the removed system's logging lock");
    }

    // A record whose "Log Data" is on at start writes no data row while
    // another logger holds the lock, says so once, and logs once it is free.
    void logDataOnAtStartWaitsForTheLock()
    {
        ProgramDir dir;
        Window win(dir);
        win.first().loggingEnabled = true;
        const QString dataFile = win.first().dataFilepath + QStringLiteral("20240315.txt");
        auto other = std::make_unique<LoggingLock>(dir.dataFolder());
        QVERIFY(other->tryLock());
        const int errorsBefore = dir.errorLogLines();
        win.tick(0);
        win.tick(1);
        QVERIFY(!QFile::exists(dataFile));
        QCOMPARE(readLines(dir.graphFile()).size(), 4);
        QCOMPARE(dir.errorLogLines(), errorsBefore + 1);
        other.reset();
        win.tick(2);
        QCOMPARE(readLines(dataFile).size(), 3);
    }

    // A new choice of variables: the tick hands the rebuild to the writer's
    // worker and goes on; when it is done the file has the new header and
    // every row, the rows that came meanwhile after them.
    void storedVariablesRebuildOffTheRefresh()
    {
        ProgramDir dir;
        Window win(dir);
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        for (int s = 0; s < 3; ++s)
            win.tick(s);
        QSignalSpy done(&win.w.graphController->logFiles(), &LogFileWriter::rebuildFinished);
        win.first().loggingVariables << QStringLiteral("bandAngle");
        win.w.state.changedStoredVariables = true;
        win.tick(3);
        QVERIFY(!win.w.state.changedStoredVariables);
        win.tick(4);
        QVERIFY2(done.count() > 0 || done.wait(20000), "the rebuild did not report");
        win.tick(5);
        const QStringList lines = readLines(win.first().dataFilepath + QStringLiteral("20240315.txt"));
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines[1].endsWith(QStringLiteral(",bandAngle")));
        for (int s = 0; s < 6; ++s)
            QVERIFY2(lines[2 + s].startsWith(QStringLiteral("14:03:0%1,").arg(s)), qPrintable(lines[2 + s]));
        QCOMPARE(win.graph().samples(0).size(), 6);
    }

    // A rebuild that fails is logged and tried again at the next tick.
    void failedRebuildIsReportedAndTriedAgain()
    {
        ProgramDir dir;
        Window win(dir);
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        win.tick(0);
        QSignalSpy done(&win.w.graphController->logFiles(), &LogFileWriter::rebuildFinished);
        setRebuildRowHookForTests([](qsizetype) { throw DataFileError(QStringLiteral("disk full")); });
        win.first().loggingVariables << QStringLiteral("bandAngle");
        win.w.state.changedStoredVariables = true;
        win.tick(1);
        QVERIFY2(done.count() > 0 || done.wait(20000), "the rebuild did not report");
        setRebuildRowHookForTests(nullptr);
        QVERIFY(win.w.state.changedStoredVariables);
        QCOMPARE(readLines(dir.path() + QStringLiteral("/errorLog.log")).filter(QStringLiteral("disk full")).size(), 1);
        win.tick(2);
        QVERIFY(done.wait(20000));
        QVERIFY(!win.w.state.changedStoredVariables);
        QVERIFY(readLines(win.first().dataFilepath + QStringLiteral("20240315.txt"))[1].endsWith(
            QStringLiteral(",bandAngle")));
    }

    void curveRows_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("pyr2");
        QTest::addColumn<QList<bool>>("rows");
        QTest::newRow("TSB, one pyranometer: DHI only") << "TX-7RXArvo" << "TSB" << "Disconnected" << QList<bool>{false, false, true};
        QTest::newRow("TSB, two pyranometers") << "TX-7RXArvo" << "TSB" << "Connected" << QList<bool>{true, true, true};
        QTest::newRow("RSB") << "TX-7RXArvo" << "RSB    Offset: 3" << "Disconnected" << QList<bool>{true, true, true};
        QTest::newRow("model B") << "TX4-Arvo" << "DNI" << "Disconnected" << QList<bool>{true, true, true};
        QTest::newRow("Manual: none") << "TX-7RXArvo" << "Manual" << "Disconnected" << QList<bool>{false, false, false};
    }
    void curveRows()
    {
        QFETCH(QString, system);
        QFETCH(QString, mode);
        QFETCH(QString, pyr2);
        QFETCH(QList<bool>, rows);
        ProgramDir dir(system);
        Window win(dir);
        win.setPyr2(pyr2);
        win.tick(0, QStringLiteral("RSB")); // rows shown, as after a run in RSB
        win.tick(1, mode);
        QCOMPARE(win.rowsShown(), rows);
        QCOMPARE(win.visibility(), rows);
    }

    // The rows follow the refreshes the dashboard shows: a TSB unit with its
    // second pyranometer reporting shows all three, and once the unit reports
    // it deactivated, the DHI row alone; a refresh that does not report it
    // leaves the rows as they were.
    void curveRowsFollowTheRefreshes()
    {
        ProgramDir dir;
        Window win(dir);
        commThread &worker = *win.first().commThread;
        worker.writeFlag = false;
        RunOutcome polled = worker.outcome();
        polled.errorFlag = false;
        ReadValues &v = polled.values;
        v.insert(QStringLiteral("mode"), QStringLiteral("2"));
        v.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("0"));
        v.insert(QStringLiteral("PYR2_ENABLED"), QStringLiteral("1"));
        v.insert(QStringLiteral("pyr2_sensor"), QStringLiteral("1"));
        v.insert(QStringLiteral("pyr2_temp"), QStringLiteral("21.5"));
        v.insert(QStringLiteral("pyr2_RH"), QStringLiteral("40.0"));
        const auto refresh = [&](int second) {
            v.insert(QStringLiteral("timeStamp"), QStringLiteral("03/15/2024 14:03:%1").arg(second, 2, 10, QLatin1Char('0')));
            worker.setOutcomeForTests(polled);
            win.w.state.DNI_update = true;
            win.w.dashboardController->updateDashValues(win.first());
        };
        refresh(0);
        QCOMPARE(win.rowsShown(), (QList<bool>{true, true, true}));
        v.insert(QStringLiteral("PYR2_ENABLED"), QStringLiteral("0"));
        refresh(1);
        QCOMPARE(win.rowsShown(), (QList<bool>{false, false, true}));
        QCOMPARE(win.visibility(), (QList<bool>{false, false, true}));
        // A bare log tick knows no newer refresh: the rows stay.
        win.w.graphController->writeLogTick(win.first());
        QCOMPARE(win.rowsShown(), (QList<bool>{false, false, true}));
    }

    void tsbDhiSwitchSurvivesTicksAndRsbRestoresSwitches()
    {
        ProgramDir dir;
        Window win(dir);
        win.tick(0, QStringLiteral("TSB"));
        QCOMPARE(win.visibility(), (QList<bool>{false, false, true}));
        win.w.graphController->visChange(2);
        QCOMPARE(win.visibility(), (QList<bool>{false, false, false}));
        win.tick(1, QStringLiteral("TSB"));
        QCOMPARE(win.visibility(), (QList<bool>{false, false, false}));
        win.tick(2, QStringLiteral("RSB"));
        QCOMPARE(win.rowsShown(), (QList<bool>{true, true, true}));
        QCOMPARE(win.visibility(), (QList<bool>{true, true, false}));
        QCOMPARE(win.w.state.visIconStatus, (QList<bool>{true, true, false}));
    }

    void colourSevenForDni()
    {
        ProgramDir dir;
        Window win(dir);
        QPushButton *btn = win.w.dashboard->arrayOfLastMeasInstColorBtns[0][1];
        win.w.graphController->colorPopup(1, btn);
        QWidget *popup = win.w.graphController->colourPopupWindow();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->findChildren<QPushButton *>().size(), 12);
        QVERIFY(popup->width() >= 120 && popup->height() >= 44);
        auto *seven = popup->findChild<QPushButton *>(QStringLiteral("colourSquare7"));
        QVERIFY(seven);
        QTest::mouseClick(seven, Qt::LeftButton);
        QTRY_VERIFY(!win.w.graphController->colourPopupWindow());
        QCOMPARE(win.w.dashboard->arrayOfLastMeasInstVarLbls[0][1]->styleSheet(),
                 QStringLiteral("color: #8F7CF8; font-weight: 500;"));
        QCOMPARE(win.graph().curve(1).colour, QColor(QStringLiteral("#8F7CF8")));
        QCOMPARE(btn->iconSize(), QSize(14, 14));
        QVERIFY(!btn->icon().isNull());
    }

    void clearGraphThenOneTwoThreeTicks()
    {
        ProgramDir dir;
        Window win(dir);
        for (int s = 0; s < 5; ++s)
            win.tick(s);
        win.w.graphController->clearGraph();
        QVERIFY(!QFile::exists(dir.graphFile()));
        QCOMPARE(win.graph().samples(0).size(), 0);
        const QColor dni(0x01, 0xDE, 0x83);
        auto drawn = [&] {
            QImage img(1200, 400, QImage::Format_RGB32);
            QPainter p(&img);
            win.graph().paintGraph(p, img.size());
            return pixelsOf(img, dni);
        };
        QCOMPARE(drawn(), 0);
        win.tick(10);
        QCOMPARE(win.graph().samples(1).size(), 1);
        QCOMPARE(readLines(dir.graphFile()).size(), 3);
        QCOMPARE(drawn(), 0); // the first sample draws nothing
        win.tick(11);
        QCOMPARE(drawn(), 1); // a single point
        win.tick(12);
        QVERIFY(drawn() > 1); // and a first segment
    }

    void newDayReplacesFilesAndChecksOnce()
    {
        ProgramDir dir;
        writeFile(dir.graphFile(), "14/03/2024\ntimeStamp,GHI,DNI,DHI\n23:59:59,1,2,3\n");
        writeFile(backupFilePath(dir.dataFolder()), "14/03/2024\ntimestamp\n23:59:59\n");
        Window win(dir);
        QStringList checks;
        win.w.graphController->updateCheck = [&](const QString &kind, const QString &version) {
            checks << kind + QLatin1Char(' ') + version;
        };
        win.first().firmwareVersion = QStringLiteral("2.1");
        win.tick(0);
        win.tick(1);
        QCOMPARE(checks, (QStringList{"software 1.0.0.0", "firmware 2.1"}));
        QCOMPARE(readLines(dir.graphFile()).first(), QStringLiteral("15/03/2024"));
        QCOMPARE(win.graph().samples(0).x(), (QStringList{"14:03:00", "14:03:01"}));
    }

    // Reported through the error handler, one entry per file, and the tick
    // goes on to the graph.
    void missingFolderIsReportedAndTheNextTickRetries()
    {
        ProgramDir dir;
        Window win(dir);
        QDir(dir.dataFolder()).removeRecursively();
        win.w.state.blinkingFlag = false;
        win.tick(0);
        const QStringList log = readLines(dir.path() + QStringLiteral("/errorLog.log"));
        // Graph and backup (logging is off) in the tick's one entry.
        QCOMPARE(log.filter(QStringLiteral("DataFileError")).size(), 1);
        QVERIFY(log.filter(QStringLiteral("DataFileError")).last().contains(QStringLiteral("backup.txt")));
        QVERIFY(win.w.state.blinkingFlag);
        QDir().mkpath(dir.dataFolder());
        win.tick(1);
        QCOMPARE(readLines(dir.graphFile()).size(), 3);
    }

    // A disk that takes no more bytes (a file size limit stands for the full
    // disk: /dev/full in the files' place would be read as a damaged file and
    // put aside): the cause is named, an outage repeats one entry a tick, and
    // the user is told once.
    void fullDiskIsNamedAndToldOnce()
    {
        ErrorsController::setModalForTests(false);
        ProgramDir dir;
        Window win(dir);
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        win.tick(0);
        QSignalSpy told(win.w.graphController.get(), &GraphController::errorPopupRequested);
        const QString dataFile = win.first().dataFilepath + QStringLiteral("20240315.txt");
        const QString logPath = dir.path() + QStringLiteral("/errorLog.log");
        const int before = readLines(logPath).size();
        const rlim_t limit = rlim_t(std::max(QFileInfo(dataFile).size(), QFileInfo(backupFilePath(dir.dataFolder())).size()));
        QVERIFY(limit > 0);
        struct Limit {
            rlimit old{};
            explicit Limit(rlim_t bytes)
            {
                std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
                getrlimit(RLIMIT_FSIZE, &old);
                rlimit l = old;
                l.rlim_cur = bytes;
                setrlimit(RLIMIT_FSIZE, &l);
            }
            ~Limit() { setrlimit(RLIMIT_FSIZE, &old); }
        };
        {
            const Limit full(limit);
            for (int s = 1; s <= 4; ++s)
                win.tick(s);
        }
        const QStringList added = readLines(logPath).mid(before);
        QVERIFY2(!added.isEmpty(), "the failed writes were not logged");
        QVERIFY2(added.first().contains(QStringLiteral("File too large")), qPrintable(added.join('\n')));
        QVERIFY2(!added.join('\n').contains(QStringLiteral("Unknown error")), qPrintable(added.join('\n')));
        // Four ticks, one entry: the three after it are counted.
        QCOMPARE(added.filter(QStringLiteral("DataFileError")).size(), 1);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().first().toString().contains(QStringLiteral("cannot be written")),
                 qPrintable(told.first().first().toString()));
        // Room again: the files are written, and a new outage is told again.
        win.tick(5);
        QVERIFY(readLines(dataFile).last().startsWith(QStringLiteral("14:03:05")));
        {
            const Limit full(rlim_t(std::max(QFileInfo(dataFile).size(), QFileInfo(backupFilePath(dir.dataFolder())).size())));
            win.tick(6);
        }
        QCOMPARE(told.size(), 2);
    }

    // A settings file that cannot be written: "Log Data" still changes, and
    // the user hears that it was not saved.
    void unsavedLogDataChangeIsTold()
    {
        ErrorsController::setModalForTests(false);
        ProgramDir dir;
        Window win(dir);
        QSignalSpy told(win.w.graphController.get(), &GraphController::errorPopupRequested);
        const QString settings = win.first().settingsFilePath();
        // A folder in the file's place: no write lands there, root or not.
        QVERIFY(QFile::remove(settings));
        QVERIFY(QDir().mkpath(settings));
        win.w.state.blinkingFlag = false;
        win.w.dashboard->loggingToggle_CB->setChecked(true);
        QVERIFY(win.first().loggingEnabled);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().first().toString().contains(QStringLiteral("not saved")),
                 qPrintable(told.first().first().toString()));
        QVERIFY(win.w.state.blinkingFlag);
    }

    // The whole card shows in the window: on a low window the graph gives up
    // height, down to its least; on a full HD one it keeps the tier's 460 px.
    void dashboardCardFitsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("graph"); // 0: below the tier's, to fit
        QTest::newRow("1920x1080") << 1920 << 1080 << 460;
        QTest::newRow("1366x768") << 1366 << 768 << 0;
        QTest::newRow("1366x768 with a taskbar and title") << 1366 << 698 << 0;
        QTest::newRow("1280x800") << 1280 << 800 << 0;
        QTest::newRow("1600x900") << 1600 << 900 << 400;
    }
    void dashboardCardFitsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, graph);
        ProgramDir dir;
        MainWindow w(width, height, InstallationSettings{dir.path(), {}});
        w.resize(width, height);
        w.show();
        QTest::mouseClick(w.connectBtn, Qt::LeftButton);
        w.set_UTC_Time_Timer->stop();
        w.graphController->bindDashboardGraph();
        DashboardPage *d = w.dashboard;
        QWidget *view = d->parentWidget();
        QVERIFY(view);
        const auto cardRect = [&] {
            return QRect(d->home_connectStat_GB->mapTo(view, QPoint(0, 0)), d->home_connectStat_GB->size());
        };
        // Once the window's layout has settled (a loaded machine takes a while).
        QTRY_VERIFY2(cardRect().bottom() < view->height(), qPrintable(QStringLiteral("card ends at %1 of %2")
                                                                          .arg(cardRect().bottom())
                                                                          .arg(view->height())));
        const QRect card = cardRect();
        const int shown = d->lastmeasImg->height();
        if (graph)
            QCOMPARE(shown, graph);
        else
            QVERIFY2(shown >= DashboardPage::kLowestGraph && shown < 400, qPrintable(QString::number(shown)));
        QVERIFY(d->clearGraph_Btn->isVisible());
        const QRect clear(d->clearGraph_Btn->mapTo(view, QPoint(0, 0)), d->clearGraph_Btn->size());
        QVERIFY(clear.bottom() < card.bottom());
        w.close();
        QVERIFY(w.registry.arrayOfInstruments().front()->commThread->wait(test::kWorkerDeadlineMs));
    }

    // Before the first log tick "10 min" shows ten minutes up to the clock,
    // with round value ticks, not the constructed day in 2-hour steps.
    void emptyGraphShowsTheSelectedWindow()
    {
        ProgramDir dir;
        Window win(dir);
        QVERIFY(win.w.dashboard->tenMin_RB->isChecked());
        const GraphRanges &r = win.graph().ranges;
        QCOMPARE(r.xMax - r.xMin, 660.0);
        QCOMPARE(r.xResolution, 120.0);
        const int now = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
        QVERIFY2(std::abs(r.xMax - 60 - now) <= 5 || std::abs(r.xMax - 60 - now) >= 86395,
                 qPrintable(timeOfDayText(r.xMax)));
        QStringList labels;
        for (const Tick &t : valueTicks(r, 350, 300))
            labels << t.label;
        QCOMPARE(labels, (QStringList{"-2", "-1", "0", "1", "2"}));
        win.w.dashboard->allDay_RB->setChecked(true);
        QCOMPARE(win.graph().ranges.xMin, 0.0);
        win.w.dashboard->tenMin_RB->setChecked(true);
        QCOMPARE(win.graph().ranges.xMax - win.graph().ranges.xMin, 660.0);
    }

    void timeWindowSwitch()
    {
        ProgramDir dir;
        Window win(dir);
        win.tick(27);
        QVERIFY(win.graph().windowView);
        QCOMPARE(timeOfDayText(win.graph().ranges.xMax), QStringLiteral("14:04:27"));
        win.w.dashboard->allDay_RB->setChecked(true);
        QVERIFY(!win.graph().windowView);
        QCOMPARE(win.graph().ranges.xMin, 0.0);
        QCOMPARE(win.graph().ranges.xResolution, 7200.0);
    }
};

QTEST_MAIN(TestGraphController)
#include "tst_graphcontroller.moc"
