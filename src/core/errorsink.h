#pragma once

#include <QString>

#include <exception>
#include <source_location>

namespace veska {

// Where the screens' handlers hand a caught failure: it becomes the error
// text ("Type, line N, in file.cpp, message"), which is logged and makes the
// header's error symbol blink when logIt is set, and is returned either way.
class ErrorSink {
public:
    virtual QString errorCatch(const std::exception &e, bool logIt,
                               std::source_location where = std::source_location::current()) = 0;

protected:
    ~ErrorSink() = default;
};

} // namespace veska
