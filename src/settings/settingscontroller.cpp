#include "settingscontroller.h"

#include "settings/instrumentpage.h"

#include "app/mainwindow.h"
#include "comm/portlist.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace veska {

QWidget *SettingsController::createInstrumentPage(TORVA &instrument)
{
    const ScreenTier &t = window_.tier;
    return new instrumentPage(instrument, t.stand2PadSize, t.stand4SpacerSize, t.designColumnSize,
                              availableSerialPorts(window_.installation().extraSerialPorts));
}

void SettingsController::presetCommChoices(TORVA &instrument, QWidget *page)
{
    auto *p = qobject_cast<instrumentPage *>(page);
    if (!p)
        return;
    // A value that a box does not offer is logged; the other boxes are set and
    // the start goes on.
    if (!p->presetCommChoices(instrument))
        window_.errorCatch(SettingsError(QStringLiteral("%1: node %2, %3 baud or %4 stop bits is not offered by the "
                                                        "instrument page")
                                             .arg(instrument.name)
                                             .arg(instrument.comm.node)
                                             .arg(instrument.comm.baudrate)
                                             .arg(instrument.comm.stopbits)),
                           true);
}

instrumentPage *SettingsController::firstPage() const
{
    return window_.arrayOfInstPages.isEmpty() ? nullptr : qobject_cast<instrumentPage *>(window_.arrayOfInstPages.front());
}

void SettingsController::closePanelsOutside(const QPoint &globalPos)
{
    if (instrumentPage *page = firstPage())
        page->closeInfoPanelsOutside(globalPos);
}

void SettingsController::makeInstpageSignalConnections(TORVA &instrument)
{
    int index = -1;
    for (std::size_t i = 0; i < window_.arrayOfInstruments.size(); ++i)
        if (window_.arrayOfInstruments[i].get() == &instrument)
            index = int(i);
    if (index < 0 || index >= window_.arrayOfInstPages.size())
        return;
    auto *page = qobject_cast<instrumentPage *>(window_.arrayOfInstPages[index]);
    if (!page)
        return;

    MainWindow &w = window_;
    TORVA *rec = &instrument;
    // Every connection has the page as its context: removing the page drops them.
    const auto click = [page](QPushButton *source, auto &&slot) {
        if (source)
            QObject::connect(source, &QPushButton::clicked, page, std::forward<decltype(slot)>(slot));
    };

    // The record's workers; the slots read the worker's fields at delivery.
    connect(rec->commThread.get(), &commThread::returnResponse, page,
            [&w, rec] { w.dashboardController->updateDashValues(*rec); });
    connect(rec->commThread.get(), &commThread::writeResponse, page,
            [&w, rec] { w.dashboardController->writeResponse(*rec); });
    connect(rec->updateFirmwareThread.get(), &firmwareUpdateThread::progressSignal, page, [&w, rec] {
        w.firmwareController->updateProgress(*rec, rec->updateFirmwareThread->errorFlag,
                                             rec->updateFirmwareThread->message);
    });

    click(page->saveToBtn1, [this, rec] { chooseDataFolder(*rec); });
    click(page->GHI_Node_Btn, [this] { editNodeAddress(QStringLiteral("GHI")); });
    click(page->save_GHI_Node_Btn, [this] { changeNodeAddress(QStringLiteral("GHI")); });
    click(page->discard_GHI_Node_Btn, [this] { editNodeAddress(QStringLiteral("GHI")); });
    click(page->pyr2_Node_Btn, [this] { editNodeAddress(QStringLiteral("EXT")); });
    click(page->save_pyr2_Node_Btn, [this] { changeNodeAddress(QStringLiteral("EXT")); });
    click(page->discard_pyr2_Node_Btn, [this] { editNodeAddress(QStringLiteral("EXT")); });
    click(page->updates_selectFFile_Btn1, [&w, rec] { w.firmwareController->chooseFUpdateFile(*rec); });
    click(page->beginFUpdate_Btn, [&w, rec] { w.firmwareController->updateWarningPopup(*rec); });
    click(page->editCommSetting_Btn, [this] { editCommSettings(); });
    click(page->discardCommSetting_Btn, [this] { editCommSettings(); });
    click(page->saveCommSetting_Btn, [this] { saveCommSettings(); });
    click(page->refreshBtn, [&w, page] { w.onboardingController->refreshComports(page->comport_CB); });
    click(page->beginReset_Btn, [&w] { w.proceduresController->resetPopup(); });
    click(page->variables_Btn, [this] { storedVariablesPopup(); });
    connect(page->format_CB, &QComboBox::currentIndexChanged, page, [this] { saveFormat(); });
    click(page->updateS_RefreshInfo_Btn,
          [&w] { w.updateController->checkUpdates(QStringLiteral("software"), MainWindow::kVersion); });
    click(page->updateF_RefreshInfo_Btn, [&w, page] {
        w.updateController->checkUpdates(QStringLiteral("firmware"), page->firmwareVersion_LE->text());
    });
    click(page->updates_selectFileS_Btn1, [&w, rec] { w.updateController->chooseSUpdateFile(*rec); });
    click(page->update_dl_Btn, [&w] { w.updateController->downloadSFile(); });
    click(page->update_Fdl_Btn, [&w] { w.updateController->downloadFFile(); });
    click(page->beginSUpdate_Btn, [&w] { w.updateController->updateSPopup(); });
    connect(page->updates_selectFFile_LE, &QLineEdit::textChanged, page,
            [&w] { w.updateController->fileChange(QStringLiteral("firmware")); });
    connect(page->updates_selectFileS_LE, &QLineEdit::textChanged, page,
            [&w] { w.updateController->fileChange(QStringLiteral("software")); });
    click(page->removeInstrument_Btn, [&w, index] { w.onboardingController->removeInstrumentPopup(index); });

    if (!page->modelB) {
        click(page->sysStatusInfo_Btn, [this] { statusFlagsPopup(); });
        click(page->beginMode_Btn, [this] { beginMode(); });
        click(page->beginCalibration_Btn, [&w] { w.proceduresController->calibrationPopup(); });
        connect(page->mode_manual_RB, &QRadioButton::toggled, page, [this] { manualAngleCheck(); });
        connect(page->mode_manualAngle_LE, &QLineEdit::textChanged, page, [this] { manualAngleCheck(); });
        connect(page->mode_BAoffset_LE, &QLineEdit::textChanged, page, [this] { checkOffsetAngle(); });
        // While custom GPS runs the click is rewired to stopManualGPSMode and back.
        click(page->beginManualGPS_Btn, [this] { beginManualGPS(); });
        click(page->beginInstall_Btn, [&w] { w.proceduresController->startInstallation(); });
        connect(page->pyr2EnabledToggle_CB, &QCheckBox::stateChanged, page, [this] { enablePyr2(); });
    } else {
        click(page->sensitivity_Btn, [this] { editSensitivity(); });
        click(page->saveSensitivity_Btn, [this] { changeSensitivity(); });
        click(page->discardSensitivity_Btn, [this] { editSensitivity(); });
    }
}

} // namespace veska
