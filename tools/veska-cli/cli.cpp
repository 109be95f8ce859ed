#include "cli.h"
#include "flash.h"
#include "logger.h"
#include "portwatch.h"
#include "quality.h"

#include "comm/commthread.h"
#include "comm/portlist.h"
#include "core/commsettings.h"
#include "core/installation.h"
#include "core/numbertext.h"
#include "core/version.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThread>

#include <optional>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veska::cli {

namespace {

const char *const kPortsUsage =
    "  ports [--extra PATH]...\n"
    "      list the serial ports present and those extraSerialPorts of veska.conf that exist\n";
const char *const kPollUsage =
    "  poll --port P --model A|B [--node N] [--baud N] [--parity N|E|O] [--stop 1|2]\n"
    "       [--json] [--watch SECONDS] [--cycles N]\n"
    "      read the register block and print every key in map order; without\n"
    "      --watch, one poll (up to three cycles until one answers)\n";
const char *const kWriteUsage =
    "  write --port P --model A|B [--node N] [--baud N] [--parity N|E|O] [--stop 1|2]\n"
    "        KEY=VALUE...\n"
    "      one write batch, pairs in the order given\n";
const char *const kExitStatus =
    "\n"
    "exit status: 0 success (log: stopped by SIGINT or SIGTERM), 1 the unit failed\n"
    "to answer or refused (autodetect: no unit found; flash: the update failed;\n"
    "qc: a row failed a physically possible limit), 2 bad arguments (log: also no\n"
    "such system, or it is already being logged; qc: also an unreadable data file)\n";

// Each command's lines, for the usage and for "<command> --help".
const QList<QPair<QString, const char *>> &commandUsages()
{
    static const QList<QPair<QString, const char *>> usages{
        {QStringLiteral("ports"), kPortsUsage},         {QStringLiteral("poll"), kPollUsage},
        {QStringLiteral("write"), kWriteUsage},         {QStringLiteral("flash"), kFlashUsage},
        {QStringLiteral("autodetect"), kAutodetectUsage}, {QStringLiteral("log"), kLogUsage},
        {QStringLiteral("sun"), kSunUsage},               {QStringLiteral("qc"), kQcUsage},
    };
    return usages;
}

// Longest --watch interval: a day. Beyond it the wait in milliseconds would not fit.
constexpr double kMaxWatchSeconds = 86400.0;

struct Options {
    QString command;
    QString port;
    QString model;
    CommSettings settings = CommSettings::factory();
    bool json = false;
    std::optional<double> watch;
    std::optional<int> cycles;
    QStringList pairs;
    QStringList extra;
    // Test-only: a shorter response time-out and pauses after a read and a write.
    std::optional<int> timeoutMs, readPauseMs, writePauseMs;
};

class UsageError {
public:
    explicit UsageError(QString m) : message(std::move(m)) {}
    QString message;
};

int intOption(const QString &name, const QString &value, int lo, int hi)
{
    std::int64_t v = 0;
    if (!parseInteger(value, v) || v < lo || v > hi)
        throw UsageError(QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"").arg(name).arg(lo).arg(hi).arg(value));
    return int(v);
}

