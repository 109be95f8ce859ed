#pragma once

#include "core/installation.h"

#include <QObject>
#include <QString>

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;
class TORVA;

// Software and firmware update checks and prompts. Not built yet: the
// operations accept the call and do nothing.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                     const InstallationSettings &installation)
        : registry_(registry), state_(state), errors_(errors), installation_(installation)
    {
    }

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
    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    InstallationSettings installation_;
};

} // namespace veska
