#pragma once

#include <QStringList>

namespace veska {

// The serial ports present, then the configured extra device paths (virtual
// ports, which the platform's enumeration never lists), without repeats.
QStringList availableSerialPorts(const QStringList &extraSerialPorts);

} // namespace veska
