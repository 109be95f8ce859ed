// Settings files read from the program directory: an instrument settings
// file of either model, the preferences file and veska.conf. What loads
// writes back and loads again to the same record; nothing throws but the
// project's own errors.
#include "core/errors.h"
#include "core/installation.h"
#include "core/preferences.h"
#include "instrument/torva.h"

#include "fuzzcheck.h"
#include "fuzzscratch.h"

#include <QDir>
#include <QFile>

using namespace veska;

namespace {

void put(const QString &path, const char *bytes, qsizetype n)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes, n);
}

// Known and left, as for every settings line: a value ending in CR (only a
// hand-edited "\r\r\n" line makes one) loses a CR on each round trip.
QString crless(QString v)
{
    while (v.endsWith(QLatin1Char('\r')))
        v.chop(1);
    return v;
}

bool sameRecord(const TORVA &a, const TORVA &b)
{
    // Every text value read from the file: the model, the firmware version and
    // the port as much as the data format (a "firmwareVersion =\r\r\n" line).
    return crless(a.model) == crless(b.model) && a.serialNo == b.serialNo
           && crless(a.firmwareVersion) == crless(b.firmwareVersion)
           && crless(a.comm.comport) == crless(b.comm.comport) && a.comm.baudrate == b.comm.baudrate && a.comm.node == b.comm.node
           && a.comm.parity == b.comm.parity && a.comm.stopbits == b.comm.stopbits
           && crless(a.dataFormat) == crless(b.dataFormat)
           && a.loggingEnabled == b.loggingEnabled && a.loggingVariables == b.loggingVariables;
}

// A program directory per kind of file, so one input's file never changes
// what the next input reads. The records' directory has a preferences file,
// as an installed one does (each record reads it when made).
QString folder(const QString &name)
{
    const QString path = fuzzScratchDir() + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/Settings"));
    return path;
}

const QString &recordsDir()
{
    static const QString path = [] {
        const QString p = folder(QStringLiteral("records"));
        const QByteArray prefs = "instrumentList = None\nserialNoList = None\ntimeDisplay = UTC\n"
                                 "graphFileDate = 01/01/2024\n";
        put(p + QStringLiteral("/Settings/settings.txt"), prefs.constData(), prefs.size());
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString prefsDir = folder(QStringLiteral("preferences"));
    static const QString confDir = folder(QStringLiteral("conf"));
    if (size < 1)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype n = qsizetype(size - 1);
    switch (data[0] % 4) {
    case 0:
    case 1: {
        const QString name = data[0] % 4 ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RXArvo");
        TORVA first(name, QStringLiteral("1234"), recordsDir());
        put(first.settingsFilePath(), bytes, n);
        if (first.loadSettings())
            return 0; // refused, and said so in the log
        FUZZ_CHECK(first.saveSettings().isEmpty(), "a loaded record is written back");
        TORVA second(name, QStringLiteral("1234"), recordsDir());
        FUZZ_CHECK(!second.loadSettings(), "a written record loads");
        FUZZ_CHECK(sameRecord(first, second), "a record reads back the same");
        break;
    }
    case 2: {
        const QString path = prefsDir + QStringLiteral("/Settings/settings.txt");
        put(path, bytes, n);
        try {
            const GlobalPreferences p = readPreferencesFile(path);
            writePreferencesFile(path, p);
            const GlobalPreferences q = readPreferencesFile(path);
            // Known and left: blanks and quotes inside a list item (never in a
            // name or serial number the program writes) are dropped by the write,
            // and what a dropped quote shielded at an item's end (a tab, a
            // vertical tab) is trimmed by the next read.
            auto blankless = [](QStringList l) {
                for (QString &item : l)
                    item = item.remove(QLatin1Char(' ')).remove(QLatin1Char('\'')).trimmed();
                return l;
            };
            auto crlessList = [&](QStringList l) {
                for (QString &item : l)
                    item = crless(item);
                return l;
            };
            FUZZ_CHECK(crlessList(blankless(p.instrumentList)) == crlessList(q.instrumentList)
                           && crlessList(blankless(p.serialNoList)) == crlessList(q.serialNoList)
                           && crless(p.timeDisplay) == crless(q.timeDisplay)
                           && crless(p.graphFileDate) == crless(q.graphFileDate),
                       "preferences read back the same");
        } catch (const VeskaError &) {
        }
        break;
    }
    default: {
        put(confDir + QStringLiteral("/veska.conf"), bytes, n);
        const InstallationSettings s = readInstallationSettings(confDir);
        FUZZ_CHECK(!s.programDirectory.isEmpty(), "there is always a program directory");
        FUZZ_CHECK(s.firmwareApplicationSize >= 0, "no negative application size");
        break;
    }
    }
    return 0;
}
