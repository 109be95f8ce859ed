// The fault soak: the application offscreen, at its production timings,
// polls torva-sim in TSB (a row a second) while the simulator's control
// channel and the file system inject faults at random, each for a random
// while with quiet stretches between: the line's faults one at a time, a
// read-only file on a lane of its own that now and then meets them. Afterwards it checks the
// data, backup and graph files against the seconds the unit answered, the
// error log's size and the memory figures, prints a table and one JSON
// line, and ends with status 0 only when every check holds.
//
//   soak_faults --minutes 30 [--seed N] [--keep DIR]
//
// --keep DIR receives the data folder, the error logs and the JSON line
// after the run, for a look at what failed.
//
// Not a CTest test: scripts/run-soak.sh builds it and runs it with the
// simulator environment of the tests.
//
// Which seconds count as answered: a poll report (commThread::returnResponse)
// after which the worker's failureText is empty and errorFlag false, with a
// time stamp other than "N/A". Such a second must have a row in the backup
// and graph files, and in the day's data file (Log Data is on throughout),
// when its refresh was a log tick (the heartbeat's DNI_update: every tick in
// TSB, not the startup poll before the first heartbeat) and the file was not
// read-only at that refresh. The soak changes a file's mode only between
// refreshes (worker idle, every report handled), so each refresh sees one
// mode. A row of a second the unit never answered is an extra row; a row
// whose values are not those of a poll of its second is a wrong one.
#include "soakchecks.h"

#include "app/mainwindow.h"
#include "comm/commthread.h"
#include "core/errorlog.h"
#include "core/logschedule.h"
#include "dashboard/dashboardpage.h"
#include "datafiles/datafiles.h"
#include "errors/errorpopups.h"
#include "instrument/torva.h"
#include "programdir.h"
#include "simharness.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include <linux/capability.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace veska;
using namespace veska::test;
using namespace veska::soak;

