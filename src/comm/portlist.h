#pragma once

#include <QStringList>

namespace veska {

// The serial ports present, then those configured extra device paths that
// exist now (virtual ports, which the platform's enumeration never lists),
// without repeats.
QStringList availableSerialPorts(const QStringList &extraSerialPorts);

} // namespace veska