Options parse(const QStringList &args)
{
    if (args.isEmpty())
        throw UsageError(QStringLiteral("no command given"));
    Options o;
    o.command = args.first();
    if (o.command != QLatin1String("ports") && o.command != QLatin1String("poll") && o.command != QLatin1String("write"))
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(o.command));

    auto valueOf = [&](qsizetype &i) -> QString {
        if (i + 1 >= args.size())
            throw UsageError(QStringLiteral("%1 needs a value").arg(args[i]));
        return args[++i];
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (o.command == QLatin1String("ports")) {
            if (a == QLatin1String("--extra"))
                o.extra << valueOf(i);
            else
                throw UsageError(QStringLiteral("unknown option \"%1\" for ports").arg(a));
            continue;
        }
        if (a == QLatin1String("--port"))
            o.port = valueOf(i);
        else if (a == QLatin1String("--model"))
            o.model = valueOf(i).toUpper();
        else if (a == QLatin1String("--node"))
            o.settings.node = intOption(a, valueOf(i), 1, 247);
        else if (a == QLatin1String("--baud"))
            o.settings.baudrate = intOption(a, valueOf(i), 1200, 1000000);
        else if (a == QLatin1String("--stop"))
            o.settings.stopbits = intOption(a, valueOf(i), 1, 2);
        else if (a == QLatin1String("--parity")) {
            const QString p = valueOf(i);
            if (!parityFromText(p, o.settings.parity))
                throw UsageError(QStringLiteral("--parity needs N, E or O, not \"%1\"").arg(p));
        } else if (o.command == QLatin1String("poll") && a == QLatin1String("--json"))
            o.json = true;
        else if (o.command == QLatin1String("poll") && a == QLatin1String("--watch")) {
            const QString v = valueOf(i);
            double s = 0;
            if (!parseReal(v, s) || s < 0 || s > kMaxWatchSeconds)
                throw UsageError(QStringLiteral("--watch needs a number of seconds from 0 to %1, not \"%2\"")
                                     .arg(kMaxWatchSeconds)
                                     .arg(v));
            o.watch = s;
        } else if (a == QLatin1String("--test-timeout-ms"))
            o.timeoutMs = intOption(a, valueOf(i), 1, 60000);
        else if (a == QLatin1String("--test-read-pause-ms"))
            o.readPauseMs = intOption(a, valueOf(i), 0, 60000);
        else if (a == QLatin1String("--test-write-pause-ms"))
            o.writePauseMs = intOption(a, valueOf(i), 0, 60000);
        else if (o.command == QLatin1String("poll") && a == QLatin1String("--cycles"))
            o.cycles = intOption(a, valueOf(i), 1, 1000000000);
        else if (o.command == QLatin1String("write") && !a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('=')))
            o.pairs << a;
        else
            throw UsageError(QStringLiteral("unknown argument \"%1\" for %2").arg(a, o.command));
    }
    if (o.command == QLatin1String("ports"))
        return o;
    if (o.port.isEmpty())
        throw UsageError(QStringLiteral("%1 needs --port").arg(o.command));
    if (o.model != QLatin1String("A") && o.model != QLatin1String("B"))
        throw UsageError(QStringLiteral("%1 needs --model A or --model B").arg(o.command));
    if (o.command == QLatin1String("write") && o.pairs.isEmpty())
        throw UsageError(QStringLiteral("write needs at least one KEY=VALUE"));
    o.settings.comport = o.port;
    return o;
}

RegisterMap &mapFor(const Options &o)
{
    return o.model == QLatin1String("B") ? TX4RegisterDictionary() : TX7RegisterDictionary();
}

WriteArray writePairs(const Options &o)
{
    WriteArray pairs;
    for (const QString &pair : o.pairs) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        pairs.append({pair.left(at), QVariant(pair.mid(at + 1))});
    }
    return pairs;
}

// Every pair as the worker will encode it, before anything is sent: one value
// that the register cannot hold must not leave the pairs before it written.
void checkWritePairs(const Options &o)
{
    for (const WritePair &pair : writePairs(o)) {
        try {
            int address = 0;
            commThread::encodeWrite(mapFor(o), pair, address);
        } catch (const std::exception &e) {
            throw UsageError(QString::fromUtf8(e.what()));
        }
    }
}

void configure(commThread &worker, const Options &o)
{
    worker.model = mapFor(o).model();
    worker.setCommSettings(o.settings);
    if (o.timeoutMs || o.readPauseMs || o.writePauseMs) {
        using std::chrono::milliseconds;
        worker.setTimingForTests(milliseconds(o.readPauseMs.value_or(int(commThread::kReadPause.count()))),
                                 milliseconds(o.writePauseMs.value_or(int(commThread::kWritePause.count()))),
                                 milliseconds(o.timeoutMs.value_or(int(commThread::kResponseTimeout.count()))));
    }
}

RunOutcome runOnce(commThread &worker)
{
    worker.start();
    worker.wait();
    return worker.outcome();
}

QString usage()
{
    QString text = QStringLiteral("usage: veska-cli <command> [options]\n       veska-cli --version\n\ncommands:\n");
    for (const auto &[command, lines] : commandUsages())
        text += QString::fromLatin1(lines);
    return text + QString::fromLatin1(kExitStatus);
}

QString commandUsage(const QString &command)
{
    for (const auto &[name, lines] : commandUsages())
        if (name == command)
            return QStringLiteral("usage: veska-cli\n") + QString::fromLatin1(lines) + QString::fromLatin1(kExitStatus);
    return QString();
}

bool stdoutIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout));
#else
    return isatty(fileno(stdout));
#endif
}

int ports(const Options &o, QTextStream &out)
{
    QStringList extra = readInstallationSettings(QCoreApplication::applicationDirPath()).extraSerialPorts;
    extra += o.extra;
    for (const QString &p : availableSerialPorts(extra))
        out << p << '\n';
    return 0;
}