namespace {

// The soak's own pacing (not the application's).
constexpr int kQuietMinMs = 5000, kQuietMaxMs = 25000;
constexpr int kFaultMinMs = 3000, kFaultMaxMs = 25000;
constexpr int kFileQuietMinMs = 15000, kFileQuietMaxMs = 60000;
constexpr int kPowerCycleWaitMs = 13000; // the simulator's 1.5 s dead time and 10 s factory window, and a poll
constexpr int kTailMs = 8000;            // quiet at the end, so the last seconds are answered and logged
constexpr int kFirstMinuteMs = 60000;
constexpr int kModalCloseMs = 5000;
constexpr int kQuiescentDeadlineMs = 10000;
// No report for this long is a hang: a silent unit still reports every 2.1 s.
constexpr qint64 kLongestReportGapMs = 15000;
// The GUI thread's heartbeat may be late by this much (a simulator restart blocks it briefly).
constexpr qint64 kLongestHeartbeatGapMs = 5000;

// The error popup telling that the data files cannot be written.
bool isDataFolderPopup(const QWidget *modal)
{
    const auto *popup = qobject_cast<const errorPopupWindow *>(modal);
    return popup && popup->errorMessage_Lbl->text().startsWith(QLatin1String("The data folder cannot be written"));
}

constexpr char kValueSeparator = '\x1f';

// The unit's line, chosen by the seed: on a line other than the factory
// one a power cycle's factory window is ten seconds of silence too.
struct UnitLine {
    int baud;
    Parity parity;
    int stop;
    int node;
};
constexpr UnitLine kLines[] = {
    {19200, Parity::Even, 1, 1}, // the factory line
    {9600, Parity::None, 2, 17},
    {38400, Parity::Odd, 1, 7},
    {115200, Parity::Even, 1, 3},
};

enum FileBit { DayFile = 1, BackupFile = 2, GraphFile = 4 };

void out(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// As root every file is writable; a read-only day file needs the owner's
// permissions to count. Dropped from this process only (threads made later
// inherit it; the simulator, exec'ed as root, gets its own back).
bool dropFileOverride()
{
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    return syscall(SYS_capset, &header, data) == 0;
}

struct Report {
    qint64 ms = 0;
    bool answered = false;
    QString stamp; // time of day
    int readOnly = 0; // FileBits read-only at this refresh
    bool logTick = false; // the refresh of this report was a log tick (set once it has run)
    bool refreshed = false;
    QByteArray values; // the storable variables' values, joined by kValueSeparator (compact: the soak's memory is measured too)
};

class Soak : public QObject {
public:
    Soak(quint32 seed, double minutes, QString keep) : rng_(seed), seed_(seed), minutes_(minutes), keep_(std::move(keep)) {}

    int run();

private:
    // Faults.
    // Two lanes of faults, each one at a time with quiet stretches between:
    // the line's (the simulator's control channel and its process) and the
    // files' (a read-only day, backup or graph file), so the two meet now and then.
    enum Lane { LineLane, FileLane, Lanes };
    void scheduleNext(Lane lane);
    void beginLineFault();
    void beginFileFault();
    void endFault(Lane lane);
    int faultDuration();
    void announce(const QString &kind, int durationMs);
    void whenQuiescent(const std::function<void()> &then, int waitedMs = 0);
    bool startSim();
    int between(int lo, int hi) { return int(rng_.bounded(lo, hi + 1)); }
    void count(const QString &kind) { faults_[kind] += 1; }
    QString command(const QString &line);

    // Files.
    QString dayFilePath() const;
    QString fileOf(int bit) const;
    bool setReadOnly(int bit, bool readOnly);

    QJsonObject finish(qint64 closeMs);
    void keepFiles(const QJsonObject &result);

    QRandomGenerator rng_;
    quint32 seed_;
    double minutes_;
    QString keep_; // a folder that receives the data folder and the error logs after the run
    QElapsedTimer clock_;
    qint64 endAtMs_ = 0;

    SimOptions simOptions_;
    std::unique_ptr<SimHarness> sim_;
    QTemporaryDir links_;
    std::unique_ptr<ProgramDirectory> dir_;
    std::unique_ptr<MainWindow> window_;
    commThread *worker_ = nullptr;
    // The record's folders, kept for the checks after the window has gone.
    QString dataFolder_, dataFilepath_;

    // Written in the worker's thread at each report, read here after the run.
    std::mutex reportsLock_;
    QList<Report> reports_;
    std::atomic<int> reported_{0};
    std::atomic<int> readOnlyMask_{0};
    int handled_ = 0; // reports whose refresh has run (GUI thread)

    QMap<QString, int> faults_;
    QStringList problems_; // of the soak itself (a fault that could not be applied)
    bool laneDone_[Lanes] = {false, false};
    bool done_ = false;
    qint64 closeStartMs_ = 0;

    MemoryFigures firstMinute_, end_;
    qint64 lastBeatMs_ = -1, longestBeatGapMs_ = 0;
    int modalWindows_ = 0;
    int dataFolderPopups_ = 0; // "The data folder cannot be written" popups
    int readOnlyIneffective_ = 0;
};

QString Soak::command(const QString &line)
{
    if (!sim_)
        return {};
    const QString answer = sim_->command(line);
    if (!answer.startsWith(QLatin1String("OK")) && !answer.startsWith(QLatin1Char('{')))
        problems_ << QStringLiteral("simulator refused \"%1\": %2").arg(line, answer.isEmpty() ? QStringLiteral("no answer") : answer);
    return answer;
}

bool Soak::startSim()
{
    sim_ = std::make_unique<SimHarness>(simOptions_);
    if (!sim_->start()) {
        problems_ << QStringLiteral("the simulator did not start: %1").arg(sim_->errorText());
        sim_.reset();
        return false;
    }
    command(QStringLiteral("mode TSB"));
    return true;
}

QString Soak::dayFilePath() const
{
    return dataFilepath_ + dataFileName(QDate::currentDate());
}

QString Soak::fileOf(int bit) const
{
    switch (bit) {
    case DayFile: return dayFilePath();
    case BackupFile: return backupFilePath(dataFolder_);
    default: return graphFilePath(dataFolder_);
    }
}

bool Soak::setReadOnly(int bit, bool readOnly)
{
    const QString path = fileOf(bit);
    QFile f(path);
    const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto ro = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!f.setPermissions(readOnly ? ro : rw)) {
        problems_ << QStringLiteral("cannot change the mode of %1").arg(path);
        return false;
    }
    if (readOnly) {
        QFile probe(path);
        if (probe.open(QIODevice::ReadWrite | QIODevice::Append)) {
            ++readOnlyIneffective_;
            probe.close();
        }
    }
    int mask = readOnlyMask_.load();
    readOnlyMask_.store(readOnly ? (mask | bit) : (mask & ~bit));
    return true;
}

// Between refreshes: no poll running and every report's refresh done.
void Soak::whenQuiescent(const std::function<void()> &then, int waitedMs)
{
    if ((!worker_->isRunning() && reported_.load() == handled_) || waitedMs >= kQuiescentDeadlineMs) {
        if (waitedMs >= kQuiescentDeadlineMs)
            problems_ << QStringLiteral("no quiet moment between refreshes in %1 s").arg(kQuiescentDeadlineMs / 1000);
        then();
        return;
    }
    QTimer::singleShot(20, this, [this, then, waitedMs] { whenQuiescent(then, waitedMs + 20); });
}

void Soak::scheduleNext(Lane lane)
{
    const int quiet = lane == LineLane ? between(kQuietMinMs, kQuietMaxMs) : between(kFileQuietMinMs, kFileQuietMaxMs);
    if (clock_.elapsed() + quiet + kFaultMinMs >= endAtMs_) {
        laneDone_[lane] = true;
        if (!laneDone_[LineLane] || !laneDone_[FileLane])
            return;
        // The window closes between refreshes, so the last report is not left unhandled.
        QTimer::singleShot(std::max<qint64>(0, endAtMs_ - clock_.elapsed()) + kTailMs, this, [this] {
            whenQuiescent([this] {
                end_ = currentMemoryFigures();
                closeStartMs_ = clock_.elapsed();
                window_->close();
                done_ = true;
            });
        });
        return;
    }
    QTimer::singleShot(quiet, this, [this, lane] { lane == LineLane ? beginLineFault() : beginFileFault(); });
}

int Soak::faultDuration()
{
    // A fault ends by the end of the run.
    return int(std::min<qint64>(between(kFaultMinMs, kFaultMaxMs),
                                std::max<qint64>(kFaultMinMs, endAtMs_ - clock_.elapsed())));
}

void Soak::announce(const QString &kind, int durationMs)
{
    count(kind);
    out(QStringLiteral("%1 s  %2 for %3 s").arg(clock_.elapsed() / 1000, 5).arg(kind).arg(durationMs / 1000.0, 0, 'f', 1));
}

void Soak::beginLineFault()
{
    enum Kind { Silence, Crc, DelayBelow, DelayAbove, Exception, PowerCycle, OutOfTable, VanishedPort, Kinds };
    const int kind = between(0, Kinds - 1);
    int duration = faultDuration();
    const int timeoutMs = int(commWorker::kResponseTimeout.count());
    std::function<void()> restore;
    QString kindName;
    switch (kind) {
    case Silence:
        kindName = QStringLiteral("silence");
        command(QStringLiteral("silent on"));
        restore = [this] { command(QStringLiteral("silent off")); };
        break;
    case Crc:
        kindName = QStringLiteral("crc-corrupt");
        command(QStringLiteral("crc-corrupt on"));
        restore = [this] { command(QStringLiteral("crc-corrupt off")); };
        break;
    case DelayBelow:
    case DelayAbove: {
        const int late = kind == DelayBelow ? timeoutMs - between(60, 200) : timeoutMs + between(60, 400);
        kindName = kind == DelayBelow ? QStringLiteral("delay-below-timeout") : QStringLiteral("delay-above-timeout");
        command(QStringLiteral("delay %1").arg(late));
        restore = [this] { command(QStringLiteral("delay 0")); };
        break;
    }
    case Exception: {
        static const int codes[] = {1, 2, 3, 4, 6};
        const int code = codes[between(0, 4)];
        kindName = QStringLiteral("exception");
        // Now and then only the next few requests.
        if (between(0, 3) == 0)
            command(QStringLiteral("exception %1 %2").arg(code).arg(between(1, 3)));
        else
            command(QStringLiteral("exception %1").arg(code));
        restore = [this] { command(QStringLiteral("exception off")); };
        break;
    }
    case PowerCycle:
        kindName = QStringLiteral("power-cycle");
        command(QStringLiteral("power-cycle"));
        duration = kPowerCycleWaitMs;
        break;
    case OutOfTable: {
        const QJsonObject registers = sim_->status().value(QStringLiteral("registers")).toObject();
        const int which = between(0, 2);
        if (which == 0) {
            kindName = QStringLiteral("out-of-table-flags");
            const int before = registers.value(QStringLiteral("STATUS_FLAGS")).toInt();
            // Bits no table holds.
            command(QStringLiteral("flags %1").arg(between(1, 7) << 12 | 0x40));
            restore = [this, before] { command(QStringLiteral("flags %1").arg(before)); };
        } else if (which == 1) {
            kindName = QStringLiteral("out-of-table-parity");
            const int before = registers.value(QStringLiteral("parityStopbits")).toInt();
            command(QStringLiteral("set parityStopbits %1").arg(between(900, 999)));
            restore = [this, before] { command(QStringLiteral("set parityStopbits %1").arg(before)); };
        } else {
            kindName = QStringLiteral("out-of-table-mode");
            command(QStringLiteral("set mode %1").arg(between(6, 40)));
            restore = [this] { command(QStringLiteral("mode TSB")); };
        }
        break;
    }
    case VanishedPort:
        kindName = QStringLiteral("vanished-port");
        sim_.reset();
        if (QFileInfo::exists(simOptions_.link))
            problems_ << QStringLiteral("the port link stayed after its unit went");
        restore = [this] { startSim(); };
        break;
    }
    announce(kindName, duration);
    QTimer::singleShot(duration, this, [this, restore] {
        if (restore)
            restore();
        endFault(LineLane);
    });
}

void Soak::beginFileFault()
{
    const int duration = faultDuration();
    // The day file, then the two that are always written.
    const int bits[] = {DayFile, DayFile, BackupFile, GraphFile};
    const int bit = bits[between(0, 3)];
    announce(bit == DayFile      ? QStringLiteral("read-only-day-file")
             : bit == BackupFile ? QStringLiteral("read-only-backup-file")
                                 : QStringLiteral("read-only-graph-file"),
             duration);
    whenQuiescent([this, bit, duration] {
        if (!QFileInfo::exists(fileOf(bit))) {
            problems_ << QStringLiteral("%1 did not exist to be made read-only").arg(fileOf(bit));
            endFault(FileLane);
            return;
        }
        setReadOnly(bit, true);
        QTimer::singleShot(duration, this, [this, bit] {
            whenQuiescent([this, bit] {
                if (QFileInfo::exists(fileOf(bit)))
                    setReadOnly(bit, false);
                readOnlyMask_.store(0);
                endFault(FileLane);
            });
        });
    });
}

void Soak::endFault(Lane lane)
{
    scheduleNext(lane);
}

int Soak::run()
{
    clock_.start();
    endAtMs_ = qint64(minutes_ * 60000.0);
    out(QStringLiteral("soak_faults: seed %1, %2 minutes").arg(seed_).arg(minutes_));
    const UnitLine line = kLines[between(0, int(std::size(kLines)) - 1)];
    simOptions_.baud = line.baud;
    simOptions_.parity = QLatin1Char(parityLetter(line.parity));
    simOptions_.stop = line.stop;
    simOptions_.node = line.node;
    out(QStringLiteral("the unit: node %1, %2 baud, parity %3, %4 stop bits")
            .arg(line.node)
            .arg(line.baud)
            .arg(parityText(line.parity))
            .arg(line.stop));
    simOptions_.serial = 5151;
    simOptions_.seed = seed_;
    simOptions_.link = links_.path() + QStringLiteral("/ttyUSB-TORVA");
    if (!startSim()) {
        out(problems_.join(QLatin1Char('\n')));
        return 2;
    }

    dir_ = std::make_unique<ProgramDirectory>();
    if (!dir_->isValid()) {
        out(QStringLiteral("soak_faults: no program directory (is the build staged?)"));
        return 2;
    }
    // One system, Log Data on.
    {
        const QString name = dir_->registerSystem(QStringLiteral("TX-7RX Arvo"), QStringLiteral("5151"), simOptions_.link);
        TORVA t(name, QStringLiteral("5151"), dir_->path());
        t.model = QStringLiteral("TX-7RX Arvo");
        t.comm.comport = simOptions_.link;
        t.comm.baudrate = line.baud;
        t.comm.parity = line.parity;
        t.comm.stopbits = line.stop;
        t.comm.node = line.node;
        t.loggingEnabled = true;
        t.menuIconPath = t.menuIconLitePath = dir_->path() + QStringLiteral("/Images/sharp-settings-24px.png");
        t.saveSettings();
    }
    out(QStringLiteral("program directory %1").arg(dir_->path()));

    window_ = std::make_unique<MainWindow>(1920, 1080, InstallationSettings{dir_->path(), {}});
    requireLoadedSystems(window_->registry.arrayOfInstruments().size(), 1, dir_->path());
    TORVA &record = *window_->registry.arrayOfInstruments().front();
    worker_ = record.commThread.get();
    dataFolder_ = record.dataFolder();
    dataFilepath_ = record.dataFilepath;
    if (!record.loggingEnabled) {
        out(QStringLiteral("soak_faults: the record's logging choice did not load as on"));
        return 2;
    }

    // What the unit answered, taken in the worker's thread as it reports:
    // its fields are its own until run() returns.
    connect(worker_, &commThread::returnResponse, worker_, [this] {
        Report r;
        r.ms = clock_.elapsed();
        const RunOutcome polled = worker_->outcome();
        r.answered = polled.failureText.isEmpty() && !polled.errorFlag;
        const QString stamp = polled.values.value(QStringLiteral("timeStamp"), kNotAvailableText);
        r.answered = r.answered && stamp != kNotAvailableText;
        r.stamp = stamp.mid(stamp.indexOf(QLatin1Char(' ')) + 1);
        r.readOnly = readOnlyMask_.load();
        if (r.answered) {
            QStringList values;
            for (const QString &key : storedVariableOptions())
                values << polled.values.value(key, kNotAvailableText);
            r.values = values.join(QLatin1Char(kValueSeparator)).toUtf8();
        }
        {
            std::lock_guard lock(reportsLock_);
            reports_ << r;
        }
        reported_.fetch_add(1);
    }, Qt::DirectConnection);

    window_->show();
    QTest::mouseClick(window_->connectBtn, Qt::LeftButton);
    if (!window_->set_UTC_Time_Timer) {
        out(QStringLiteral("soak_faults: CONNECT built no heartbeat"));
        return 2;
    }
    // Connected after the application's own slot: it runs once the refresh has.
    // The heartbeat decides whether a refresh logs; in TSB every tick does,
    // the startup poll (before the first heartbeat) does not.
    connect(worker_, &commThread::returnResponse, this, [this] {
        {
            std::lock_guard lock(reportsLock_);
            if (handled_ < reports_.size()) {
                reports_[handled_].logTick = window_->state.DNI_update;
                reports_[handled_].refreshed = true;
            }
        }
        ++handled_;
    }, Qt::QueuedConnection);
    connect(window_->set_UTC_Time_Timer, &QTimer::timeout, this, [this] {
        const qint64 now = clock_.elapsed();
        if (lastBeatMs_ >= 0)
            longestBeatGapMs_ = std::max(longestBeatGapMs_, now - lastBeatMs_);
        lastBeatMs_ = now;
    });
    // A modal window nobody closes would stop an unattended station's screen.
    QTimer modalWatch;
    QPointer<QWidget> modalSeen;
    QElapsedTimer modalSince;
    connect(&modalWatch, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != modalSeen) {
            modalSeen = modal;
            modalSince.start();
            if (isDataFolderPopup(modal)) {
                // Asked for: the user hears once per outage that nothing is recorded.
                ++dataFolderPopups_;
            } else if (modal) {
                ++modalWindows_;
                problems_ << QStringLiteral("a modal window opened: %1 \"%2\"")
                                 .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle());
            }
        } else if (modal && modalSince.elapsed() > kModalCloseMs) {
            // Closed as the user would, so the next outage can tell again.
            if (auto *popup = qobject_cast<errorPopupWindow *>(modal))
                popup->errorPopupClose_Btn->click();
            else
                modal->close();
        }
    });
    modalWatch.start(200);

    // A short run takes its first figure half-way.
    QTimer::singleShot(std::min<qint64>(kFirstMinuteMs, endAtMs_ / 2), this, [this] {
        firstMinute_ = currentMemoryFigures();
        out(QStringLiteral("%1 s  memory after the first minute: VmRSS %2 KiB, VmHWM %3 KiB")
                .arg(clock_.elapsed() / 1000, 5)
                .arg(firstMinute_.rssKiB)
                .arg(firstMinute_.hwmKiB));
    });
    QTimer progress;
    connect(&progress, &QTimer::timeout, this, [this] {
        std::lock_guard lock(reportsLock_);
        int answered = 0;
        for (const Report &r : reports_)
            answered += r.answered;
        const MemoryFigures m = currentMemoryFigures();
        out(QStringLiteral("%1 s  polls %2, answered %3; VmRSS %4 KiB, heap in use %5 KiB")
                .arg(clock_.elapsed() / 1000, 5)
                .arg(reports_.size())
                .arg(answered)
                .arg(m.rssKiB)
                .arg(qint64(mallinfo2().uordblks / 1024)));
    });
    progress.start(30000);
    scheduleNext(LineLane);
    scheduleNext(FileLane);

    // An event loop that sleeps between events: processEvents with a time
    // drops WaitForMoreEvents and would spin a core beside the application.
    QEventLoop loop;
    QTimer doneCheck;
    connect(&doneCheck, &QTimer::timeout, &loop, [this, &loop] {
        if (done_)
            loop.quit();
    });
    doneCheck.start(100);
    loop.exec();
    doneCheck.stop();
    progress.stop();

    // Window closed, workers stopped.
    window_.reset();
    ErrorLog::flushAllRepeats();
    modalWatch.stop();
    const qint64 closeMs = clock_.elapsed() - closeStartMs_;
    sim_.reset();

    QJsonObject result = finish(closeMs);
    if (!keep_.isEmpty())
        keepFiles(result);
    return result.value(QStringLiteral("passed")).toBool() ? 0 : 1;
}

