#include "logger.h"

#include "comm/autodetectthread.h"
#include "comm/portlist.h"
#include "core/installation.h"
#include "discovery/onboardinglogic.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace veska::cli {

const char *const kAutodetectUsage =
    "  autodetect [--extra PATH]... [--json]\n"
    "      probe every serial port and the extraSerialPorts of veska.conf at the\n"
    "      factory settings, all at once; one line (or JSON object) per unit found:\n"
    "      port, model, serial number, firmware version\n"
    "  autodetect --port P --nodes FIRST-LAST [--json]\n"
    "      probe node addresses FIRST to LAST (1-100) on one line, such as a\n"
    "      gateway's tcp://HOST:PORT, at the factory settings otherwise; one line\n"
    "      per unit found: port, node, model, serial number, firmware version\n";

int autodetect(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList extra;
    QString linePort, nodesText;
    bool json = false;
    std::optional<int> timeoutMs;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--extra") && i + 1 < args.size())
            extra << args[++i];
        else if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            linePort = args[++i];
        else if (args[i] == QLatin1String("--nodes") && i + 1 < args.size())
            nodesText = args[++i];
        else if (args[i] == QLatin1String("--json"))
            json = true;
        else if (args[i] == QLatin1String("--test-timeout-ms") && i + 1 < args.size()) {
            // Test-only: the probes' response time-out.
            bool ok = false;
            const int ms = args[++i].toInt(&ok);
            if (!ok || ms < 1 || ms > 60000) {
                err << "veska-cli: --test-timeout-ms needs a number of milliseconds, not \"" << args[i] << "\"\n";
                return 2;
            }
            timeoutMs = ms;
        } else {
            err << "veska-cli: " << (args[i] == QLatin1String("--extra") ? QStringLiteral("--extra needs a value")
                                                                          : QStringLiteral("unknown argument \"%1\" for autodetect").arg(args[i]))
                << "\n\nusage: veska-cli\n" << kAutodetectUsage;
            return 2;
        }
    }
    // One line, a range of nodes: each probe is one node on it.
    int firstNode = 1, lastNode = 1;
    const bool scanNodes = !linePort.isEmpty() || !nodesText.isEmpty();
    if (scanNodes) {
        const QStringList range = nodesText.split(QLatin1Char('-'));
        bool okFirst = false, okLast = false;
        if (range.size() == 2) {
            firstNode = range[0].toInt(&okFirst);
            lastNode = range[1].toInt(&okLast);
        } else if (range.size() == 1) {
            firstNode = lastNode = range[0].toInt(&okFirst);
            okLast = okFirst;
        }
        QString problem;
        if (linePort.isEmpty())
            problem = QStringLiteral("--nodes needs --port");
        else if (!okFirst || !okLast || firstNode < kMinNode || lastNode > kMaxNode || firstNode > lastNode)
            problem = QStringLiteral("--nodes needs a range FIRST-LAST within %1-%2, not \"%3\"")
                          .arg(kMinNode)
                          .arg(kMaxNode)
                          .arg(nodesText);
        else if (!extra.isEmpty())
            problem = QStringLiteral("--extra is for the serial search, not for --port");
        if (!problem.isEmpty()) {
            err << "veska-cli: " << problem << "\n\nusage: veska-cli\n" << kAutodetectUsage;
            return 2;
        }
    }
    const QString programDirectory = QCoreApplication::applicationDirPath();
    const QStringList ports = scanNodes ? QStringList{linePort}
                                        : availableSerialPorts(
                                              readInstallationSettings(programDirectory).extraSerialPorts + extra);

    // One worker per port, all started before any is waited for: the search
    // takes one response time-out however many ports stay silent.
    // The probes of one line take their turns on it.
    std::vector<std::unique_ptr<autodetectThread>> probes;
    for (const QString &port : ports) {
        for (int node = firstNode; node <= lastNode; ++node) {
            auto probe = std::make_unique<autodetectThread>(programDirectory);
            // Silent ports are what a scan mostly meets: nothing worth a log line.
            probe->errorLog = ErrorLog();
            CommSettings settings = CommSettings::factory();
            settings.comport = port;
            settings.node = node;
            probe->setCommSettings(settings);
            if (timeoutMs)
                probe->setTimeoutForTests(std::chrono::milliseconds(*timeoutMs));
            probe->start();
            probes.push_back(std::move(probe));
        }
    }
    int found = 0;
    for (const auto &probe : probes) {
        probe->wait();
        if (probe->errorFlag)
            continue;
        ++found;
        const RecognisedModel model = recogniseModel(probe->sensorModel);
        if (json) {
            const QJsonObject o{{QStringLiteral("port"), probe->comm.comport},
                                {QStringLiteral("model"), model.model},
                                {QStringLiteral("serialNo"), probe->serialNo},
                                {QStringLiteral("firmwareVersion"), probe->firmwareVersion}};
            QJsonObject line = o;
            if (scanNodes)
                line.insert(QStringLiteral("node"), probe->comm.node);
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << '\n';
        } else {
            out << probe->comm.comport << '\t';
            if (scanNodes)
                out << probe->comm.node << '\t';
            out << model.model << '\t' << probe->serialNo << '\t'
                << probe->firmwareVersion << '\n';
        }
    }
    out.flush();
    if (found == 0) {
        if (scanNodes)
            err << "veska-cli: no unit answered at nodes " << firstNode << '-' << lastNode << " on " << linePort << '\n';
        else
            err << "veska-cli: no unit answered on " << ports.size() << (ports.size() == 1 ? " port\n" : " ports\n");
        return 1;
    }
    return 0;
}

} // namespace veska::cli
