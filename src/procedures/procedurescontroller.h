#pragma once

#include "comm/writequeue.h"
#include "procedures/procedurepopups.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QDialog;
class QLabel;

namespace veska::quality {
struct RowResult;
}

namespace veska {

class SystemRegistry;
struct MainWindowState;
class ErrorSink;
class TORVA;
struct StationSnapshot;
class TorvaSettingsSection;

// Installation guide, band calibration and factory reset, on the first
// record and the first instrument page.
class ProceduresController : public QObject {
    Q_OBJECT
public:
    ProceduresController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                         RegisterWriter &writer, QSize screen);
    ~ProceduresController() override;

    // ---- installation guide ----
    void startInstallation();
    void installationPopup();
    void closeInstallWindow();
    // The guide's last page follows the first record's checked rows.
    void showQuality(const TORVA &instrument, const quality::RowResult &result);

    // ---- band calibration ----
    void calibrationPopup();
    void initiateCalbMode();
    void saveBandPosition();
    void closecalibWindow();

    // ---- factory reset ----
    void resetPopup();
    void beginReset();
    void closeResetWindow();

    // After each refresh of the first system: the calibration guide's "Next"
    // follows the mode, and the band angle shown is kept for a Manual restore.
    void modeRefreshed();
    void followSnapshot(const TORVA &record, const StationSnapshot &snapshot);
    // The main window closes: every open guide is left through its own
    // closing steps, so the unit is not left in TSB or calibration.
    void closeAll();
    // The window is closing: the writes of the closing steps closeAll began
    // reach the first system's unit first, within deadlineMs.
    void waitForClosingWrites(int deadlineMs);
    static constexpr int kClosingWritesDeadlineMs = 15000;

    installationPopupWindow *installationPopupShown() const { return installPopup_; }
    calibrationPopupWindow *calibrationPopupShown() const { return calibPopup_; }
    resetPopupWindow *resetPopupShown() const { return resetPopup_; }

    // Test-only: popups open without their own event loop; production code never calls this.
    static void setModalForTests(bool modal);

signals:
    // The one error popup of the application shows text.
    void errorPopupRequested(const QString &text);
    // The dashboard's mode cell shows text (a mode change is under way).
    void dashboardModeTextRequested(const QString &text);

private:
    TORVA *firstRecord() const;
    // The first page's TORVA SETTINGS rows, or null.
    TorvaSettingsSection *torvaSettings() const;
    void markModeUpdating();
    void runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background);
    void closePopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background);
    void copySettingsBeforeReset(const TORVA &record);

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    RegisterWriter &writer_;
    QSize screen_;

    QPointer<installationPopupWindow> installPopup_;
    QPointer<fadedBackgroundScreen> installBackground_;
    // The band angle the first system's last refresh showed, and at BEGIN
    // (for a Manual restore).
    const TORVA *angleRecord_ = nullptr; // compared, never followed
    QString shownAngle_;
    QString preInstallationAngle_;

    QPointer<calibrationPopupWindow> calibPopup_;
    QPointer<fadedBackgroundScreen> calibBackground_;
    bool calibrationSaved_ = false;

    QPointer<resetPopupWindow> resetPopup_;
    QPointer<fadedBackgroundScreen> resetBackground_;
};

} // namespace veska
