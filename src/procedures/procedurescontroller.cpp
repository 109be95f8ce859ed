/*
 * Runs the three procedures on the first registered record: each opens one window over a backdrop
 * and sends register batches through the writer. The two guides note the unit's mode before they
 * change it, and their closing functions work out from that note what to write back. Outcomes
 * arrive in callbacks that may run after the window or the record has gone, so these compare
 * pointers before they act. Exceptions are passed to the error sink, and a window is closed even
 * when its write fails. On shutdown closeAll comes first, then waitForClosingWrites, since closing
 * merely hands the writes over.
 */
#include "procedurescontroller.h"

#include "qualityview/qualityresults.h"

#include "procedurelogic.h"
#include "procedurepopups.h"

#include "core/errors.h"
#include "core/errorsink.h"
#include "instrument/torva.h"
#include "instrumentpage/customgpssection.h"
#include "instrumentpage/modesection.h"
#include "instrumentpage/torvasettingssection.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "station/station.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace veska {

namespace {

VESKA_ERROR_TYPE(ProcedureError);

// Shared by all controllers in the process, so a test sets it before it opens a popup.
bool modal = true;


} // namespace

void ProceduresController::setModalForTests(bool m)
{
    modal = m;
}

ProceduresController::ProceduresController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                                           RegisterWriter &writer, QSize screen)
    : registry_(registry), state_(state), errors_(errors), writer_(writer), screen_(screen)
{
}

// The windows are made without a parent, so they are deleted here; a pointer whose window is
// already gone reads as null, and deleting null does nothing. No closing steps run on this path,
// so a unit still in a guide's mode is returned by closeAll beforehand, not by the destructor.
ProceduresController::~ProceduresController()
{
    for (QDialog *d : {static_cast<QDialog *>(installPopup_.data()), static_cast<QDialog *>(calibPopup_.data()),
                       static_cast<QDialog *>(resetPopup_.data())})
        delete d;
    for (auto *b : {installBackground_.data(), calibBackground_.data(), resetBackground_.data()})
        delete b;
}

// Asked again at each use and not stored, because the record can be removed while a popup is open.
// Callers treat null as having no unit to write to.
TORVA *ProceduresController::firstRecord() const
{
    return registry_.first();
}

TorvaSettingsSection *ProceduresController::torvaSettings() const
{
    return sectionOf<TorvaSettingsSection>(registry_.firstPage());
}

// Called after the writer has taken a mode batch, so the texts do not announce a change that was
// never handed over. Without an instrument page the dashboard is still told.
void ProceduresController::markModeUpdating()
{
    state_.modeChangeFlag = true;
    if (ModeSection *mode = sectionOf<ModeSection>(registry_.firstPage()))
        mode->showUpdating(mode->currentMode_LE);
    emit dashboardModeTextRequested(PageSection::kUpdating);
}

// In modal use the popup's event loop runs inside this call, so it returns when the window has
// closed. Callers therefore make their connections and fill the window before they call it.
void ProceduresController::runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    runPopupOverBackdrop(popup, background, screen_, modal);
}

void ProceduresController::closePopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    if (popup) {
        // A guide has to go through closeNow. A plain close() would be turned into leaveRequested,
        // which leads back to the closing function that called this one.
        if (auto *guide = qobject_cast<guidePopupWindow *>(popup))
            guide->closeNow();
        else
            popup->close();
        // This often runs inside a click signal from one of the popup's own buttons, so the window
        // must outlive the current call; deleteLater waits for the event loop.
        popup->deleteLater();
    }
    dropBackdrop(background);
}

// ---- installation guide ---------------------------------------------------

