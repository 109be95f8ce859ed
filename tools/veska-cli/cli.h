#pragma once

#include "comm/decode.h"
#include "comm/registermap.h"

#include <QStringList>
#include <QTextStream>

namespace veska::cli {

// A poll's values as one JSON object, keys in map order.
QString valuesJson(const RegisterMap &map, const ReadValues &values);
// "key = value" lines in map order.
QString valuesText(const RegisterMap &map, const ReadValues &values);

// Runs one command line (without the program name); returns the exit code.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err);

} // namespace veska::cli
