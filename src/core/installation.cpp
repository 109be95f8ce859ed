#include "installation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace veska {

InstallationSettings readInstallationSettings(const QString &executableFolder)
{
    InstallationSettings out;
    out.programDirectory = executableFolder;
    const QString path = executableFolder + QStringLiteral("/veska.conf");
    if (!QFileInfo::exists(path))
        return out;
    QSettings conf(path, QSettings::IniFormat);
    const QString dir = conf.value(QStringLiteral("programDirectory")).toString();
    if (!dir.isEmpty())
        out.programDirectory = QDir(executableFolder).absoluteFilePath(dir);
    // A single entry reads back as a string, several as a list.
    const QVariant ports = conf.value(QStringLiteral("extraSerialPorts"));
    out.extraSerialPorts = ports.toStringList();
    out.extraSerialPorts.removeAll(QString());
    bool ok = false;
    const qint64 area = conf.value(QStringLiteral("firmwareApplicationSize")).toLongLong(&ok);
    if (ok && area > 0)
        out.firmwareApplicationSize = area;
    return out;
}

} // namespace veska
