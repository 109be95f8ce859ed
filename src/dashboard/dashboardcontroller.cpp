#include "dashboardcontroller.h"

#include "bootloader/firmwareflow.h"

#include "dashboard/dashboardpage.h"
#include "instrumentpage/installationsection.h"
#include "instrumentpage/customgpssection.h"
#include "instrumentpage/modesection.h"
#include "instrumentpage/torvasettingssection.h"
#include "instrumentpage/updatessection.h"
#include "core/errors.h"
#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "dashboard/graphcontroller.h"
#include "instrument/torva.h"
#include "instrument/writelists.h"
#include "instrumentpage/instrumentpage.h"
#include "qualityview/qualitymark.h"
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
// Stands for a reading that is not known, as opposed to the empty text that blank gives other page
// fields.
const QString NA = QStringLiteral("N/A");
// Finds the widget of a table field on this page. The communication section is taken as present,
// while the torvaSettings, mode and customGps sections may be missing; their fields then come back
// null, so callers must test the result.
QWidget *pageField(instrumentPage &p, PageField f)
{
    // Without a default case, a compiler that checks enum switches can point out a PageField added
    // without its widget here. The return after the switch covers values outside the enum.
    switch (f) {
    case PageField::None: return nullptr;
    case PageField::instFirmVer: return p.communication->instFirmVer_LE;
    case PageField::instSerialNo: return p.communication->instSerialNo_LE;
    case PageField::GHI_sensor: return p.communication->GHI_sensor_LE;
    case PageField::GPSTimestamp: return p.communication->GPSTimestamp_LE;
    case PageField::GPS_SATS: return p.communication->GPS_SATS_LE;
    case PageField::LatLong: return p.communication->LatLong_LE;
    case PageField::elevation: return p.communication->elevation_LE;
    case PageField::azimuth: return p.communication->azimuth_LE;
    case PageField::pyr1_irr: return p.communication->pyr1_irr_LE;
    case PageField::pyr1_temp: return p.communication->pyr1_temp_LE;
    case PageField::pyr1_tilt: return p.communication->pyr1_tilt_LE;
    case PageField::pyr1_roll: return p.communication->pyr1_roll_LE;
    case PageField::pyr1_RH: return p.communication->pyr1_RH_LE;
    case PageField::calibValue2: return p.torvaSettings ? p.torvaSettings->calibValue2 : nullptr;
    case PageField::currentMode: return p.mode ? p.mode->currentMode_LE : nullptr;
    case PageField::manGPS_date: return p.customGps ? p.customGps->manGPS_date_Reading_Lbl : nullptr;
    case PageField::manGPS_time: return p.customGps ? p.customGps->manGPS_time_Reading_Lbl : nullptr;
    case PageField::manGPS_lat: return p.customGps ? p.customGps->manGPS_lat_Reading_Lbl : nullptr;
    case PageField::manGPS_long: return p.customGps ? p.customGps->manGPS_long_Reading_Lbl : nullptr;
    case PageField::SysStatus: return p.communication->SysStatus_LE;
    case PageField::pyr2_sensor: return p.communication->pyr2_sensor_LE;
    case PageField::pyr2_Irradiance: return p.communication->pyr2_Irradiance_LE;
    case PageField::pyr2_Temp: return p.communication->pyr2_Temp_LE;
    case PageField::pyr2_tiltX: return p.communication->pyr2_tiltX_LE;
    case PageField::pyr2_roll: return p.communication->pyr2_roll_LE;
    case PageField::pyr2_RH: return p.communication->pyr2_RH_LE;
    case PageField::BaudrateReading: return p.communication->BaudrateReading_Lbl;
    case PageField::ParityReading: return p.communication->ParityReading_Lbl;
    case PageField::stopBitsReading: return p.communication->stopBitsReading_Lbl;
    case PageField::MODBUSReading: return p.communication->MODBUSReading_Lbl;
    case PageField::GHI_NodeReading: return p.communication->GHI_NodeReading_Lbl;
    case PageField::pyr2_NodeReading: return p.communication->pyr2_NodeReading_Lbl;
    case PageField::sensitivityReading: return p.communication->sensitivityReading_Lbl;
    }
    return nullptr;
}

// Serves row 0 alone, the first system's, so the label lists must already hold at least one entry.
// Mode has no list: its cell is the label that also shows "Connecting" and "Updating".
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

// qobject_cast gives null for a null pointer as well as for another class, so a null widget or one
// of an unlisted type is passed over silently.
void setWidgetText(QWidget *widget, const QString &text)
{
    if (auto *l = qobject_cast<QLabel *>(widget))
        l->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(widget))
        e->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(widget))
        b->setText(text);
}

