#pragma once

#include <QObject>
#include <QString>

namespace veska {

class MainWindow;
class TORVA;

// The firmware update flow on the instrument page. Not built yet: the
// operations accept the call and do nothing.
class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(MainWindow &window) : window_(window) {}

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
    MainWindow &window_;
};

} // namespace veska
