#pragma once

#include <QObject>

namespace veska {

class MainWindow;

// The firmware update flow on the instrument page. Not built yet: the
// operations accept the call and do nothing.
class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(MainWindow &window) : window_(window) {}

    void chooseFirmwareFile() {}
    void startFirmwareUpdate() {}

private:
    MainWindow &window_;
};

} // namespace veska
