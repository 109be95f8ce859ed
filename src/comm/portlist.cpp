#include "portlist.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace veska {

namespace {

// A virtual port (a link to a pseudo-terminal) is there while its path is;
// Windows names such as COM9 are not paths and are always listed.
bool present(const QString &extra)
{
#ifdef Q_OS_WIN
    Q_UNUSED(extra);
    return true;
#else
    return QFileInfo::exists(extra);
#endif
}

} // namespace

QStringList availableSerialPorts(const QStringList &extraSerialPorts)
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        ports << info.portName();
#else
        ports << info.systemLocation();
#endif
    }
    for (const QString &extra : extraSerialPorts)
        if (!extra.isEmpty() && !ports.contains(extra) && present(extra))
            ports << extra;
    return ports;
}

} // namespace veska
