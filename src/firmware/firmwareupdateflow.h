#pragma once

#include "bootloader/firmwareupdatethread.h"
#include "shell/shellstate.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace veska {

class TORVA;
class fadedBackgroundScreen;
class updateWarningPopupWindow;
class updateRunningPopupWindow;

// The firmware rows of the instrument page: the image file, the warning, the
// run of the record's bootloader worker with polling suspended, and its
// reports on the status line and the progress bar. While a flash runs
// nothing else may touch the unit: `flashing` is the shared fact others read.
class FirmwareUpdateFlow : public QObject {
    Q_OBJECT
public:
    // The time "Update Complete" stays before the flow ends.
    static constexpr std::chrono::milliseconds kCompleteWait{1000};

    // The page's firmware widgets.
    struct Rows {
        QLineEdit *file = nullptr;        // updates_selectFFile_LE
        QPushButton *update = nullptr;    // beginFUpdate_Btn
        QLabel *status = nullptr;         // updates_status_Lbl
        QProgressBar *progress = nullptr; // updates_progress_Bar
        QPushButton *remove = nullptr;    // removeInstrument_Btn
        QPushButton *editComm = nullptr;  // editCommSetting_Btn
    };
    // What the flow changes outside the page.
    struct Links {
        bool *skipFlag = nullptr;          // the heartbeat starts no poll cycle while set
        QString *addingCheckpoint = nullptr;
        bool *flashing = nullptr;          // a flash runs: Install, Remove, Add System, probes stay off
        bool *unitInBootloader = nullptr;  // a failed flash left the unit in its bootloader
        MainWindowState::UpdatesStatus *status = nullptr; // what the status line says
        std::function<void()> disableButtons;
        std::function<void()> enableButtons;
        std::function<void()> showHomeUpdating; // home readings "N/A", mode "Update"
        std::function<void(const std::exception &)> errorCatch;
        std::function<QSize()> desktopSize;
        qint64 applicationSize = 0;        // installation setting; 0: the erased sectors' size
    };

    explicit FirmwareUpdateFlow(Links links, QObject *parent = nullptr);
    ~FirmwareUpdateFlow() override;

    void chooseFUpdateFile(const Rows &rows);
    // The file field changed (picked, typed or downloaded): its text becomes
    // the page's chosen image and UPDATE follows it.
    void fileChange(const Rows &rows);
    // The same choice kept for a page whose UPDATE is not shown from here.
    void noteFile(const Rows &rows);
    // The image chosen on the page of these rows, "" when none.
    QString chosenFile(const Rows &rows) const;
    void updateWarningPopup(TORVA &instrument, const Rows &rows);
    void closeUpdatePopup();
    void updateFirmware(TORVA &instrument, const Rows &rows);
    void updateProgress(TORVA &instrument, bool errorFlag, const QString &message);

    bool isFlashing() const { return links_.flashing && *links_.flashing; }
    updateWarningPopupWindow *popup() const;

    // The window is being closed: while a flash runs the user is asked to
    // wait and true is returned (the window stays open).
    bool holdClose();
    updateRunningPopupWindow *runningPopup() const;

    // Test seams: the file dialog and the wait after "Update Complete".
    std::function<QString()> openFileDialog;
    void setCompleteWaitForTests(std::chrono::milliseconds wait) { completeWait_ = wait; }

private:
    void workerFinished();
    void finishAfterComplete();
    void resume();
    void offerUpdate(const Rows &rows);
    void showStatus(const QString &text, bool red, MainWindowState::UpdatesStatus kind);

    Links links_;
    Rows rows_;
    QHash<const QLineEdit *, QString> chosen_; // by the page's file field
    TORVA *running_ = nullptr;
    bool completed_ = false;
    bool failed_ = false;
    QString failure_;      // the last error report of the run, logged once at its end
    QPointer<updateWarningPopupWindow> popup_;
    QPointer<fadedBackgroundScreen> background_;
    QPointer<updateRunningPopupWindow> runningPopup_;
    TORVA *popupFor_ = nullptr;
    Rows popupRows_;
    QTimer completeTimer_;
    // A write batch still in line goes first: the flash starts once the
    // record's write queue is idle (looked at on this timer).
    QTimer writesTimer_;
    TORVA *waitingFor_ = nullptr;
    static constexpr std::chrono::milliseconds kWritesPoll{50};
    std::chrono::milliseconds completeWait_ = kCompleteWait;
};

} // namespace veska
