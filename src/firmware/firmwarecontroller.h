#pragma once

#include "firmwareupdateflow.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;
class TORVA;
class instrumentPage;
struct InstallationSettings;

// The firmware update flow on the first system's instrument page: the
// operations of the main window, on FirmwareUpdateFlow with the first page's
// rows. The dashboard's buttons and home readings are asked for by signal.
class FirmwareController : public QObject {
    Q_OBJECT
public:
    FirmwareController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                       const InstallationSettings &installation, QSize screen);
    ~FirmwareController() override;

    void chooseFUpdateFile(TORVA &instrument);
    // kind "firmware": UPDATE follows the file field (and stays off while a flash runs).
    void fileChange(const QString &kind);
    void updateWarningPopup(TORVA &instrument);
    void closeUpdatePopup();
    void updateFirmware(TORVA &instrument);
    void updateProgress(TORVA &instrument, bool errorFlag, const QString &message);

    // A flash runs: nothing else may touch the unit or its record.
    bool isFlashing() const;
    // The window is being closed: true (and the user asked to wait) while a flash runs.
    bool holdClose();

    FirmwareUpdateFlow &flow() { return *flow_; }

signals:
    void disableButtonsRequested();
    void enableButtonsRequested();
    // The home page's readings "N/A" and its mode "Update".
    void homeUpdatingRequested();

private:
    // The record's rows on its page, the page made first if it is not yet.
    FirmwareUpdateFlow::Rows rowsOf(const TORVA &instrument) const;
    // The same, none for a page not made yet.
    FirmwareUpdateFlow::Rows shownRowsOf(const TORVA &instrument) const;
    static FirmwareUpdateFlow::Rows rowsOn(instrumentPage *page);

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    std::unique_ptr<FirmwareUpdateFlow> flow_;
};

} // namespace veska
