#pragma once

#include <QString>
#include <QStringList>

namespace veska {

// Installation settings, "veska.conf" (INI) beside the executable.
struct InstallationSettings {
    QString programDirectory;     // default: the executable's folder
    QStringList extraSerialPorts; // device paths listed besides the enumerated ports
    // Bytes the bootloader's erase frees for the firmware image
    // ("firmwareApplicationSize"); 0: the erased sectors' size.
    qint64 firmwareApplicationSize = 0;
};

// Reads "<folder>/veska.conf"; a missing file gives the defaults.
InstallationSettings readInstallationSettings(const QString &executableFolder);

} // namespace veska
