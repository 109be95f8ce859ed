// The instrument page offscreen: sections per model, initial controls, the
// readings' "Updating..." rule, collapse, mode toggling, the info panels and
// the number field check.
#include "instrumentpage/infopanels.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/pagelogic.h"

#include "instrument/torva.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QCheckBox>
#include <QDate>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

using namespace veska;

namespace {

// One page with the record and folder it is built on. Members are destroyed in reverse order, so
// the page goes first, then the record it was given by reference, and the temporary folder last.
// Reordering the fields would break that.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TORVA> record;
    std::unique_ptr<instrumentPage> page;

    explicit Fixture(bool modelB, const QStringList &ports = {}, const QString &comport = QStringLiteral("None"))
    {
        // Set before the record and the page are created, so that whatever they look up in the
        // program directory is looked up in the empty temporary folder and not in an installed
        // one.
        setProgramDirectory(dir.path());
        const QString name = modelB ? QStringLiteral("TX4-Arvo") : QStringLiteral("TX-7RX Arvo");
        record = std::make_unique<TORVA>(name, QStringLiteral("1234"), dir.path());
        record->model = name;
        record->firmwareVersion = QStringLiteral("2.15");
        record->comm.comport = comport;
        // A node other than the lowest, so a test can tell a box filled from the record from one
        // left on its first entry: 7 must show as "7", which is index 6.
        record->comm.node = 7;
        page = std::make_unique<instrumentPage>(*record, QStringLiteral("25px;"), 35, 70, ports);
    }
    // Finds a widget by its object name anywhere below the page and gives null when there is none.
    // The tests of sections per model use that null as the sign that a control is absent.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }
};

// Turns the widgets into their object names in the given order, so a failed comparison prints
// readable names and a changed order fails too.
QStringList names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (QWidget *w : widgets)
        out << w->objectName();
    return out;
}

// Checked in both directions: each name must be found on a model A page and must not be found on a
// model B page. A control added for one model only belongs in one of these two lists.
const char *const kModelAOnly[] = {"SysStatus_LE",         "sysStatusInfo_Btn",       "pyr2EnabledToggle_CB",
                                   "mode_sectionWidget",   "mode_collapse_Btn",       "mode_RSB_RB",
                                   "beginMode_Btn",        "currentMode_LE",          "modeInfoWidget",
                                   "edgeAngleInfoWidget",  "install_sectionWidget",   "beginInstall_Btn",
                                   "installMessage",       "manualGPS_sectionWidget", "beginManualGPS_Btn",
                                   "currentTimeLocation_LE", "manGPS_date_Reading_Lbl", "calibValue2",
                                   "beginCalibration_Btn"};
const char *const kModelBOnly[] = {"sensitivity_Lbl", "sensitivityReading_Lbl", "sensitivity_LE", "sensitivity_Btn",
                                   "saveSensitivity_Btn", "discardSensitivity_Btn"};
// Controls both models' pages hold, by the names the other screens use.
const char *const kBoth[] = {
    "instPage_header", "settingsScrollArea", "comportReading_Lbl", "MODBUSReading_Lbl", "BaudrateReading_Lbl",
    "ParityReading_Lbl", "stopBitsReading_Lbl", "CommStatus_LE", "instFirmVer_LE", "instSerialNo_LE", "GPS_SATS_LE",
    "GPSTimestamp_LE", "LatLong_LE", "elevation_LE", "azimuth_LE", "GHI_NodeReading_Lbl", "pyr2_NodeReading_Lbl",
    "GHI_sensor_LE", "GHI_connectionStatus_LE", "pyr1_irr_LE", "pyr1_temp_LE", "pyr1_RH_LE", "pyr1_tilt_LE",
    "pyr1_roll_LE", "pyr2_sensor_LE", "pyr2_connectionStatus_LE", "pyr2_Irradiance_LE", "pyr2_Temp_LE", "pyr2_RH_LE",
    "pyr2_tiltX_LE", "pyr2_roll_LE", "comport_CB", "MODBUS_CB", "Baudrate_CB", "Parity_CB", "stopBits_CB",
    "GHI_Node_CB", "pyr2_Node_CB", "editCommSetting_Btn", "saveCommSetting_Btn", "discardCommSetting_Btn",
    "refreshBtn", "GHI_Node_Btn", "save_GHI_Node_Btn", "discard_GHI_Node_Btn", "pyr2_Node_Btn",
    "save_pyr2_Node_Btn", "discard_pyr2_Node_Btn", "beginReset_Btn", "datafiles_saveto1_LE", "saveToBtn1",
    "format_CB", "variables_LE", "variables_Btn", "firmwareVersion_LE", "availableFUpdates_LE",
    "updateF_RefreshInfo_Btn", "update_Fdl_Btn", "downloadingFUpdates_Lbl", "updates_selectFFile_LE",
    "updates_selectFFile_Btn1", "beginFUpdate_Btn", "updates_status_Lbl", "softwareVersion_LE",
    "availableSUpdates_LE", "updateS_RefreshInfo_Btn", "update_dl_Btn", "downloadingSUpdates_Lbl",
    "updates_selectFileS_LE", "updates_selectFileS_Btn1", "beginSUpdate_Btn", "removeInstrument_Btn"};

} // namespace

