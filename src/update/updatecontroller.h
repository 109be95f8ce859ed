#pragma once

#include <QObject>
#include <QString>

namespace veska {

class MainWindow;
class TORVA;

// Software and firmware update checks and prompts. Not built yet: the
// operations accept the call and do nothing.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(MainWindow &window) : window_(window) {}

    // kind: "software" or "firmware"
    void checkUpdates(const QString &kind, const QString &version) { Q_UNUSED(kind); Q_UNUSED(version); }
    void softwareUpdateInfoPopup() {}
    void chooseSUpdateFile(TORVA &instrument) { Q_UNUSED(instrument); }
    void downloadSFile() {}
    void downloadFFile() {}
    void updateSPopup() {}
    // kind: "software" or "firmware"; a file field of the updates section changed.
    void fileChange(const QString &kind) { Q_UNUSED(kind); }

private:
    MainWindow &window_;
};

} // namespace veska
