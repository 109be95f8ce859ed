#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace veska {

using SettingsTable = QHash<QString, QString>;
using SettingsLines = QList<QPair<QString, QString>>;

// The settings line format shared by the preferences and instrument settings
// files: "key = value". The key runs to the first "=", the value starts after
// the blanks that follow it (blanks around "=" are optional when reading);
// lines without "=" are ignored; a later key wins.
SettingsTable parseSettingsText(const QString &text);

// Reads a settings file; throws SettingsError when it cannot be read.
SettingsTable readSettingsFile(const QString &path);

// "key = value" lines ("key =" for an empty value), LF-terminated (text mode adds CR on Windows).
QString formatSettingsLines(const SettingsLines &lines);

// Writes the file afresh, atomically: a crash never leaves half a file.
// Throws SettingsError when it cannot be written.
void writeSettingsFile(const QString &path, const SettingsLines &lines);

// The value of a required key; throws SettingsError naming the key and file.
QString requiredValue(const SettingsTable &table, const QString &key, const QString &path);

} // namespace veska
