#pragma once

#include "comm/modbussession.h"

#include <QString>

#include <optional>

namespace veska::cli {

// A worker's failure text ("Type, line N, in file.cpp, message") as a person
// reads it: the message, and what to do about the usual causes. The full text
// with its source location stays for the error log.
QString personText(const QString &failureText, std::optional<CommFailure> failure);

// Watches a logger's port across polls: one line when it vanishes or is
// refused, one when it answers again, nothing while it stays as it was.
class PortWatch {
public:
    // After each poll: failure is the worker's class of failure, empty when it
    // answered. Returns the line to print, or "".
    QString update(const QString &port, std::optional<CommFailure> failure, const QString &failureText);

private:
    bool down_ = false;
};

} // namespace veska::cli
