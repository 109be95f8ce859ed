#pragma once

#include "core/mqttsettings.h"

#include <QString>
#include <QStringList>

namespace veska {

// What the bootloader's erase frees: no image may be larger.
inline constexpr qint64 kFirmwareApplicationArea = 480 * 1024;

// Installation settings, "veska.conf" (INI): the file beside the executable
// (the build tree, Windows, a copy run from its own folder), else the
// system's one (kSystemInstallationSettings), which a package installs.
struct InstallationSettings {
    QString programDirectory;     // default: the executable's folder
    QStringList extraSerialPorts; // device paths listed besides the enumerated ports
    // Where a missing program directory takes its Style, Images and
    // Settings/default.txt from at first start ("" when it is never seeded,
    // as on Windows, where the program directory is the installation folder).
    QString templateDirectory{};
    QString settingsPath = {};    // the veska.conf read (it may not exist)
    // Bytes the bootloader's erase frees for the firmware image
    // ("firmwareApplicationSize"), at most kFirmwareApplicationArea; 0: the
    // erased sectors' size. Last, so that
    // positional initialisers of the fields above stay as they are.
    qint64 firmwareApplicationSize = 0;
    // The broker logged rows are published to (group [Mqtt]); off without a
    // host or when the group cannot be used, and then mqttProblem says why.
    MqttSettings mqtt{};
    QString mqttProblem{};
    // What was wrong with a veska.conf that is there but cannot be read as
    // settings (not text, or not INI), and what the program did instead; "" when fine.
    QString problem = {};
    // The reason alone, for the popup at start (it may name the group to join).
    QString problemReason = {};
};

// "/etc/veska/veska.conf" on Linux; "" on Windows, where the installation
// folder holds it.
extern const QString kSystemInstallationSettings;

// The veska.conf the programs read: "<folder>/veska.conf" when it exists,
// else systemPath when that exists, else "<folder>/veska.conf" (absent).
QString installationSettingsPath(const QString &executableFolder,
                                 const QString &systemPath = kSystemInstallationSettings);

// Reads the veska.conf of installationSettingsPath; a missing file gives the
// defaults, and so does one that is not settings, with `problem` saying so.
// Relative folders are taken from the executable's folder; a
// leading "~/" stands for the user's home folder, so one installed file
// serves every user of a shared computer.
InstallationSettings readInstallationSettings(const QString &executableFolder,
                                              const QString &systemPath = kSystemInstallationSettings);

// "~/x" -> "<home>/x"; relative folders are taken from base.
QString resolveInstallationFolder(const QString &value, const QString &base, const QString &home);

// Creates the program directory when its installed files are missing: Style/,
// Images/ and Settings/default.txt copied from the template folder, and an
// empty Data/. When the template's stamp (kTemplateStamp, written at
// installation) differs from the one the program directory was last brought
// up to, the template's Style and Images files that differ replace the
// user's copies; Settings and Data are never touched. Returns "" or why the
// folder could not be made ready.
QString prepareProgramDirectory(const InstallationSettings &installation);

// The stamp file's name, in the template and in the program directory.
extern const QString kTemplateStamp;

} // namespace veska
