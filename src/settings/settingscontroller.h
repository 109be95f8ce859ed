#pragma once

#include "comm/commthread.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

namespace veska {

class MainWindow;
class TORVA;
class instrumentPage;

// The instrument page and the setting changes made from it. The edits act on
// the first record and the first page.
class SettingsController : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(MainWindow &window) : window_(window) {}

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

private:
    MainWindow &window_;
};

} // namespace veska
