#include "portlist.h"

#include <QSerialPortInfo>

namespace veska {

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
        if (!extra.isEmpty() && !ports.contains(extra))
            ports << extra;
    return ports;
}

} // namespace veska
