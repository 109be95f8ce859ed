/*
 * Takes a unit through a firmware flash, from the chosen image to the moment polling may resume.
 * The text of a page's file field is remembered per field; Continue in the warning leads to
 * updateFirmware, which lets queued writes drain, suspends polling and starts the record's
 * bootloader worker. Progress reports only paint the rows and note success or failure; the end is
 * decided when the thread finishes, by workerFinished and then resume. The shared flashing flag
 * covers the wait for writes as well as the run. Records are held by plain pointer, so one must
 * outlive its popup, wait and run.
 */
#include "firmwareupdateflow.h"

#include "bootloader/firmwareflow.h"
#include "updatewarningpopup.h"

#include "core/errors.h"
#include "instrument/torva.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace veska {

namespace {

// A failed flash, logged once at the run's end.
VESKA_ERROR_TYPE(FirmwareError);

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Leaving the scope
// by an exception restores too, before the catch block runs, so an error is reported under the
// normal cursor.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The callbacks in Links are optional, and calling an empty std::function throws
// std::bad_function_call.
void call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

FirmwareUpdateFlow::FirmwareUpdateFlow(Links links, QObject *parent)
    : QObject(parent), links_(std::move(links))
{
    completeTimer_.setSingleShot(true);
    connect(&completeTimer_, &QTimer::timeout, this, &FirmwareUpdateFlow::finishAfterComplete);
    writesTimer_.setInterval(kWritesPoll);
    connect(&writesTimer_, &QTimer::timeout, this, [this] {
        // The start is tried again only when the queue is empty and the poll worker is idle as
        // well: the last batch can have left the queue while the thread still works on it.
        TORVA *rec = waitingFor_;
        if (!rec || (rec->writeQueue && rec->writeQueue->busy()) || !rec->commThread->idle())
            return;
        writesTimer_.stop();
        waitingFor_ = nullptr;
        // updateFirmware returns at once while this flag is set, so without the reset the
        // postponed flash would never begin.
        if (links_.flashing)
            *links_.flashing = false; // set again by the start itself
        updateFirmware(*rec, rows_);
    });
}

FirmwareUpdateFlow::~FirmwareUpdateFlow()
{
    // Both popups are made without a parent, so no other object deletes them.
    closeUpdatePopup();
    delete runningPopup_.data();
}

updateWarningPopupWindow *FirmwareUpdateFlow::popup() const
{
    return popup_.data();
}

updateRunningPopupWindow *FirmwareUpdateFlow::runningPopup() const
{
    return runningPopup_.data();
}

bool FirmwareUpdateFlow::holdClose()
{
    if (!isFlashing())
        return false;
    // The dialog deletes itself when closed and the QPointer then turns null, so a later attempt
    // to close builds a new one, while repeated attempts with it open only raise it.
    if (!runningPopup_) {
        runningPopup_ = new updateRunningPopupWindow;
        runningPopup_->setAttribute(Qt::WA_DeleteOnClose);
        runningPopup_->setModal(true);
        runningPopup_->show();
    }
    runningPopup_->raise();
    return true;
}

void FirmwareUpdateFlow::chooseFUpdateFile(const Rows &rows)
{
    try {
        const QString path = openFileDialog
            ? openFileDialog()
            : QFileDialog::getOpenFileName(nullptr, tr("Choose Update File"), QStringLiteral("C:/"),
                                           tr("Binary Files (*.bin)"));
        // A cancelled dialog gives an empty path, which leaves the earlier choice in the field.
        if (!path.isEmpty() && rows.file)
            rows.file->setText(path); // textChanged runs fileChange
    } catch (const std::exception &e) {
        if (links_.errorCatch)
            links_.errorCatch(e);
    }
}

void FirmwareUpdateFlow::fileChange(const Rows &rows)
{
    noteFile(rows);
    offerUpdate(rows);
}

void FirmwareUpdateFlow::noteFile(const Rows &rows)
{
    QLineEdit *field = rows.file;
    if (!field)
        return;
    // The field's address is the key, so its entry must go when the widget dies, or a new field at
    // the same address would inherit the old image. The test keeps it to one connection per field,
    // however often the text changes.
    if (!chosen_.contains(field))
        connect(field, &QObject::destroyed, this, [this, field] { chosen_.remove(field); });
    chosen_.insert(field, field->text());
}

QString FirmwareUpdateFlow::chosenFile(const Rows &rows) const
{
    // A null file field is never stored, so it yields an empty string, like a field nothing was
    // noted for.
    return chosen_.value(rows.file);
}

void FirmwareUpdateFlow::offerUpdate(const Rows &rows)
{
    if (rows.update)
        rows.update->setEnabled(firmwareflow::updateButtonEnabled(chosenFile(rows), isFlashing()));
}

void FirmwareUpdateFlow::updateWarningPopup(TORVA &instrument, const Rows &rows)
{
    try {
        if (isFlashing() || popup_)
            return;
        const QSize desk = links_.desktopSize ? links_.desktopSize() : QSize(1600, 900);
        background_ = new fadedBackgroundScreen(desk.width(), desk.height());
        popup_ = new updateWarningPopupWindow(instrument.registerDictionary->kind());
        popupFor_ = &instrument;
        popupRows_ = rows;
        connect(popup_->updateClose_Btn, &QPushButton::clicked, this, &FirmwareUpdateFlow::closeUpdatePopup);
        // The record is dereferenced before updateFirmware closes the popup and clears popupFor_,
        // so the call keeps a valid reference.
        connect(popup_->updateContinue_Btn, &QPushButton::clicked, this, [this] {
            if (popupFor_)
                updateFirmware(*popupFor_, popupRows_);
        });
        background_->showMaximized();
        popup_->setModal(true);
        popup_->show();
    } catch (const std::exception &e) {
        // A throw may come after the background was made, so whatever exists by then is taken down
        // again.
        closeUpdatePopup();
        if (links_.errorCatch)
            links_.errorCatch(e);
    }
}

void FirmwareUpdateFlow::closeUpdatePopup()
{
    // popupRows_ is deliberately not cleared here: Continue passes it by reference to
    // updateFirmware, which calls this first and reads the rows afterwards.
    closeWithBackground(popup_, background_);
    popupFor_ = nullptr;
}

void FirmwareUpdateFlow::updateFirmware(TORVA &instrument, const Rows &rows)
{
    closeUpdatePopup();
    if (isFlashing())
        return;
    // The queue would start its next batch, and let go of the poll worker's
    // skip flag, the moment the worker is idle: its batches go first.
    if (instrument.writeQueue && instrument.writeQueue->busy()) {
        // The request is parked for writesTimer_, which looks every 50 ms. With the flag set, a
        // second request meanwhile returns at the isFlashing check above.
        rows_ = rows;
        waitingFor_ = &instrument;
        if (links_.flashing)
            *links_.flashing = true; // nothing new is started meanwhile
        if (links_.skipFlag)
            *links_.skipFlag = true;
        for (QPushButton *b : {rows.update, rows.remove, rows.editComm})
            if (b)
                b->setEnabled(false);
        writesTimer_.start();
        return;
    }
    bool started = false;
    try {
        WaitCursor busy;
        rows_ = rows;
        // Set before anything that can throw, so that a failed start still finds running_ at the
        // end and goes through resume, which undoes the flags and buttons.
        running_ = &instrument;
        completed_ = false;
        failed_ = false;
        failure_.clear();
        if (links_.flashing)
            *links_.flashing = true;

        // Polling stops first: the update is the port's only user.
        commThread &poll = *instrument.commThread;
        // The worker must be at rest before its flags are changed from this thread; the second
        // wait makes sure that no cycle is still on the port once they are set.
        poll.wait();
        poll.writeFlag = false;
        poll.skipFlag = true;
        if (links_.skipFlag)
            *links_.skipFlag = true;
        poll.wait();

        instrument.saveSettings(); // hands the map and the line settings to the bootloader worker
        call(links_.disableButtons);
        for (QPushButton *b : {rows.update, rows.remove, rows.editComm})
            if (b)
                b->setEnabled(false);
        call(links_.showHomeUpdating);
        showStatus(QString(), false, MainWindowState::UpdatesStatus::None);
        if (rows.progress) {
            rows.progress->setValue(0);
            rows.progress->hide();
        }

        firmwareUpdateThread &boot = *instrument.updateFirmwareThread;
        boot.wait();
        boot.setCommSettings(instrument.comm); // the port and node among them
        // The path is fixed at this point: later edits of the file field do not reach the running
        // worker.
        boot.updateFile = chosenFile(rows);
        if (links_.applicationSize > 0)
            boot.applicationSize = links_.applicationSize;
        // The same worker object serves every flash of a record. Without the unique connection a
        // second run would call workerFinished twice.
        connect(&boot, &QThread::finished, this, &FirmwareUpdateFlow::workerFinished, Qt::UniqueConnection);
        boot.start();
        started = true;
    } catch (const std::exception &e) {
        if (links_.errorCatch)
            links_.errorCatch(e);
    }
    // A worker that never started sends no last report: the flow ends here.
    if (!started && running_)
        resume();
}

void FirmwareUpdateFlow::updateProgress(TORVA &instrument, bool errorFlag, const QString &message)
{
    Q_UNUSED(instrument);
    const firmwareflow::StatusLine line = firmwareflow::statusLine(errorFlag, message);
    using Status = MainWindowState::UpdatesStatus;
    showStatus(line.text, line.red,
               errorFlag                                       ? Status::Failed
               : firmwareflow::isComplete(errorFlag, message) ? Status::Done
                                                               : Status::None);
    if (rows_.progress) {
        // A message without a percentage leaves the bar as it stands; an error hides it even if
        // its text holds a percentage.
        if (const auto percent = firmwareflow::progressPercent(message); percent && !errorFlag) {
            // setValue alone repaints only once the fill has grown by the
            // style's chunk width (some 6 % of this bar): each step is painted.
            if (rows_.progress->value() != *percent) {
                rows_.progress->setValue(*percent);
                rows_.progress->update();
            }
            rows_.progress->show();
        } else if (errorFlag) {
            rows_.progress->hide();
        }
    }
    if (firmwareflow::isComplete(errorFlag, message))
        completed_ = true;
    if (errorFlag) {
        // A later error replaces the text of an earlier one, and the run counts as failed even if
        // other reports follow.
        failed_ = true;
        failure_ = message;
    }
}

void FirmwareUpdateFlow::workerFinished()
{
    if (!running_)
        return;
    if (failed_) {
        const bool inBootloader = firmwareflow::leftInBootloader(failure_);
        if (links_.unitInBootloader && inBootloader)
            *links_.unitInBootloader = true;
        // Added to the text that updateProgress left on the label; any later showStatus would
        // replace both lines.
        if (inBootloader && rows_.status)
            rows_.status->setText(rows_.status->text() + QLatin1Char('\n') + firmwareflow::kWaitingInBootloader);
        if (links_.errorCatch)
            links_.errorCatch(FirmwareError(QStringLiteral("The firmware update failed: ") + failure_));
    }
    // Polling comes back only once the worker has let go of the port.
    if (completed_)
        completeTimer_.start(completeWait_);
    else
        resume();
}

void FirmwareUpdateFlow::finishAfterComplete()
{
    // resume clears running_, so a late timeout finds nothing to finish. For the same reason the
    // model is read from running_ before resume is called.
    if (!running_)
        return;
    const firmwareflow::StatusLine line = firmwareflow::completedLine(running_->registerDictionary->kind());
    showStatus(line.text, line.red, MainWindowState::UpdatesStatus::Done);
    if (links_.addingCheckpoint)
        *links_.addingCheckpoint = QStringLiteral("listen");
    if (links_.unitInBootloader)
        *links_.unitInBootloader = false;
    resume();
}

void FirmwareUpdateFlow::resume()
{
    if (running_) {
        running_->commThread->skipFlag = false;
        running_ = nullptr;
    }
    if (links_.skipFlag)
        *links_.skipFlag = false;
    if (links_.flashing)
        *links_.flashing = false;
    if (rows_.progress)
        rows_.progress->hide();
    call(links_.enableButtons);
    for (QPushButton *b : {rows_.remove, rows_.editComm})
        if (b)
            b->setEnabled(true);
    // UPDATE is left out of the loop above because it depends on the chosen file. This has to
    // follow the reset of the flashing flag, which would otherwise keep the button off.
    offerUpdate(rows_);
}

void FirmwareUpdateFlow::showStatus(const QString &text, bool red, MainWindowState::UpdatesStatus kind)
{
    // The shared status is kept even for a page without a status label.
    if (links_.status)
        *links_.status = kind;
    if (!rows_.status)
        return;
    rows_.status->setText(text);
    rows_.status->setProperty("error", red);
    rows_.status->setStyleSheet(QStringLiteral("QLabel { font-family: 'Open Sans', sans-serif; font-size: 14px; "
                                               "min-height: 42px; color: %1; }")
                                    .arg(red ? QStringLiteral("#F05461") : QStringLiteral("black")));
}

} // namespace veska