void Soak::keepFiles(const QJsonObject &result)
{
    QDir().mkpath(keep_ + QStringLiteral("/Data"));
    const QDir folder(dataFolder_);
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files)) {
        QFile::remove(keep_ + QStringLiteral("/Data/") + info.fileName());
        QFile::copy(info.filePath(), keep_ + QStringLiteral("/Data/") + info.fileName());
    }
    for (const QString &log : {ErrorLog::fileName(), ErrorLog::olderFileName()}) {
        QFile::remove(keep_ + log);
        QFile::copy(dir_->path() + log, keep_ + log);
    }
    QFile json(keep_ + QStringLiteral("/soak.json"));
    if (json.open(QIODevice::WriteOnly | QIODevice::Truncate))
        json.write(QJsonDocument(result).toJson());
    out(QStringLiteral("kept the files in %1").arg(keep_));
}

QJsonObject Soak::finish(qint64 closeMs)
{
    // The seconds answered, and where each must have a row.
    QSet<QString> answered, expectedDay, expectedBackup, expectedGraph;
    AnsweredValues values;
    int polls = 0, answeredPolls = 0, notLogTicks = 0, unhandled = 0;
    qint64 longestReportGapMs = 0, lastMs = 0;
    {
        std::lock_guard lock(reportsLock_);
        polls = int(reports_.size());
        for (const Report &r : reports_) {
            longestReportGapMs = std::max(longestReportGapMs, r.ms - lastMs);
            lastMs = r.ms;
            if (!r.answered)
                continue;
            ++answeredPolls;
            answered.insert(r.stamp);
            QHash<QString, QString> poll;
            const QList<QByteArray> texts = r.values.split(kValueSeparator);
            const QStringList &keys = storedVariableOptions();
            for (qsizetype k = 0; k < keys.size() && k < texts.size(); ++k)
                poll.insert(keys[k], QString::fromUtf8(texts[k]));
            values[r.stamp] << poll;
            unhandled += !r.refreshed;
            if (!r.logTick) {
                ++notLogTicks;
                continue;
            }
            if (!(r.readOnly & DayFile))
                expectedDay.insert(r.stamp);
            if (!(r.readOnly & BackupFile))
                expectedBackup.insert(r.stamp);
            if (!(r.readOnly & GraphFile))
                expectedGraph.insert(r.stamp);
        }
    }

    // Every file of the data folder: the day's, backup, graph and any kept aside.
    QList<LogFileCheck> files;
    const QDir folder(dataFolder_);
    const QString day = dataFileName(QDate::currentDate());
    for (const QFileInfo &info : folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile f(info.filePath());
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        const QString name = info.fileName();
        const QSet<QString> &expected = name == day                         ? expectedDay
                                        : name == QLatin1String("backup.txt")    ? expectedBackup
                                        : name == QLatin1String("graphFile.txt") ? expectedGraph
                                                                                 : QSet<QString>{};
        files << checkLogFile(name, bytes, expected, answered, &values);
    }
    QStringList present;
    for (const LogFileCheck &c : files)
        present << c.name;
    for (const QString &needed : {day, QStringLiteral("backup.txt"), QStringLiteral("graphFile.txt")})
        if (!present.contains(needed))
            problems_ << QStringLiteral("%1 was never written").arg(needed);

    const qint64 logBytes = QFileInfo(dir_->path() + ErrorLog::fileName()).size();
    const qint64 oldLogBytes = QFileInfo(dir_->path() + ErrorLog::olderFileName()).size();

    // The checks, each by name.
    QList<QPair<QString, bool>> checks;
    auto all = [&files](auto pred) {
        return std::all_of(files.begin(), files.end(), pred);
    };
    checks << qMakePair(QStringLiteral("whole lines only"), all([](const LogFileCheck &c) { return c.tornLines == 0 && c.headOk; }));
    checks << qMakePair(QStringLiteral("no duplicated time stamp"), all([](const LogFileCheck &c) { return c.duplicates == 0; }));
    checks << qMakePair(QStringLiteral("a row for every answered second"), all([](const LogFileCheck &c) { return c.missing == 0; }));
    checks << qMakePair(QStringLiteral("no row the unit did not answer"), all([](const LogFileCheck &c) { return c.extra == 0; }));
    checks << qMakePair(QStringLiteral("each row holds what the unit answered at its second"),
                        all([](const LogFileCheck &c) { return c.wrongValues == 0; }));
    checks << qMakePair(QStringLiteral("day, backup and graph files written"),
                        present.contains(day) && present.contains(QStringLiteral("backup.txt"))
                            && present.contains(QStringLiteral("graphFile.txt")));
    checks << qMakePair(QStringLiteral("error log within its cap"), logBytes <= ErrorLog::kMaxBytes && oldLogBytes <= ErrorLog::kMaxBytes);
    checks << qMakePair(QStringLiteral("memory at the end within 10 % of the first minute"),
                        memoryHolds(firstMinute_.rssKiB, end_.rssKiB));
    checks << qMakePair(QStringLiteral("polls answered, each refreshed"), answeredPolls > 0 && unhandled == 0);
    checks << qMakePair(QStringLiteral("no hang (reports and heartbeat kept coming)"),
                        longestReportGapMs <= kLongestReportGapMs && longestBeatGapMs_ <= kLongestHeartbeatGapMs);
    int fileFaults = 0;
    for (auto it = faults_.cbegin(); it != faults_.cend(); ++it)
        fileFaults += it.key().startsWith(QLatin1String("read-only-")) ? it.value() : 0;
    checks << qMakePair(QStringLiteral("no modal window but the data folder's, at most once a file fault"),
                        modalWindows_ == 0 && dataFolderPopups_ <= fileFaults);
    checks << qMakePair(QStringLiteral("every fault applied"), problems_.isEmpty() && readOnlyIneffective_ == 0);

    // The table.
    out(QString());
    out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
            .arg(QStringLiteral("file"), -22)
            .arg(QStringLiteral("rows"), 7)
            .arg(QStringLiteral("expected"), 9)
            .arg(QStringLiteral("written"), 8)
            .arg(QStringLiteral("missing"), 8)
            .arg(QStringLiteral("extra"), 6)
            .arg(QStringLiteral("dupl."), 6)
            .arg(QStringLiteral("torn"), 5)
            .arg(QStringLiteral("wrong"), 6));
    QJsonArray fileJson;
    for (const LogFileCheck &c : files) {
        out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                .arg(c.name, -22)
                .arg(c.rows, 7)
                .arg(c.expected, 9)
                .arg(c.written, 8)
                .arg(c.missing, 8)
                .arg(c.extra, 6)
                .arg(c.duplicates, 6)
                .arg(c.tornLines, 5)
                .arg(c.wrongValues, 6));
        for (const QString &e : c.examples)
            out(QStringLiteral("    ") + e);
        fileJson.append(c.toJson());
    }
    out(QString());
    QJsonObject faultJson;
    int faultTotal = 0;
    for (auto it = faults_.cbegin(); it != faults_.cend(); ++it) {
        out(QStringLiteral("fault %1 %2").arg(it.key(), -24).arg(it.value(), 4));
        faultJson.insert(it.key(), it.value());
        faultTotal += it.value();
    }
    out(QStringLiteral("fault %1 %2").arg(QStringLiteral("(all)"), -24).arg(faultTotal, 4));
    out(QStringLiteral("polls %1, answered %2 (%3 distinct seconds), of them %4 not on a log tick, %5 not refreshed")
            .arg(polls)
            .arg(answeredPolls)
            .arg(answered.size())
            .arg(notLogTicks)
            .arg(unhandled));
    out(QStringLiteral("\"data folder cannot be written\" popups %1, file faults %2").arg(dataFolderPopups_).arg(fileFaults));
    out(QStringLiteral("error log %1 bytes, older log %2 bytes, cap %3 bytes").arg(logBytes).arg(oldLogBytes).arg(ErrorLog::kMaxBytes));
    out(QStringLiteral("memory: VmRSS %1 KiB after the first minute, %2 KiB at the end (%3 %); VmHWM %4 / %5 KiB")
            .arg(firstMinute_.rssKiB)
            .arg(end_.rssKiB)
            .arg(firstMinute_.rssKiB > 0 ? 100.0 * double(end_.rssKiB - firstMinute_.rssKiB) / double(firstMinute_.rssKiB) : 0.0, 0, 'f', 1)
            .arg(firstMinute_.hwmKiB)
            .arg(end_.hwmKiB));
    out(QStringLiteral("longest gap between poll reports %1 ms, between heartbeats %2 ms")
            .arg(longestReportGapMs)
            .arg(longestBeatGapMs_));
    for (const QString &p : problems_)
        out(QStringLiteral("soak problem: ") + p);
    if (readOnlyIneffective_ > 0)
        out(QStringLiteral("soak problem: %1 read-only files stayed writable").arg(readOnlyIneffective_));
    out(QString());
    bool passed = true;
    QJsonObject checkJson;
    QStringList failed;
    for (const auto &[name, holds] : checks) {
        out(QStringLiteral("%1  %2").arg(holds ? QStringLiteral("PASS") : QStringLiteral("FAIL"), name));
        checkJson.insert(name, holds);
        passed = passed && holds;
        if (!holds)
            failed << name;
    }
    const qint64 wallMs = clock_.elapsed();
    out(QStringLiteral("seed %1, %2 minutes asked, wall time %3 s: %4")
            .arg(seed_)
            .arg(minutes_)
            .arg(wallMs / 1000.0, 0, 'f', 1)
            .arg(passed ? QStringLiteral("passed") : QStringLiteral("FAILED: ") + failed.join(QStringLiteral("; "))));

    QJsonObject result{
        {QStringLiteral("seed"), qint64(seed_)},
        {QStringLiteral("minutes"), minutes_},
        {QStringLiteral("wallSeconds"), double(wallMs) / 1000.0},
        {QStringLiteral("faults"), faultJson},
        {QStringLiteral("faultsTotal"), faultTotal},
        {QStringLiteral("polls"), polls},
        {QStringLiteral("answeredPolls"), answeredPolls},
        {QStringLiteral("answeredSeconds"), int(answered.size())},
        {QStringLiteral("answeredNotLogTick"), notLogTicks},
        {QStringLiteral("answeredNotRefreshed"), unhandled},
        {QStringLiteral("files"), fileJson},
        {QStringLiteral("errorLogBytes"), logBytes},
        {QStringLiteral("olderErrorLogBytes"), oldLogBytes},
        {QStringLiteral("errorLogCapBytes"), ErrorLog::kMaxBytes},
        {QStringLiteral("rssFirstMinuteKiB"), firstMinute_.rssKiB},
        {QStringLiteral("rssEndKiB"), end_.rssKiB},
        {QStringLiteral("hwmFirstMinuteKiB"), firstMinute_.hwmKiB},
        {QStringLiteral("hwmEndKiB"), end_.hwmKiB},
        {QStringLiteral("longestReportGapMs"), longestReportGapMs},
        {QStringLiteral("longestHeartbeatGapMs"), longestBeatGapMs_},
        {QStringLiteral("modalWindows"), modalWindows_},
        {QStringLiteral("dataFolderPopups"), dataFolderPopups_},
        {QStringLiteral("closeMs"), closeMs},
        {QStringLiteral("problems"), QJsonArray::fromStringList(problems_)},
        {QStringLiteral("checks"), checkJson},
        {QStringLiteral("failed"), QJsonArray::fromStringList(failed)},
        {QStringLiteral("passed"), passed},
    };
    out(QStringLiteral("SOAK-JSON ") + QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // First, before any thread exists.
    const bool dropped = dropFileOverride();
    QApplication app(argc, argv);
    double minutes = 2;
    quint32 seed = QRandomGenerator::system()->generate() % 1000000u;
    QString keep;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == QLatin1String("--minutes") && i + 1 < args.size())
            minutes = args[++i].toDouble(&ok);
        else if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toUInt(&ok);
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else
            ok = false;
        if (!ok || minutes <= 0) {
            std::fprintf(stderr, "usage: soak_faults [--minutes M] [--seed N] [--keep DIR]\n");
            return 2;
        }
    }
    if (!dropped) {
        std::fprintf(stderr, "soak_faults: cannot drop the file-permission override; a read-only file would stay writable\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("TORVA_SIM")) {
        std::fprintf(stderr, "soak_faults: TORVA_SIM is not set (run it through scripts/run-soak.sh)\n");
        return 2;
    }
    Soak soak(seed, minutes, keep);
    return soak.run();
}
