#pragma once

#include <QObject>

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;

// Installation guide, band calibration and factory reset. Not built yet: the
// operations accept the call and do nothing.
class ProceduresController : public QObject {
    Q_OBJECT
public:
    ProceduresController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors)
        : registry_(registry), state_(state), errors_(errors)
    {
    }

    void installationGuide() {}
    void calibrationGuide() {}
    void factoryResetPopup() {}

    // The instrument page's buttons.
    void startInstallation() {}
    void calibrationPopup() {}
    void resetPopup() {}

private:
    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
};

} // namespace veska
