#pragma once

#include "comm/commthread.h"
#include "core/installation.h"
#include "shell/shellstate.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QComboBox;
class QWidget;

namespace veska {

class TORVA;
class ErrorSink;
class SystemRegistry;
class instrumentPage;

// The instrument page and the setting changes made from it. The edits act on
// the first record and the first page.
class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors, const ScreenTier &tier,
                       const InstallationSettings &installation)
        : registry_(registry), state_(state), errors_(errors), tier_(tier), installation_(installation)
    {
    }

    // The instrument page of a record (owned by the caller).
    QWidget *createInstrumentPage(TORVA &instrument);
    // Start-up presets of the first page's communication choices from the record.
    void presetCommChoices(TORVA &instrument, QWidget *page);
    // The record's worker signals and the page's buttons.
    void makeInstpageSignalConnections(TORVA &instrument);
    // A mouse release that reached the main window at globalPos.
    void closePanelsOutside(const QPoint &globalPos);

    // The first page, or null.
    instrumentPage *firstPage() const;

    // Register writes and setting edits. Not built yet: they accept the call
    // and do nothing.
    void writeRegister(const WriteArray &writeArray) { Q_UNUSED(writeArray); }
    void editCommSettings() {}
    void saveCommSettings() {}
    void editNodeAddress(const QString &node_type) { Q_UNUSED(node_type); }
    void changeNodeAddress(const QString &node_type) { Q_UNUSED(node_type); }
    void editSensitivity() {}
    void changeSensitivity() {}
    void enablePyr2() {}
    void saveFormat() {}
    void chooseDataFolder(TORVA &instrument) { Q_UNUSED(instrument); }
    // Measurement modes and custom GPS.
    void beginMode() {}
    void manualAngleCheck() {}
    void checkOffsetAngle() {}
    void beginManualGPS() {}
    void stopManualGPSMode() {}
    // Stored variables and status flags.
    void storedVariablesPopup() {}
    void statusFlagsPopup() {}

signals:
    // What the page's rows and the record's workers ask of the other
    // subsystems; the main window wires each to its controller once.
    void updateDashValuesRequested(veska::TORVA *instrument);
    void writeResponseRequested(veska::TORVA *instrument);
    void firmwareProgress(veska::TORVA *instrument, bool errorFlag, const QString &message);
    void chooseFUpdateFileRequested(veska::TORVA *instrument);
    void updateWarningPopupRequested(veska::TORVA *instrument);
    void refreshComportsRequested(QComboBox *list);
    void removeInstrumentPopupRequested(int index);
    void resetPopupRequested();
    void calibrationPopupRequested();
    void startInstallationRequested();
    void checkUpdatesRequested(const QString &kind, const QString &version);
    void chooseSUpdateFileRequested(veska::TORVA *instrument);
    void downloadSFileRequested();
    void downloadFFileRequested();
    void updateSPopupRequested();
    void fileChangeRequested(const QString &kind);

private:
    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    ScreenTier tier_;
    InstallationSettings installation_;
};

} // namespace veska
