#include "flash.h"

#include "comm/registermap.h"
#include "core/commsettings.h"
#include "core/installation.h"
#include "core/numbertext.h"
#include "bootloader/firmwareupdatethread.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>
#include <optional>

namespace veska::cli {

const char *const kFlashUsage =
    "  flash --port P --model A|B [--node N] [--baud N] [--parity N|E|O] [--stop 1|2]\n"
    "        [--progress lines|bar] FILE\n"
    "      write the firmware image FILE through the unit's bootloader; one line\n"
    "      per progress text, or a progress bar on a terminal\n";

namespace {

struct FlashOptions {
    CommSettings settings = CommSettings::factory();
    QString model;
    QString file;
    bool bar = false;
    std::optional<int> waitsMs; // test-only: the bootloader's fixed waits
};

bool intValue(const QString &text, int lo, int hi, int &out)
{
    std::int64_t v = 0;
    if (!parseInteger(text, v) || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

// Empty on success, else what is wrong with the arguments.
QString parseFlash(const QStringList &args, bool terminal, FlashOptions &o)
{
    o.bar = terminal;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            if (!o.file.isEmpty())
                return QStringLiteral("flash takes one FILE, not also \"%1\"").arg(a);
            o.file = a;
            continue;
        }
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(a);
        const QString v = args[++i];
        if (a == QLatin1String("--port")) {
            o.settings.comport = v;
        } else if (a == QLatin1String("--model")) {
            o.model = v.toUpper();
        } else if (a == QLatin1String("--node")) {
            if (!intValue(v, 1, 247, o.settings.node))
                return QStringLiteral("--node needs a whole number from 1 to 247, not \"%1\"").arg(v);
        } else if (a == QLatin1String("--baud")) {
            if (!intValue(v, 1200, 1000000, o.settings.baudrate))
                return QStringLiteral("--baud needs a whole number from 1200 to 1000000, not \"%1\"").arg(v);
        } else if (a == QLatin1String("--stop")) {
            if (!intValue(v, 1, 2, o.settings.stopbits))
                return QStringLiteral("--stop needs 1 or 2, not \"%1\"").arg(v);
        } else if (a == QLatin1String("--parity")) {
            if (!parityFromText(v, o.settings.parity))
                return QStringLiteral("--parity needs N, E or O, not \"%1\"").arg(v);
        } else if (a == QLatin1String("--progress")) {
            if (v != QLatin1String("lines") && v != QLatin1String("bar"))
                return QStringLiteral("--progress needs lines or bar, not \"%1\"").arg(v);
            o.bar = v == QLatin1String("bar");
        } else if (a == QLatin1String("--test-waits-ms")) {
            int ms = 0;
            if (!intValue(v, 0, 60000, ms))
                return QStringLiteral("--test-waits-ms needs a whole number from 0 to 60000, not \"%1\"").arg(v);
            o.waitsMs = ms;
        } else {
            return QStringLiteral("unknown argument \"%1\" for flash").arg(a);
        }
    }
    if (o.settings.comport.isEmpty() || o.settings.comport == QLatin1String("None"))
        return QStringLiteral("flash needs --port");
    if (o.model != QLatin1String("A") && o.model != QLatin1String("B"))
        return QStringLiteral("flash needs --model A or --model B");
    if (o.file.isEmpty())
        return QStringLiteral("flash needs the image FILE");
    return QString();
}

// "[##########          ]  50%  Writing complete: 50%"
QString barLine(int percent, const QString &text)
{
    constexpr int width = 30;
    const int filled = percent * width / 100;
    return QStringLiteral("\r[%1%2] %3%  %4\x1b[K")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
        .arg(percent, 3)
        .arg(text);
}

} // namespace

int flash(const QStringList &arguments, QTextStream &out, QTextStream &err, bool terminal)
{
    FlashOptions o;
    if (const QString problem = parseFlash(arguments, terminal, o); !problem.isEmpty()) {
        err << "veska-cli: " << problem << "\n\nusage: veska-cli <command> [options]\n" << kFlashUsage;
        return 2;
    }
    RegisterMap &map = o.model == QLatin1String("B") ? TX4RegisterDictionary() : TX7RegisterDictionary();
    firmwareUpdateThread worker;
    worker.setCommSettings(o.settings);
    worker.registerDict = &map;
    worker.updateFile = o.file;
    if (o.waitsMs) {
        // Only the fixed waits shrink; every reply keeps its time-out.
        const std::chrono::milliseconds w(*o.waitsMs);
        worker.setTimingForTests(w, firmwareUpdateThread::kReadTimeout, w, w, w, commWorker::kResponseTimeout);
    }
    const qint64 area = readInstallationSettings(QCoreApplication::applicationDirPath()).firmwareApplicationSize;
    if (area > 0)
        worker.applicationSize = area;

    static const QRegularExpression percentText(QStringLiteral("^Writing complete: (\\d+)%$"));
    QString previous;
    bool previousFlag = false, first = true, onBar = false;
    // The reports come from the worker's thread while this one only waits.
    QObject::connect(&worker, &firmwareUpdateThread::progressSignal, &worker,
                     [&](bool errorFlag, const QString &message) {
                         if (!first && message == previous && errorFlag == previousFlag)
                             return; // the same report again (a refused file is told twice)
                         first = false;
                         previous = message;
                         previousFlag = errorFlag;
                         const QRegularExpressionMatch m = percentText.match(message);
                         if (o.bar && m.hasMatch()) {
                             out << barLine(m.captured(1).toInt(), message);
                             onBar = true;
                         } else {
                             if (onBar)
                                 out << '\n';
                             onBar = false;
                             out << (errorFlag ? QStringLiteral("Error: ") : QString()) << message << '\n';
                         }
                         out.flush();
                     },
                     Qt::DirectConnection);
    worker.start();
    worker.wait();
    if (onBar)
        out << '\n';
    if (worker.errorFlag) {
        err << "veska-cli: the update failed: " << worker.message << '\n';
        return 1;
    }
    return 0;
}

} // namespace veska::cli
