#pragma once

#include <QString>
#include <QStringList>

namespace veska {

// Installation settings, "veska.conf" (INI) beside the executable.
struct InstallationSettings {
    QString programDirectory;     // default: the executable's folder
    QStringList extraSerialPorts; // device paths listed besides the enumerated ports
    QString settingsPath = {};    // the veska.conf read (it may not exist)
};

// Reads "<folder>/veska.conf"; a missing file gives the defaults.
InstallationSettings readInstallationSettings(const QString &executableFolder);

} // namespace veska
