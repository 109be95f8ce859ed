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

QString preferencesPath(const QString &programDirectory);
QString defaultPreferencesPath(const QString &programDirectory);

} // namespace veska
