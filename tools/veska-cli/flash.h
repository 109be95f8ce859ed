#pragma once

#include <QStringList>
#include <QTextStream>

namespace veska::cli {

// "flash --port P --model A|B [--node N --baud N --parity N|E|O --stop 1|2]
// [--progress lines|bar] FILE": the bootloader worker, headless. Returns the
// exit code (0 done, 1 the update failed, 2 bad arguments).
int flash(const QStringList &arguments, QTextStream &out, QTextStream &err, bool terminal);

// The usage lines of the flash command.
extern const char *const kFlashUsage;

} // namespace veska::cli
