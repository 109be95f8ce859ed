#pragma once

#include <QString>
#include <QStringList>

namespace veska {

// The global preferences: the registered systems and the clock display.
struct GlobalPreferences {
    QStringList instrumentList;
    QStringList serialNoList;
    QString timeDisplay;   // "UTC" or "Local"
    QString graphFileDate; // kept and written back unchanged
};

// The process-wide store that preferences init fills.
GlobalPreferences &globalPreferences();

enum class PreferencesSource { Settings, Default, None };

// (Re)reads "/Settings/settings.txt" of the program directory into the
// global preferences, falling back to "/Settings/default.txt" with one error
// line when it is missing, unreadable or lacks one of its four keys.
// Returns where the values came from; None when neither file could be used
// (the store is then left as it was).
PreferencesSource preferencesInit(const QString &programDirectory);

// Parses one preferences file; throws SettingsError.
GlobalPreferences readPreferencesFile(const QString &path);

// Writes the preferences file afresh in its four-line form; throws SettingsError.
void writePreferencesFile(const QString &path, const GlobalPreferences &prefs);

// The window has room for this many systems: the menu's system buttons.
inline constexpr int kSystemSlots = 2;

// Keeps the first `slotCount` systems of both lists and drops the rest, so extra
// systems are never polled beside the others on one port. Returns the log
// text naming what was dropped, "" when nothing was.
QString keepSupportedSystems(QStringList &instrumentList, QStringList &serialNoList, int slotCount = kSystemSlots);

QString preferencesPath(const QString &programDirectory);
QString defaultPreferencesPath(const QString &programDirectory);

} // namespace veska
