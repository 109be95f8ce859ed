#include "errorcatcher.h"

#include "core/errors.h"

namespace veska {

QString ErrorCatcher::errorCatch(const std::exception &e, bool logIt, std::source_location where)
{
    const QString text = errorText(e, where);
    if (logIt) {
        log_.error(text);
        state_.blinkingFlag = true;
    }
    return text;
}

} // namespace veska
