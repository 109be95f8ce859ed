#pragma once

#include <QObject>
#include <QString>

namespace veska {

class MainWindow;

// Software and firmware update checks and prompts. Not built yet: the
// operations accept the call and do nothing.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(MainWindow &window) : window_(window) {}

    // kind: "software" or "firmware"
    void checkUpdates(const QString &kind, const QString &version) { Q_UNUSED(kind); Q_UNUSED(version); }
    void softwareUpdateInfoPopup() {}

private:
    MainWindow &window_;
};

} // namespace veska
