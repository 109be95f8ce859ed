#include "logger.h"
#include "consumers/rowfollowers.h"
#include "portwatch.h"

#include "core/installation.h"
#include "publish/mqttpublisher.h"

#include "core/logschedule.h"
#include "core/numbertext.h"
#include "core/preferences.h"
#include "datafiles/datafiles.h"
#include "datafiles/logfilewriter.h"
#include "instrument/torva.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>

namespace veska::cli {

const char *const kLogUsage =
    "  log --program-dir DIR [--system NAME_SERIAL]\n"
    "      log a registered system of the program directory DIR (the first one,\n"
    "      or NAME_SERIAL as its data folder is named) like the window's \"Log Data\":\n"
    "      the day's data, backup and graph files, until SIGINT or SIGTERM; one\n"
    "      status line a minute on stderr\n";

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int)
{
    stopRequested = true;
}

class UsageError {
public:
    explicit UsageError(QString m) : message(std::move(m)) {}
    QString message;
};

struct LogOptions {
    QString programDirectory;
    QString system;
    // Test-only: a faster heartbeat, status line, poll time-out and pause after a read.
    std::optional<int> heartbeatMs, statusMs, timeoutMs, readPauseMs;
    // Test-only: the veska.conf read instead of the installation's.
    QString installationSettings;
    // Test-only: a simulated unit whose clock runs this many times faster than
    // the computer's from the instant clockStartMs; the rows' times are checked
    // against the same scaled clock.
    std::optional<double> clockScale;
    std::optional<qint64> clockStartMs;
};

int msOption(const QString &name, const QString &value)
{
    std::int64_t v = 0;
    if (!parseInteger(value, v) || v < 1 || v > 3600000)
        throw UsageError(QStringLiteral("%1 needs a number of milliseconds, not \"%2\"").arg(name, value));
    return int(v);
}

double scaleOption(const QString &name, const QString &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !(v >= 0.001 && v <= 1000))
        throw UsageError(QStringLiteral("%1 needs a factor from 0.001 to 1000, not \"%2\"").arg(name, value));
    return v;
}

qint64 instantOption(const QString &name, const QString &value)
{
    std::int64_t v = 0;
    if (!parseInteger(value, v) || v < 0)
        throw UsageError(QStringLiteral("%1 needs a time in Unix milliseconds, not \"%2\"").arg(name, value));
    return v;
}

// The scaled clock of a simulated unit, as the simulator computes it.
QDateTime scaledClock(double scale, qint64 startMs)
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(startMs + qRound64(double(wall - startMs) * scale), Qt::UTC);
}

LogOptions parseLog(const QStringList &args)
{
    LogOptions o;
    auto valueOf = [&](qsizetype &i) -> QString {
        if (i + 1 >= args.size())
            throw UsageError(QStringLiteral("%1 needs a value").arg(args[i]));
        return args[++i];
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--program-dir"))
            o.programDirectory = valueOf(i);
        else if (a == QLatin1String("--system"))
            o.system = valueOf(i);
        else if (a == QLatin1String("--test-heartbeat-ms"))
            o.heartbeatMs = msOption(a, valueOf(i));
        else if (a == QLatin1String("--test-status-ms"))
            o.statusMs = msOption(a, valueOf(i));
        else if (a == QLatin1String("--test-timeout-ms"))
            o.timeoutMs = msOption(a, valueOf(i));
        else if (a == QLatin1String("--test-read-pause-ms"))
            o.readPauseMs = msOption(a, valueOf(i));
        else if (a == QLatin1String("--test-veska-conf"))
            o.installationSettings = valueOf(i);
        else if (a == QLatin1String("--test-clock-scale"))
            o.clockScale = scaleOption(a, valueOf(i));
        else if (a == QLatin1String("--test-clock-start"))
            o.clockStartMs = instantOption(a, valueOf(i));
        else
            throw UsageError(QStringLiteral("unknown argument \"%1\" for log").arg(a));
    }
    if (o.programDirectory.isEmpty())
        throw UsageError(QStringLiteral("log needs --program-dir"));
    if (o.clockScale.has_value() != o.clockStartMs.has_value())
        throw UsageError(QStringLiteral("--test-clock-scale and --test-clock-start go together"));
    return o;
}

