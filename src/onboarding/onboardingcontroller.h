#pragma once

#include "addinstrumentpopup.h"
#include "discovery/onboardinglogic.h"

#include "comm/autodetectthread.h"
#include "comm/listenthread.h"
#include "core/installation.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QDialog;

namespace veska {

class TORVA;
class ErrorSink;
class SystemRegistry;
struct MainWindowState;

// Finding, adding and removing a system: the probe workers, the
// add-instrument popup, the registration in the registry.
class OnboardingController : public QObject {
    Q_OBJECT
public:
    OnboardingController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                         const InstallationSettings &installation, QSize screen);
    ~OnboardingController() override;

    // Test-only: popups open without their own event loop, so a test can
    // drive them; production code never calls this.
    static void setModalForTests(bool modal);
    // Test-only: shorter response time-out of every probe worker made from now on.
    void setProbeTimeoutForTests(std::chrono::milliseconds timeout);
    // How often the open popup looks at the ports present (adapters are
    // plugged in and out while it is open).
    static constexpr std::chrono::milliseconds kPortWatchInterval{1000};
    // Test-only: a quicker look, for the popup open now and later ones.
    void setPortWatchIntervalForTests(std::chrono::milliseconds interval);
    // Test-only: the port enumeration, so a test sees only the ports it made.
    void setPortEnumerationForTests(std::function<QStringList()> enumerate);
    // The enumerated ports and the installation's extra ones.
    QStringList serialPorts() const;

    // ---- the add-instrument popup ----
    void openAddInstrumentPopup();
    void cancelNewInstrument();
    addInstrumentPopup *popup() const { return popup_; }

    // ---- manual connection and listening ----
    void connectToInstrument(const QString &name, const QString &comport, const QString &baudrate,
                             const QString &parity, const QString &stopbits, const QString &node);
    void refreshComports(QComboBox *list);
    void listenToSettings(const QString &comport);
    void listenToSettingsResult();

    // ---- autodetect ----
    void autodetect();
    void autodetectStep2();
    void autoDetectResult(const QString &COMport, const QStringList &cpArray, const QString &serialNumber,
                          const QString &firmwareVersion, const QString &instrumentModel, bool errorFlag,
                          const QString &detailedResponse);
    // Running probe workers, for the window's close.
    void stopAndWaitForProbes();

    // ---- registering and removing ----
    void saveAutodetectInstruments();
    void saveInstrument(const QString &model, const QString &serialNo, const QString &firmware,
                        const QString &comport, int baudrate, Parity parity, int stopbits, int node);
    void removeInstrumentPopup(int index);
    void RIPCancel();
    // True when the system is gone.
    bool removeInstrument(int index);
    void removeAndAddPopup();
    void instrumentLimitPopup() { removeAndAddPopup(); }
    void instLimitPopup_close();
    void removeAndConnect();
    removeInstrumentPopupWindow *removePopup() const { return removePopup_; }
    instrumentLimitPopupWindow *limitPopup() const { return limitPopup_; }

    // State of the searches (the main window's in the system's terms).
    std::vector<std::unique_ptr<autodetectThread>> arrayOfAutodetectThreads;
    int comportsChecked = 0;
    int listenTries = 0;
    static constexpr int kListenRetries = 11; // 12 attempts in all
    int listen_Node = 1;
    int listen_Baudrate = 19200;
    QString listen_Parity = QStringLiteral("Even");
    QString listen_Stopbits = QStringLiteral("1");
    std::unique_ptr<veska::listenThread> listenThread;
    // The settings the manual probe found the unit with: what a manual
    // registration registers, whatever the form shows by the time of Save.
    CommSettings manualProbeSettings = CommSettings::factory();

signals:
    // A system was added at index: it wants its menu row, dashboard row and page.
    void systemRegistered(int index);
    // The system at index was taken away: its menu and dashboard rows empty.
    void systemUnregistered(int index);
    // The menu, the curves (of instrument, when one was added) follow the list.
    void systemsChanged(veska::TORVA *instrument);
    void homeRequested();
    // The global preferences changed and are to be written.
    void preferencesChanged();

private:
    autodetectThread *newProbe();
    void keepEarlierSettingsFile(const TORVA &record);
    void connectProbe(autodetectThread *worker, const QStringList &ports);
    void wireAddPopup();
    void newListenReceiver();
    // Shows a popup over a new faded background: modally, or left open in tests.
    void runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background);

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    InstallationSettings installation_;
    QSize screen_;
    QPointer<addInstrumentPopup> popup_;
    QPointer<fadedBackgroundScreen> popupBackground_;
    QPointer<removeInstrumentPopupWindow> removePopup_;
    QPointer<fadedBackgroundScreen> removeBackground_;
    QPointer<instrumentLimitPopupWindow> limitPopup_;
    QPointer<fadedBackgroundScreen> limitBackground_;
    // Reports of an earlier search (or of a closed popup) never count in the current one.
    int searchId_ = 0;
    // Receives the listen worker's reports of the current listen sequence;
    // replaced by each new sequence, which drops a report still on its way.
    std::unique_ptr<QObject> listenReceiver_;
    std::chrono::milliseconds probeTimeout_ = autodetectThread::kResponseTimeout;
    std::function<QStringList()> enumeratePorts_;
    std::chrono::milliseconds portWatchInterval_ = kPortWatchInterval;
    QPointer<QTimer> portWatch_; // runs while the popup is open
    void watchPorts();
    static bool modal_;
};

} // namespace veska
