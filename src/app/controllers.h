#pragma once

#include <QObject>
#include <QString>

namespace veska {

class MainWindow;

// The operations the shell calls on the subsystems that own them. Each
// subsystem's controller is owned by the main window; those whose screens are
// not built yet accept the call and do nothing, so the start-up sequence runs
// to its end.

class OnboardingController : public QObject {
    Q_OBJECT
public:
    explicit OnboardingController(MainWindow &window) : window_(window) {}
    // The add-instrument popup (modal).
    virtual void openAddInstrumentPopup() {}
    // The popup offering to replace the registered system.
    virtual void instrumentLimitPopup() {}
    // Autodetect over every free port, on the open popup.
    virtual void autodetect() {}
    // Running probe workers, for the window's close.
    virtual void stopAndWaitForProbes() {}

protected:
    MainWindow &window_;
};

class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(MainWindow &window) : window_(window) {}
    // kind: "software" or "firmware"
    virtual void checkUpdates(const QString &kind, const QString &version)
    {
        Q_UNUSED(kind);
        Q_UNUSED(version);
    }
    virtual void softwareUpdateInfoPopup() {}

protected:
    MainWindow &window_;
};

class ErrorsController : public QObject {
    Q_OBJECT
public:
    explicit ErrorsController(MainWindow &window) : window_(window) {}
    virtual void errorLogPopup() {}
    virtual void contactPopup() {}
    virtual void errorPopup_close() {}

protected:
    MainWindow &window_;
};

class DashboardController : public QObject {
    Q_OBJECT
public:
    explicit DashboardController(MainWindow &window) : window_(window) {}
    // The refresh's widget map of the first record and its page.
    virtual void makeReadWidgetDict() {}
    virtual void loggingToggleChanged(bool on) { Q_UNUSED(on); }
    virtual void timeWindowChange() {}
    virtual void clearGraph() {}
    virtual void colorPopup(int row) { Q_UNUSED(row); }
    virtual void visChange(int row) { Q_UNUSED(row); }

protected:
    MainWindow &window_;
};

} // namespace veska