// Reads back from the same three kinds of widget that setWidgetText writes. A null or other widget
// gives a null string, which isEmpty() does not tell from an empty field.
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

// Takes one of three routes: the widget's own section, the page when the widget lies on it outside
// any section, or the plain setter for the rest, such as dashboard labels. Calling setWidgetText
// on a page field instead would bypass its hold.
void DashboardController::showText(QWidget *widget, const QString &text)
{
    // A page field's hold is its section's: its text goes through it.
    if (PageSection *section = PageSection::of(widget))
        section->setFieldText(widget, text);
    else if (page_ && widget && page_->isAncestorOf(widget))
        page_->setFieldText(widget, text);
    else
        setWidgetText(widget, text);
}

// Writes the same label that the table's Mode cell stands for, so the next refresh that carries a
// mode text replaces it.
void DashboardController::showModeText(const QString &text)
{
    if (dashboard_)
        showText(dashboard_->statGBInst1MeasLbl, text);
}

// Null as long as makeReadWidgetDict has not found a built page for the first system.
instrumentPage *DashboardController::page() const
{
    return page_;
}

// Runs the write at once when there is a page and keeps it otherwise. The key names what is set: a
// later write with the same key replaces the kept one, so a hundred refreshes without a page still
// leave a single "comm:status" entry. Two writes that set different things must therefore not
// share a key, and a write must reach its widgets through the page it is handed, not through
// pointers captured earlier.
void DashboardController::toPage(const QString &key, const PageWrite &write)
{
    if (instrumentPage *p = page_) {
        write(*p);
        return;
    }
    // Erased and appended, not overwritten in place, so the replay follows the order of the latest
    // writes: keys a, b and then a again are replayed as b, a.
    std::erase_if(keptWrites_, [&key](const auto &kept) { return kept.first == key; });
    keptWrites_.emplace_back(key, write);
}

// The prefix keeps table keys apart from fixed ones such as "comm:status". The widget is looked up
// when the write runs, because there may be no page now; a field whose section is missing there
// gives null and nothing is written.
void DashboardController::showPageField(const QString &key, PageField field, const QString &text)
{
    toPage(QStringLiteral("field:") + key, [this, field, text](instrumentPage &p) {
        if (QWidget *w = pageField(p, field))
            showText(w, text);
    });
}

// Results for any other system, or arriving while there is no dashboard, are dropped and not kept
// for later.
void DashboardController::showQuality(const TORVA &instrument, const quality::RowResult &result)
{
    // The dashboard's row is the first system's.
    if (dashboard_ && registry_.indexOf(&instrument) == 0)
        dashboard_->qualityMark->showResult(result);
}

// Rebuilds all that hangs on the first system: the widgets for each key, the section pointers, the
// station link and, last, the replay of kept writes. Without a system, a page entry or a
// dashboard, the widget list stays empty and the refresh finds no rows to fill.
void DashboardController::makeReadWidgetDict()
{
    readValueWidgetDict.clear();
    if (registry_.arrayOfInstruments().empty() || registry_.arrayOfInstPages().isEmpty() || !dashboard_)
        return;
    TORVA &instrument = *registry_.arrayOfInstruments().front();
    // What was kept for another system's page is not this one's.
    if (keptFor_ != &instrument) {
        // unbuilt_ mirrors what the kept writes will set on the page, so the two are reset
        // together. Clearing one alone would let pageInputs report a state that no replay brings
        // about.
        keptWrites_.clear();
        unbuilt_ = UnbuiltPage{};
        keptFor_ = &instrument;
    }
    // A null result, for a page not built or of another class, is what switches toPage to keeping
    // writes.
    page_ = qobject_cast<instrumentPage *>(registry_.builtPage(0));
    updates_ = sectionOf<UpdatesSection>(page_);
    installation_ = sectionOf<InstallationSection>(page_);
    torva_ = sectionOf<TorvaSettingsSection>(page_);
    mode_ = sectionOf<ModeSection>(page_);
    gps_ = sectionOf<CustomGpsSection>(page_);
    modelB_ = modelFromText(instrument.model) != Model::A;
    DashboardPage &d = *dashboard_;

    instrumentPage *fields = page_;
    pageFieldOf_.clear();
    for (const ReadWidgetRow &row : readWidgetTable(modelB_)) {
        // Kept by key because the widget list holds just a null for the field while there is no
        // page; blank and showSnapshot look the field up here to keep its text.
        if (row.page != PageField::None)
            pageFieldOf_.insert(row.key, row.page);
        // Position matters to the readers: a page field comes at 0 and its dashboard cell at 1,
        // while a row without a page field has the cell at 0. A QPointer turns null when its
        // widget is destroyed, so each entry must be tested before use.
        QList<QPointer<QWidget>> widgets;
        // The null entry for an unbuilt page is deliberate padding: without it the dashboard cell
        // would move to index 0, where blank expects the page field.
        if (row.page != PageField::None)
            widgets.append(fields ? pageField(*fields, row.page) : nullptr);
        if (row.cell != DashCell::None)
            widgets.append(dashCell(d, row.cell));
        readValueWidgetDict.append({row.key, widgets});
    }
    // The first system's station is the one the dashboard row and page show.
    disconnect(stationLink_);
    // The previous link has just been cut, so calling this method repeatedly leaves one connection
    // and a refresh is not shown twice.
    if (Station *station = registry_.firstStation()) {
        TORVA *rec = &instrument;
        // The station gets a callback and not a copy, so each call reads the page as it stands at
        // that moment. It captures this, so the controller must still exist whenever the station
        // uses it.
        station->setInputsSource([this] { return pageInputs(); });
        // refreshShown is emitted after showSnapshot has returned, so its listeners find the
        // widgets already written.
        stationLink_ = connect(station, &Station::refreshed, this, [this, rec](const StationSnapshot &snapshot) {
            showSnapshot(*rec, snapshot);
            emit refreshShown(rec);
        });
    }
    // A page made now shows what the refreshes so far wrote for it.
    if (fields) {
        // The list is moved out before it is walked: a second call cannot replay it again. page_
        // is already set here, so a write that calls toPage itself runs at once.
        const auto kept = std::exchange(keptWrites_, {});
        for (const auto &[key, write] : kept)
            write(*fields);
    }
}

