/*
 * Connects FirmwareUpdateFlow, which does the actual update work, to the main window's state, the
 * instrument pages and the error sink. The constructor hands the flow pointers and callbacks;
 * after that, calls are mostly passed on together with the widgets of the instrument's page. Those
 * widgets are looked up anew for each call and not stored here.
 */
#include "firmwarecontroller.h"

#include "core/errorsink.h"
#include "core/installation.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/updatessection.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "widgets/customwidgets.h"

namespace veska {

FirmwareController::FirmwareController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                                       const InstallationSettings &installation, QSize screen)
    : registry_(registry), state_(state), errors_(errors)
{
    FirmwareUpdateFlow::Links links;
    // The flow gets pointers into the shared state and writes or reads it directly, so the state
    // must outlive this controller.
    links.skipFlag = &state_.skipFlag;
    links.addingCheckpoint = &state_.addingCheckpoint;
    links.flashing = &state_.firmwareUpdating;
    links.unitInBootloader = &state_.unitInBootloader;
    links.status = &state_.updatesStatus;
    links.disableButtons = [this] { emit disableButtonsRequested(); };
    links.enableButtons = [this] { emit enableButtonsRequested(); };
    links.showHomeUpdating = [this] { emit homeUpdatingRequested(); };
    links.errorCatch = [this](const std::exception &e) { errors_.errorCatch(e, true); };
    // The size is captured by value, so the flow keeps seeing the one given at construction.
    links.desktopSize = [screen] { return screen; };
    links.applicationSize = installation.firmwareApplicationSize;
    flow_ = std::make_unique<FirmwareUpdateFlow>(std::move(links));
}

FirmwareController::~FirmwareController() = default;

FirmwareUpdateFlow::Rows FirmwareController::rowsOf(const TORVA &instrument) const
{
    return rowsOn(qobject_cast<instrumentPage *>(registry_.page(registry_.indexOf(&instrument))));
}

// Asks for builtPage where rowsOf asks for page: an instrument whose page has not been made gives
// empty Rows here.
FirmwareUpdateFlow::Rows FirmwareController::shownRowsOf(const TORVA &instrument) const
{
    return rowsOn(qobject_cast<instrumentPage *>(registry_.builtPage(registry_.indexOf(&instrument))));
}

FirmwareUpdateFlow::Rows FirmwareController::rowsOn(instrumentPage *page)
{
    // A page of another type has already become null through the callers' qobject_cast; like a
    // page without an updates section, it ends in empty Rows.
    const UpdatesSection *rows = sectionOf<UpdatesSection>(page);
    if (!page || !rows)
        return {};
    // The values are matched to the fields of Rows by position, so their order must follow that
    // struct.
    return {rows->updates_selectFFile_LE, rows->beginFUpdate_Btn, rows->updates_status_Lbl,
            rows->updates_progress_Bar, page->removeInstrument_Btn, page->communication->editCommSetting_Btn};
}

void FirmwareController::chooseFUpdateFile(TORVA &instrument)
{
    flow_->chooseFUpdateFile(rowsOf(instrument));
}

void FirmwareController::fileChange(const QString &kind)
{
    if (kind != QLatin1String("firmware"))
        return;
    // Any page's field may have changed; UPDATE is offered from the first.
    // A page not made yet has no file chosen.
    for (const auto &record : registry_.arrayOfInstruments())
        flow_->noteFile(shownRowsOf(*record));
    // Every instrument's field has been noted above, but only the first instrument's choice goes
    // into state_.firmwareFile and on to the flow's fileChange. With no instruments the state
    // keeps its previous value.
    TORVA *first = registry_.first();
    if (!first)
        return;
    const FirmwareUpdateFlow::Rows rows = shownRowsOf(*first);
    state_.firmwareFile = flow_->chosenFile(rows);
    flow_->fileChange(rows);
}

void FirmwareController::updateWarningPopup(TORVA &instrument)
{
    flow_->updateWarningPopup(instrument, rowsOf(instrument));
}

void FirmwareController::closeUpdatePopup()
{
    flow_->closeUpdatePopup();
}

void FirmwareController::updateFirmware(TORVA &instrument)
{
    flow_->updateFirmware(instrument, rowsOf(instrument));
}

void FirmwareController::updateProgress(TORVA &instrument, bool errorFlag, const QString &message)
{
    flow_->updateProgress(instrument, errorFlag, message);
}

bool FirmwareController::isFlashing() const
{
    return flow_->isFlashing();
}

bool FirmwareController::holdClose()
{
    return flow_->holdClose();
}

} // namespace veska