// The registered system's name and serial number, by its data folder's name.
struct Registered {
    QString name, serialNo;
};

std::optional<Registered> findSystem(const GlobalPreferences &prefs, const QString &wanted, QStringList &known)
{
    std::optional<Registered> found;
    for (qsizetype i = 0; i < prefs.instrumentList.size() && i < prefs.serialNoList.size(); ++i) {
        const QString label = fileNameLabel(prefs.instrumentList[i]) + QLatin1Char('_') + prefs.serialNoList[i];
        known << label;
        if (!found && (wanted.isEmpty() || label == fileNameLabel(wanted)))
            found = Registered{prefs.instrumentList[i], prefs.serialNoList[i]};
    }
    return found;
}

// The window's station for one system, on the command line's heartbeat: the
// same refresh decides each tick and the same code writes the files.
class StationLogger {
public:
    StationLogger(TORVA &record, Station &station, const LogOptions &o, QTextStream &err,
                  const MqttPublisher *publisher)
        : record_(record), station_(station), err_(err), publisher_(publisher),
          label_(fileNameLabel(record.name) + QLatin1Char('_') + record.serialNo),
          heartbeat_(o.heartbeatMs.value_or(int(kLogHeartbeat.count()))),
          statusPeriod_(o.statusMs.value_or(int(kLogStatusPeriod.count())))
    {
        if (o.timeoutMs || o.readPauseMs)
            record_.commThread->setTimingForTests(
                std::chrono::milliseconds(o.readPauseMs.value_or(int(commThread::kReadPause.count()))),
                commThread::kWritePause,
                std::chrono::milliseconds(o.timeoutMs.value_or(int(commThread::kResponseTimeout.count()))));
        QObject::connect(&station_, &Station::refreshed, &loop_,
                         [this](const StationSnapshot &snapshot) { refreshed(snapshot); });
    }

    void run()
    {
        QTimer beat, status, stopCheck;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, &loop_, [this] { station_.heartbeat(); });
        QObject::connect(&status, &QTimer::timeout, &loop_, [this] { this->status(); });
        // A signal is seen within one of these.
        QObject::connect(&stopCheck, &QTimer::timeout, &loop_, [this] {
            if (stopRequested)
                loop_.quit();
        });
        station_.heartbeat();
        beat.start(heartbeat_);
        status.start(statusPeriod_);
        stopCheck.start(100);
        loop_.exec();
        beat.stop();
        // The tick under way is finished and written before the files are left.
        commThread &worker = *record_.commThread;
        while (!worker.idle())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        station_.logFiles().finishRebuild();
        this->status();
    }

private:
    void refreshed(const StationSnapshot &snapshot)
    {
        if (!snapshot.pollFailure.isEmpty()) {
            ++failedPolls_;
            ++totalFailed_;
        }
        // A port that vanishes or is refused is said once, and once when it is back;
        // a failure of no known class is still a failure, never "back".
        const std::optional<CommFailure> pollFailure =
            snapshot.pollFailure.isEmpty() ? std::nullopt
                                           : std::optional<CommFailure>(snapshot.pollFailureClass.value_or(CommFailure::BadValue));
        if (const QString line =
                portWatch_.update(record_.commThread->commSettings().comport, pollFailure, snapshot.pollFailure);
            !line.isEmpty()) {
            err_ << "veska-cli: " << line << '\n';
            err_.flush();
        }
        const LogTickOutcome &tick = snapshot.logTick;
        if (!tick.ran)
            return;
        if (tick.time != lastTime_) {
            lastTime_ = tick.time;
            ++rows_;
            ++totalRows_;
        }
        for (const DataFileError &failure : tick.failures) {
            const QString text = QString::fromUtf8(failure.what());
            record_.commThread->errorLog.error(text);
            if (text != lastFailure_)
                err_ << "veska-cli: " << text << '\n';
            lastFailure_ = text;
        }
        if (tick.failures.isEmpty())
            lastFailure_.clear();
        err_.flush();
    }

    void status()
    {
        err_ << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' ' << label_ << ": "
             << rows_ << (rows_ == 1 ? " row written, " : " rows written, ") << failedPolls_
             << (failedPolls_ == 1 ? " failed poll" : " failed polls") << " (since start: " << totalRows_ << ", "
             << totalFailed_ << ")";
        if (publisher_) {
            const PublishStatus p = publisher_->status();
            err_ << ", " << p.published << " rows published, " << p.waiting << " waiting (" << p.text() << ')';
        }
        err_ << '\n';
        err_.flush();
        rows_ = failedPolls_ = 0;
    }

    TORVA &record_;
    Station &station_;
    QTextStream &err_;
    const MqttPublisher *publisher_;
    QString label_;
    int heartbeat_;
    int statusPeriod_;
    QEventLoop loop_;
    QString lastTime_;
    QString lastFailure_;
    PortWatch portWatch_;
    qint64 rows_ = 0, failedPolls_ = 0, totalRows_ = 0, totalFailed_ = 0;
};

} // namespace

