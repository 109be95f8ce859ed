#pragma once

#include "shellstate.h"

#include "core/errorlog.h"
#include "core/errorsink.h"

namespace veska {

// The application's ErrorSink: a logged failure goes to the error log and
// makes the header's error symbol blink (the shared state's blinkingFlag).
class ErrorCatcher final : public ErrorSink {
public:
    ErrorCatcher(MainWindowState &state, const QString &programDirectory) : state_(state), log_(programDirectory) {}

    QString errorCatch(const std::exception &e, bool logIt,
                       std::source_location where = std::source_location::current()) override;

private:
    MainWindowState &state_;
    ErrorLog log_;
};

} // namespace veska
