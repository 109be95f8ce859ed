#include "dashboardcontroller.h"

#include "firmware/firmwareflow.h"

#include "dashboard/dashboardpage.h"
#include "core/errors.h"
#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "dashboard/graphcontroller.h"
#include "instrument/torva.h"
#include "settings/instrumentpage.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace veska {

namespace {
const QString NA = QStringLiteral("N/A");
QWidget *pageField(instrumentPage &p, PageField f)
{
    switch (f) {
    case PageField::None: return nullptr;
    case PageField::instFirmVer: return p.instFirmVer_LE;
    case PageField::instSerialNo: return p.instSerialNo_LE;
    case PageField::GHI_sensor: return p.GHI_sensor_LE;
    case PageField::GPSTimestamp: return p.GPSTimestamp_LE;
    case PageField::GPS_SATS: return p.GPS_SATS_LE;
    case PageField::LatLong: return p.LatLong_LE;
    case PageField::elevation: return p.elevation_LE;
    case PageField::azimuth: return p.azimuth_LE;
    case PageField::pyr1_irr: return p.pyr1_irr_LE;
    case PageField::pyr1_temp: return p.pyr1_temp_LE;
    case PageField::pyr1_tilt: return p.pyr1_tilt_LE;
    case PageField::pyr1_roll: return p.pyr1_roll_LE;
    case PageField::pyr1_RH: return p.pyr1_RH_LE;
    case PageField::calibValue2: return p.calibValue2;
    case PageField::currentMode: return p.currentMode_LE;
    case PageField::manGPS_date: return p.manGPS_date_Reading_Lbl;
    case PageField::manGPS_time: return p.manGPS_time_Reading_Lbl;
    case PageField::manGPS_lat: return p.manGPS_lat_Reading_Lbl;
    case PageField::manGPS_long: return p.manGPS_long_Reading_Lbl;
    case PageField::SysStatus: return p.SysStatus_LE;
    case PageField::pyr2_sensor: return p.pyr2_sensor_LE;
    case PageField::pyr2_Irradiance: return p.pyr2_Irradiance_LE;
    case PageField::pyr2_Temp: return p.pyr2_Temp_LE;
    case PageField::pyr2_tiltX: return p.pyr2_tiltX_LE;
    case PageField::pyr2_roll: return p.pyr2_roll_LE;
    case PageField::pyr2_RH: return p.pyr2_RH_LE;
    case PageField::BaudrateReading: return p.BaudrateReading_Lbl;
    case PageField::ParityReading: return p.ParityReading_Lbl;
    case PageField::stopBitsReading: return p.stopBitsReading_Lbl;
    case PageField::MODBUSReading: return p.MODBUSReading_Lbl;
    case PageField::GHI_NodeReading: return p.GHI_NodeReading_Lbl;
    case PageField::pyr2_NodeReading: return p.pyr2_NodeReading_Lbl;
    case PageField::sensitivityReading: return p.sensitivityReading_Lbl;
    }
    return nullptr;
}

QWidget *dashCell(DashboardPage &d, DashCell c)
{
    switch (c) {
    case DashCell::None: return nullptr;
    case DashCell::Timestamp: return d.arrayOfTimestampLbls[0];
    case DashCell::GHI: return d.arrayOfGHILbls[0];
    case DashCell::DHI: return d.arrayOfDHILbls[0];
    case DashCell::DNI: return d.arrayOfDNILbls[0];
    case DashCell::Temp: return d.arrayOfTempLbls[0];
    case DashCell::Tilt: return d.arrayOfTiltLbls[0];
    case DashCell::Roll: return d.arrayOfRollLbls[0];
    case DashCell::Hmd: return d.arrayOfHmdLbls[0];
    case DashCell::Mode: return d.statGBInst1MeasLbl;
    }
    return nullptr;
}

} // namespace

void setWidgetText(QWidget *widget, const QString &text)
{
    if (auto *l = qobject_cast<QLabel *>(widget))
        l->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(widget))
        e->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(widget))
        b->setText(text);
}

QString widgetText(const QWidget *widget)
{
    if (auto *l = qobject_cast<const QLabel *>(widget))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(widget))
        return e->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(widget))
        return b->text();
    return {};
}

QWidget *DashboardController::pageWidget(const char *name) const
{
    if (!page_)
        return nullptr;
    const QByteArray key(name);
    auto it = pageWidgets_.constFind(key);
    if (it != pageWidgets_.constEnd())
        return it->data();
    QWidget *w = page_->findChild<QWidget *>(QString::fromLatin1(name));
    pageWidgets_.insert(key, w);
    return w;
}