int log(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Q_UNUSED(out)
    LogOptions o;
    try {
        o = parseLog(arguments);
    } catch (const UsageError &e) {
        err << "veska-cli: " << e.message << "\n\nusage: veska-cli\n" << kLogUsage;
        return 2;
    }
    const QString dir = QDir(o.programDirectory).absolutePath();
    if (!QFileInfo(dir + QStringLiteral("/Settings")).isDir()) {
        err << "veska-cli: " << dir << " is not a program directory (it has no Settings folder)\n";
        return 2;
    }
    if (preferencesInit(dir) == PreferencesSource::None) {
        err << "veska-cli: the preferences of " << dir << " cannot be read\n";
        return 2;
    }
    QStringList known;
    const std::optional<Registered> system = findSystem(globalPreferences(), o.system, known);
    if (!system) {
        err << "veska-cli: "
            << (o.system.isEmpty() ? QStringLiteral("no system is registered in %1").arg(dir)
                                   : QStringLiteral("no system \"%1\" is registered in %2 (registered: %3)")
                                         .arg(o.system, dir, known.isEmpty() ? QStringLiteral("none") : known.join(QStringLiteral(", "))))
            << '\n';
        return 2;
    }
    TORVA record(system->name, system->serialNo, dir);
    if (record.loadSettings()) {
        err << "veska-cli: the settings file " << record.settingsFilePath() << " cannot be read (see "
            << dir << ErrorLog::fileName() << ")\n";
        return 2;
    }
    Station station(record);
    // The command is the "Log Data" switch: the data file is written.
    station.setAlwaysLogging(true);
    if (!station.setLogging(true)) {
        err << "veska-cli: the data of " << fileNameLabel(record.name) << '_' << record.serialNo
            << " are already being logged by " << station.loggingLockHolder() << "; not started\n";
        return 2;
    }

    stopRequested = false;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#ifdef SIGBREAK
    std::signal(SIGBREAK, onStopSignal);
#endif
    err << "veska-cli: logging " << fileNameLabel(record.name) << '_' << record.serialNo << " on "
        << record.comm.comport << " into " << record.dataFolder() << '\n';
    err.flush();
    // The broker of veska.conf beside the program, when one is set.
    const InstallationSettings installation =
        o.installationSettings.isEmpty()
            ? readInstallationSettings(QCoreApplication::applicationDirPath())
            : readInstallationSettings(QFileInfo(o.installationSettings).absolutePath(), o.installationSettings);
    if (!installation.mqttProblem.isEmpty()) {
        record.commThread->errorLog.error(installation.mqttProblem);
        err << "veska-cli: " << installation.mqttProblem << '\n';
    }
    if (o.clockScale)
        RowFollowers::setClockForTests([scale = *o.clockScale, start = *o.clockStartMs] { return scaledClock(scale, start); });
    // Each row is checked as it is written, and published when a broker is set.
    RowFollowers followers(station, record, installation.mqtt);
    StationLogger logger(record, station, o, err, followers.publisher());
    logger.run();
    ErrorLog::flushAllRepeats();
    return 0;
}

} // namespace veska::cli
