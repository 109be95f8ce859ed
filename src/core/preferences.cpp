#include "preferences.h"

#include "errorlog.h"
#include "errors.h"
#include "settingsfile.h"

#include <algorithm>

namespace veska {

namespace {

const QString kInstrumentList = QStringLiteral("instrumentList");
const QString kSerialNoList = QStringLiteral("serialNoList");
const QString kTimeDisplay = QStringLiteral("timeDisplay");
const QString kGraphFileDate = QStringLiteral("graphFileDate");
const QString kNone = QStringLiteral("None");

QStringList listValue(const QString &value)
{
    if (value.trimmed() == kNone)
        return {};
    // Blanks around an item are no part of it: "TX-7RXArvo, TX4-Arvo" lists two names.
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(',')))
        items << item.trimmed();
    return items;
}

QString listText(const QStringList &list)
{
    if (list.isEmpty())
        return kNone;
    QString joined = list.join(QLatin1Char(','));
    joined.remove(QLatin1Char(' '));
    joined.remove(QLatin1Char('\''));
    return joined;
}

} // namespace

GlobalPreferences &globalPreferences()
{
    static GlobalPreferences prefs;
    return prefs;
}

QString preferencesPath(const QString &programDirectory)
{
    return programDirectory + QStringLiteral("/Settings/settings.txt");
}

QString defaultPreferencesPath(const QString &programDirectory)
{
    return programDirectory + QStringLiteral("/Settings/default.txt");
}

GlobalPreferences readPreferencesFile(const QString &path)
{
    const SettingsTable table = readSettingsFile(path);
    GlobalPreferences prefs;
    prefs.instrumentList = listValue(requiredValue(table, kInstrumentList, path));
    prefs.serialNoList = listValue(requiredValue(table, kSerialNoList, path));
    prefs.timeDisplay = requiredValue(table, kTimeDisplay, path);
    prefs.graphFileDate = requiredValue(table, kGraphFileDate, path);
    return prefs;
}

void writePreferencesFile(const QString &path, const GlobalPreferences &prefs)
{
    writeSettingsFile(path, {
        {kInstrumentList, listText(prefs.instrumentList)},
        {kSerialNoList, listText(prefs.serialNoList)},
        {kTimeDisplay, prefs.timeDisplay},
        {kGraphFileDate, prefs.graphFileDate},
    });
}

QString keepSupportedSystems(QStringList &instrumentList, QStringList &serialNoList, int slotCount)
{
    const qsizetype listed = std::max(instrumentList.size(), serialNoList.size());
    if (listed <= slotCount)
        return {};
    const QStringList ignored = instrumentList.mid(slotCount);
    instrumentList = instrumentList.mid(0, slotCount);
    serialNoList = serialNoList.mid(0, slotCount);
    return QStringLiteral("the preferences list %1 systems, the window takes %2; ignored: %3")
        .arg(listed)
        .arg(slotCount)
        .arg(ignored.join(QStringLiteral(", ")));
}

PreferencesSource preferencesInit(const QString &programDirectory)
{
    const ErrorLog log(programDirectory);
    try {
        globalPreferences() = readPreferencesFile(preferencesPath(programDirectory));
        return PreferencesSource::Settings;
    } catch (const std::exception &e) {
        log.error(errorText(e));
    }
    try {
        globalPreferences() = readPreferencesFile(defaultPreferencesPath(programDirectory));
        return PreferencesSource::Default;
    } catch (const std::exception &e) {
        log.error(errorText(e));
    }
    return PreferencesSource::None;
}

} // namespace veska
