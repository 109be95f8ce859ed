#pragma once

#include <QObject>

namespace veska {

class MainWindow;

// Installation guide, band calibration and factory reset. Not built yet: the
// operations accept the call and do nothing.
class ProceduresController : public QObject {
    Q_OBJECT
public:
    explicit ProceduresController(MainWindow &window) : window_(window) {}

    void installationGuide() {}
    void calibrationGuide() {}
    void factoryResetPopup() {}

    // The instrument page's buttons.
    void startInstallation() {}
    void calibrationPopup() {}
    void resetPopup() {}

private:
    MainWindow &window_;
};

} // namespace veska
