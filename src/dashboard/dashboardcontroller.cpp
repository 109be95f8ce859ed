#include "dashboardcontroller.h"

#include "app/dashboardpage.h"
#include "app/mainwindow.h"
#include "dashboard/graphcontroller.h"
#include "instrument/torva.h"
#include "update/updatecontroller.h"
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
const char *const kSysStatStyle = "color: black;";
const char *const kSysStatStyleError = "color: red;";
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
    if (window_.arrayOfInstruments.empty() || window_.arrayOfInstPages.isEmpty() || !window_.dashboard)
        return;
    TORVA &instrument = *window_.arrayOfInstruments.front();
    page_ = window_.arrayOfInstPages.front();
    pageWidgets_.clear();
    modelB_ = modelFromText(instrument.model) != Model::A;
    DashboardPage &d = *window_.dashboard;

    auto add = [this](const char *key, QWidget *first, QWidget *cell = nullptr) {
        QList<QPointer<QWidget>> widgets{first};
        if (cell)
            widgets.append(cell);
        readValueWidgetDict.append({QString::fromLatin1(key), widgets});
    };
    auto p = [this](const char *name) { return pageWidget(name); };

    if (!modelB_) {
        add("firmwareVersion", p("instFirmVer_LE"));
        add("serialNo", p("instSerialNo_LE"));
        add("pyr1_sensor", p("GHI_sensor_LE"));
        add("timeStamp", p("GPSTimestamp_LE"), d.arrayOfTimestampLbls[0]);
        add("GPS_SATS", p("GPS_SATS_LE"));
        add("latLong", p("LatLong_LE"));
        add("elevation", p("elevation_LE"));
        add("azimuth", p("azimuth_LE"));
        add("GHI", d.arrayOfGHILbls[0]);
        add("DHI", d.arrayOfDHILbls[0]);
        add("DNI", d.arrayOfDNILbls[0]);
        add("pyr1_reading", p("pyr1_irr_LE"));
        add("pyr1_temp", p("pyr1_temp_LE"), d.arrayOfTempLbls[0]);
        add("pyr1_tiltX", p("pyr1_tilt_LE"), d.arrayOfTiltLbls[0]);
        add("pyr1_tiltY", p("pyr1_roll_LE"), d.arrayOfRollLbls[0]);
        add("pyr1_RH", p("pyr1_RH_LE"), d.arrayOfHmdLbls[0]);
        add("calibrationValue", p("calibValue2"));
        add("mode", p("currentMode_LE"), d.statGBInst1MeasLbl);
        add("manGPS_date", p("manGPS_date_Reading_Lbl"));
        add("manGPS_time", p("manGPS_time_Reading_Lbl"));
        add("manGPS_lat", p("manGPS_lat_Reading_Lbl"));
        add("manGPS_long", p("manGPS_long_Reading_Lbl"));
        add("STATUS_FLAGS", p("SysStatus_LE"));
    } else {
        add("firmwareVersion", p("instFirmVer_LE"));
        add("serialNo", p("instSerialNo_LE"));
        add("pyr1_sensor", p("GHI_sensor_LE"));
        add("timeStamp", p("GPSTimestamp_LE"), d.arrayOfTimestampLbls[0]);
        add("GPS_SATS", p("GPS_SATS_LE"));
        add("mode", d.statGBInst1MeasLbl);
        add("latLong", p("LatLong_LE"));
        add("elevation", p("elevation_LE"));
        add("azimuth", p("azimuth_LE"));
        add("GHI", p("pyr1_irr_LE"), d.arrayOfGHILbls[0]);
        add("DHI", d.arrayOfDHILbls[0]);
        add("DNI", d.arrayOfDNILbls[0]);
        add("pyr1_temp", p("pyr1_temp_LE"), d.arrayOfTempLbls[0]);
        add("pyr1_tiltX", p("pyr1_tilt_LE"), d.arrayOfTiltLbls[0]);
        add("pyr1_tiltY", p("pyr1_roll_LE"), d.arrayOfRollLbls[0]);
        add("pyr1_RH", p("pyr1_RH_LE"), d.arrayOfHmdLbls[0]);
    }
    add("pyr2_sensor", p("pyr2_sensor_LE"));
    add("pyr2_irradiance", p("pyr2_Irradiance_LE"));
    add("pyr2_temp", p("pyr2_Temp_LE"));
    add("pyr2_tiltX", p("pyr2_tiltX_LE"));
    add("pyr2_tiltY", p("pyr2_roll_LE"));
    add("pyr2_RH", p("pyr2_RH_LE"));
    add("baudrate", p("BaudrateReading_Lbl"));
    add("parity", p("ParityReading_Lbl"));
    add("stopbits", p("stopBitsReading_Lbl"));
    add("NODE_ID", p("MODBUSReading_Lbl"));
    add("pyr1_node_addr", p("GHI_NodeReading_Lbl"));
    add("pyr2_node_addr", p("pyr2_NodeReading_Lbl"));
    if (modelB_)
        add("sensitivity", p("sensitivityReading_Lbl"));
}

