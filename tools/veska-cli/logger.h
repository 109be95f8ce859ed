#pragma once

#include <QStringList>
#include <QTextStream>

#include <chrono>

namespace veska::cli {

// "log --program-dir DIR [--system NAME_SERIAL]": the registered system polled
// on the window's heartbeat, its data, backup and graph files written by the
// window's writer, until SIGINT or SIGTERM. Returns the exit code (0 stopped
// by a signal, 2 bad arguments, no such system, or already logged elsewhere).
int log(const QStringList &arguments, QTextStream &out, QTextStream &err);
extern const char *const kLogUsage;

// The heartbeat and the status line's period.
inline constexpr std::chrono::milliseconds kLogHeartbeat{1000};
inline constexpr std::chrono::milliseconds kLogStatusPeriod{60000};

// "autodetect [--extra PATH]... [--json]": the probe workers on every port at
// the factory settings, all at once. Returns 0 when a unit answered, 1 when
// none did, 2 for bad arguments.
int autodetect(const QStringList &arguments, QTextStream &out, QTextStream &err);
extern const char *const kAutodetectUsage;

} // namespace veska::cli
