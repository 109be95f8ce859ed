#pragma once

#include "core/installation.h"

#include <QObject>

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;

// Error popup, error log viewer and contact popup. Not built yet: the
// operations accept the call and do nothing.
class ErrorsController : public QObject {
    Q_OBJECT
public:
    ErrorsController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                     const InstallationSettings &installation)
        : registry_(registry), state_(state), errors_(errors), installation_(installation)
    {
    }

    void errorLogPopup() {}
    void contactPopup() {}
    void errorPopup_close() {}

private:
    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    InstallationSettings installation_;
};

} // namespace veska