void DashboardController::makeReadWidgetDict()
{
    readValueWidgetDict.clear();
    if (registry_.arrayOfInstruments.empty() || registry_.arrayOfInstPages.isEmpty() || !dashboard_)
        return;
    TORVA &instrument = *registry_.arrayOfInstruments.front();
    page_ = registry_.arrayOfInstPages.front();
    pageWidgets_.clear();
    modelB_ = modelFromText(instrument.model) != Model::A;
    DashboardPage &d = *dashboard_;

    auto *fields = qobject_cast<instrumentPage *>(page_.data());
    for (const ReadWidgetRow &row : readWidgetTable(modelB_)) {
        QList<QPointer<QWidget>> widgets;
        if (row.page != PageField::None)
            widgets.append(fields ? pageField(*fields, row.page) : nullptr);
        if (row.cell != DashCell::None)
            widgets.append(dashCell(d, row.cell));
        readValueWidgetDict.append({row.key, widgets});
    }
}

void DashboardController::blank(bool updating)
{
    for (const auto &[key, widgets] : readValueWidgetDict) {
        const bool irradiance = key == QLatin1String("GHI") || key == QLatin1String("DNI") || key == QLatin1String("DHI");
        // While a write is pending, a field that shows "Updating..." for it keeps it.
        const bool held = updating && !widgets.isEmpty() && widgets[0]
                          && widgetText(widgets[0]) == QLatin1String("Updating...");
        if (!widgets.isEmpty() && widgets[0] && !held)
            setWidgetText(widgets[0], irradiance ? NA : QString());
        if (widgets.size() > 1 && widgets[1])
            setWidgetText(widgets[1], NA);
    }
    if (updating && dashboard_)
        dashboard_->statGBInst1MeasLbl->setText(QStringLiteral("Updating"));
}

void DashboardController::applyEditors(const RefreshResult &r)
{
    // The page's own change handlers must not take these for user edits.
    auto *page = qobject_cast<instrumentPage *>(page_.data());
    if (page)
        page->noUpdatesFlag = true;
    auto select = [this](const char *name, int index) {
        if (auto *box = qobject_cast<QComboBox *>(pageWidget(name)); box && index >= 0 && index < box->count())
            box->setCurrentIndex(index);
    };
    auto selectText = [this](const char *name, const QString &text) {
        if (auto *box = qobject_cast<QComboBox *>(pageWidget(name))) {
            const int at = box->findText(text);
            if (at >= 0)
                box->setCurrentIndex(at);
        }
    };
    if (r.baudIndex)
        select("Baudrate_CB", *r.baudIndex);
    if (r.parityChoice)
        selectText("Parity_CB", *r.parityChoice);
    if (r.stopBitsChoice)
        selectText("stopBits_CB", *r.stopBitsChoice);
    if (r.nodeIndex)
        select("MODBUS_CB", *r.nodeIndex);
    if (r.pyr1NodeIndex)
        select("GHI_Node_CB", *r.pyr1NodeIndex);
    if (r.pyr2NodeIndex)
        select("pyr2_Node_CB", *r.pyr2NodeIndex);
    if (page)
        page->noUpdatesFlag = false;
}

void DashboardController::applyModelA(const RefreshResult &r)
{
    if (r.currentTimeLocation)
        setWidgetText(pageWidget("currentTimeLocation_LE"), *r.currentTimeLocation);
    QWidget *gpsButton = pageWidget("beginManualGPS_Btn");
    if (r.enableManualGpsButton && gpsButton)
        gpsButton->setEnabled(true);
    if (r.disableManualGpsButton && gpsButton)
        gpsButton->setEnabled(false);
    if (auto *green = qobject_cast<greenButton *>(gpsButton)) {
        const QStringList readings{QStringLiteral("manGPS_date_Reading_Lbl"), QStringLiteral("manGPS_time_Reading_Lbl"),
                                   QStringLiteral("manGPS_lat_Reading_Lbl"), QStringLiteral("manGPS_long_Reading_Lbl")};
        const QStringList inputs{QStringLiteral("dateInput_LE"), QStringLiteral("timeInput_LE"),
                                 QStringLiteral("latitudeInput_LE"), QStringLiteral("longitudeInput_LE")};
        auto show = [this](const QStringList &names, bool visible) {
            for (const QString &n : names)
                if (QWidget *w = pageWidget(n.toLatin1().constData()))
                    w->setVisible(visible);
        };
        if (r.gpsButton == RefreshResult::GpsButton::ToStop) {
            green->setToStop();
            show(readings, true);
            show(inputs, false);
        } else if (r.gpsButton == RefreshResult::GpsButton::ToStart) {
            green->setToStart();
            show(readings, false);
            show(inputs, true);
        }
    }
    if (!r.checkModeRadio.isEmpty()) {
        const char *name = r.checkModeRadio == QLatin1String("RSB")   ? "mode_RSB_RB"
                           : r.checkModeRadio == QLatin1String("TSB") ? "mode_TSB_RB"
                                                                       : "mode_manual_RB";
        if (auto *rb = qobject_cast<QRadioButton *>(pageWidget(name)))
            rb->setChecked(true);
    }
    if (r.dashboardTimestamp && dashboard_)
        dashboard_->arrayOfTimestampLbls[0]->setText(*r.dashboardTimestamp);
    if (!r.angleCaption.isEmpty()) {
        setWidgetText(pageWidget("currentAngle_Lbl"), r.angleCaption);
        setWidgetText(pageWidget("currentAngle_LE"), r.angleText);
    }
}

