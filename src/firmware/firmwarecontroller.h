#pragma once

#include <QObject>
#include <QString>

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;
class TORVA;

// The firmware update flow on the instrument page. Not built yet: the
// operations accept the call and do nothing.
class FirmwareController : public QObject {
    Q_OBJECT
public:
    FirmwareController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors)
        : registry_(registry), state_(state), errors_(errors)
    {
    }

    void chooseFirmwareFile() {}
    void startFirmwareUpdate() {}

    // The instrument page's firmware rows and the bootloader worker's report.
    void chooseFUpdateFile(TORVA &instrument) { Q_UNUSED(instrument); }
    void updateWarningPopup(TORVA &instrument) { Q_UNUSED(instrument); }
    void updateProgress(TORVA &instrument, bool errorFlag, const QString &message)
    {
        Q_UNUSED(instrument);
        Q_UNUSED(errorFlag);
        Q_UNUSED(message);
    }

private:
    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
};

} // namespace veska
