#pragma once

#include "core/mqttsettings.h"

#include <QString>
#include <QStringList>

namespace veska {

// Installation settings, "veska.conf" (INI) beside the executable.
struct InstallationSettings {
    QString programDirectory;     // default: the executable's folder
    QStringList extraSerialPorts; // device paths listed besides the enumerated ports
    // Where a missing program directory takes its Style, Images and
    // Settings/default.txt from at first start ("" when it is never seeded,
    // as on Windows, where the program directory is the installation folder).
    QString templateDirectory{};
    QString settingsPath = {};    // the veska.conf read (it may not exist)
    // Bytes the bootloader's erase frees for the firmware image
    // ("firmwareApplicationSize"); 0: the erased sectors' size. Last, so that
    // positional initialisers of the fields above stay as they are.
    qint64 firmwareApplicationSize = 0;
    // The broker logged rows are published to (group [Mqtt]); off without a
    // host or when the group cannot be used, and then mqttProblem says why.
    MqttSettings mqtt{};
    QString mqttProblem{};
    // What was wrong with a veska.conf that is there but cannot be read as
    // settings (not text, or not INI), and what the program did instead; "" when fine.
    QString problem = {};
};

// Reads "<folder>/veska.conf"; a missing file gives the defaults, and so
// does one that is not settings, with `problem` saying so. A leading
// "~/" in a folder stands for the user's home folder, so one installed file
// serves every user of a shared computer.
InstallationSettings readInstallationSettings(const QString &executableFolder);

// "~/x" -> "<home>/x"; relative folders are taken from base.
QString resolveInstallationFolder(const QString &value, const QString &base, const QString &home);

// Creates the program directory when its installed files are missing: Style/,
// Images/ and Settings/default.txt copied from the template folder, and an
// empty Data/. Files already there are kept as they are. Returns "" or why
// the folder could not be made ready.
QString prepareProgramDirectory(const InstallationSettings &installation);

} // namespace veska