void DashboardController::blank(bool updating)
{
    for (const auto &[key, widgets] : readValueWidgetDict) {
        const bool irradiance = key == QLatin1String("GHI") || key == QLatin1String("DNI") || key == QLatin1String("DHI");
        if (!widgets.isEmpty() && widgets[0])
            setWidgetText(widgets[0], irradiance ? NA : QString());
        if (widgets.size() > 1 && widgets[1])
            setWidgetText(widgets[1], NA);
    }
    if (updating && window_.dashboard)
        window_.dashboard->statGBInst1MeasLbl->setText(QStringLiteral("Updating"));
}

void DashboardController::applyEditors(const RefreshResult &r)
{
    // The page's own change handlers must not take these for user edits.
    if (page_)
        page_->setProperty("noUpdatesFlag", true);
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
    if (page_)
        page_->setProperty("noUpdatesFlag", false);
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
            green->setProperty("customGpsRunning", true);
            show(readings, true);
            show(inputs, false);
        } else if (r.gpsButton == RefreshResult::GpsButton::ToStart) {
            green->setToStart();
            green->setProperty("customGpsRunning", false);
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
    if (r.dashboardTimestamp && window_.dashboard)
        window_.dashboard->arrayOfTimestampLbls[0]->setText(*r.dashboardTimestamp);
    if (!r.angleCaption.isEmpty()) {
        setWidgetText(pageWidget("currentAngle_Lbl"), r.angleCaption);
        setWidgetText(pageWidget("currentAngle_LE"), r.angleText);
    }
}

void DashboardController::updateDashValues(TORVA &instrument)
{
    try {
        if (window_.numberOfInstruments == 0 || window_.arrayOfInstruments.empty()
            || &instrument != window_.arrayOfInstruments.front().get())
            return;
        setWidgetText(pageWidget("comportReading_Lbl"), instrument.comm.comport);
        MainWindowState &s = window_.state;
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

        // Decisions first; a code outside its table throws before any widget changes state.
        const RefreshResult r =
            refreshRules(modelB_, worker.readValuesDict, worker.errorFlag, worker.writeFlag, page, s);

        DashboardPage *dash = window_.dashboard;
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
                if (QWidget *f = pageWidget("SysStatus_LE"))
                    f->setStyleSheet(QString::fromLatin1(r.statusFlagsError ? kSysStatStyleError : kSysStatStyle));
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

        if (r.logTickTime)
            window_.graphController->writeLogTick(instrument);

        if (dash)
            dash->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("green_connected_icon.png"))));
        if (r.checkFirmware)
            window_.updateController->checkUpdates(QStringLiteral("firmware"),
                                                   widgetText(pageWidget("firmwareVersion_LE")));
        setWidgetText(pageWidget("CommStatus_LE"), QStringLiteral("Connected"));
        enableButtons();
        if (r.clearUpdatesStatus)
            setWidgetText(pageWidget("updates_status_Lbl"), QString());
    } catch (const std::exception &e) {
        window_.errorCatch(e, true);
    }
}

void DashboardController::writeResponse(TORVA &instrument)
{
    try {
        commThread &worker = *instrument.commThread;
        if (worker.errorFlag) {
            window_.state.blinkingFlag = true;
            ErrorLog(window_.programDirec()).error(worker.detailedResponse);
        }
        if (window_.state.changingCommsFlag) {
            instrument.saveSettings();
            window_.state.changingCommsFlag = false;
        }
        if (window_.state.restartInstrumentFlag) {
            instrument.reInit();
            window_.state.restartInstrumentFlag = false;
        }
        worker.writeFlag = false;
        worker.skipFlag = false;
    } catch (const std::exception &e) {
        window_.errorCatch(e, true);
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
        ErrorLog(window_.programDirec()).error(window_.errorCatch(e, false));
    }
}

void DashboardController::enableButtons()
{
    try {
        if (QWidget *w = pageWidget("beginFUpdate_Btn")) {
            const QString file = widgetText(pageWidget("updates_selectFFile_LE"));
            w->setEnabled(!file.isEmpty() && QFileInfo(file).isFile());
        }
        for (const char *n : {"removeInstrument_Btn", "editCommSetting_Btn", "GHI_Node_Btn", "pyr2_Node_Btn",
                              "beginReset_Btn"})
            if (QWidget *w = pageWidget(n))
                w->setEnabled(true);
        if (modelB_)
            return;
        const MainWindowState &s = window_.state;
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
        window_.errorCatch(e, true);
    }
}

} // namespace veska