// Collects what the refresh must know before it changes anything: how the update ended, which
// fields wait for a write, and how the page's controls stand. What is not set here keeps the
// default of RefreshInputs, as for a model B without a page.
RefreshInputs DashboardController::pageInputs() const
{
    RefreshInputs in;
    in.updatesStatusDone = state_.updatesStatus == MainWindowState::UpdatesStatus::Done;
    in.updatesStatusFailed = state_.updatesStatus == MainWindowState::UpdatesStatus::Failed;
    const instrumentPage *p = page_;
    if (!p) {
        // Nothing is held on a page not made yet: no edit can have started.
        if (!modelB_) {
            // These are the choices earlier refreshes made for the missing page. Without them the
            // next refresh would take the controls for untouched, although kept writes are waiting
            // to set them.
            in.gpsButton = unbuilt_.gpsButton;
            in.pyr2ToggleChecked = unbuilt_.pyr2ToggleChecked;
            in.anyModeRadioChecked = unbuilt_.anyModeRadioChecked;
        }
        return in;
    }
    if (const ModeSection *mode = mode_)
        in.modeUpdating = mode->isUpdating(mode->currentMode_LE);
    if (const CustomGpsSection *gps = gps_) {
        in.timeLocationUpdating = gps->isUpdating(gps->currentTimeLocation_LE);
        // The state is read from the button's own face, which applyModelA sets through setToStop
        // and setToStart.
        in.gpsButton = gps->beginManualGPS_Btn->showsStop() ? RefreshInputs::GpsButton::Stop
                                                            : RefreshInputs::GpsButton::Set;
    }
    in.pyr2StatusUpdating = p->communication->isUpdating(p->communication->pyr2_connectionStatus_LE);
    if (p->communication->pyr2EnabledToggle_CB)
        in.pyr2ToggleChecked = p->communication->pyr2EnabledToggle_CB->isChecked();
    // Any one of the three is enough here; enableButtons asks separately whether it is the manual
    // one.
    if (const ModeSection *mode = mode_)
        for (const QRadioButton *b : {mode->mode_RSB_RB, mode->mode_TSB_RB, mode->mode_manual_RB})
            if (b->isChecked())
                in.anyModeRadioChecked = true;
    return in;
}

// Clears the readings of a unit that is disconnected, or busy when updating is true. A GHI, DNI or
// DHI row gets N/A throughout; any other row with both a page field and a cell gets an empty page
// field and N/A in the cell.
void DashboardController::blank(bool updating)
{
    for (const auto &[key, widgets] : readValueWidgetDict) {
        const bool irradiance = key == QLatin1String("GHI") || key == QLatin1String("DNI") || key == QLatin1String("DHI");
        // While a write is pending, a field held "Updating..." for it keeps it.
        const bool held = updating && !widgets.isEmpty() && page_ && page_->isUpdating(widgets[0]);
        // Only the first widget can be held back; the dashboard cell in second place is written
        // even while the page field keeps its text.
        if (!widgets.isEmpty() && widgets[0] && !held)
            showText(widgets[0], irradiance ? NA : QString());
        // Kept under the same key as the reading itself, so it replaces a value from an earlier
        // refresh that would otherwise turn up on a page made later.
        if (!page_)
            if (const PageField f = pageFieldOf_.value(key, PageField::None); f != PageField::None)
                showPageField(key, f, irradiance ? NA : QString());
        if (widgets.size() > 1 && widgets[1])
            showText(widgets[1], NA);
    }
    // Must follow the loop, which may just have put N/A into this label as the table's Mode cell.
    if (updating && dashboard_)
        dashboard_->statGBInst1MeasLbl->setText(QStringLiteral("Updating"));
}