int poll(const Options &o, QTextStream &out, QTextStream &err)
{
    RegisterMap &map = mapFor(o);
    commThread worker(&map);
    configure(worker, o);
    // A failed poll says why, and prints no column of "N/A".
    RunOutcome polled;
    auto print = [&] {
        if (polled.errorFlag)
            return;
        out << (o.json ? valuesJson(map, polled.values) + QLatin1Char('\n') : valuesText(map, polled.values));
        out.flush();
    };

    if (!o.watch) {
        // One poll: the worker's own rule, so up to three cycles until one answers.
        for (int cycle = 0; cycle < commThread::kFailuresBeforeNotAvailable; ++cycle) {
            polled = runOnce(worker);
            if (polled.tries == 0 || polled.errorFlag)
                break;
        }
        print();
        if (polled.errorFlag) {
            err << "veska-cli: " << personText(polled.failureText, polled.failure) << '\n';
            return 1;
        }
        return 0;
    }

    const auto interval = static_cast<unsigned long>(*o.watch * 1000.0);
    for (int cycle = 0; !o.cycles || cycle < *o.cycles; ++cycle) {
        if (cycle > 0)
            QThread::msleep(interval);
        polled = runOnce(worker);
        if (!o.json && !o.cycles)
            out << "--- " << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << '\n';
        print();
        if (polled.errorFlag)
            err << "veska-cli: " << personText(polled.failureText, polled.failure) << '\n';
        err.flush();
    }
    return polled.errorFlag ? 1 : 0;
}

int write(const Options &o, QTextStream &out, QTextStream &err)
{
    RegisterMap &map = mapFor(o);
    commThread worker(&map);
    configure(worker, o);
    worker.writeArray = writePairs(o);
    worker.writeFlag = true;
    worker.skipFlag = true;
    const RunOutcome wrote = runOnce(worker);
    if (wrote.errorFlag) {
        err << "veska-cli: " << wrote.detailedResponse << ": " << personText(wrote.failureText, wrote.failure) << '\n';
        return 1;
    }
    out << "wrote " << o.pairs.size() << (o.pairs.size() == 1 ? " register\n" : " registers\n");
    return 0;
}

} // namespace

QString valuesJson(const RegisterMap &map, const ReadValues &values)
{
    QString json = QStringLiteral("{");
    bool first = true;
    for (const RegisterEntry &e : map.entries()) {
        if (!first)
            json += QStringLiteral(", ");
        first = false;
        // QJsonValue does the escaping of one string.
        const auto quoted = [](const QString &s) {
            QString q = QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact));
            return q.mid(1, q.size() - 2);
        };
        json += quoted(e.key) + QStringLiteral(": ") + quoted(values.value(e.key, kNotAvailable));
    }
    return json + QLatin1Char('}');
}

QString valuesText(const RegisterMap &map, const ReadValues &values)
{
    QString text;
    for (const RegisterEntry &e : map.entries())
        text += e.key + QStringLiteral(" = ") + values.value(e.key, kNotAvailable) + QLatin1Char('\n');
    return text;
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.value(0) == QLatin1String("--help") || arguments.value(0) == QLatin1String("-h")) {
        out << usage();
        return 0;
    }
    if (arguments.value(0) == QLatin1String("--version") || arguments.value(0) == QLatin1String("-V")) {
        out << "veska-cli " << VESKA_VERSION << "\nLicence: MIT\n";
        return 0;
    }
    const QString command = arguments.value(0);
    if (!commandUsage(command).isEmpty()
        && (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))) {
        out << commandUsage(command);
        return 0;
    }
    if (command == QLatin1String("autodetect"))
        return autodetect(arguments.mid(1), out, err);
    if (command == QLatin1String("log"))
        return log(arguments.mid(1), out, err);
    if (command == QLatin1String("sun"))
        return sun(arguments.mid(1), out, err);
    if (command == QLatin1String("qc"))
        return qc(arguments.mid(1), out, err);
    if (arguments.value(0) == QLatin1String("flash"))
        return flash(arguments.mid(1), out, err, stdoutIsTerminal());
    Options o;
    try {
        o = parse(arguments);
        if (o.command == QLatin1String("write"))
            checkWritePairs(o);
    } catch (const UsageError &e) {
        // The command's own usage; all of it only when the command is unknown.
        const QString own = commandUsage(command);
        err << "veska-cli: " << e.message << "\n\n" << (own.isEmpty() ? usage() : own);
        return 2;
    }
    if (o.command == QLatin1String("ports"))
        return ports(o, out);
    if (o.command == QLatin1String("poll"))
        return poll(o, out, err);
    return write(o, out, err);
}

} // namespace veska::cli
