#include "logger.h"

#include "comm/autodetectthread.h"
#include "comm/portlist.h"
#include "core/installation.h"
#include "onboarding/onboardinglogic.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace veska::cli {

const char *const kAutodetectUsage =
    "  autodetect [--extra PATH]... [--json]\n"
    "      probe every serial port and the extraSerialPorts of veska.conf at the\n"
    "      factory settings, all at once; one line (or JSON object) per unit found:\n"
    "      port, model, serial number, firmware version\n";

int autodetect(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList extra;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--extra") && i + 1 < args.size())
            extra << args[++i];
        else if (args[i] == QLatin1String("--json"))
            json = true;
        else {
            err << "veska-cli: " << (args[i] == QLatin1String("--extra") ? QStringLiteral("--extra needs a value")
                                                                          : QStringLiteral("unknown argument \"%1\" for autodetect").arg(args[i]))
                << "\n\nusage: veska-cli\n" << kAutodetectUsage;
            return 2;
        }
    }
    const QString programDirectory = QCoreApplication::applicationDirPath();
    const QStringList ports =
        availableSerialPorts(readInstallationSettings(programDirectory).extraSerialPorts + extra);

    // One worker per port, all started before any is waited for: the search
    // takes one response time-out however many ports stay silent.
    std::vector<std::unique_ptr<autodetectThread>> probes;
    for (const QString &port : ports) {
        auto probe = std::make_unique<autodetectThread>(programDirectory);
        // Silent ports are what a scan mostly meets: nothing worth a log line.
        probe->errorLog = ErrorLog();
        CommSettings settings = CommSettings::factory();
        settings.comport = port;
        probe->setCommSettings(settings);
        probe->start();
        probes.push_back(std::move(probe));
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
            out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
        } else {
            out << probe->comm.comport << '\t' << model.model << '\t' << probe->serialNo << '\t'
                << probe->firmwareVersion << '\n';
        }
    }
    out.flush();
    if (found == 0) {
        err << "veska-cli: no unit answered on " << ports.size() << (ports.size() == 1 ? " port\n" : " ports\n");
        return 1;
    }
    return 0;
}

} // namespace veska::cli