// Brings the communication combo boxes in line with the unit's settings. An empty optional means
// the refresh has nothing to say about that box, and its choice stays. The boxes are passed as
// member pointers, because the page that holds them may not exist until the write runs.
void DashboardController::applyEditors(const RefreshResult &r)
{
    // The page's own change handlers must not take these for user edits.
    const auto select = [this](const char *key, MyQComboBox *CommunicationSection::*box, std::optional<int> index) {
        // The index is copied out of the optional into the lambda, since a kept write can run long
        // after r is gone.
        if (index)
            toPage(QString::fromLatin1(key), [box, at = *index](instrumentPage &p) {
                MyQComboBox *b = p.communication->*box;
                // An index outside the list is dropped and the box keeps its choice: with 8 items,
                // 7 is the last one accepted and 8 is ignored.
                if (b && at >= 0 && at < b->count()) {
                    // The box emits its change signals before setCurrentIndex returns, so the flag
                    // needs to be up just around the call. Left up, it would cover the user's own
                    // choices too.
                    p.communication->noUpdatesFlag = true;
                    b->setCurrentIndex(at);
                    p.communication->noUpdatesFlag = false;
                }
            });
    };
    const auto selectText = [this](const char *key, MyQComboBox *CommunicationSection::*box,
                                   const std::optional<QString> &text) {
        if (text)
            toPage(QString::fromLatin1(key), [box, choice = *text](instrumentPage &p) {
                MyQComboBox *b = p.communication->*box;
                // A missing box and a text not in the list both give -1, so a single test covers
                // them. findText compares the whole text, case included, by default.
                const int at = b ? b->findText(choice) : -1;
                if (at >= 0) {
                    p.communication->noUpdatesFlag = true;
                    b->setCurrentIndex(at);
                    p.communication->noUpdatesFlag = false;
                }
            });
    };
    using C = CommunicationSection;
    // Parity and stop bits arrive as item texts and are searched for; the other four arrive as
    // positions, so reordering the items of those boxes would select the wrong entry.
    select("editor:baud", &C::Baudrate_CB, r.baudIndex);
    selectText("editor:parity", &C::Parity_CB, r.parityChoice);
    selectText("editor:stopBits", &C::stopBits_CB, r.stopBitsChoice);
    select("editor:node", &C::MODBUS_CB, r.nodeIndex);
    select("editor:pyr1Node", &C::GHI_Node_CB, r.pyr1NodeIndex);
    select("editor:pyr2Node", &C::pyr2_Node_CB, r.pyr2NodeIndex);
}

// Applies the results that concern the time, GPS, mode and angle controls, which showSnapshot asks
// for only when modelB_ is false. The writes test for their section when they run, since a page
// need not have it.
void DashboardController::applyModelA(const RefreshResult &r)
{
    if (r.dashboardTimestamp && dashboard_)
        dashboard_->arrayOfTimestampLbls[0]->setText(*r.dashboardTimestamp);
    if (r.currentTimeLocation)
        toPage(QStringLiteral("gps:timeLocation"), [this, text = *r.currentTimeLocation](instrumentPage &p) {
            if (p.customGps)
                showText(p.customGps->currentTimeLocation_LE, text);
        });
    // Disabling wins: with both flags set, on becomes false. With neither set, the button stays as
    // it is.
    if (r.enableManualGpsButton || r.disableManualGpsButton)
        toPage(QStringLiteral("gps:enabled"), [on = !r.disableManualGpsButton](instrumentPage &p) {
            if (p.customGps)
                p.customGps->beginManualGPS_Btn->setEnabled(on);
        });
    if (r.gpsButton != RefreshResult::GpsButton::Keep) {
        const bool stop = r.gpsButton == RefreshResult::GpsButton::ToStop;
        // Recorded only while there is no page; once there is one, pageInputs reads the button
        // itself.
        if (!page_)
            unbuilt_.gpsButton = stop ? RefreshInputs::GpsButton::Stop : RefreshInputs::GpsButton::Set;
        toPage(QStringLiteral("gps:button"), [stop](instrumentPage &p) {
            if (!p.customGps)
                return;
            if (stop)
                p.customGps->beginManualGPS_Btn->setToStop();
            else
                p.customGps->beginManualGPS_Btn->setToStart();
            // Switched in the same write as the button, so a replay cannot leave the readings and
            // the button's face at odds.
            p.customGps->showReadings(stop);
        });
    }
    if (!r.checkModeRadio.isEmpty()) {
        if (!page_) {
            unbuilt_.anyModeRadioChecked = true;
            // Any name other than RSB and TSB counts as manual, which must match the choice made
            // in the write below. enableButtons reads this flag in place of the radio button while
            // there is no page.
            unbuilt_.manualModeChecked = r.checkModeRadio != QLatin1String("RSB") && r.checkModeRadio != QLatin1String("TSB");
        }
        toPage(QStringLiteral("mode:radio"), [which = r.checkModeRadio](instrumentPage &p) {
            if (ModeSection *mode = p.mode)
                (which == QLatin1String("RSB")   ? mode->mode_RSB_RB
                 : which == QLatin1String("TSB") ? mode->mode_TSB_RB
                                                 : mode->mode_manual_RB)
                    ->setChecked(true);
        });
    }
    // The caption decides for both labels: when it is empty, the angle text is not written either.
    if (!r.angleCaption.isEmpty())
        toPage(QStringLiteral("mode:angle"), [this, caption = r.angleCaption, text = r.angleText](instrumentPage &p) {
            if (ModeSection *mode = p.mode) {
                showText(mode->currentAngle_Lbl, caption);
                showText(mode->currentAngle_LE, text);
            }
        });
}