void ProceduresController::startInstallation()
{
    try {
        // A second start while the guide is open would note the installation mode as the one to
        // return to, so it ends here.
        if (!firstRecord() || installPopup_)
            return;
        // Mode and angle are noted before the write, because later refreshes report the new mode.
        // The angle counts only if it came from this record: if another unit was followed last,
        // the text stays empty instead of carrying that unit's angle over.
        state_.preInstallationMode = state_.mode;
        preInstallationAngle_ = angleRecord_ == firstRecord() ? shownAngle_ : QString();
        if (writer_.writeRegister({installationStartWriteArray(), {}, {}}))
            markModeUpdating();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
    // Outside the try block, so the guide opens even when the batch was not taken or an exception
    // was reported.
    installationPopup();
}

void ProceduresController::installationPopup()
{
    try {
        if (installPopup_)
            return;
        installPopup_ = new installationPopupWindow;
        installationPopupWindow *p = installPopup_;
        // Close, Finish and the window's own close button share one slot, so the mode is restored
        // whichever way the user leaves.
        connect(p->setupClose_Btn, &QPushButton::clicked, this, &ProceduresController::closeInstallWindow);
        connect(p->finish_Btn, &QPushButton::clicked, this, &ProceduresController::closeInstallWindow);
        connect(p, &guidePopupWindow::leaveRequested, this, &ProceduresController::closeInstallWindow);
        if (TORVA *record = firstRecord())
            p->qualityResults->showWaiting(record->loggingEnabled);
        runPopup(p, installBackground_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        // A guide that could not be built still returns the unit to its mode.
        closeInstallWindow();
    }
}

void ProceduresController::closeInstallWindow()
{
    try {
        // Works from the values noted at the start, not from the current mode, which is the
        // guide's own by now.
        const InstallationRestore restore =
            installationRestoreFor(state_.preInstallationMode, preInstallationAngle_, state_.manualAngleInput);
        state_.preInstallationMode.clear();
        // An empty batch means there is nothing to write back. The mode counts as updating only
        // once the writer has taken the batch.
        if (const auto batch = installationRestoreWriteArray(restore); batch && firstRecord()) {
            if (writer_.writeRegister({*batch, {}, {}}))
                markModeUpdating();
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
    closePopup(installPopup_, installBackground_);
    // The window still exists until deleteLater takes effect. Clearing the pointer now lets the
    // guide be opened again at once.
    installPopup_.clear();
}

// Rows arrive from other instruments too and at times when no guide is open; both are dropped.
// Comparing addresses picks out the first record.
void ProceduresController::showQuality(const TORVA &instrument, const quality::RowResult &result)
{
    if (installPopup_ && &instrument == firstRecord())
        installPopup_->qualityResults->showResult(result);
}

// ---- band calibration -----------------------------------------------------

void ProceduresController::calibrationPopup()
{
    try {
        if (calibPopup_)
            return;
        // Tested before anything is created, so a refusal leaves no window and no changed flags
        // behind.
        if (state_.STATUS_FLAGS.contains(QLatin1String("No Motor"))) {
            emit errorPopupRequested(tr("No motor is connected.") + QLatin1Char('\n')
                                     + tr("Check RSB connection and try again."));
            return;
        }
        // Both flags describe the current run and later decide whether closing restores the mode,
        // so nothing may be left over from an earlier one.
        state_.calbMode = false;
        calibrationSaved_ = false;
        calibPopup_ = new calibrationPopupWindow;
        calibrationPopupWindow *p = calibPopup_;
        p->showModeKnown(calibrationMayStart(state_.mode));
        for (QPushButton *b : {p->proceedClose_Btn, p->boltsClose_Btn, p->alignmentClose_Btn, p->finish_Btn})
            connect(b, &QPushButton::clicked, this, &ProceduresController::closecalibWindow);
        connect(p->proceedNext_Btn, &QPushButton::clicked, this, &ProceduresController::initiateCalbMode);
        connect(p->save_Btn, &QPushButton::clicked, this, &ProceduresController::saveBandPosition);
        connect(p, &guidePopupWindow::leaveRequested, this, &ProceduresController::closecalibWindow);
        runPopup(p, calibBackground_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        // Closes without a restore: a popup that failed to open has not handed over the
        // calibration mode.
        closePopup(calibPopup_, calibBackground_);
        calibPopup_.clear();
    }
}

void ProceduresController::followSnapshot(const TORVA &record, const StationSnapshot &snapshot)
{
    // The address serves as an identity. When another unit becomes first, the old angle is
    // dropped, so a unit that has not shown an angle yet does not inherit its predecessor's.
    if (&record != angleRecord_) {
        angleRecord_ = &record;
        shownAngle_.clear();
    }
    // A refresh that shows no angle leaves the last one on the page.
    if (!snapshot.refresh.angleCaption.isEmpty())
        shownAngle_ = snapshot.refresh.angleText;
}

void ProceduresController::modeRefreshed()
{
    if (const TORVA *record = firstRecord())
        if (const Station *station = registry_.stationOf(record))
            followSnapshot(*record, station->snapshot());
    // The guide may be opened before the unit has reported its mode; this is what enables Next
    // once a usable mode arrives.
    if (calibPopup_)
        calibPopup_->showModeKnown(calibrationMayStart(state_.mode));
}

void ProceduresController::initiateCalbMode()
{
    try {
        // Only a mode the guide can write back may be left for calibration.
        if (!calibPopup_ || !firstRecord() || !calibrationMayStart(state_.mode))
            return;
        // Noted before the write, as a refresh after it can replace state_.mode with the
        // calibration mode.
        state_.lastMode = state_.mode;
        if (!writer_.writeRegister({calibrationModeWriteArray(), {}, {}}))
            return;
        // Set when the batch is handed over, without waiting for its outcome, so leaving the guide
        // right afterwards already counts as leaving calibration. A batch that is not taken
        // returns above and keeps the first page.
        state_.calbMode = true;
        calibPopup_->guide->boltsScreen();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void ProceduresController::saveBandPosition()
{
    try {
        if (!calibPopup_ || !firstRecord())
            return;
        calibPopup_->showSaving(true);
        // A weak pointer, because the outcome can arrive after the window is gone. The comparison
        // in the callback also covers a window that is closed but not yet deleted, and a new guide
        // opened in between.
        QPointer<calibrationPopupWindow> popup = calibPopup_;
        const bool handed = writer_.writeRegister({saveBandPositionWriteArray(), {}, [this, popup](const WriteOutcome &outcome) {
            if (!popup || popup != calibPopup_)
                return; // the guide was left meanwhile; its closing restored the mode
            popup->showSaving(false);
            if (!outcome.ok) {
                popup->showSaveFailed(true);
                return;
            }
            // These two flags tell closecalibWindow that the position was saved. They change
            // together, before the last page offers Finish.
            state_.calbMode = false;
            calibrationSaved_ = true;
            popup->guide->finished();
        }});
        if (!handed)
            calibPopup_->showSaving(false);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void ProceduresController::closecalibWindow()
{
    // The window goes first, so an exception in the restore below cannot keep it on screen.
    closePopup(calibPopup_, calibBackground_);
    calibPopup_.clear();
    try {
        // The decision needs both flags as the guide left them, so it is made before they are
        // reset.
        const bool restores = calibrationCloseRestores(state_.calbMode, calibrationSaved_, state_.mode);
        state_.calbMode = false;
        calibrationSaved_ = false;
        if (!restores || !firstRecord())
            return;
        const auto batch = calibrationRestoreWriteArray(state_.lastMode);
        // Caught a few lines below: the throw serves to report that no write can be made for this
        // mode.
        if (!batch)
            throw ProcedureError(QStringLiteral("no mode code for \"%1\": the unit stays in calibration mode")
                                     .arg(state_.lastMode));
        writer_.writeRegister({*batch, {}, {}});
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// ---- factory reset --------------------------------------------------------

void ProceduresController::resetPopup()
{
    try {
        if (resetPopup_)
            return;
        resetPopup_ = new resetPopupWindow;
        resetPopupWindow *p = resetPopup_;
        connect(p->close_Btn, &QPushButton::clicked, this, &ProceduresController::closeResetWindow);
        connect(p->reset_Btn, &QPushButton::clicked, this, &ProceduresController::beginReset);
        // The window's own close button leaves like "Close".
        connect(p, &QDialog::finished, this, [this, p] {
            // Closing the window emits finished, also when closeResetWindow itself is closing it.
            // By then resetPopup_ is empty, so the comparison fails and the function is not
            // entered twice.
            if (p == resetPopup_)
                closeResetWindow();
        });
        runPopup(p, resetBackground_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void ProceduresController::closeResetWindow()
{
    // The pointer is cleared before the window is closed, which the finished handler relies on.
    resetPopupWindow *p = resetPopup_;
    resetPopup_.clear();
    closePopup(p, resetBackground_);
}

void ProceduresController::copySettingsBeforeReset(const TORVA &record)
{
    const QString path = record.settingsFilePath();
    // A record without a settings file has nothing to keep, so the reset goes on without a copy.
    if (!QFile::exists(path))
        return;
    const QString copy = settingsCopyPath(path, QDateTime::currentDateTime());
    // QFile::copy does not overwrite: if the target already exists it returns false, which is
    // reported like any other failed copy.
    if (!QFile::copy(path, copy))
        throw ProcedureError(QStringLiteral("the settings file could not be copied to %1 before the reset").arg(copy));
}

void ProceduresController::beginReset()
{
    try {
        TORVA *record = firstRecord();
        if (!record) {
            closeResetWindow();
            return;
        }
        state_.restartInstrumentFlag = true;
        // Removes the note of an earlier reset, so a success message on the page belongs to this
        // one.
        if (TorvaSettingsSection *torva = torvaSettings())
            PageSection::showNote(torva->resetNote_Lbl, {});
        try {
            copySettingsBeforeReset(*record);
        } catch (const std::exception &e) {
            // The copy is a courtesy: the reset the user asked for goes on.
            errors_.errorCatch(e, true);
        }
        const bool handed = writer_.writeRegister({factoryResetWriteArray(), {}, [this, record](const WriteOutcome &outcome) {
            // Cleared before the early return, so the flag does not stay set when the record was
            // removed. The captured pointer is compared first and followed only if it is still the
            // first record.
            state_.restartInstrumentFlag = false;
            if (registry_.first() != record)
                return; // removed meanwhile
            // A unit that refused "resetAll" still speaks the record's settings.
            if (factoryResetAcknowledged(outcome.pairsWritten))
                record->reInit();
            // A failed batch has its own popup; only a whole one is a done reset.
            if (TorvaSettingsSection *torva = torvaSettings(); torva && outcome.ok)
                PageSection::showNote(torva->resetNote_Lbl,
                                      tr("The TORVA was reset to its factory settings (19200 baud, even parity, "
                                         "1 stop bit, node 1)."));
        }});
        if (!handed)
            state_.restartInstrumentFlag = false;
        if (CustomGpsSection *gps = sectionOf<CustomGpsSection>(registry_.firstPage()))
            gps->beginManualGPS_Btn->setEnabled(false);
        if (TorvaSettingsSection *torva = torvaSettings(); torva && torva->beginCalibration_Btn)
            torva->beginCalibration_Btn->setEnabled(false);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
    // Reached after an exception too, so the window does not stay open over a failed start.
    closeResetWindow();
}

void ProceduresController::closeAll()
{
    if (installPopup_)
        closeInstallWindow();
    if (calibPopup_)
        closecalibWindow();
    if (resetPopup_)
        closeResetWindow();
}

// Waits in a local event loop and not by blocking the thread, so queued signals and timers, which
// the writes need to make progress, are still handled.
void ProceduresController::waitForClosingWrites(int deadlineMs)
{
    TORVA *record = firstRecord();
    if (!record)
        return;
    WriteQueue &queue = *record->writeQueue;
    // Without this test an idle queue would hold the shutdown up until the deadline, as no further
    // change would come to end the loop.
    if (!queue.batchPending())
        return;
    QEventLoop loop;
    // With the loop as context the connection ends together with it, so the lambda cannot run on
    // references that are gone.
    connect(&queue, &WriteQueue::pendingChanged, &loop, [&loop, &queue] {
        if (!queue.batchPending())
            loop.quit();
    });
    // The upper limit for a unit that does not answer: with kClosingWritesDeadlineMs the wait ends
    // after 15 seconds at the latest.
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace veska
