/*
 * Builds an instrument's page and ties its widgets and the record's workers to the controller's
 * own methods and signals. The registry is the meeting point: records, stations and pages are
 * looked up there at each use, and the first page serves the settings that act on one unit.
 * Quality tallies are kept here per record as well as shown, so a page can receive the last one
 * later. A page and its record must both be in the registry before makeInstpageSignalConnections
 * runs, because it finds the page by the record's position.
 */
#include "settingscontroller.h"

#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/publishstatusview.h"
#include "instrumentpage/communicationsection.h"
#include "instrumentpage/customgpssection.h"
#include "instrumentpage/datasection.h"
#include "instrumentpage/modesection.h"
#include "instrumentpage/torvasettingssection.h"
#include "instrumentpage/updatessection.h"

#include "qualityview/qualitypanel.h"

#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "comm/portlist.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace veska {

namespace {

// Enter and Escape on an edit's fields act as its Save and Discard; the keys
// of an open list stay the list's own.
class EditKeys : public QObject {
public:
    // The three callbacks run when a key arrives, so the filter follows the editing state of that
    // moment. The parent owns the filter and deletes it with itself.
    EditKeys(QObject *parent, std::function<bool()> editing, std::function<void()> save, std::function<void()> discard)
        : QObject(parent)
        , editing_(std::move(editing))
        , save_(std::move(save))
        , discard_(std::move(discard))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Outside an edit the keys go on to the widget unchanged, so Enter cannot save something
        // nobody is editing.
        if (event->type() != QEvent::KeyPress || !editing_())
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            save_();
            // Returning true ends the event here: the field does not see the key, and it does not
            // travel on to a parent that has the same filter.
            return true;
        }
        if (key == Qt::Key_Escape) {
            discard_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> editing_;
    std::function<void()> save_, discard_;
};

} // namespace

QWidget *SettingsController::createInstrumentPage(TORVA &instrument)
{
    const ScreenTier &t = tier_;
    // The page is created without a parent, so the caller has to place it in one or delete it.
    // Serial ports are listed at this moment; the refresh button asks for a new list later.
    auto *page = new instrumentPage(instrument, t.stand2PadSize, t.stand4SpacerSize, t.designColumnSize,
                                    availableSerialPorts(installation_.extraSerialPorts));
    page->data->publishStatus_View->setRefusal(installation_.mqttProblem);
    return page;
}

void SettingsController::presetCommChoices(TORVA &instrument, QWidget *page)
{
    auto *p = qobject_cast<instrumentPage *>(page);
    if (!p)
        return;
    // A value that a box does not offer is logged; the other boxes are set and
    // the start goes on.
    if (!p->communication->presetCommChoices(instrument))
        errors_.errorCatch(SettingsError(QStringLiteral("%1: node %2, %3 baud or %4 stop bits is not offered by the "
                                                        "instrument page")
                                             .arg(instrument.name)
                                             .arg(instrument.comm.node)
                                             .arg(instrument.comm.baudrate)
                                             .arg(instrument.comm.stopbits)),
                           true);
}

TORVA *SettingsController::firstRecord() const
{
    return registry_.arrayOfInstruments().empty() ? nullptr : registry_.arrayOfInstruments().front().get();
}

// Without a station the shared empty snapshot is returned, so callers can ask for a text without
// testing for null.
const StationSnapshot &SettingsController::unitShown(const TORVA &record) const
{
    static const StationSnapshot none;
    const Station *station = registry_.stationOf(&record);
    return station ? station->snapshot() : none;
}

// Empty both when there is no record and when the unit has not reported a sensitivity; the caller
// cannot tell the two apart.
QString SettingsController::unitSensitivity() const
{
    const TORVA *rec = firstRecord();
    return rec ? unitShown(*rec).text(QStringLiteral("sensitivity")).value_or(QString()) : QString();
}

void SettingsController::errorCatch(const std::exception &e)
{
    errors_.errorCatch(e, true);
}

// This and the similar lookups below can give null, for instance before a first page exists, so
// test the result before using it.
CommunicationSection *SettingsController::firstCommunication() const
{
    return sectionOf<CommunicationSection>(registry_.firstPage());
}

DataSection *SettingsController::firstData() const
{
    return sectionOf<DataSection>(registry_.firstPage());
}

TorvaSettingsSection *SettingsController::firstTorvaSettings() const
{
    return sectionOf<TorvaSettingsSection>(registry_.firstPage());
}

CustomGpsSection *SettingsController::firstCustomGps() const
{
    return sectionOf<CustomGpsSection>(registry_.firstPage());
}

ModeSection *SettingsController::firstMode() const
{
    return sectionOf<ModeSection>(registry_.firstPage());
}

instrumentPage *SettingsController::firstPage() const
{
    return qobject_cast<instrumentPage *>(registry_.firstPage());
}