// Starts the refresh and shows nothing itself; the result comes back through the station's
// refreshed signal, which this class connects for the first system. An instrument without a
// station is passed over.
void DashboardController::updateDashValues(TORVA &instrument)
{
    try {
        if (Station *station = registry_.stationOf(&instrument))
            station->refresh();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Connecting, Disconnected and Updating are finished inside the switch; a connected unit goes on
// to the readings, the controls and finally the buttons. An exception ends the refresh at that
// point and is reported, and what was already written stays.
void DashboardController::showSnapshot(TORVA &instrument, const StationSnapshot &snapshot)
{
    try {
        // Compared by address: a snapshot of a record that is no longer first would otherwise put
        // its values into another system's row.
        if (registry_.numberOfInstruments() == 0 || registry_.arrayOfInstruments().empty()
            || &instrument != registry_.arrayOfInstruments().front().get())
            return;
        // Comes before the switch, so the graph also gets the snapshots of states that return
        // early.
        graph_.followSnapshot(snapshot);
        // The page may not be made yet: what is written for it is kept.
        instrumentPage *p = page_;
        // The type of the member pointer is left open so that one helper serves fields of
        // different widget classes.
        auto setPageText = [this](const char *key, auto CommunicationSection::*field, const QString &text) {
            toPage(QString::fromLatin1(key), [this, field, text](instrumentPage &pg) {
                showText(pg.communication->*field, text);
            });
        };
        // Showing and hiding share one key, so a page made later gets just the latest of the two.
        const auto showStatusInfoButton = [this](bool visible) {
            toPage(QStringLiteral("status:infoButton"), [visible](instrumentPage &pg) {
                if (pg.communication->sysStatusInfo_Btn)
                    pg.communication->sysStatusInfo_Btn->setVisible(visible);
            });
        };
        setPageText("comm:comport", &CommunicationSection::comportReading_Lbl, instrument.comm.comport);
        const RefreshResult &r = snapshot.refresh;
        // The error is handed over and not thrown, so the refresh carries on with the substitute
        // text it names.
        for (const auto &[key, code] : snapshot.newUnknownCodes)
            errors_.errorCatch(CodeError(QStringLiteral("\"%1\" reads %2, which is not in its table; shown as \"%3\"")
                                             .arg(key, code, unknownCodeText(code))),
                               true);

        DashboardPage *dash = dashboard_;
        switch (snapshot.connection) {
        case ConnectionState::Connecting:
            // Only the status texts change in this state; readings from before stay on show.
            if (dash)
                dash->statGBInst1MeasLbl->setText(QStringLiteral("Connecting"));
            setPageText("comm:status", &CommunicationSection::CommStatus_LE, QStringLiteral("Connecting"));
            return;
        case ConnectionState::Disconnected:
            if (dash)
                dash->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("gray_disconnected_icon.png"))));
            setPageText("comm:status", &CommunicationSection::CommStatus_LE, QStringLiteral("Disconnected"));
            disableButtons();
            showStatusInfoButton(false);
            blank(false);
            // Nothing is known of the pyranometers behind a unit that does not answer.
            setPageText("comm:pyr1Status", &CommunicationSection::GHI_connectionStatus_LE, NA);
            setPageText("comm:pyr2Status", &CommunicationSection::pyr2_connectionStatus_LE, NA);
            return;
        case ConnectionState::Updating:
            // The status dot, the status text and the buttons are left as they are while the unit
            // is updating.
            blank(true);
            return;
        case ConnectionState::Connected:
            break;
        }

        // The editors are set along with the first text, once per refresh; a refresh that brought
        // no texts leaves them alone.
        bool editorsDone = false;
        for (const auto &[key, text] : r.texts) {
            // The search does not stop at a match, so rows sharing a key all get the text. A key
            // without a row still reaches the firmware and status steps below.
            for (const auto &[mapKey, widgets] : readValueWidgetDict) {
                if (mapKey != key)
                    continue;
                // The page field's entry in the list is null in this case, so the text is kept
                // here and the loop after it reaches just the dashboard cell.
                if (!p)
                    if (const PageField f = pageFieldOf_.value(key, PageField::None); f != PageField::None)
                        showPageField(key, f, text);
                for (QWidget *w : widgets)
                    if (w)
                        showText(w, text);
            }
            // The capture makes its own copy of the text, because a kept write can outlive the
            // snapshot.
            if (key == QLatin1String("firmwareVersion"))
                toPage(QStringLiteral("updates:firmwareVersion"), [this, text = text](instrumentPage &pg) {
                    showText(pg.updates->firmwareVersion_LE, text);
                });
            if (key == QLatin1String("STATUS_FLAGS")) {
                // The page's own status looks: they carry its underline, height and width too.
                toPage(QStringLiteral("status:flags"), [error = r.statusFlagsError](instrumentPage &pg) {
                    pg.communication->showStatusFlags(error);
                });
                // Tied to the flags' key, so the button's visibility changes only in a refresh
                // that actually read them.
                showStatusInfoButton(r.statusInfoButtonVisible);
            }
            if (!editorsDone) {
                applyEditors(r);
                editorsDone = true;
            }
        }
        // Qt stacks override cursors and each restore removes one, so the loop goes on until the
        // normal cursor is back, whoever set the others.
        if (r.restoreCursor)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        // An empty status means no news and leaves the field as it is; it does not clear it.
        if (!r.pyr1Status.isEmpty())
            setPageText("comm:pyr1Status", &CommunicationSection::GHI_connectionStatus_LE, r.pyr1Status);
        if (!r.pyr2Status.isEmpty())
            setPageText("comm:pyr2Status", &CommunicationSection::pyr2_connectionStatus_LE, r.pyr2Status);
        if (r.pyr2ToggleChecked) {
            const bool on = *r.pyr2ToggleChecked;
            if (p) {
                if (p->communication->pyr2EnabledToggle_CB)
                    p->communication->pyr2EnabledToggle_CB->setChecked(on);
            } else if (!modelB_) {
                // The toggle's handler would have taken the rules' mark at once;
                // on the page made later it is set again just before its change.
                state_.changingPyr2Check = false;
                // Gives the next refresh the state the box will have, through pageInputs, until
                // there is a box to ask.
                unbuilt_.pyr2ToggleChecked = on;
                toPage(QStringLiteral("comm:pyr2Toggle"), [this, on](instrumentPage &pg) {
                    QCheckBox *box = pg.communication->pyr2EnabledToggle_CB;
                    // setChecked emits toggled only when the state changes. Setting the mark for a
                    // box that already matches would leave it standing, and the user's next click
                    // would be taken for a change made by the rules.
                    if (box && box->isChecked() != on) {
                        state_.changingPyr2Check = true;
                        box->setChecked(on);
                    }
                });
            }
        }
        if (r.installEnabled)
            toPage(QStringLiteral("install:enabled"), [on = *r.installEnabled](instrumentPage &pg) {
                if (pg.installation)
                    pg.installation->showInstallEnabled(on);
            });
        if (!modelB_)
            applyModelA(r);

        // A failure of the log step is reported; the unit is still connected.
        if (r.logTickTime) {
            // Without this inner try, a failed log step would skip the green dot, the "Connected"
            // text and the enabling of the buttons below.
            try {
                graph_.showLogTick(instrument, snapshot.logTick);
            } catch (const std::exception &e) {
                errors_.errorCatch(e, true);
            }
        }

        if (dash)
            dash->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("green_connected_icon.png"))));
        // If the snapshot has no firmware version, the request goes out with an empty text.
        if (r.checkFirmware)
            emit updateCheckRequested(QStringLiteral("firmware"),
                                      snapshot.text(QStringLiteral("firmwareVersion")).value_or(QString()));
        setPageText("comm:status", &CommunicationSection::CommStatus_LE, QStringLiteral("Connected"));
        state_.unitInBootloader = false; // it runs its application again
        // The offset field shows the unit's offset until the user types in
        // it: SET in RSB then keeps the offset instead of writing 0.
        if (!modelB_)
            // As the station read it for this refresh.
            if (const QString held = snapshot.values.value(QStringLiteral("bandOffset")); bandOffsetValue(held))
                toPage(QStringLiteral("mode:offset"), [held](instrumentPage &pg) {
                    // setText resets the modified mark, so the field keeps following the unit
                    // until something is typed. The focus test also spares a field the user has
                    // entered but not yet changed.
                    if (QLineEdit *offset = pg.mode ? pg.mode->mode_BAoffset_LE : nullptr;
                        offset && !offset->isModified() && !offset->hasFocus())
                        offset->setText(held);
                });
        // Comes after applyModelA, because the mode it checks there helps decide whether the mode
        // button is enabled.
        enableButtons();
        if (r.clearUpdatesStatus) {
            toPage(QStringLiteral("updates:status"),
                   [this](instrumentPage &pg) { showText(pg.updates->updates_status_Lbl, QString()); });
            // Reset together with the label, so that the next pageInputs no longer reports the
            // update as done or failed.
            state_.updatesStatus = MainWindowState::UpdatesStatus::None;
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Looks at the finished batch for an error alone: the detailed response is logged and the blinking
// flag raised. A batch that went well changes nothing here.
void DashboardController::writeResponse(TORVA &instrument)
{
    try {
        const RunOutcome batch = instrument.commThread->outcome();
        if (batch.errorFlag) {
            state_.blinkingFlag = true;
            ErrorLog(programDirectory_).error(batch.detailedResponse);
        }
        // The record, the worker's flags and the batch's own ending are the
        // write queue's, once the worker's run has returned; a factory reset's
        // ending returns the record to the factory settings.
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Uses the same "buttons" key as enableButtons, so a page made later follows whichever ran last.
// The remove and edit buttons are not touched, which leaves them usable while the unit does not
// answer.
void DashboardController::disableButtons()
{
    try {
        // A unit left in its bootloader by a failed flash answers no Modbus:
        // flashing it again is the way back.
        const bool update = state_.unitInBootloader
                            && firmwareflow::updateButtonEnabled(state_.firmwareFile, state_.firmwareUpdating);
        toPage(QStringLiteral("buttons"), [update](instrumentPage &p) {
            if (p.updates)
                p.updates->beginFUpdate_Btn->setEnabled(update);
            // The list type is spelled out because the buttons have different classes, and null
            // stands for a button whose section is missing.
            for (QWidget *w : std::initializer_list<QWidget *>{p.communication->GHI_Node_Btn, p.communication->pyr2_Node_Btn,
                                                                p.torvaSettings ? p.torvaSettings->beginReset_Btn : nullptr})
                if (w)
                    w->setEnabled(false);
            if (!p.modelB)
                for (QWidget *w : std::initializer_list<QWidget *>{p.mode ? p.mode->beginMode_Btn : nullptr,
                                                                    p.customGps ? p.customGps->beginManualGPS_Btn : nullptr,
                                                                    p.torvaSettings ? p.torvaSettings->beginCalibration_Btn : nullptr,
                                                                    p.installation ? p.installation->beginInstall_Btn : nullptr})
                    if (w)
                        w->setEnabled(false);
        });
    } catch (const std::exception &e) {
        // Logged only: no blinking for this one.
        ErrorLog(programDirectory_).error(errors_.errorCatch(e, false));
    }
}

// Works out the conditions now and hands them to the write as copied flags, so a kept write
// applies them as they stood at this refresh; the next refresh replaces it with newer ones.
void DashboardController::enableButtons()
{
    try {
        const MainWindowState &s = state_;
        const bool update = firmwareflow::updateButtonEnabled(s.firmwareFile, s.firmwareUpdating);
        // As the page's manual mode choice stands now.
        const ModeSection *shownMode = mode_;
        // A page without a mode section counts as not manual. Without a page, the choice recorded
        // by applyModelA answers instead.
        const bool manual = page_ ? shownMode && shownMode->mode_manual_RB->isChecked() : unbuilt_.manualModeChecked;
        // False in one case: manual mode is chosen and its angle is not valid. With an invalid
        // angle but TSB checked, it is !(true && false), so the button stays enabled.
        const bool mode = !(!s.manualAngleValid && manual);
        const bool gps = !s.demoMode;
        const bool install = !s.STATUS_FLAGS.contains(QLatin1String("No GPS"));
        toPage(QStringLiteral("buttons"), [=](instrumentPage &p) {
            if (p.updates)
                p.updates->beginFUpdate_Btn->setEnabled(update);
            for (QWidget *w : std::initializer_list<QWidget *>{p.communication->GHI_Node_Btn, p.communication->pyr2_Node_Btn,
                                                                p.torvaSettings ? p.torvaSettings->beginReset_Btn : nullptr})
                if (w)
                    w->setEnabled(true);
            // Asks the page itself and not modelB_, since the write may run later than this
            // refresh.
            if (p.modelB)
                return;
            if (p.mode)
                p.mode->beginMode_Btn->setEnabled(mode);
            if (p.customGps)
                p.customGps->beginManualGPS_Btn->setEnabled(gps);
            if (p.torvaSettings && p.torvaSettings->beginCalibration_Btn)
                p.torvaSettings->beginCalibration_Btn->setEnabled(true);
            if (p.installation)
                p.installation->beginInstall_Btn->setEnabled(install);
        });
        // Has a key of its own because disableButtons does not reverse it: under "buttons", a
        // later disconnect would replace this write and a new page would never get it.
        toPage(QStringLiteral("buttons:edit"), [](instrumentPage &p) {
            for (QWidget *w : std::initializer_list<QWidget *>{p.removeInstrument_Btn, p.communication->editCommSetting_Btn})
                if (w)
                    w->setEnabled(true);
        });
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Hands the logging box to the added record. The name, the dot and the quality mark change only
// for the first system, which owns row 0.
void DashboardController::showAddedSystem(TORVA &record, bool first)
{
    DashboardPage *d = dashboard_;
    if (!d)
        return;
    QCheckBox *logData = d->loggingToggle_CB;
    // The null receiver and slot cut every connection to this signal, whoever made it. Repeated
    // calls therefore do not pile up handlers, each switching the logging again.
    QObject::disconnect(logData, &QCheckBox::toggled, nullptr, nullptr);
    // The box shows the new record's choice; set before it is wired, so nothing is switched.
    logData->setChecked(record.loggingEnabled);
    connect(logData, &QCheckBox::toggled, this, [this](bool on) { graph_.loggingToggleChanged(on); });
    if (first) {
        d->arrayOfInstLbls[0]->setText(record.name);
        d->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("/gray_disconnected_icon.png"))));
        d->qualityMark->showNone(true);
    }
}

// Expects the record to have left the registry already: after clearing the first row it fills the
// names and dots from whatever the registry still holds, so a record still listed would be shown
// again.
void DashboardController::clearRemovedSystem(int index)
{
    DashboardPage *d = dashboard_;
    if (!d)
        return;
    // An index outside the list, negative included, is ignored, so callers need not check how many
    // rows there are.
    const auto empty = [](const QList<QLabel *> &row, int i) {
        if (i >= 0 && i < row.size())
            row[i]->clear();
    };
    empty(d->arrayOfInstLbls, 0);
    empty(d->arrayOfMeasLabels, 0);
    if (!d->arrayOfStatusDots.isEmpty())
        d->arrayOfStatusDots[0]->setPixmap(QPixmap(imagePath(QStringLiteral("/blank.png"))));
    d->qualityMark->showNone(false);
    const auto &records = registry_.arrayOfInstruments();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int row = int(i);
        // Systems beyond the dashboard's rows have no labels to fill.
        if (row >= d->arrayOfInstLbls.size())
            break;
        TORVA &rest = *records[i];
        d->arrayOfInstLbls[row]->setText(registry_.instrumentList().value(row));
        // Any state other than connected and error gets the grey dot, an empty or unknown text
        // included.
        const QString dot = rest.instState == QLatin1String("connected") ? QStringLiteral("/green_connected_icon.png")
                            : rest.instState == QLatin1String("error")   ? QStringLiteral("/red_error_icon.png")
                                                                         : QStringLiteral("/gray_disconnected_icon.png");
        d->arrayOfStatusDots[row]->setPixmap(QPixmap(imagePath(dot)));
        // Written straight to the widget and not through toPage, which knows the first system's
        // page alone. An entry that is not an instrumentPage is passed over.
        if (row < registry_.arrayOfInstPages().size())
            if (auto *fields = qobject_cast<instrumentPage *>(registry_.arrayOfInstPages()[row]))
                fields->communication->CommStatus_LE->setText(rest.instState);
    }
    for (const QList<QLabel *> *values : {&d->arrayOfTimestampLbls, &d->arrayOfGHILbls, &d->arrayOfDHILbls,
                                          &d->arrayOfDNILbls, &d->arrayOfTempLbls, &d->arrayOfHmdLbls,
                                          &d->arrayOfTiltLbls, &d->arrayOfRollLbls})
        empty(*values, index);
    QObject::disconnect(d->loggingToggle_CB, &QCheckBox::toggled, nullptr, nullptr);
}

} // namespace veska
