#include "logger.h"
#include "portwatch.h"

#include "core/logschedule.h"
#include "core/numbertext.h"
#include "core/preferences.h"
#include "dashboard/datafiles.h"
#include "dashboard/logfilewriter.h"
#include "instrument/torva.h"
#include "instrument/torva_dicts.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>

#include <atomic>
#include <csignal>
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
    // Test-only: a faster heartbeat, status line and poll time-out.
    std::optional<int> heartbeatMs, statusMs, timeoutMs;
};

int msOption(const QString &name, const QString &value)
{
    std::int64_t v = 0;
    if (!parseInteger(value, v) || v < 1 || v > 3600000)
        throw UsageError(QStringLiteral("%1 needs a number of milliseconds, not \"%2\"").arg(name, value));
    return int(v);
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
        else
            throw UsageError(QStringLiteral("unknown argument \"%1\" for log").arg(a));
    }
    if (o.programDirectory.isEmpty())
        throw UsageError(QStringLiteral("log needs --program-dir"));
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

// The measurement-mode text the home page would show for these values.
QString modeLabelText(const ReadValues &values)
{
    const QString code = values.value(QStringLiteral("mode"), kNotAvailable);
    return rsbModeDict.contains(code) ? rsbModeDict.at(code) : QString();
}

class StationLogger {
public:
    StationLogger(TORVA &record, const LogOptions &o, QTextStream &err)
        : record_(record), err_(err), label_(fileNameLabel(record.name) + QLatin1Char('_') + record.serialNo),
          heartbeat_(o.heartbeatMs.value_or(int(kLogHeartbeat.count()))),
          statusPeriod_(o.statusMs.value_or(int(kLogStatusPeriod.count())))
    {
        if (o.timeoutMs)
            record_.commThread->setTimingForTests(commThread::kReadPause, commThread::kWritePause,
                                                  std::chrono::milliseconds(*o.timeoutMs));
    }

    void run()
    {
        commThread &worker = *record_.commThread;
        const Model model = modelFromText(record_.model).value_or(Model::A);
        int timeCount = kLogTickStartCount;
        bool modeChangeFlag = false;
        bool dniUpdate = false;
        QDeadlineTimer nextBeat(0);
        QDeadlineTimer nextStatus(statusPeriod_);
        while (!stopRequested) {
            if (nextBeat.hasExpired()) {
                // The window's heartbeat: count, decide, start the poll when idle.
                ++timeCount;
                dniUpdate = logTickDue(timeCount, modeChangeFlag, modeText_, model);
                if (responded_) {
                    responded_ = false;
                    worker.start();
                }
                wrapLogTickCount(timeCount);
                nextBeat = QDeadlineTimer(heartbeat_);
            }
            // Short waits, so a signal is seen within one of them.
            const qint64 left = std::min<qint64>(nextBeat.remainingTime(), 100);
            if (!responded_) {
                if (worker.wait(QDeadlineTimer(std::max<qint64>(left, 0))))
                    response(dniUpdate);
            } else if (left > 0) {
                QThread::msleep(static_cast<unsigned long>(left));
            }
            if (nextStatus.hasExpired()) {
                status();
                nextStatus = QDeadlineTimer(statusPeriod_);
            }
        }
        // The tick under way is finished and written before the files are left.
        if (!responded_) {
            worker.wait();
            response(dniUpdate);
        }
        writer_.finishRebuild();
        status();
    }

private:
    // The refresh's part of a finished poll: a unit that answered logs on a log tick.
    void response(bool dniUpdate)
    {
        commThread &worker = *record_.commThread;
        if (responded_)
            return;
        responded_ = true;
        if (!worker.failureText.isEmpty()) {
            ++failedPolls_;
            ++totalFailed_;
        }
        // A failure of no known class is still a failure, never "back".
        const std::optional<CommFailure> failure =
            worker.failureText.isEmpty() ? std::nullopt
                                         : std::optional<CommFailure>(worker.failure.value_or(CommFailure::BadValue));
        if (const QString line = portWatch_.update(worker.commSettings().comport, failure, worker.failureText);
            !line.isEmpty()) {
            err_ << "veska-cli: " << line << '\n';
            err_.flush();
        }
        if (worker.errorFlag)
            return;
        const ReadValues &values = worker.readValuesDict;
        modeText_ = modeLabelText(values);
        const QString stamp = values.value(QStringLiteral("timeStamp"), kNotAvailableText);
        if (!dniUpdate || stamp == kNotAvailableText)
            return;
        LogTick tick;
        tick.dataFolder = record_.dataFolder();
        tick.dataFilepath = record_.dataFilepath;
        // The command is the "Log Data" switch: the data file is written.
        tick.loggingEnabled = true;
        tick.loggingVariables = record_.loggingVariables;
        tick.storable = storedVariableOptions();
        tick.delimiter = delimiterFor(record_.dataFormat);
        tick.time = timeOfDay(stamp);
        tick.values = values;
        tick.today = QDate::currentDate();
        bool changedStoredVariables = false;
        const LogTickResult result = writer_.write(tick, changedStoredVariables);
        if (tick.time != lastTime_) {
            lastTime_ = tick.time;
            ++rows_;
            ++totalRows_;
        }
        for (const DataFileError &failure : result.failures) {
            const QString text = QString::fromUtf8(failure.what());
            record_.commThread->errorLog.error(text);
            if (text != lastFailure_)
                err_ << "veska-cli: " << text << '\n';
            lastFailure_ = text;
        }
        if (result.failures.isEmpty())
            lastFailure_.clear();
        err_.flush();
    }

    void status()
    {
        err_ << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' ' << label_ << ": "
             << rows_ << (rows_ == 1 ? " row written, " : " rows written, ") << failedPolls_
             << (failedPolls_ == 1 ? " failed poll" : " failed polls") << " (since start: " << totalRows_ << ", "
             << totalFailed_ << ")\n";
        err_.flush();
        rows_ = failedPolls_ = 0;
    }

private:
    TORVA &record_;
    QTextStream &err_;
    QString label_;
    int heartbeat_;
    int statusPeriod_;
    LogFileWriter writer_;
    QString modeText_;
    QString lastTime_;
    QString lastFailure_;
    PortWatch portWatch_;
    // False while a started poll's response is still to be handled.
    bool responded_ = true;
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
    LoggingLock lock(record.dataFolder());
    if (!lock.tryLock()) {
        err << "veska-cli: the data of " << fileNameLabel(record.name) << '_' << record.serialNo
            << " are already being logged by " << lock.holder() << "; not started\n";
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
    StationLogger logger(record, o, err);
    logger.run();
    ErrorLog::flushAllRepeats();
    return 0;
}

} // namespace veska::cli