// Each test builds its own Fixture, so no page state passes from one to the next. Qt Test calls
// the function with the _data ending first and then runs the test once for each row it added.
class TestInstrumentPage : public QObject {
    Q_OBJECT
private slots:
    // The second pyranometer's box says what it switches, whole, at both widths.
    void secondPyranometerBoxIsLabelled_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1920") << 1920;
        QTest::newRow("1366") << 1366;
    }
    void secondPyranometerBoxIsLabelled()
    {
        QFETCH(int, width);
        Fixture f(false);
        // Takes 200 off the window's width for the menu: 1920 gives a page of 1720, and 1366 one
        // of 1166.
        f.page->resize(width - 200, 900);
        f.page->show();
        // Sizes are only settled once the page has been shown and laid out, so the width
        // comparison below has to wait for this.
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        QCheckBox *box = f.page->communication->pyr2EnabledToggle_CB;
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("In use"));
        QVERIFY(!box->toolTip().isEmpty());
        // The size hint is the width the box needs for its indicator and whole text; anything
        // narrower would cut the label off. The message gives both numbers.
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(box->sizeHint().width())));
        // Pictures are saved only when this variable names a folder, so a normal run writes none.
        // The folder has to exist already, since save() does not create it, and a failed save does
        // not fail the test.
        if (const QString folder = qEnvironmentVariable("VESKA_SHOTS"); !folder.isEmpty()) {
            f.page->settingsScrollArea->ensureWidgetVisible(box, 50, 200);
            QTest::qWait(50);
            QWidget *top = f.page.get();
            const QPoint at = box->mapTo(top, QPoint());
            // Grabs a strip over the page's full width, 240 pixels high, that starts 120 above the
            // box, so the neighbouring rows are in the picture too.
            top->grab(QRect(0, at.y() - 120, top->width(), 240))
                .save(folder + QStringLiteral("/pyr2-box-%1.png").arg(width));
        }
    }

    void sectionsPerModel_data()
    {
        // The bodies are the sections' object names and the titles their visible headings. Both
        // are compared as lists, so a section out of place fails just like a missing one.
        QTest::addColumn<bool>("modelB");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("TX-7RX Arvo")
            << false
            << QStringList{"section1_Widget",     "mode_sectionWidget",      "install_sectionWidget",
                           "manualGPS_sectionWidget", "calib_sectionWidget", "datafiles_sectionWidget",
                           "updates_sectionWidget"}
            << QStringList{"COMMUNICATION", "MEASUREMENT MODE", "INSTALLATION MODE", "CUSTOM TIME & LOCATION",
                           "TORVA SETTINGS", "DATA", "UPDATES"};
        QTest::newRow("TX4-Arvo") << true
                                  << QStringList{"section1_Widget", "calib_sectionWidget", "datafiles_sectionWidget",
                                                 "updates_sectionWidget"}
                                  << QStringList{"COMMUNICATION", "TORVA SETTINGS", "DATA", "UPDATES"};
    }
    void sectionsPerModel()
    {
        QFETCH(bool, modelB);
        QFETCH(QStringList, bodies);
        QFETCH(QStringList, titles);
        Fixture f(modelB);
        QCOMPARE(f.page->modelB, modelB);
        QCOMPARE(names(f.page->sectionWidgets()), bodies);
        QStringList shownTitles;
        // The titles are collected by widget class rather than by name, so a heading that this
        // table does not list makes the comparison fail.
        for (auto *l : f.page->findChildren<settingsCategoryLabel *>())
            shownTitles << l->text();
        QCOMPARE(shownTitles, titles);
        // The control's name doubles as the failure message, which is the only hint as to which of
        // the many names was not found.
        for (const char *name : kBoth)
            QVERIFY2(f.child(name), name);
        // The pointer as a bool says whether the control exists. It has to equal !modelB here and
        // modelB in the next loop, so each loop proves presence on one model and absence on the
        // other.
        for (const char *name : kModelAOnly)
            QVERIFY2(bool(f.child(name)) == !modelB, name);
        for (const char *name : kModelBOnly)
            QVERIFY2(bool(f.child(name)) == modelB, name);
        // Model B's TORVA SETTINGS holds only the factory reset.
        QCOMPARE(f.page->torvaSettings->findChildren<QPushButton *>().size(), modelB ? 1 : 2);
        // The info panels are looked up by class here, in addition to the lookup by name above, so
        // a panel left on model B under another name is noticed as well.
        QCOMPARE(bool(f.page->findChild<modeInfo *>()), !modelB);
        QCOMPARE(bool(f.page->findChild<edgeAngleInfo *>()), !modelB);
        // Becomes true as soon as one sub-heading matches and stays true, wherever in the page
        // that heading is.
        bool tx4Heading = false;
        for (auto *l : f.page->findChildren<settingsSubCategoryLabel *>())
            tx4Heading = tx4Heading || l->text() == QLatin1String("TX-4 Settings");
        QCOMPARE(tx4Heading, modelB);
    }

    // Works in two parts. Texts, counts and enabled states are read before the page is shown, as
    // they do not depend on it; visibility is read after show(), because isVisible() is false for
    // every child of a page that is not on screen.
    void initialControls()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        QCOMPARE(p.instPage_header->text(), QStringLiteral("TX-7RX Arvo"));
        QCOMPARE(p.communication->Comm_subtitleLbl->text(), QStringLiteral("TX-7RX Arvo Communication"));
        QCOMPARE(p.settingsScrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(p.settingsScrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The 100 entries stand for nodes 1 to 100, so an entry's index is its node less one. The
        // record's node 7 must be the one selected.
        QCOMPARE(p.communication->MODBUS_CB->count(), 100);
        QCOMPARE(p.communication->MODBUS_CB->currentText(), QStringLiteral("7"));
        QCOMPARE(p.communication->GHI_Node_CB->currentIndex(), 0);
        QCOMPARE(p.communication->pyr2_Node_CB->count(), 100);
        // The box's entries are compared with the page's own list, text by text and in order, so
        // the test needs no copy of the rates.
        QStringList items;
        for (int i = 0; i < p.communication->Baudrate_CB->count(); ++i)
            items << p.communication->Baudrate_CB->itemText(i);
        QCOMPARE(items, p.communication->baudrates);
        QCOMPARE(p.communication->Parity_CB->itemText(2), QStringLiteral("Odd"));
        QCOMPARE(p.communication->stopBits_CB->count(), 2);
        QCOMPARE(p.communication->instFirmVer_LE->text(), QStringLiteral("2.15"));
        QCOMPARE(p.updates->firmwareVersion_LE->text(), QStringLiteral("2.15"));
        QCOMPARE(p.updates->softwareVersion_LE->text(), QStringLiteral("1.0.0.0"));
        // These three come from the record: the folder and the variables as they are stored there,
        // the latter in the wording that storedVariablesText gives them.
        QCOMPARE(p.data->datafiles_saveto1_LE->text(), f.record->dataFilepath);
        QCOMPARE(p.data->format_CB->currentText(), QStringLiteral("comma delimited"));
        QCOMPARE(p.data->variables_LE->text(), storedVariablesText(f.record->loggingVariables));
        QCOMPARE(p.mode->currentAngle_Lbl->text(), QStringLiteral("Current Offset:"));
        QCOMPARE(p.mode->mode_BAoffset_LE->text(), QStringLiteral("0"));
        QCOMPARE(p.mode->mode_manualAngle_LE->text(), QStringLiteral("0"));
        // With none of the three modes chosen, both number fields are open. Only choosing a mode
        // closes the fields that do not belong to it.
        QVERIFY(p.mode->mode_BAoffset_LE->isEnabled() && p.mode->mode_manualAngle_LE->isEnabled());
        QVERIFY(!p.mode->mode_RSB_RB->isChecked() && !p.mode->mode_TSB_RB->isChecked() && !p.mode->mode_manual_RB->isChecked());
        QCOMPARE(p.customGps->dateInput_LE->text(), QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
        QCOMPARE(p.customGps->timeInput_LE->text(), QStringLiteral("00:00"));
        QCOMPARE(p.customGps->latitudeInput_LE->text(), QStringLiteral("0.0"));
        QCOMPARE(p.customGps->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QCOMPARE(p.customGps->beginManualGPS_Btn->stopText(), QStringLiteral("STOP"));
        QCOMPARE(p.installation->installMessage->text(), QStringLiteral("Waiting for GPS signal..."));
        // These actions start out disabled on a new page, while the factory reset further down is
        // available at once.
        QVERIFY(!p.installation->beginInstall_Btn->isEnabled());
        QVERIFY(!p.updates->beginFUpdate_Btn->isEnabled());
        QVERIFY(!p.updates->beginSUpdate_Btn->isEnabled());
        QVERIFY(p.torvaSettings->beginReset_Btn->isEnabled());
        QCOMPARE(p.communication->SysStatus_LE->styleSheet(), p.communication->sysStatStyle);
        QVERIFY(p.communication->sysStatStyleError.contains(QLatin1String("color: red;")));
        QVERIFY(!p.mode->modeInfo_Showing && !p.mode->RSB_edgeAngleInfo_Showing);

        // The hidden controls would pass their check trivially on a page that was never shown, so
        // the page must be on screen before either loop runs.
        p.resize(1600, 900);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // The list's type is spelled out because the members point to different widget classes; a
        // plain braced list would have no common type to deduce. The failing widget's object name
        // is the message.
        for (QWidget *hidden : std::initializer_list<QWidget *>{
                 p.communication->saveCommSetting_Btn, p.communication->discardCommSetting_Btn, p.communication->refreshBtn, p.communication->comport_CB, p.communication->MODBUS_CB,
                 p.communication->Baudrate_CB, p.communication->Parity_CB, p.communication->stopBits_CB, p.communication->GHI_Node_CB, p.communication->save_GHI_Node_Btn,
                 p.communication->discard_GHI_Node_Btn, p.communication->pyr2_Node_CB, p.communication->sysStatusInfo_Btn, p.installation->installMessage, p.updates->update_Fdl_Btn,
                 p.updates->update_dl_Btn, p.customGps->manGPS_date_Reading_Lbl, p.customGps->manGPS_long_Reading_Lbl, p.mode->modeInfoWidget,
                 p.mode->edgeAngleInfoWidget})
            QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
        // isVisible() is also true for a widget scrolled out of view, so nothing needs to be
        // scrolled for this, even for the controls near the end of the page.
        for (QWidget *shown : std::initializer_list<QWidget *>{
                 p.communication->editCommSetting_Btn, p.communication->comportReading_Lbl, p.communication->GHI_Node_Btn, p.communication->pyr2EnabledToggle_CB, p.customGps->dateInput_LE,
                 p.removeInstrument_Btn, p.communication, p.updates})
            QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));
        QVERIFY(!p.communication->pyr2EnabledToggle_CB->isChecked());
    }

    void modelBSensitivityRow()
    {
        Fixture f(true);
        instrumentPage &p = *f.page;
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.communication->sensitivity_Lbl->text(), QStringLiteral("Sensitivity (mV/W/m²):"));
        QVERIFY(p.communication->sensitivity_Btn->isVisible());
        // The row opens in its reading state: the edit button is there, while the input and its
        // save and discard buttons wait until the edit begins.
        QVERIFY(!p.communication->sensitivity_LE->isVisible() && !p.communication->saveSensitivity_Btn->isVisible()
                && !p.communication->discardSensitivity_Btn->isVisible());
        // The input starts empty, with no default number that could be taken for the unit's own
        // value.
        QVERIFY(p.communication->sensitivity_LE->text().isEmpty());
        // The panels never appear on model B pages: they belong to the mode section, which it has not.
        QVERIFY(!p.mode);
        QVERIFY(!p.findChild<QWidget *>(QStringLiteral("modeInfoWidget"))
                && !p.findChild<QWidget *>(QStringLiteral("edgeAngleInfoWidget")));
    }

    // Each row gives the ports present, the port stored in the record, the entries the box must
    // hold and the one that must be selected.
    void portChoice_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("selected");
        QTest::newRow("no port present") << QStringList() << "/dev/ttyUSB0" << QStringList{"- Select -"}
                                         << "- Select -";
        QTest::newRow("stored port present")
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << "/dev/ttyUSB0"
            << QStringList{"- Select -", "/dev/ttyS0", "/dev/ttyUSB0"} << "/dev/ttyUSB0";
        QTest::newRow("stored port missing") << QStringList{"/dev/ttyS0"} << "/dev/ttyUSB0"
                                             << QStringList{"- Select -", "/dev/ttyS0"} << "- Select -";
        // "None" in the record means that no port is chosen. It must not turn up as an entry of
        // its own; the box stays on "- Select -".
        QTest::newRow("no port chosen") << QStringList{"/dev/ttyS0"} << "None"
                                        << QStringList{"- Select -", "/dev/ttyS0"} << "- Select -";
    }
    // The entries are "- Select -" followed by the ports present, in the order given. A stored
    // port that is not present is not added: with only /dev/ttyS0 there and /dev/ttyUSB0 stored,
    // the box has two entries and selects the first.
    void portChoice()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, stored);
        QFETCH(QStringList, items);
        QFETCH(QString, selected);
        Fixture f(false, ports, stored);
        QStringList shown;
        for (int i = 0; i < f.page->communication->comport_CB->count(); ++i)
            shown << f.page->communication->comport_CB->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(f.page->communication->comport_CB->currentText(), selected);
        // Building the page marks nothing "Updating...".
        QCOMPARE(f.page->communication->comportReading_Lbl->text(), QString());
    }

    // Pairs each box with the one reading label that a change of it may mark. A new communication
    // box needs a row here and its label in the test's list of readings.
    void commChangeMarksOnlyItsReading_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("reading");
        QTest::newRow("port") << "comport_CB" << "comportReading_Lbl";
        QTest::newRow("node") << "MODBUS_CB" << "MODBUSReading_Lbl";
        QTest::newRow("baud") << "Baudrate_CB" << "BaudrateReading_Lbl";
        QTest::newRow("parity") << "Parity_CB" << "ParityReading_Lbl";
        QTest::newRow("stop bits") << "stopBits_CB" << "stopBitsReading_Lbl";
        QTest::newRow("pyranometer 1") << "GHI_Node_CB" << "GHI_NodeReading_Lbl";
        QTest::newRow("pyranometer 2") << "pyr2_Node_CB" << "pyr2_NodeReading_Lbl";
    }
    // Changes one box twice with noUpdatesFlag set and once without it, and looks at all the
    // readings after each part. This proves that the flag holds the marking back and that a box
    // does not mark a neighbour's reading.
    void commChangeMarksOnlyItsReading()
    {
        QFETCH(QString, box);
        QFETCH(QString, reading);
        // One port is passed so that the port box has a second entry; with "- Select -" alone
        // there would be nothing to change to.
        Fixture f(false, {QStringLiteral("/dev/ttyS0")});
        const QStringList allReadings{"comportReading_Lbl", "MODBUSReading_Lbl",   "BaudrateReading_Lbl",
                                      "ParityReading_Lbl",  "stopBitsReading_Lbl", "GHI_NodeReading_Lbl",
                                      "pyr2_NodeReading_Lbl"};
        // Every reading gets the same known text, so any label that is touched stands out, whether
        // by "Updating..." or by being cleared.
        for (const QString &name : allReadings)
            f.page->findChild<QLabel *>(name)->setText(QStringLiteral("unit"));
        auto *combo = f.page->findChild<QComboBox *>(box);
        QVERIFY(combo);

        // The refresh's own selection: the readings stay.
        f.page->communication->noUpdatesFlag = true;
        // The box must really change, since selecting the current index again sends no signal.
        // From index 0 this goes to 1, from any other index to 0; the next line then switches to
        // the other one. The node box starts at 6 and goes to 0 and then 1.
        combo->setCurrentIndex(1 - combo->currentIndex() > 0 ? 1 : 0);
        combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
        for (const QString &name : allReadings)
            QCOMPARE(f.page->findChild<QLabel *>(name)->text(), QStringLiteral("unit"));

        // The user's: only the box's own reading.
        f.page->communication->noUpdatesFlag = false;
        // Again a move to a different index, now with the flag down: from 1 to 0 or from 0 to 1,
        // so the change signal is certain to come.
        combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
        for (const QString &name : allReadings)
            QCOMPARE(f.page->findChild<QLabel *>(name)->text(),
                     name == reading ? QStringLiteral("Updating...") : QStringLiteral("unit"));
    }

    // The hold of "Updating...": begun by showUpdating or by the text itself
    // through the page, ended by any other text through the page; a text set
    // on the widget alone is no hold. Steps: "hold", "set:<text>", "raw:<text>".
    void updatingHold_data()
    {
        // The steps are run in order on one field. After them, held is what isUpdating() must say
        // and shown is the text the field must have; the two are separate because the text can be
        // there without a hold.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("shown");
        QTest::newRow("held") << QStringList{"hold"} << true << "Updating...";
        QTest::newRow("the unit's value ends it") << QStringList{"hold", "set:RSB"} << false << "RSB";
        // Nothing follows the colon, so the step sets an empty text. An empty value from the unit
        // ends the hold just as "RSB" does.
        QTest::newRow("a blank ends it") << QStringList{"hold", "set:"} << false << "";
        QTest::newRow("the text through the page holds") << QStringList{"set:Updating..."} << true << "Updating...";
        QTest::newRow("held again") << QStringList{"hold", "set:RSB", "hold"} << true << "Updating...";
        // The one case in which the text and the hold disagree: the label reads "Updating..." but
        // isUpdating() must be false, so the page cannot be judging by the text alone.
        QTest::newRow("the text alone is no hold") << QStringList{"raw:Updating..."} << false << "Updating...";
        QTest::newRow("never held") << QStringList{} << false << "";
    }
    void updatingHold()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, held);
        QFETCH(QString, shown);
        Fixture f(false);
        instrumentPage &p = *f.page;
        // A line edit and a label: each holds alone.
        for (QWidget *field : {static_cast<QWidget *>(p.mode->currentMode_LE), static_cast<QWidget *>(p.communication->MODBUSReading_Lbl)}) {
            // The field that is not being worked on, used below to show that a hold on one does
            // not spread to the other.
            QWidget *other = field == p.mode->currentMode_LE ? static_cast<QWidget *>(p.communication->MODBUSReading_Lbl) : p.mode->currentMode_LE;
            // Both prefixes are four characters long, so mid(4) leaves the text itself: "set:RSB"
            // gives "RSB" and "set:" an empty text. A raw step goes around the page and has to be
            // cast to the field's own class, as QLabel and QLineEdit share no setText().
            for (const QString &step : steps) {
                if (step == QLatin1String("hold"))
                    p.showUpdating(field);
                else if (step.startsWith(QLatin1String("set:")))
                    p.setFieldText(field, step.mid(4));
                else if (auto *l = qobject_cast<QLabel *>(field))
                    l->setText(step.mid(4));
                else
                    qobject_cast<QLineEdit *>(field)->setText(step.mid(4));
            }
            QCOMPARE(p.isUpdating(field), held);
            const auto *label = qobject_cast<QLabel *>(field);
            QCOMPARE(label ? label->text() : qobject_cast<QLineEdit *>(field)->text(), shown);
            QVERIFY(!p.isUpdating(other));
            // Ends any hold left by the steps. Without it the first field could still be held when
            // the second round checks that its other field is not.
            p.setFieldText(field, QString());
        }
        // Asking about no field at all must answer false and not crash, so callers may pass a
        // control that the page does not have.
        QVERIFY(!p.isUpdating(nullptr));
    }

    // The rows take in both ends of the node range, 1 and 100, as well as each parity and both
    // stop bit counts. shown lists the four box texts in the order node, baud rate, parity, stop
    // bits.
    void presetsFromRecord_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("factory") << 1 << 19200 << int(Parity::Even) << 1 << QStringList{"1", "19200", "Even", "1"};
        QTest::newRow("none two") << 100 << 9600 << int(Parity::None) << 2 << QStringList{"100", "9600", "None", "2"};
        QTest::newRow("odd") << 12 << 115200 << int(Parity::Odd) << 1 << QStringList{"12", "115200", "Odd", "1"};
    }
    void presetsFromRecord()
    {
        QFETCH(int, node);
        QFETCH(int, baudrate);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        QFETCH(QStringList, shown);
        Fixture f(false);
        // The record is changed after the page was built, so the boxes can get these values only
        // from presetCommChoices below, not from the constructor.
        TORVA &r = *f.record;
        r.comm.node = node;
        r.comm.baudrate = baudrate;
        r.comm.parity = Parity(parity);
        r.comm.stopbits = stopbits;
        // Start from other choices so every box moves.
        f.page->communication->MODBUS_CB->setCurrentIndex(node == 50 ? 0 : 49);
        f.page->communication->Baudrate_CB->setCurrentIndex(3);
        // Chooses a start that differs from the target: None, whose value is 0, starts from index
        // 2, and the other parities start from index 0. The stop bits line does the same, with 1
        // starting from the second entry.
        f.page->communication->Parity_CB->setCurrentIndex(parity == 0 ? 2 : 0);
        f.page->communication->stopBits_CB->setCurrentIndex(stopbits == 1 ? 1 : 0);
        // Moving the boxes just now counted as changes by the user and marked these readings. They
        // are emptied so that a mark made by the preset itself would show.
        for (QLabel *l : {static_cast<QLabel *>(f.page->communication->MODBUSReading_Lbl), static_cast<QLabel *>(f.page->communication->BaudrateReading_Lbl),
                          static_cast<QLabel *>(f.page->communication->ParityReading_Lbl), static_cast<QLabel *>(f.page->communication->stopBitsReading_Lbl)})
            l->clear();
        // The result is true when every one of the record's values is among the choices; the test
        // after this one covers the false case.
        QVERIFY(f.page->communication->presetCommChoices(r));
        QCOMPARE((QStringList{f.page->communication->MODBUS_CB->currentText(), f.page->communication->Baudrate_CB->currentText(),
                              f.page->communication->Parity_CB->currentText(), f.page->communication->stopBits_CB->currentText()}),
                 shown);
        // Index and node differ by one: node 1 is index 0 and node 100 is index 99.
        QCOMPARE(f.page->communication->MODBUS_CB->currentIndex(), node - 1);
        // The boxes have moved, yet the readings stay empty: the preset must not look like a
        // change by the user. The flag that holds the marking back has to be down again
        // afterwards, or the user's next change would go unmarked.
        QCOMPARE(f.page->communication->BaudrateReading_Lbl->text(), QString());
        QCOMPARE(f.page->communication->MODBUSReading_Lbl->text(), QString());
        QVERIFY(!f.page->communication->noUpdatesFlag);
    }

    // A value that the box does not offer must not stop the others from being applied. With 14400
    // baud the call returns false and the baud box stays at index 2, while the node box still
    // moves to 3.
    void presetWithUnofferedBaudRateKeepsThatBox()
    {
        Fixture f(false);
        f.record->comm.baudrate = 14400;
        f.record->comm.node = 3;
        f.page->communication->Baudrate_CB->setCurrentIndex(2);
        QVERIFY(!f.page->communication->presetCommChoices(*f.record));
        QCOMPARE(f.page->communication->Baudrate_CB->currentIndex(), 2);
        QCOMPARE(f.page->communication->MODBUS_CB->currentText(), QStringLiteral("3"));
    }

    // Goes through a full round on the Data section: one click hides the body and sets the
    // button's collapsed flag, the next undoes both. The flag and the body's visibility have to
    // change together.
    void collapseSwitchesArrowAndBody()
    {
        Fixture f(false);
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        for (QWidget *body : f.page->sectionWidgets())
            QVERIFY(body->isVisible());
        QTest::mouseClick(f.page->data_collapse_Btn, Qt::LeftButton);
        QVERIFY(f.page->data_collapse_Btn->collapsed);
        QVERIFY(!f.page->data->isVisible());
        // The section right after it is checked as well, so that one arrow does not close more
        // than its own body.
        QVERIFY(f.page->updates->isVisible());
        QTest::mouseClick(f.page->data_collapse_Btn, Qt::LeftButton);
        QVERIFY(!f.page->data_collapse_Btn->collapsed);
        QVERIFY(f.page->data->isVisible());
    }

    // The angle caption's two texts leave the value box where it is; the box has its unit beside it.
    void currentAngleBoxStaysWhenItsCaptionChanges()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(1720, 980);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // Sets a caption and gives the layout 20 ms to settle before measuring, since a new text
        // moves its neighbours only once events are handled. The position is taken relative to the
        // page, so it does not depend on which widget holds the box.
        const auto boxX = [&p](const QString &caption) {
            p.mode->currentAngle_Lbl->setText(caption);
            p.mode->currentAngle_LE->setText(QStringLiteral("10"));
            QTest::qWait(20);
            return p.mode->currentAngle_LE->mapTo(&p, QPoint(0, 0)).x();
        };
        const int offset = boxX(QStringLiteral("Current Offset:"));
        // The longer caption is tried first and the shorter one again after it, so a column that
        // grows once and then stays wide is caught just like one that follows the text.
        QCOMPARE(boxX(QStringLiteral("Current Band Angle:")), offset);
        QCOMPARE(boxX(QStringLiteral("Current Offset:")), offset);
        QVERIFY(p.mode->currentAngleUnit_Lbl->isVisible());
        QCOMPARE(p.mode->currentAngleUnit_Lbl->text(), QStringLiteral("°"));
        // In whole pixels this means at or beyond the box's right edge: a box at 100 that is 50
        // wide needs the unit to start at 150 or later.
        QVERIFY(p.mode->currentAngleUnit_Lbl->x() > p.mode->currentAngle_LE->x() + p.mode->currentAngle_LE->width() - 1);
    }

    // The two angle inputs carry their unit beside them; their text stays the
    // number the checks and the writes read.
    void angleInputsShowTheirUnit()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(1186, 668);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // Each input is paired with the object name of its unit label. The labels are found by
        // name, so renaming one in the page fails here with that name as the message.
        for (const auto &[field, unitName] : {std::pair{p.mode->mode_BAoffset_LE, "mode_BAoffsetUnit_Lbl"},
                                              std::pair{p.mode->mode_manualAngle_LE, "mode_manualAngleUnit_Lbl"}}) {
            auto *unit = f.child<QLabel>(unitName);
            QVERIFY2(unit, unitName);
            QCOMPARE(unit->text(), QStringLiteral("°"));
            QVERIFY(unit->isVisible());
            const QPoint at = unit->mapTo(&p, QPoint(0, 0));
            const QPoint fieldAt = field->mapTo(&p, QPoint(0, 0));
            // Together with the next line this allows a gap of 0 to 19 pixels: for a field ending
            // at 300 the unit may start anywhere from 300 to 319.
            QVERIFY(at.x() >= fieldAt.x() + field->width());
            QVERIFY(at.x() < fieldAt.x() + field->width() + 20);
            // Compares the vertical centres, not the tops, because label and field have different
            // heights; 3 pixels are left for rounding and font differences.
            QVERIFY(std::abs((at.y() + unit->height() / 2) - (fieldAt.y() + field->height() / 2)) <= 3);
            QCOMPARE(field->text(), QStringLiteral("0"));
        }
    }

    // Follows the two number fields through all three modes. The offset field is open only for
    // RSB, the angle field only for manual, and TSB closes both. A change of mode also has to take
    // an old error colour off the fields.
    void modeTogglingEnablesTheMatchingField()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.mode->mode_BAoffset_LE->setText(QStringLiteral("4"));
        // floatTestSettings returns true when the text is NOT valid, and colours the field as it
        // does so. Here 4 lies below the lowest allowed 5, which leaves a mark for the next step
        // to remove.
        QVERIFY(p.mode->floatTestSettings(15, 5, p.mode->mode_BAoffset_LE));
        QCOMPARE(p.mode->mode_BAoffset_LE->styleSheet(), invalidInputStyle());

        p.mode->mode_RSB_RB->setChecked(true);
        QVERIFY(p.mode->mode_BAoffset_LE->isEnabled());
        QVERIFY(!p.mode->mode_manualAngle_LE->isEnabled());
        // The text is still the refused 4, but the colour goes back to plain: choosing a mode
        // resets the look of the field and does not judge its content again.
        QCOMPARE(p.mode->mode_BAoffset_LE->styleSheet(), plainInputStyle());

        // The buttons exclude each other, so checking manual must release RSB without any further
        // call, and the open field changes with it.
        p.mode->mode_manual_RB->setChecked(true);
        QVERIFY(!p.mode->mode_RSB_RB->isChecked());
        QVERIFY(!p.mode->mode_BAoffset_LE->isEnabled());
        QVERIFY(p.mode->mode_manualAngle_LE->isEnabled());

        p.mode->mode_TSB_RB->setChecked(true);
        QVERIFY(!p.mode->mode_BAoffset_LE->isEnabled());
        QVERIFY(!p.mode->mode_manualAngle_LE->isEnabled());
        QCOMPARE(p.mode->mode_manualAngle_LE->styleSheet(), plainInputStyle());
    }

    // The limits used are 5 to 15, both included. 0 is accepted although it lies below 5, and 4.9
    // and 15.1 are the near misses on either side. An empty text and letters count as invalid, not
    // as 0.
    void floatTestSettingsOnTheOffsetField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("5") << "5" << false;
        QTest::newRow("15") << "15" << false;
        QTest::newRow("4.9") << "4.9" << true;
        QTest::newRow("15.1") << "15.1" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("letters") << "ab" << true;
    }
    void floatTestSettingsOnTheOffsetField()
    {
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        Fixture f(false);
        QLineEdit *field = f.page->mode->mode_BAoffset_LE;
        field->setText(text);
        QCOMPARE(f.page->mode->floatTestSettings(15, 5, field), invalid);
        // A text that passes gets the valid style, which differs from the plain style a field has
        // when it has not been checked.
        QCOMPARE(field->styleSheet(), invalid ? invalidInputStyle() : validInputStyle());
        // 0 is the offset field's exception only.
        f.page->mode->mode_manualAngle_LE->setText(QStringLiteral("0"));
        // The same limits and the same text "0", but on the other field: 0 lies below 5, and here
        // it is refused.
        QVERIFY(f.page->mode->floatTestSettings(15, 5, f.page->mode->mode_manualAngle_LE));
    }

    // The last two arguments pick out a part of the text, from a start up to but not including an
    // end, so one date field can be checked in three pieces with different limits.
    void floatTestSettingsOnAPart()
    {
        Fixture f(false);
        QLineEdit *date = f.page->customGps->dateInput_LE;
        date->setText(QStringLiteral("13/09/2024"));
        const qsizetype slash = date->text().indexOf(QLatin1Char('/'));
        // The first slash is at index 2, so the part is "13", which is above 12 and therefore
        // invalid. The two checks after it read "09" as 9 and "2024", and both pass.
        QVERIFY(f.page->mode->floatTestSettings(12, 1, date, 0, slash));
        QVERIFY(!f.page->mode->floatTestSettings(31, 1, date, slash + 1, date->text().lastIndexOf(QLatin1Char('/'))));
        // Without an end the part runs to the end of the text, here from index 6, just after the
        // last slash.
        QVERIFY(!f.page->mode->floatTestSettings(9999, 0, date, date->text().lastIndexOf(QLatin1Char('/')) + 1));
    }

    // The Showing flag and the panel's real visibility are checked together at nearly every step,
    // because the toggle goes by the flag; if the two drifted apart, a click would do the opposite
    // of what the user sees.
    void infoPanelsToggleAndExcludeEachOther()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(1600, 900);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));

        QTest::mouseClick(p.mode->modeInfo_Btn, Qt::LeftButton);
        QVERIFY(p.mode->modeInfo_Showing);
        QVERIFY(p.mode->modeInfoWidget->isVisible());
        QTest::mouseClick(p.mode->modeInfo_Btn, Qt::LeftButton);
        QVERIFY(!p.mode->modeInfo_Showing);
        QVERIFY(!p.mode->modeInfoWidget->isVisible());

        // Opens the mode panel again and then clicks the other button while it is open. One click
        // has to do both things, close the first panel and open the second; after that the same is
        // tried the other way round.
        QTest::mouseClick(p.mode->modeInfo_Btn, Qt::LeftButton);
        QTest::mouseClick(p.mode->RSB_edgeAngleInfo_Btn, Qt::LeftButton);
        QVERIFY(p.mode->RSB_edgeAngleInfo_Showing && p.mode->edgeAngleInfoWidget->isVisible());
        QVERIFY(!p.mode->modeInfo_Showing && !p.mode->modeInfoWidget->isVisible());
        QTest::mouseClick(p.mode->modeInfo_Btn, Qt::LeftButton);
        QVERIFY(p.mode->modeInfo_Showing && p.mode->modeInfoWidget->isVisible());
        QVERIFY(!p.mode->RSB_edgeAngleInfo_Showing && !p.mode->edgeAngleInfoWidget->isVisible());
        // The first click swaps the panels and the second closes the one just opened. Neither may
        // be left, so closing one panel does not bring the other back.
        QTest::mouseClick(p.mode->RSB_edgeAngleInfo_Btn, Qt::LeftButton);
        QTest::mouseClick(p.mode->RSB_edgeAngleInfo_Btn, Qt::LeftButton);
        QVERIFY(!p.mode->modeInfo_Showing && !p.mode->RSB_edgeAngleInfo_Showing);
    }

    void infoPanelLiesOverTheModeSectionsRightPart()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(1600, 900);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.mode->showEdgeAngleExplanation();
        // Both rectangles are in global coordinates, so they can be compared whichever widgets the
        // panel and the section have as parents.
        const QRect panel(p.mode->edgeAngleInfoWidget->mapToGlobal(QPoint(0, 0)), p.mode->edgeAngleInfoWidget->size());
        const QRect section(p.mode->mapToGlobal(QPoint(0, 0)), p.mode->size());
        QCOMPARE(panel.top(), section.top());
        // The panel has to start at or right of the section's middle: in a section from 0 to 1399,
        // at 699 or beyond.
        QVERIFY(panel.left() >= section.center().x());
        QVERIFY(!p.mode->edgeAngleInfoWidget->findChild<QLabel *>(QStringLiteral("edgeAngleImg")) ||
                p.mode->edgeAngleInfoWidget->findChildren<infoWgt_Label *>().size() == 10);
        QCOMPARE(p.mode->modeInfoWidget->findChildren<infoWgt_Label *>().size(), 6);
        // The leading blanks are part of the text: they indent this line as the continuation of
        // the one before it, so they must not be trimmed.
        QCOMPARE(p.mode->modeInfoWidget->findChildren<infoWgt_Label *>().at(1)->text(),
                 QStringLiteral("            every 15 seconds."));
    }

    // Neither panel's card reaches past the section or the view; the offset's
    // explanation covers none of the mode rows, the current offset among
    // them: beside them where there is room (the Part's place), else below.
    void infoPanelsStayInViewAndClearOfTheModeRows_data()
    {
        QTest::addColumn<QSize>("size"); // the page: the window less the menu and header
        // beside says where the offset's explanation goes: true for next to the mode rows, false
        // for below them. The two wider pages have room for it, while the two narrower ones, 1186
        // and 1100 wide, do not.
        QTest::addColumn<bool>("beside");
        QTest::newRow("1920x1080") << QSize(1720, 980) << true;
        QTest::newRow("1600x900") << QSize(1400, 800) << true;
        QTest::newRow("1366x768") << QSize(1186, 668) << false;
        QTest::newRow("1280x720") << QSize(1100, 620) << false;
    }
    void infoPanelsStayInViewAndClearOfTheModeRows()
    {
        QFETCH(QSize, size);
        QFETCH(bool, beside);
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(size);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.mode->currentAngle_LE->setText(QStringLiteral("10"));
        // The section at the top of the view, as when the user reads it.
        p.settingsScrollArea->verticalScrollBar()->setValue(
            p.mode->mapTo(p.settingsContent, QPoint(0, 0)).y());
        QWidget *view = p.settingsScrollArea->viewport();
        // Gives a widget's place in the visible part of the scroll area. A widget scrolled off the
        // top gets a negative y, so "in view" becomes a plain comparison with the viewport's size.
        const auto rectIn = [view](QWidget *w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
        // Taken before a panel is open, and only its right edge is used below. Opening a panel may
        // scroll the area up or down, which would make the section's top and bottom out of date.
        const QRect section = rectIn(p.mode);
        // The mode panel comes first and the offset's explanation second. Opening the second
        // closes the first, so the explanation is the one still open for the checks after the
        // loop.
        for (QWidget *panel : {static_cast<QWidget *>(p.mode->modeInfoWidget), static_cast<QWidget *>(p.mode->edgeAngleInfoWidget)}) {
            if (panel == p.mode->modeInfoWidget)
                p.mode->showModeInfoWindow();
            else
                p.mode->showEdgeAngleExplanation();
            // Opening may also scroll the area; the wait lets layout and scrolling finish before
            // anything is measured.
            QTest::qWait(20);
            // The card is a child inside the panel and is what gets measured, so the limits apply
            // to the card itself and not to the widget around it.
            auto *card = panel->findChild<QWidget *>(QStringLiteral("infoCard"));
            QVERIFY(card);
            const QRect c = rectIn(card);
            // right() of a QRect is the last pixel inside it, so a view 1000 wide allows up to
            // 999. The smaller of the view's edge and the section's edge is the limit.
            QVERIFY2(c.right() <= std::min(view->width() - 1, section.right()),
                     qPrintable(QStringLiteral("card ends at %1, the view at %2").arg(c.right()).arg(view->width())));
            QVERIFY2(c.top() >= 0 && c.bottom() < view->height(), "the open panel is scrolled into view");
        }
        // Measured again after the loop, at the scroll position that the rows below are measured
        // at, so that the rectangles can be compared.
        const QRect card = rectIn(p.mode->edgeAngleInfoWidget->findChild<QWidget *>(QStringLiteral("infoCard")));
        // These rows have to stay readable and usable while the explanation is open, its own
        // button among them, as that is what closes it again. The message names the row that is
        // covered.
        for (QWidget *w : {static_cast<QWidget *>(p.mode->currentAngle_LE), static_cast<QWidget *>(p.mode->currentAngle_Lbl),
                           static_cast<QWidget *>(p.mode->currentAngleUnit_Lbl), static_cast<QWidget *>(p.mode->currentMode_LE),
                           static_cast<QWidget *>(p.mode->RSB_edgeAngleInfo_Btn), static_cast<QWidget *>(p.mode->mode_BAoffset_LE),
                           static_cast<QWidget *>(p.mode->mode_manualAngle_LE)})
            QVERIFY2(!card.intersects(rectIn(w)), qPrintable(w->objectName()));
        // When there is room, the explanation sits at the same height as the mode panel; when it
        // has to go below the rows, its y differs. Equal heights must therefore occur for exactly
        // the rows marked beside.
        QCOMPARE(p.mode->edgeAngleInfoWidget->y() == p.mode->modeInfoWidget->y(), beside);
    }

    // Calls the page's closing function directly with global positions, the way a mouse release
    // reports them. A point inside the open panel leaves it open, a point outside closes it, and
    // this holds for either panel.
    void releaseOutsideAnOpenPanelClosesIt()
    {
        Fixture f(false);
        instrumentPage &p = *f.page;
        p.resize(1600, 900);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.mode->showModeInfoWindow();
        const QPoint inside = p.mode->modeInfoWidget->mapToGlobal(p.mode->modeInfoWidget->rect().center());
        p.closeInfoPanelsOutside(inside);
        QVERIFY(p.mode->modeInfo_Showing);
        // The page's top left corner is far from the panel, which lies over the right part of the
        // mode section.
        p.closeInfoPanelsOutside(p.mapToGlobal(QPoint(5, 5)));
        QVERIFY(!p.mode->modeInfo_Showing && !p.mode->modeInfoWidget->isVisible());

        p.mode->showEdgeAngleExplanation();
        p.closeInfoPanelsOutside(p.mapToGlobal(QPoint(5, 5)));
        QVERIFY(!p.mode->RSB_edgeAngleInfo_Showing && !p.mode->edgeAngleInfoWidget->isVisible());
        // Nothing open: nothing happens.
        p.closeInfoPanelsOutside(p.mapToGlobal(QPoint(5, 5)));
        QVERIFY(!p.mode->modeInfo_Showing && !p.mode->RSB_edgeAngleInfo_Showing);
    }

    // The section is folded while its panel is open. The flag has to be reset along with hiding
    // the panel, or the next click on the info button would try to close a panel that is no longer
    // there.
    void collapsingTheModeSectionClosesItsPanel()
    {
        Fixture f(false);
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        f.page->mode->showModeInfoWindow();
        QTest::mouseClick(f.page->mode_collapse_Btn, Qt::LeftButton);
        QVERIFY(!f.page->mode->modeInfo_Showing && !f.page->mode->modeInfoWidget->isVisible());
    }
};

// Supplies main() with an application object and runs all the test slots. The moc file included
// after it is needed because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestInstrumentPage)
#include "tst_instrumentpage.moc"
