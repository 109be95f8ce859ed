#pragma once

#include "comm/commthread.h"
#include "comm/writequeue.h"
#include "settings/settingspopups.h"
#include "core/installation.h"
#include "quality/rowchecks.h"
#include "shell/shellstate.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <map>

class QComboBox;
class QWidget;

namespace veska {

class TORVA;
class ErrorSink;
struct StationSnapshot;
class SystemRegistry;
class instrumentPage;
class ModeSection;
class CustomGpsSection;
class CommunicationSection;
class DataSection;
class TorvaSettingsSection;
struct MainWindowState;

// The instrument page and the setting changes made from it. The edits act on
// the first record and the first page.
class SettingsController : public QObject, public RegisterWriter {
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

    // The first page, made now if it does not exist yet; null without a system.
    instrumentPage *firstPage() const;
    // The first page's MEASUREMENT MODE rows, or null (none on model B).
    ModeSection *firstMode() const;
    // The first page's CUSTOM TIME & LOCATION rows, or null (none on model B).
    CustomGpsSection *firstCustomGps() const;
    // The first page's sections the edits fill, or null before a page exists.
    CommunicationSection *firstCommunication() const;
    DataSection *firstData() const;
    TorvaSettingsSection *firstTorvaSettings() const;
    // The day's data quality of the record's logged rows, on its page; kept
    // for a page made later.
    void showQuality(const TORVA &instrument, const quality::DayTally &today);
    // A page just made shows the record's last tally.
    void showKeptQuality(const TORVA &instrument);

    // ---- register writes ----
    // The one hand-over of writes to the first record's poll worker. The whole
    // list is checked first; a list the unit cannot take is reported and
    // nothing is sent (false). The batch's ending runs when it completes.
    bool writeRegister(WriteBatch batch) override;
    bool writeRegister(const WriteArray &writeArray) { return writeRegister(WriteBatch{writeArray, {}, {}}); }

    // ---- communication and sensor settings ----
    void editCommSettings();
    void saveCommSettings();
    void changeCommSettings(TORVA &instrument, const QStringList &changeArray, const QList<int> &valueArray);
    void editNodeAddress(const QString &node_type);
    void changeNodeAddress(const QString &node_type);
    void editSensitivity();
    void changeSensitivity();
    void enablePyr2();
    void saveFormat();
    void chooseDataFolder(TORVA &instrument);
    // Saves the record; a failed file save is reported through errorCatch
    // (the worker still gets the settings). False when the file failed.
    bool saveSettings(TORVA &instrument);

    // ---- measurement modes and custom GPS ----
    void beginMode();
    void manualAngleCheck();
    void checkOffsetAngle();
    void beginManualGPS();
    void stopManualGPSMode();
    // The custom GPS button: SET starts, STOP stops.
    void manualGPSButtonClicked();

    // ---- stored variables and status flags ----
    void storedVariablesPopup();
    void storedVariables_save();
    void storedVariables_close();
    void statusFlagsPopup();
    void statusFlags_close();
    storedVariablesPopupWindow *storedVariablesPopupShown() const { return svPopup_; }
    statusFlagsPopupWindow *statusFlagsPopupShown() const { return sfPopup_; }

    // The error popup of these edits: the errors controller's, through
    // errorPopupRequested.
    void errorPopup(const QString &text);

    // Test-only: popups open without their own event loop; production code never calls this.
    static void setModalForTests(bool modal);
    // Test-only: the folder the data-folder dialog would return ("" = cancelled).
    void setFolderChooserForTests(std::function<QString()> choose) { chooseFolder_ = std::move(choose); }

    // After each poll of the record: a take-back that the unit missed is
    // written again once it answers.
    void pollAnswered(TORVA &instrument);

    // The write-starting buttons follow the first record's pending batch.
    void applyWritePending();
    // The screen the popups' dimmed backdrop covers.
    void setScreenSize(const QSize &size) { screenSize_ = size; }

signals:
    // What the page's rows and the record's workers ask of the other
    // subsystems; the main window wires each to its controller once.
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
    // The dashboard's mode cell shows text (a mode change is under way).
    void dashboardModeTextRequested(const QString &text);
    void errorPopupRequested(const QString &text);

private:
    int popupsShown_ = 0; // error popups asked for, so a batch ending that told its own failure is not told twice
    // What the edits act on: the first record, its page, the shared state.
    TORVA *firstRecord() const;
    MainWindowState &state() const { return state_; }
    void errorCatch(const std::exception &e);
    void runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background);
    void closePopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background);
    void writeCommRestore(const WriteArray &restore);
    // What the record's last refresh showed of its unit (the page renders it).
    const StationSnapshot &unitShown(const TORVA &record) const;
    // The first unit's sensitivity as its last refresh showed it, "" when not shown.
    QString unitSensitivity() const;

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    ScreenTier tier_;
    InstallationSettings installation_;
    QSize screenSize_{1920, 1080};
    QPointer<storedVariablesPopupWindow> svPopup_;
    QPointer<fadedBackgroundScreen> svBackground_;
    QPointer<statusFlagsPopupWindow> sfPopup_;
    QPointer<fadedBackgroundScreen> sfBackground_;
    WriteArray pendingRestore_;
    QPointer<WriteQueue> pendingRestoreQueue_;
    std::function<QString()> chooseFolder_;
    std::map<const TORVA *, quality::DayTally> keptTally_;
    static inline bool modal_ = true;
};

} // namespace veska