void DashboardController::updateDashValues(TORVA &instrument)
{
    try {
        if (registry_.numberOfInstruments == 0 || registry_.arrayOfInstruments.empty()
            || &instrument != registry_.arrayOfInstruments.front().get())
            return;
        setWidgetText(pageWidget("comportReading_Lbl"), instrument.comm.comport);
        MainWindowState &s = state_;
        commThread &worker = *instrument.commThread;

        PageReadings page;
        page.currentMode = widgetText(pageWidget("currentMode_LE"));
        page.currentTimeLocation = widgetText(pageWidget("currentTimeLocation_LE"));
        page.pyr2ConnectionStatus = widgetText(pageWidget("pyr2_connectionStatus_LE"));
        if (auto *toggle = qobject_cast<QCheckBox *>(pageWidget("pyr2EnabledToggle_CB")))
            page.pyr2ToggleChecked = toggle->isChecked();
        page.commStatus = widgetText(pageWidget("CommStatus_LE"));
        page.manualGpsButtonText = widgetText(pageWidget("beginManualGPS_Btn"));
        for (const char *rb : {"mode_RSB_RB", "mode_TSB_RB", "mode_manual_RB"})
            if (auto *b = qobject_cast<QRadioButton *>(pageWidget(rb)); b && b->isChecked())
                page.anyModeRadioChecked = true;
        page.updatesStatus = widgetText(pageWidget("updates_status_Lbl"));

        // Decisions first, then the widgets.
        const RefreshResult r =
            refreshRules(modelB_, worker.readValuesDict, worker.errorFlag,
                         worker.writeFlag || instrument.writeQueue->batchPending(), page, s);
        // A code the tables do not hold is shown as it came; the log hears of each one once.
        for (const auto &[key, code] : r.unknownCodes)
            if (unknownCodes_.firstSeen(key, code))
                errors_.errorCatch(CodeError(QStringLiteral("\"%1\" reads %2, which is not in its table; shown as \"%3\"")
                                                 .arg(key, code, unknownCodeText(code))),
                                   true);

        DashboardPage *dash = dashboard_;
        switch (r.state) {
        case ConnectionState::Connecting:
            if (dash)
                dash->statGBInst1MeasLbl->setText(QStringLiteral("Connecting"));
            setWidgetText(pageWidget("CommStatus_LE"), QStringLiteral("Connecting"));
            return;
        case ConnectionState::Disconnected:
            if (dash)
                dash->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("gray_disconnected_icon.png"))));
            setWidgetText(pageWidget("CommStatus_LE"), QStringLiteral("Disconnected"));
            disableButtons();
            if (QWidget *info = pageWidget("sysStatusInfo_Btn"))
                info->hide();
            blank(false);
            return;
        case ConnectionState::Updating:
            blank(true);
            return;
        case ConnectionState::Connected:
            break;
        }

        bool editorsDone = false;
        for (const auto &[key, text] : r.texts) {
            for (const auto &[mapKey, widgets] : readValueWidgetDict) {
                if (mapKey != key)
                    continue;
                for (QWidget *w : widgets)
                    if (w)
                        setWidgetText(w, text);
            }
            if (key == QLatin1String("firmwareVersion"))
                setWidgetText(pageWidget("firmwareVersion_LE"), text);
            if (key == QLatin1String("STATUS_FLAGS")) {
                // The page's own status looks: they carry its underline, height and width too.
                auto *ip = qobject_cast<instrumentPage *>(page_.data());
                if (QWidget *f = pageWidget("SysStatus_LE"); f && ip)
                    f->setStyleSheet(r.statusFlagsError ? ip->sysStatStyleError : ip->sysStatStyle);
                if (QWidget *info = pageWidget("sysStatusInfo_Btn"))
                    info->setVisible(r.statusInfoButtonVisible);
            }
            if (!editorsDone) {
                applyEditors(r);
                editorsDone = true;
            }
        }
        if (r.restoreCursor)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        if (!r.pyr1Status.isEmpty())
            setWidgetText(pageWidget("GHI_connectionStatus_LE"), r.pyr1Status);
        if (!r.pyr2Status.isEmpty())
            setWidgetText(pageWidget("pyr2_connectionStatus_LE"), r.pyr2Status);
        if (r.pyr2ToggleChecked)
            if (auto *toggle = qobject_cast<QCheckBox *>(pageWidget("pyr2EnabledToggle_CB")))
                toggle->setChecked(*r.pyr2ToggleChecked);
        if (r.installEnabled) {
            if (QWidget *b = pageWidget("beginInstall_Btn"))
                b->setEnabled(*r.installEnabled);
            if (QWidget *note = pageWidget("installMessage"))
                note->setVisible(!*r.installEnabled);
        }
        if (!modelB_)
            applyModelA(r);

        // A failure of the log step is reported; the unit is still connected.
        if (r.logTickTime) {
            try {
                graph_.writeLogTick(instrument);
            } catch (const std::exception &e) {
                errors_.errorCatch(e, true);
            }
        }

        if (dash)
            dash->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("green_connected_icon.png"))));
        if (r.checkFirmware)
            emit updateCheckRequested(QStringLiteral("firmware"), widgetText(pageWidget("firmwareVersion_LE")));
        setWidgetText(pageWidget("CommStatus_LE"), QStringLiteral("Connected"));
        enableButtons();
        if (r.clearUpdatesStatus)
            setWidgetText(pageWidget("updates_status_Lbl"), QString());
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void DashboardController::writeResponse(TORVA &instrument)
{
    try {
        commThread &worker = *instrument.commThread;
        if (worker.errorFlag) {
            state_.blinkingFlag = true;
            ErrorLog(programDirectory_).error(worker.detailedResponse);
        }
        // The record, the worker's flags and the batch's own ending are the
        // write queue's, once the worker's run has returned; a factory reset's
        // ending returns the record to the factory settings.
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void DashboardController::disableButtons()
{
    try {
        const char *common[] = {"beginFUpdate_Btn", "GHI_Node_Btn", "pyr2_Node_Btn", "beginReset_Btn"};
        const char *modelA[] = {"beginMode_Btn", "beginManualGPS_Btn", "beginCalibration_Btn", "beginInstall_Btn"};
        for (const char *n : common)
            if (QWidget *w = pageWidget(n))
                w->setEnabled(false);
        if (!modelB_)
            for (const char *n : modelA)
                if (QWidget *w = pageWidget(n))
                    w->setEnabled(false);
    } catch (const std::exception &e) {
        // Logged only: no blinking for this one.
        ErrorLog(programDirectory_).error(errors_.errorCatch(e, false));
    }
}

void DashboardController::enableButtons()
{
    try {
        if (QWidget *w = pageWidget("beginFUpdate_Btn")) {
            const QString file = widgetText(pageWidget("updates_selectFFile_LE"));
            w->setEnabled(firmwareflow::updateButtonEnabled(file, state_.firmwareUpdating));
        }
        for (const char *n : {"removeInstrument_Btn", "editCommSetting_Btn", "GHI_Node_Btn", "pyr2_Node_Btn",
                              "beginReset_Btn"})
            if (QWidget *w = pageWidget(n))
                w->setEnabled(true);
        if (modelB_)
            return;
        const MainWindowState &s = state_;
        if (QWidget *w = pageWidget("beginMode_Btn")) {
            auto *manual = qobject_cast<QRadioButton *>(pageWidget("mode_manual_RB"));
            w->setEnabled(!(!s.manualAngleValid && manual && manual->isChecked()));
        }
        if (QWidget *w = pageWidget("beginManualGPS_Btn"))
            w->setEnabled(!s.demoMode);
        if (QWidget *w = pageWidget("beginCalibration_Btn"))
            w->setEnabled(true);
        if (QWidget *w = pageWidget("beginInstall_Btn"))
            w->setEnabled(!s.STATUS_FLAGS.contains(QLatin1String("No GPS")));
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

} // namespace veska