void SettingsController::showQuality(const TORVA &instrument, const quality::DayTally &today)
{
    const int index = registry_.indexOf(&instrument);
    if (index < 0)
        return; // removed meanwhile
    // Stored before the page is looked up: a tally that arrives while the page is not built is
    // kept, and showKeptQuality can show it afterwards. The check above keeps removed records from
    // getting an entry.
    keptTally_[&instrument] = today;
    if (auto *data = sectionOf<DataSection>(registry_.builtPage(index)))
        data->qualityPanel->showTally(today);
}

// Does nothing when no tally has arrived for the record, so the panel stays as it was built.
void SettingsController::showKeptQuality(const TORVA &instrument)
{
    const auto kept = keptTally_.find(&instrument);
    if (kept != keptTally_.end())
        if (auto *data = sectionOf<DataSection>(registry_.builtPage(registry_.indexOf(&instrument))))
            data->qualityPanel->showTally(kept->second);
}

void SettingsController::closePanelsOutside(const QPoint &globalPos)
{
    // No page yet, no panel open on it.
    if (ModeSection *mode = sectionOf<ModeSection>(registry_.builtPage(0)))
        mode->closeInfoPanelsOutside(globalPos);
}

// Run it once per page. The connections are not unique, so a second call would add them all again
// and one click would act twice.
void SettingsController::makeInstpageSignalConnections(TORVA &instrument)
{
    int index = -1;
    for (std::size_t i = 0; i < registry_.arrayOfInstruments().size(); ++i)
        if (registry_.arrayOfInstruments()[i].get() == &instrument)
            index = int(i);
    // The record may be unknown, or its page not yet listed; in both cases nothing is connected.
    if (index < 0 || index >= registry_.arrayOfInstPages().size())
        return;
    auto *page = qobject_cast<instrumentPage *>(registry_.arrayOfInstPages()[index]);
    if (!page)
        return;

    // The slots keep this plain pointer for as long as the page exists, so the record has to
    // outlive its page.
    TORVA *rec = &instrument;
    UpdatesSection *updates = page->updates;
    // Every connection has the page as its context: removing the page drops them.
    const auto click = [page](QPushButton *source, auto &&slot) {
        // A button the page did not create is skipped instead of being connected as null.
        if (source)
            QObject::connect(source, &QPushButton::clicked, page, std::forward<decltype(slot)>(slot));
    };

    // The record's workers; the slots read the worker's fields at delivery.
    // After the station's refresh of each poll.
    if (Station *station = registry_.stationOf(rec))
        connect(station, &Station::pollHandled, page, [this, rec] {
            // Saves and the reset stay off while a batch is pending.
            applyWritePending();
            pollAnswered(*rec);
        });
    // With the page as context, a signal sent from a worker thread is queued and its slot runs in
    // the page's thread, where widgets may be touched.
    connect(rec->commThread.get(), &commThread::writeResponse, page,
            [this, rec] { emit writeResponseRequested(rec); });
    // Each report carries its own flag and text: the worker may be writing its fields meanwhile.
    connect(rec->updateFirmwareThread.get(), &firmwareUpdateThread::progressSignal, page,
            [this, rec](bool errorFlag, const QString &message) {
        emit firmwareProgress(rec, errorFlag, message);
    });

    // Follows the queue directly, so the buttons change as soon as a batch starts or ends instead
    // of at the next poll.
    connect(rec->writeQueue.get(), &WriteQueue::pendingChanged, page, [this] { applyWritePending(); });

    click(page->data->saveToBtn1, [this, rec] { chooseDataFolder(*rec); });
    // Edit and discard both call editNodeAddress, here and for the second sensor, so that one
    // method has to handle entering and leaving the edit. The text names which address is meant:
    // "GHI" or "EXT".
    click(page->communication->GHI_Node_Btn, [this] { editNodeAddress(QStringLiteral("GHI")); });
    click(page->communication->save_GHI_Node_Btn, [this] { changeNodeAddress(QStringLiteral("GHI")); });
    click(page->communication->discard_GHI_Node_Btn, [this] { editNodeAddress(QStringLiteral("GHI")); });
    click(page->communication->pyr2_Node_Btn, [this] { editNodeAddress(QStringLiteral("EXT")); });
    click(page->communication->save_pyr2_Node_Btn, [this] { changeNodeAddress(QStringLiteral("EXT")); });
    click(page->communication->discard_pyr2_Node_Btn, [this] { editNodeAddress(QStringLiteral("EXT")); });
    click(updates->updates_selectFFile_Btn1, [this, rec] { emit chooseFUpdateFileRequested(rec); });
    click(updates->beginFUpdate_Btn, [this, rec] { emit updateWarningPopupRequested(rec); });
    click(page->communication->editCommSetting_Btn, [this] { editCommSettings(); });
    click(page->communication->discardCommSetting_Btn, [this] { editCommSettings(); });
    click(page->communication->saveCommSetting_Btn, [this] { saveCommSettings(); });
    click(page->communication->refreshBtn, [this, page] { emit refreshComportsRequested(page->communication->comport_CB); });
    // Enter and Escape take the same paths as the Save and Discard buttons, and editingCommsFlag
    // is read at each key press.
    auto *commKeys = new EditKeys(
        page, [this] { return state().editingCommsFlag; }, [this] { saveCommSettings(); },
        [this] { editCommSettings(); });
    for (MyQComboBox *box : {page->communication->comport_CB, page->communication->MODBUS_CB, page->communication->Baudrate_CB, page->communication->Parity_CB, page->communication->stopBits_CB}) {
        box->installEventFilter(commKeys);
        // In an editable box the line edit has the focus and gets the keys first, so it needs the
        // filter too. A box that is not editable has no line edit.
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(commKeys);
    }
    click(page->torvaSettings->beginReset_Btn, [this] { emit resetPopupRequested(); });
    click(page->data->variables_Btn, [this] { storedVariablesPopup(); });
    // The signal also fires when code changes the index, not just the user, so setting the format
    // box from the program runs saveFormat as well.
    connect(page->data->format_CB, &QComboBox::currentIndexChanged, page, [this] { saveFormat(); });
    click(updates->updateS_RefreshInfo_Btn,
          [this] { emit checkUpdatesRequested(QStringLiteral("software"), softwareVersion()); });
    click(updates->updateF_RefreshInfo_Btn, [this, rec] {
        // The station is looked up at the click, not when connecting, because it may have come or
        // gone since. Without one, the version stored in the record is used.
        const Station *station = registry_.stationOf(rec);
        emit checkUpdatesRequested(QStringLiteral("firmware"), station ? station->firmwareVersion() : rec->firmwareVersion);
    });
    click(updates->updates_selectFileS_Btn1, [this, rec] { emit chooseSUpdateFileRequested(rec); });
    click(updates->update_dl_Btn, [this] { emit downloadSFileRequested(); });
    click(updates->update_Fdl_Btn, [this] { emit downloadFFileRequested(); });
    click(updates->beginSUpdate_Btn, [this] { emit updateSPopupRequested(); });
    // textChanged covers a path filled in by code as well as one typed by hand, so both lead to
    // the same check.
    connect(updates->updates_selectFFile_LE, &QLineEdit::textChanged, page,
            [this] { emit fileChangeRequested(QStringLiteral("firmware")); });
    connect(updates->updates_selectFileS_LE, &QLineEdit::textChanged, page,
            [this] { emit fileChangeRequested(QStringLiteral("software")); });
    click(page->removeInstrument_Btn, [this, index] { emit removeInstrumentPopupRequested(index); });

    // Modes, calibration, custom GPS, installation and the second sensor's toggle are wired for
    // model A; model B gets the sensitivity edit instead.
    if (!page->modelB) {
        click(page->communication->sysStatusInfo_Btn, [this] { statusFlagsPopup(); });
        click(page->mode->beginMode_Btn, [this] { beginMode(); });
        click(page->torvaSettings->beginCalibration_Btn, [this] { emit calibrationPopupRequested(); });
        // toggled fires on checking and on unchecking, so the angle is checked again when the user
        // leaves manual mode too.
        connect(page->mode->mode_manual_RB, &QRadioButton::toggled, page, [this] { manualAngleCheck(); });
        connect(page->mode->mode_manualAngle_LE, &QLineEdit::textChanged, page, [this, page](const QString &text) {
            // Only the first page's angle is remembered in the state, while the check runs for
            // whichever page changed.
            if (page == firstPage())
                state().manualAngleInput = text;
            manualAngleCheck();
        });
        connect(page->mode->mode_BAoffset_LE, &QLineEdit::textChanged, page, [this] { checkOffsetAngle(); });
        // SET starts custom GPS, STOP (set here or by the refresh) stops it.
        click(page->customGps->beginManualGPS_Btn, [this] { manualGPSButtonClicked(); });
        click(page->installation->beginInstall_Btn, [this] { emit startInstallationRequested(); });
        // Also fires when the refresh sets the toggle to match the unit. refreshRules raises
        // changingPyr2Check for that case, which sets it apart from a user's click.
        connect(page->communication->pyr2EnabledToggle_CB, &QCheckBox::stateChanged, page, [this] { enablePyr2(); });
    } else {
        // As with the node addresses, edit and discard share one method and only Save has its own.
        click(page->communication->sensitivity_Btn, [this] { editSensitivity(); });
        click(page->communication->saveSensitivity_Btn, [this] { changeSensitivity(); });
        click(page->communication->discardSensitivity_Btn, [this] { editSensitivity(); });
    }
}

} // namespace veska
