#pragma once

#include <QObject>

namespace veska {

class MainWindow;

// Finding, adding and removing a system. Not built yet: the operations accept
// the call and do nothing.
class OnboardingController : public QObject {
    Q_OBJECT
public:
    explicit OnboardingController(MainWindow &window) : window_(window) {}

    // The add-instrument popup (modal).
    void openAddInstrumentPopup() {}
    // The popup offering to replace the registered system.
    void instrumentLimitPopup() {}
    // Autodetect over every free port, on the open popup.
    void autodetect() {}
    // Running probe workers, for the window's close.
    void stopAndWaitForProbes() {}

private:
    MainWindow &window_;
};

} // namespace veska
