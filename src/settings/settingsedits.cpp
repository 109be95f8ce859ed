// The setting edits of the instrument page: they gather what the user chose,
// let the write lists decide, and hand the result to the write queue with
// the batch's own ending.
#include "settingscontroller.h"

#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/pagelogic.h"
#include "instrument/writelists.h"
#include "shell/systemregistry.h"
#include "comm/portname.h"

#include "shell/shellstate.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"
#include "widgets/sharedsheets.h"

#include <QApplication>
#include <QToolTip>
#include <QDir>
#include <QFileDialog>
#include <QVBoxLayout>

namespace veska {

namespace {


// Looks of the node combo box and the sensitivity field.
QString plainEditorStyle(const char *widget)
{
    // The selector is the widget's class name, so the rule reaches only that Qt type: "QLineEdit"
    // gives "QLineEdit { padding-right: 50px; ... }".
    return QStringLiteral("%1 { padding-right: 50px; min-height: 42px; padding-top: 1px; }").arg(QLatin1String(widget));
}
QString redLineEditorStyle()
{
    // Padding and minimum height repeat plainEditorStyle, so a field switched between the two
    // styles changes its border and keeps its size.
    return QStringLiteral("QLineEdit { padding-right: 50px; min-height: 42px; padding-top: 1px;"
                          " border: none; border-bottom: 1px solid red; }");
}

// The match is exact and case-sensitive, and whatever is neither "None" nor "Even", an empty
// selection included, is read as Odd. A further entry in the parity list needs its own branch
// here.
Parity parityFromChoice(const QString &text)
{
    if (text == QLatin1String("None"))
        return Parity::None;
    if (text == QLatin1String("Even"))
        return Parity::Even;
    return Parity::Odd;
}

// The busy cursor of one batch, restored when the batch ends.
void restoreBusyCursor()
{
    // Qt stacks override cursors and each restore pops one, so this pairs with the single
    // setOverrideCursor in saveCommSettings. The test makes the call harmless for a batch that was
    // started without a busy cursor.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace

// ---- register writes ------------------------------------------------------

bool SettingsController::writeRegister(WriteBatch batch)
{
    TORVA *rec = firstRecord();
    // This way out shows no popup and never runs the batch's ending. A caller that has already
    // prepared something for the batch, such as the busy cursor, has to undo it when it gets
    // false.
    if (!rec || state().firmwareUpdating) // a flash is the port's only user
        return false;
    try {
        // A batch that fails tells the user once what it left unchanged,
        // unless its own ending already did.
        batch.done = [this, pairs = batch.writeArray, done = std::move(batch.done)](const WriteOutcome &outcome) {
            // The count before the ending runs is compared with the count after it. If it is 3 and
            // the ending calls errorPopup, it becomes 4 and the general text is skipped; if the
            // ending stays silent it is still 3 and the general text is shown.
            const int told = popupsShown_;
            // Batches built without an ending, such as those from the WriteArray overload, arrive
            // here with an empty function, and calling that would throw.
            if (done)
                done(outcome);
            // The pairs were copied into the closure because submit takes the batch itself away,
            // and the text needs them after the batch has failed.
            if (!outcome.ok && popupsShown_ == told)
                errorPopup(failedBatchText(pairs, outcome.failure));
        };
        // The batch is moved, so nothing may read it after this line. Returning true means only
        // that the queue accepted it; whether the unit took the values is known when the ending
        // runs.
        rec->writeQueue->submit(std::move(batch));
        return true;
    } catch (const std::exception &e) {
        // An exception from the hand-over becomes a reported error and a false result, so callers
        // have one failure path and need no handler of their own for it.
        errorCatch(e);
        return false;
    }
}

// The four save buttons follow the pending state in both directions, so this has to run when a
// batch ends as well as when it starts; otherwise they would stay disabled. The null tests allow
// for a page that lacks some of the buttons.
void SettingsController::applyWritePending()
{
    instrumentPage *page = firstPage();
    TORVA *rec = firstRecord();
    if (!page || !rec)
        return;
    const bool pending = rec->writeQueue->batchPending();
    // Saves wait for the batch in flight.
    for (QWidget *w : {static_cast<QWidget *>(page->communication->saveCommSetting_Btn), static_cast<QWidget *>(page->communication->save_GHI_Node_Btn),
                       static_cast<QWidget *>(page->communication->save_pyr2_Node_Btn), static_cast<QWidget *>(page->communication->saveSensitivity_Btn)})
        if (w)
            w->setEnabled(!pending);
    // The reset and the mode's SET too; the refresh enables them again at
    // the next good poll.
    if (pending)
        for (QWidget *w : {static_cast<QWidget *>(page->torvaSettings->beginReset_Btn),
                           static_cast<QWidget *>(page->mode ? page->mode->beginMode_Btn : nullptr)})
            if (w)
                w->setEnabled(false);
}

bool SettingsController::saveSettings(TORVA &instrument)
{
    // The record answers with the text of the problem, and an empty text means the file was
    // written.
    const QString problem = instrument.saveSettings();
    if (problem.isEmpty())
        return true;
    // The error object is passed straight to errorCatch and not thrown, so the caller carries on
    // after a failed save with the changed record still in memory.
    errorCatch(SettingsError(QStringLiteral("the settings of %1 were not saved: %2").arg(instrument.name, problem)));
    return false;
}

// ---- communication --------------------------------------------------------

void SettingsController::editCommSettings()
{
    CommunicationSection *comm = firstCommunication();
    if (!comm)
        return;
    MainWindowState &s = state();
    // Each call flips the flag and the widgets follow it, so one method both opens and closes the
    // edit. A caller that only wants to close it must test editingCommsFlag first, or it would
    // open the edit instead.
    const bool entering = !s.editingCommsFlag;
    s.editingCommsFlag = entering;
    // A hidden button's focus would pass down the page and scroll the edit away.
    QWidget *focused = QApplication::focusWidget();
    // Remembered before clearFocus, because afterwards nothing tells that the focus was in this
    // section. On leaving the edit, a focus that sits elsewhere on the page is left where it is.
    const bool hadFocus = focused && comm->isAncestorOf(focused);
    if (hadFocus)
        focused->clearFocus();
    // Either the edit button or the save and discard pair is visible, never both, and the readings
    // and their editors below swap places in the same way.
    comm->editCommSetting_Btn->setVisible(!entering);
    comm->saveCommSetting_Btn->setVisible(entering);
    comm->discardCommSetting_Btn->setVisible(entering);
    for (varLabel *l : {comm->comport_Lbl, comm->MODBUS_Lbl, comm->Baudrate_Lbl, comm->Parity_Lbl, comm->stopBits_Lbl})
        l->setEditing(entering);
    for (QWidget *w : {comm->comportReading_Lbl, comm->MODBUSReading_Lbl, comm->BaudrateReading_Lbl, comm->ParityReading_Lbl,
                       comm->stopBitsReading_Lbl})
        w->setVisible(!entering);
    for (QWidget *w : {static_cast<QWidget *>(comm->comport_CB), static_cast<QWidget *>(comm->refreshBtn),
                       static_cast<QWidget *>(comm->MODBUS_CB), static_cast<QWidget *>(comm->Baudrate_CB),
                       static_cast<QWidget *>(comm->Parity_CB), static_cast<QWidget *>(comm->stopBits_CB)})
        w->setVisible(entering);
    // The note is cleared on entering only. saveCommSettings sets its note about the port and then
    // closes the edit through this method, so clearing it on leaving would wipe the message before
    // it could be read.
    if (entering)
        PageSection::showNote(comm->commNote_Lbl, {});
    // Enter and Escape reach the edit at once; leaving it, the focus goes back to its button.
    if (hadFocus || entering)
        (entering ? static_cast<QWidget *>(comm->comport_CB) : static_cast<QWidget *>(comm->editCommSetting_Btn))->setFocus();
    // Behind a gateway the serial line's settings are the gateway's own.
    const TORVA *rec = firstRecord();
    // Worked out again at each toggle, since a save made while disconnected can change the
    // record's port between a serial and a network one. Without a record the port counts as
    // serial.
    const bool network = rec && isNetworkPortName(rec->comm.comport);
    const QString reason =
        network ? tr("Set on the gateway: a network port has no baud rate, parity or stop bits.") : QString();
    for (QWidget *w : {static_cast<QWidget *>(comm->Baudrate_CB), static_cast<QWidget *>(comm->Parity_CB),
                       static_cast<QWidget *>(comm->stopBits_CB)}) {
        w->setEnabled(!network);
        // On a serial port the reason is empty, which also removes a tool tip left from an earlier
        // network port.
        w->setToolTip(reason);
    }
    for (varLabel *l : {comm->Baudrate_Lbl, comm->Parity_Lbl, comm->stopBits_Lbl})
        l->setToolTip(reason);
    // This has to come after the note was cleared above, or the reason would vanish at once.
    if (entering && network)
        PageSection::showNote(comm->commNote_Lbl, reason);
}

void SettingsController::saveCommSettings()
{
    try {
        CommunicationSection *comm = firstCommunication();
        TORVA *rec = firstRecord();
        if (!comm || !rec)
            return;
        MainWindowState &s = state();
        // The copy starts from the record, so its port stays the present one unless the
        // disconnected branch below replaces it. The comparison in the connected branch therefore
        // never sees a changed port.
        CommSettings chosen = rec->commSettings();
        // toInt gives 0 for text that is not a number, here as for the baud rate and the stop
        // bits.
        chosen.node = comm->MODBUS_CB->currentText().toInt();
        chosen.baudrate = comm->Baudrate_CB->currentText().toInt();
        chosen.parity = parityFromChoice(comm->Parity_CB->currentText());
        chosen.stopbits = comm->stopBits_CB->currentText().toInt();
        // The list's entry for no port is display text; the record stores the fixed word "None" in
        // its place.
        const QString port = comm->comport_CB->currentText() == CommunicationSection::kNoPortChoice ? QStringLiteral("None")
                                                                                          : comm->comport_CB->currentText();

        // The connection shown at the last refresh decides between two ways: disconnected, the
        // record is changed and saved at once; otherwise the record stays as it is until the unit
        // has accepted the batch made by changeCommSettings.
        if (unitShown(*rec).connection == ConnectionState::Disconnected) {
            // The unit cannot be reached: only the record changes.
            chosen.comport = port;
            rec->comm = chosen;
            saveSettings(*rec);
            PageSection::showNote(comm->commNote_Lbl, {});
            // The port is the record's own and shows at once; the unit's
            // readings stay empty while it does not answer.
            comm->setFieldText(comm->comportReading_Lbl, rec->comm.comport);
        } else {
            const CommChanges c = commChanges(rec->commSettings(), chosen);
            QList<CommSettings> others;
            // The record is left out by its address, so the refusal check gets the settings of the
            // other systems only.
            for (const auto &other : registry_.arrayOfInstruments())
                if (other.get() != rec)
                    others << other->commSettings();
            // A refusal returns before any field is marked as updating and before the closing
            // toggle at the end, so the edit stays open with the user's choices in it.
            if (const QString refusal = sharedLineRefusal(c, rec->commSettings(), chosen, others); !refusal.isEmpty()) {
                PageSection::showNote(comm->commNote_Lbl, refusal);
                return;
            }
            // A different port only produces this note; other changes chosen together with it
            // still go to the unit.
            PageSection::showNote(comm->commNote_Lbl,
                                     port != rec->comm.comport
                                         ? tr("The port is not sent to the unit; change it while disconnected.")
                                         : QString());
            // Each changed value raises its own flag and shows the updating text in its reading,
            // while unchanged readings stay as they are. The four keys used here must match those
            // that the ending in changeCommSettings resets after a failure.
            if (c.node) {
                s.editingFlagsDict[QStringLiteral("NODE_ID")] = true;
                comm->showUpdating(comm->MODBUSReading_Lbl);
            }
            if (c.baudrate) {
                s.editingFlagsDict[QStringLiteral("baudrate")] = true;
                comm->showUpdating(comm->BaudrateReading_Lbl);
            }
            if (c.parity) {
                s.editingFlagsDict[QStringLiteral("parity")] = true;
                comm->showUpdating(comm->ParityReading_Lbl);
            }
            if (c.stopbits) {
                s.editingFlagsDict[QStringLiteral("stopbits")] = true;
                comm->showUpdating(comm->stopBitsReading_Lbl);
            }
            if (c.any()) {
                // Set only when there is something to send, because from here on
                // changeCommSettings takes care of the cursor: its ending restores it, or the
                // method itself does if the batch is not accepted.
                QApplication::setOverrideCursor(Qt::WaitCursor);
                changeCommSettings(*rec, c.changeArray, c.valueArray);
            }
        }
        // changeCommSettings has normally closed the edit by now, and toggling again without this
        // test would reopen it. When nothing changed, or while disconnected, the edit is still
        // open and is closed here.
        if (s.editingCommsFlag)
            editCommSettings();
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::changeCommSettings(TORVA &instrument, const QStringList &changeArray,
                                            const QList<int> &valueArray)
{
    try {
        const CommSettings old = instrument.commSettings();
        CommSettings next = old;
        // The two lists run in parallel, bounded by the shorter one: {"node", "baudrate"} with {5,
        // 19200} gives node 5 and baud rate 19200. A "paritySB" entry falls through, as it stands
        // for two settings and is handled below.
        for (qsizetype i = 0; i < changeArray.size() && i < valueArray.size(); ++i) {
            if (changeArray[i] == QLatin1String("node"))
                next.node = valueArray[i];
            else if (changeArray[i] == QLatin1String("baudrate"))
                next.baudrate = valueArray[i];
        }
        // One "paritySB" entry covers both parity and stop bits, so the two values are read from
        // the combo boxes instead of from valueArray. The boxes must still hold the user's choice
        // when this method is called.
        if (CommunicationSection *comm = firstCommunication(); comm && changeArray.contains(QStringLiteral("paritySB"))) {
            next.parity = parityFromChoice(comm->Parity_CB->currentText());
            next.stopbits = comm->stopBits_CB->currentText().toInt();
        }
        const WriteArray writeArray = commChangeWriteArray(changeArray, valueArray);
        TORVA *rec = &instrument;
        // The ending carries the old and new settings and the written pairs by value, as it runs
        // after this method has returned. The take-back covers one pair more than was confirmed:
        // with pairsWritten at 1 it is asked for 2, the confirmed pair and the one that failed.
        WriteBatch batch{writeArray, next, [this, rec, old, next, writeArray](const WriteOutcome &outcome) {
                             // Done before the outcome is looked at, so that success and failure
                             // both give the normal cursor back.
                             restoreBusyCursor();
                             if (outcome.ok) {
                                 // The unit speaks the new settings from now on.
                                 rec->comm = next;
                                 // The record is saved only after the unit has confirmed the
                                 // batch, so the file does not name settings the unit never took.
                                 saveSettings(*rec);
                                 return;
                             }
                             // Nothing changed in the record; what reached the
                             // unit is taken back before an "update" could apply it.
                             for (const char *key : {"NODE_ID", "baudrate", "parity", "stopbits"})
                                 state().editingFlagsDict[QString::fromLatin1(key)] = false;
                             // The pair that failed may have landed before its answer was lost.
                             writeCommRestore(commRestoreWriteArray(writeArray, outcome.pairsWritten + 1, old));
                         }};
        // A batch that was not accepted has no ending to run, so the busy cursor would stay if it
        // were not restored here.
        if (!writeRegister(std::move(batch)))
            restoreBusyCursor();
        if (state().editingCommsFlag)
            editCommSettings();
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::writeCommRestore(const WriteArray &restore)
{
    pendingRestore_.clear();
    pendingRestoreQueue_.clear();
    TORVA *rec = firstRecord();
    if (restore.isEmpty() || !rec)
        return;
    // Kept until the unit took it: a later "update" must not apply the change.
    QPointer<WriteQueue> queue = rec->writeQueue.get();
    // This ending shows no message of its own, so when the take-back fails the user gets the
    // general text from writeRegister.
    writeRegister(WriteBatch{restore, {}, [this, restore, queue](const WriteOutcome &outcome) {
                                 if (outcome.ok)
                                     return;
                                 // The list is kept together with the queue it was made for. The
                                 // queue is held in a QPointer, which turns null when the queue is
                                 // destroyed, so a list kept for a removed system does not match
                                 // another one.
                                 pendingRestore_ = restore;
                                 pendingRestoreQueue_ = queue;
                             }});
}

void SettingsController::pollAnswered(TORVA &instrument)
{
    // Only for the system it was made for: a removed one takes its take-back along.
    if (pendingRestore_.isEmpty() || pendingRestoreQueue_ != instrument.writeQueue.get())
        return;
    const RunOutcome poll = instrument.commThread->outcome();
    if (&instrument == firstRecord() && !poll.errorFlag && poll.tries == 0 && !instrument.writeQueue->batchPending())
        writeCommRestore(pendingRestore_);
}

// ---- pyranometers and sensitivity -----------------------------------------

void SettingsController::editNodeAddress(const QString &node_type)
{
    CommunicationSection *comm = firstCommunication();
    if (!comm)
        return;
    const bool ghi = node_type == QLatin1String("GHI");
    // The reference picks one of two separate flags, so the two node edits open and close
    // independently. Any node_type other than "GHI" means the second pyranometer.
    bool &flag = ghi ? state().editingGHINodeFlag : state().editingEXTNodeFlag;
    flag = !flag;
    const bool entering = flag;
    (ghi ? comm->GHI_Node_Btn : comm->pyr2_Node_Btn)->setVisible(!entering);
    (ghi ? comm->save_GHI_Node_Btn : comm->save_pyr2_Node_Btn)->setVisible(entering);
    (ghi ? comm->discard_GHI_Node_Btn : comm->discard_pyr2_Node_Btn)->setVisible(entering);
    (ghi ? comm->GHI_Node_CB : comm->pyr2_Node_CB)->setVisible(entering);
    (ghi ? comm->GHI_NodeReading_Lbl : comm->pyr2_NodeReading_Lbl)->setVisible(!entering);
    (ghi ? comm->GHI_Node_Lbl : comm->pyr2_Node_Lbl)->setEditing(entering);
    // Cleared on entering and on leaving, so a refusal shown by changeNodeAddress does not outlast
    // the edit it belongs to.
    PageSection::showNote(ghi ? comm->GHI_NodeNote_Lbl : comm->pyr2_NodeNote_Lbl, {});
}

void SettingsController::changeNodeAddress(const QString &node_type)
{
    try {
        CommunicationSection *comm = firstCommunication();
        if (!comm)
            return;
        const bool ghi = node_type == QLatin1String("GHI");
        QLabel *reading = ghi ? comm->GHI_NodeReading_Lbl : comm->pyr2_NodeReading_Lbl;
        MyQComboBox *box = ghi ? comm->GHI_Node_CB : comm->pyr2_Node_CB;
        const TORVA *rec = firstRecord();
        if (!rec)
            return;
        const StationSnapshot &shown = unitShown(*rec);
        // For "GHI" this node is pyr1_node_addr and the other is pyr2_node_addr; for the second
        // pyranometer the two swap. A value the last refresh did not show becomes an empty text,
        // so the write list can be asked either way.
        const QString thisNode = shown.text(ghi ? QStringLiteral("pyr1_node_addr") : QStringLiteral("pyr2_node_addr")).value_or(QString());
        const QString otherNode = shown.text(ghi ? QStringLiteral("pyr2_node_addr") : QStringLiteral("pyr1_node_addr")).value_or(QString());
        const WriteList list = nodeAddressWriteList(node_type, box->currentText().toInt(), thisNode, otherNode);
        if (list.verdict == WriteList::Verdict::Invalid) {
            // Refused: the edit stays open with the user's choice.
            PageSection::showNote(ghi ? comm->GHI_NodeNote_Lbl : comm->pyr2_NodeNote_Lbl, list.reason);
            // Returning here keeps the reading and its flag untouched, because no write will
            // follow that could bring a new value.
            return;
        }
        comm->showUpdating(reading);
        // editNodeAddress is a toggle, so it is called only while the edit is open; otherwise
        // saving would open it.
        if (ghi ? state().editingGHINodeFlag : state().editingEXTNodeFlag)
            editNodeAddress(node_type);
        state().editingFlagsDict[ghi ? QStringLiteral("pyr1_node_addr") : QStringLiteral("pyr2_node_addr")] = true;
        if (list.writes()) {
            // The plain rule is appended after the kit's sheet, because of two equally specific
            // rules the later one wins in Qt.
            box->setStyleSheet(kitStyleSheet(box) + QLatin1Char(' ') + plainEditorStyle("QComboBox"));
            writeRegister(list.pairs);
        }
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::editSensitivity()
{
    CommunicationSection *comm = firstCommunication();
    if (!comm || !comm->sensitivity_LE)
        return;
    // A reference, so the flip below changes the shared state that changeSensitivity tests before
    // it closes the edit.
    bool &flag = state().editingSensitivityFlag;
    flag = !flag;
    // The editor starts at what the unit holds now (after a factory reset too).
    if (flag) {
        const QString unitValue = unitSensitivity();
        bool number = false;
        unitValue.toDouble(&number);
        // Only text that parses as a number is offered for editing: "8.5" is copied unchanged,
        // while an empty or non-numeric reading leaves the field blank. The parsed number itself
        // is not used.
        comm->sensitivity_LE->setText(number ? unitValue : QString());
        // Takes away the red line that a refused value may have left when the edit was last open.
        comm->sensitivity_LE->setStyleSheet(plainEditorStyle("QLineEdit"));
    }
    comm->sensitivity_Btn->setVisible(!flag);
    comm->saveSensitivity_Btn->setVisible(flag);
    comm->discardSensitivity_Btn->setVisible(flag);
    comm->sensitivity_LE->setVisible(flag);
    comm->sensitivityReading_Lbl->setVisible(!flag);
    comm->sensitivity_Lbl->setEditing(flag);
}

void SettingsController::changeSensitivity()
{
    try {
        CommunicationSection *comm = firstCommunication();
        if (!comm || !comm->sensitivity_LE)
            return;
        // The entered text is compared with what the unit last showed, and the verdict steers the
        // rest: Nothing returns with the edit still open, Invalid explains itself at the field,
        // and only the remaining case is sent.
        const WriteList list = sensitivityWriteList(comm->sensitivity_LE->text(), unitSensitivity());
        if (list.verdict == WriteList::Verdict::Nothing)
            return;
        comm->showUpdating(comm->sensitivityReading_Lbl);
        if (list.verdict == WriteList::Verdict::Invalid) {
            // Said where the user looks, not only as a red line.
            comm->sensitivity_LE->setStyleSheet(redLineEditorStyle());
            const QString why = tr("The sensitivity is a number from %1 mV/W/m².").arg(CommunicationSection::sensitivityRangeText());
            comm->sensitivity_LE->setToolTip(why);
            // The point (0, height) is the field's lower left corner, mapped to screen coordinates
            // because QToolTip expects global positions, so the text appears just below the field.
            QToolTip::showText(comm->sensitivity_LE->mapToGlobal(QPoint(0, comm->sensitivity_LE->height())), why,
                               comm->sensitivity_LE);
            return;
        }
        // A valid value undoes the marks of an earlier refusal: the tool tip goes back to the
        // plain range and the red line is removed.
        comm->sensitivity_LE->setToolTip(CommunicationSection::sensitivityRangeText());
        comm->sensitivity_LE->setStyleSheet(plainEditorStyle("QLineEdit"));
        // The write stands first in the condition so that it is attempted whether or not the edit
        // is open. The edit closes only when the batch was accepted, so a refused one leaves the
        // user's number in the field.
        if (writeRegister(list.pairs) && state().editingSensitivityFlag)
            editSensitivity();
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::enablePyr2()
{
    try {
        MainWindowState &s = state();
        // This flag works once: whoever sets it makes the next call clear it and return without a
        // write, and the call after that acts normally again.
        if (s.changingPyr2Check) {
            s.changingPyr2Check = false;
            return;
        }
        CommunicationSection *comm = firstCommunication();
        TORVA *rec = firstRecord();
        if (!comm || !rec || !comm->pyr2EnabledToggle_CB)
            return;
        comm->showUpdating(comm->pyr2_connectionStatus_LE);
        s.updatePyr2StatFlag = true;
        // The match is case-sensitive and looks anywhere in the name. Records without this text in
        // their name get no register write from the toggle.
        if (rec->name.contains(QLatin1String("7RX")))
            writeRegister(pyr2WriteArray(comm->pyr2EnabledToggle_CB->isChecked()));
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

// ---- data -----------------------------------------------------------------

void SettingsController::saveFormat()
{
    try {
        DataSection *d = firstData();
        TORVA *rec = firstRecord();
        if (!d || !rec)
            return;
        // The record changes before the file is written, so if the save fails the new format still
        // holds in memory and the failure is reported by saveSettings.
        rec->dataFormat = d->format_CB->currentText();
        saveSettings(*rec);
        // A new format raises the same flag as a new choice of variables in storedVariables_save.
        state().changedStoredVariables = true;
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::chooseDataFolder(TORVA &instrument)
{
    const QString start = instrument.programDirectory() + QStringLiteral("/Data");
    // A chooser set by a test replaces the dialog completely, so the start folder is then not
    // used.
    const QString folder = chooseFolder_ ? chooseFolder_()
                                         : QFileDialog::getExistingDirectory(nullptr, tr("Choose Data Folder"), start);
    // An empty result means the choice was cancelled, and neither the field nor the record is
    // touched.
    if (folder.isEmpty())
        return;
    // The page belongs to the first record, so its field is filled only for that one. Another
    // record still gets its path changed and saved below.
    if (DataSection *d = firstData(); d && &instrument == firstRecord())
        d->datafiles_saveto1_LE->setText(folder);
    // The record keeps forward slashes and a closing slash, so on Windows a choice of C:\Logs\Site
    // is stored as C:/Logs/Site/.
    instrument.dataFilepath = QDir::fromNativeSeparators(folder) + QLatin1Char('/');
    saveSettings(instrument);
}

// ---- measurement modes ----------------------------------------------------

void SettingsController::checkOffsetAngle()
{
    ModeSection *m = firstMode();
    if (!m)
        return;
    // This only colours the field. Whether the offset may be written is decided in beginMode by
    // rsbModeWriteList, so the two need to agree on which texts are valid.
    m->mode_BAoffset_LE->setStyleSheet(bandOffsetValue(m->mode_BAoffset_LE->text()) ? validInputStyle()
                                                                                      : invalidInputStyle());
}

void SettingsController::manualAngleCheck()
{
    try {
        ModeSection *m = firstMode();
        if (!m)
            return;
        MainWindowState &s = state();
        // Reset before the mode is looked at, so the flag cannot stay true from an earlier angle
        // once manual mode is no longer selected.
        s.manualAngleValid = false;
        if (!m->mode_manual_RB->isChecked())
            return;
        // Validity is whether a value exists, not what it is, so an angle of 0 counts as valid.
        s.manualAngleValid = manualAngleTenths(m->mode_manualAngle_LE->text()).has_value();
        m->mode_manualAngle_LE->setStyleSheet(s.manualAngleValid ? validInputStyle() : invalidLineInputStyle());
        const TORVA *rec = firstRecord();
        // Without the test for a pending batch, typing an angle during a write would enable the
        // button that applyWritePending had just disabled.
        m->beginMode_Btn->setEnabled(s.manualAngleValid && !(rec && rec->writeQueue->batchPending()));
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::beginMode()
{
    try {
        ModeSection *m = firstMode();
        if (!m)
            return;
        WriteList list;
        if (m->mode_RSB_RB->isChecked()) {
            list = rsbModeWriteList(m->mode_BAoffset_LE->text());
            // Colours the offset field at the moment of SET too, so the field's look matches the
            // text being sent even if it was not checked before.
            checkOffsetAngle();
            // SET stays offered; a refused offset says why where the user looks.
            if (list.verdict == WriteList::Verdict::Invalid)
                QToolTip::showText(m->mode_BAoffset_LE->mapToGlobal(QPoint(0, m->mode_BAoffset_LE->height())),
                                   ModeSection::bandOffsetRule(), m->mode_BAoffset_LE);
        } else if (m->mode_TSB_RB->isChecked()) {
            // This mode takes no input from the user, so there is nothing to refuse and the fixed
            // pairs are wrapped directly.
            list = WriteList::write(tsbModeWriteArray());
        } else if (m->mode_manual_RB->isChecked()) {
            list = manualModeWriteList(m->mode_manualAngle_LE->text());
        }
        // A refused input ends here, before any flag is raised or any reading is marked as
        // updating.
        if (!list.writes())
            return;
        // The ending raises its own popup on failure, which moves the popup count and so keeps
        // writeRegister from adding its general text.
        WriteBatch batch{list.pairs, {}, [this](const WriteOutcome &outcome) {
                             if (!outcome.ok)
                                 errorPopup(tr("There was an error writing to the TORVA"));
                         }};
        if (!writeRegister(std::move(batch)))
            return;
        // The change is announced only after the batch was accepted; done earlier, a refused batch
        // would leave the page and the dashboard showing an update that never comes.
        state().modeChangeFlag = true;
        m->showUpdating(m->currentMode_LE);
        emit dashboardModeTextRequested(PageSection::kUpdating);
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

// ---- custom GPS -----------------------------------------------------------

void SettingsController::beginManualGPS()
{
    try {
        CustomGpsSection *g = firstCustomGps();
        ModeSection *m = firstMode();
        TorvaSettingsSection *t = firstTorvaSettings();
        // All three sections are needed, because starting this mode also sets the mode choice and
        // locks the mode and calibration buttons.
        if (!g || !m || !t)
            return;
        // The four fields are checked in one go and each is painted by its own result, so the user
        // sees every wrong field at once instead of one per attempt.
        const CustomGps gps = checkCustomGps(g->dateInput_LE->text(), g->timeInput_LE->text(),
                                             g->latitudeInput_LE->text(), g->longitudeInput_LE->text());
        const auto paint = [](QLineEdit *field, bool valid) {
            field->setStyleSheet(valid ? validInputStyle() : invalidInputStyle());
        };
        paint(g->latitudeInput_LE, gps.latitudeValid);
        paint(g->longitudeInput_LE, gps.longitudeValid);
        paint(g->dateInput_LE, gps.dateValid);
        paint(g->timeInput_LE, gps.timeValid);
        // Set before the validity test, so that the note of an earlier attempt is replaced on
        // success as well.
        PageSection::showNote(g->manualGPSNote_Lbl, gps.reason);
        if (!gps.valid())
            return;

        MainWindowState &s = state();
        // The write list depends on the mode the state holds at this moment. On failure the ending
        // takes back startingManualGPS and the transition timer, which lets the readings follow
        // the unit again.
        WriteBatch batch{customGpsWriteArray(gps, s.mode), {}, [this](const WriteOutcome &outcome) {
                             if (outcome.ok)
                                 return;
                             // The unit never started: the readings go back to what it reports.
                             state().startingManualGPS = false;
                             state().manualGPSTransitionTimer = 0;
                             errorPopup(tr("There was an error starting manual GPS mode."));
                         }};
        // Everything below changes the page as if the start were under way, so it must wait until
        // the batch has been accepted.
        if (!writeRegister(std::move(batch)))
            return;

        g->beginManualGPS_Btn->setToStop();
        // The radio buttons are set to the mode passed to the write list, which replaces a
        // selection the user made but never sent. Any other mode text leaves the selection alone.
        if (s.mode == QLatin1String("RSB"))
            m->mode_RSB_RB->setChecked(true);
        else if (s.mode == QLatin1String("TSB"))
            m->mode_TSB_RB->setChecked(true);
        g->showUpdating(g->currentTimeLocation_LE);
        for (QLabel *l : g->readings())
            g->showUpdating(l);
        g->showReadings(true);
        // The mode, calibration and GPS buttons are locked together while the start is under way,
        // so none of them can begin another change in between.
        m->beginMode_Btn->setEnabled(false);
        t->beginCalibration_Btn->setEnabled(false);
        g->beginManualGPS_Btn->setEnabled(false);
        s.startingManualGPS = true;
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::stopManualGPSMode()
{
    try {
        CustomGpsSection *g = firstCustomGps();
        if (!g)
            return;
        g->beginManualGPS_Btn->setToStart();
        state().changeManualToStopCount = 0;
        // The batch has no ending of its own, so a failure is reported with the general text from
        // writeRegister.
        writeRegister(stopCustomGpsWriteArray());
        g->showReadings(false);
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::manualGPSButtonClicked()
{
    CustomGpsSection *g = firstCustomGps();
    if (!g)
        return;
    // The button's own state says which form it shows, whoever switched it.
    if (g->beginManualGPS_Btn->showsStop())
        stopManualGPSMode();
    else
        beginManualGPS();
}

// ---- stored variables and status flags ------------------------------------

void SettingsController::setModalForTests(bool modal)
{
    // The value is static and so holds for every controller in the process, not only for one.
    modal_ = modal;
}

void SettingsController::runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    // The backdrop pointer is passed by reference, and closePopup later drops the backdrop through
    // the same member. Until setScreenSize is called, the size is the default of 1920 by 1080.
    runPopupOverBackdrop(popup, background, screenSize_, modal_);
}

void SettingsController::closePopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    if (popup) {
        // The popup is closed now but deleted later, because this is usually reached from the
        // click of one of its own buttons, and the signal is still being delivered by that button.
        popup->close();
        popup->deleteLater();
    }
    // Outside the null test, so the backdrop is removed even when the popup itself is already
    // gone.
    dropBackdrop(background);
}

void SettingsController::storedVariablesPopup()
{
    try {
        TORVA *rec = firstRecord();
        // A second request while the popup exists is ignored. The QPointer turns null by itself
        // when the popup is destroyed, so a new one can then be opened.
        if (!rec || svPopup_)
            return;
        const QStringList &options = storedVariableOptions();
        svPopup_ = new storedVariablesPopupWindow(options, rec->loggingVariables,
                                                  unavailableOptions(options, *rec->registerDictionary));
        // The popup is the context object of both connections, so they end with it. They must be
        // made before runPopup, which in modal operation does not return until the popup is
        // closed.
        connect(svPopup_->save_Btn, &QPushButton::clicked, svPopup_, [this] { storedVariables_save(); });
        connect(svPopup_->close_Btn, &QPushButton::clicked, svPopup_, [this] { storedVariables_close(); });
        runPopup(svPopup_, svBackground_);
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::storedVariables_save()
{
    try {
        TORVA *rec = firstRecord();
        if (!rec || !svPopup_)
            return;
        // The checked states are matched with the same option list the popup was built from, so
        // the order of that list must be the same in both calls.
        const StoredVariablesChange change = storedVariablesChange(storedVariableOptions(), svPopup_->checkedStates(),
                                                                   *rec->registerDictionary, rec->essentialMeasureList);
        rec->loggingVariables = change.loggingVariables;
        // The worker reads the map's flags during a poll: they change between runs.
        RegisterMap *map = rec->registerDictionary;
        // Copied for the closure, since the worker may apply the flags after this method has
        // returned and its local change object is gone.
        const auto flags = change.readFlags;
        // The record's list changes at once, while the map's read flags change when the worker
        // gets to this function, so for a short time the two can differ.
        rec->writeQueue->handOver([map, flags](commThread &) {
            for (const auto &[key, read] : flags)
                map->setRead(key, read);
        });
        saveSettings(*rec);
        if (DataSection *d = firstData())
            d->variables_LE->setText(storedVariablesText(rec->loggingVariables));
        storedVariables_close();
        state().changedStoredVariables = true;
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::storedVariables_close()
{
    // The member is cleared before the popup is closed, so a call that arrives while it is closing
    // finds no popup and cannot close it twice. The local pointer keeps it reachable for
    // closePopup.
    QPointer<storedVariablesPopupWindow> popup = svPopup_;
    svPopup_.clear();
    closePopup(popup, svBackground_);
}

void SettingsController::statusFlagsPopup()
{
    try {
        if (sfPopup_)
            return;
        // The flags are handed over when the popup is built. No record is needed, as they come
        // from the shared state.
        sfPopup_ = new statusFlagsPopupWindow(state().STATUS_FLAGS);
        connect(sfPopup_->close_Btn, &QPushButton::clicked, sfPopup_, [this] { statusFlags_close(); });
        runPopup(sfPopup_, sfBackground_);
    } catch (const std::exception &e) {
        errorCatch(e);
    }
}

void SettingsController::statusFlags_close()
{
    // The same order as in storedVariables_close: the member is emptied first, then the popup and
    // its backdrop are removed.
    QPointer<statusFlagsPopupWindow> popup = sfPopup_;
    sfPopup_.clear();
    closePopup(popup, sfBackground_);
}

void SettingsController::errorPopup(const QString &text)
{
    // writeRegister compares this count around a batch's ending. An ending that emitted
    // errorPopupRequested directly would not be counted, and the user would get a second popup for
    // the same failure.
    ++popupsShown_;
    emit errorPopupRequested(text);
}

} // namespace veska
