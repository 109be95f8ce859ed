// The refresh's widget walk without a main window or a unit: the controller
// built from a registry, the shared state, an error sink and the two pages;
// the blanking of the disconnected and updating states, and the end of a
// write cycle.
#include "dashboard/dashboardcontroller.h"
#include "dashboard/dashboardpage.h"
#include "dashboard/graphcontroller.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "settings/settingscontroller.h"
#include "shell/errorcatcher.h"
#include "shell/systemregistry.h"

#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace veska;

namespace {

// A field of a section the page may not have (model A's on a model B page).
template <class Section, class W>
QWidget *fieldOf(Section *section, W *Section::*field)
{
    // The section is tested before the member is read, so one list of members can be built for
    // either model; a null section then gives a null widget that the test can check, not a crash
    // while the list is built.
    return section ? section->*field : nullptr;
}

// The fixture of all tests here. Members are built in the order they are declared: the directory,
// registry, state and error sink must stand before the controllers that are constructed from them,
// and the dashboard comes last because it needs the record. Destruction runs the other way round,
// so nothing outlives what it was built from.
struct Window {
    test::ProgramDirectory dir;
    SystemRegistry registry;
    MainWindowState state;
    // Reports go to errorLog.log directly under this directory, which is where logLines and the
    // tests read them back.
    ErrorCatcher errors{state, dir.path()};
    ScreenTier tier = screenTierFor(1920);
    SettingsController settings{registry, state, errors, tier, InstallationSettings{dir.path(), {}}};
    GraphController graph{registry, state, errors, dir.path(), QSize(1920, 1080)};
    DashboardController controller{registry, state, errors, graph, dir.path()};
    std::unique_ptr<DashboardPage> dashboard;
    explicit Window(const QString &model)
    {
        // The station of each system refreshes on the shared state.
        registry.setRefreshState(&state);
        // The port is a path inside the test's own directory, so no serial device of the machine
        // is named. Poll results are put in by hand instead.
        dir.registerSystem(model, QStringLiteral("7"), dir.path() + QStringLiteral("/no-port"));
        // Model, serial number and directory repeat the registration above, so that loadSettings
        // has that system's entry to read.
        auto made = std::make_unique<TORVA>(model, QStringLiteral("7"), dir.path());
        // A false return from loadSettings counts as one loaded system, the number expected; a
        // true return counts as none and does not meet it.
        test::requireLoadedSystems(made->loadSettings() ? 0 : 1, 1, dir.path());
        // The reference is taken before the pointer is moved into the registry. After the move
        // "made" is empty, while the record itself stays where it is, so rec can still be used
        // below.
        TORVA &rec = *made;
        QWidget *page = settings.createInstrumentPage(rec);
        registry.add(std::move(made), page);
        settings.presetCommChoices(rec, page);
        dashboard = std::make_unique<DashboardPage>(tier, rec.name, rec.loggingEnabled);
        // Both controllers need the dashboard before the table of widgets is made: the table holds
        // dashboard cells as well as page fields, and a cell looked up earlier would have no
        // widget to point to.
        controller.setDashboard(dashboard.get());
        graph.setDashboard(dashboard.get());
        controller.makeReadWidgetDict();
        state.skipFlag = true;
    }
    // The registry hands out the pages as plain pointers, and here they are deleted by hand. The
    // destructor's body runs before any member is destroyed, so the registry can still list them.
    ~Window() { qDeleteAll(registry.arrayOfInstPages()); }
    TORVA &record() { return *registry.arrayOfInstruments().front(); }
    DashboardController &c() { return controller; }
    // The controller's page is dereferenced unchecked; that holds because the constructor has
    // added a system with its page before any test gets here.
    instrumentPage &page() { return *c().page(); }
    // The text is read through widgetText, so a test can ask for a label or a line edit in the
    // same way.
    template <class Field>
    QString field(Field *CommunicationSection::*f) { return widgetText(page().communication->*f); }
    // The count comes from the log file, not from memory. Each Window has its own directory, so
    // tests can compare it with plain numbers such as 1 and 2.
    int logLines() { return dir.errorLogLines(); }
};

} // namespace

// Every test builds its own Window, so flags, widgets and log start afresh. The refresh tests
// write a poll result into the worker with editOutcomeForTests, call updateDashValues themselves
// and read the widgets back at once; there is no event loop to wait for and no poll to time.
class TestDashboardWalk : public QObject {
    Q_OBJECT
private slots:
    // The one table per model gives the walk its keys and a live widget for
    // every page field and dashboard cell it names.
    void everyKeyOfTheTableHasItsWidgets_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("A") << QStringLiteral("TX-7RX Arvo");
        QTest::newRow("B") << QStringLiteral("TX4-Arvo");
    }
    // Compares the controller's list with the model's table row by row, so a missing widget, an
    // extra one or a changed order is caught.
    void everyKeyOfTheTableHasItsWidgets()
    {
        QFETCH(QString, model);
        Window win(model);
        const bool modelB = model == QLatin1String("TX4-Arvo");
        const auto &dict = win.c().readValueWidgetDict;
        const QList<ReadWidgetRow> &table = readWidgetTable(modelB);
        // The sizes are compared first because a failed QCOMPARE leaves the test; the loop below
        // can then index the table with the list's positions without running past its end.
        QCOMPARE(dict.size(), table.size());
        QCOMPARE(readWidgetKeys(modelB).size(), table.size());
        for (qsizetype i = 0; i < dict.size(); ++i) {
            const ReadWidgetRow &row = table[i];
            QCOMPARE(dict[i].first, row.key);
            // A row may name a page field, a dashboard cell or both, and each counts for one
            // widget. A row with both gives 1 + 1 = 2, one with only a page field gives 1 + 0 = 1,
            // and 0 would be a key that is read but never displayed.
            const int expected = int(row.page != PageField::None) + int(row.cell != DashCell::None);
            QVERIFY2(expected > 0, qPrintable(row.key + QStringLiteral(" shows nowhere")));
            QCOMPARE(dict[i].second.size(), expected);
            // A QPointer turns null when its widget is deleted, so this catches a widget that was
            // destroyed as well as one that was never found.
            for (const QPointer<QWidget> &w : dict[i].second)
                QVERIFY2(w, qPrintable(row.key + QStringLiteral(" has no widget")));
        }
    }

    // Every page member the refresh and the button states write or read
    // exists, in the page's tree and under its own name, on the model that
    // has it, and stays null on the other (the controller guards those).
    void everyMemberTheRefreshTouchesIsOnThePage_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("A") << QStringLiteral("TX-7RX Arvo");
        QTest::newRow("B") << QStringLiteral("TX4-Arvo");
    }
    void everyMemberTheRefreshTouchesIsOnThePage()
    {
        QFETCH(QString, model);
        Window win(model);
        const bool modelB = model == QLatin1String("TX4-Arvo");
        instrumentPage &p = win.page();
        // Tells which models must have the member. There is no value for a member that only model
        // B has.
        enum Has { Both, OnlyA };
        struct Member {
            const char *name;
            QWidget *widget;
            Has has;
        };
        // The whole list is built before the loop checks anything, so a section that may be absent
        // has to go through fieldOf already here. beginCalibration_Btn is read directly: its
        // section is there on both models and only the button itself is null on model B.
        const Member members[] = {
            {"comportReading_Lbl", p.communication->comportReading_Lbl, Both},
            {"CommStatus_LE", p.communication->CommStatus_LE, Both},
            {"firmwareVersion_LE", p.updates->firmwareVersion_LE, Both},
            {"GHI_connectionStatus_LE", p.communication->GHI_connectionStatus_LE, Both},
            {"pyr2_connectionStatus_LE", p.communication->pyr2_connectionStatus_LE, Both},
            {"updates_status_Lbl", p.updates->updates_status_Lbl, Both},
            {"updates_selectFFile_LE", p.updates->updates_selectFFile_LE, Both},
            {"beginFUpdate_Btn", p.updates->beginFUpdate_Btn, Both},
            {"GHI_Node_Btn", p.communication->GHI_Node_Btn, Both},
            {"pyr2_Node_Btn", p.communication->pyr2_Node_Btn, Both},
            {"beginReset_Btn", p.torvaSettings->beginReset_Btn, Both},
            {"removeInstrument_Btn", p.removeInstrument_Btn, Both},
            {"editCommSetting_Btn", p.communication->editCommSetting_Btn, Both},
            {"Baudrate_CB", p.communication->Baudrate_CB, Both},
            {"Parity_CB", p.communication->Parity_CB, Both},
            {"stopBits_CB", p.communication->stopBits_CB, Both},
            {"MODBUS_CB", p.communication->MODBUS_CB, Both},
            {"GHI_Node_CB", p.communication->GHI_Node_CB, Both},
            {"pyr2_Node_CB", p.communication->pyr2_Node_CB, Both},
            {"SysStatus_LE", fieldOf(p.communication, &CommunicationSection::SysStatus_LE), OnlyA},
            {"sysStatusInfo_Btn", fieldOf(p.communication, &CommunicationSection::sysStatusInfo_Btn), OnlyA},
            {"pyr2EnabledToggle_CB", fieldOf(p.communication, &CommunicationSection::pyr2EnabledToggle_CB), OnlyA},
            {"currentMode_LE", fieldOf(p.mode, &ModeSection::currentMode_LE), OnlyA},
            {"currentAngle_Lbl", fieldOf(p.mode, &ModeSection::currentAngle_Lbl), OnlyA},
            {"currentAngle_LE", fieldOf(p.mode, &ModeSection::currentAngle_LE), OnlyA},
            {"mode_RSB_RB", fieldOf(p.mode, &ModeSection::mode_RSB_RB), OnlyA},
            {"mode_TSB_RB", fieldOf(p.mode, &ModeSection::mode_TSB_RB), OnlyA},
            {"mode_manual_RB", fieldOf(p.mode, &ModeSection::mode_manual_RB), OnlyA},
            {"beginMode_Btn", fieldOf(p.mode, &ModeSection::beginMode_Btn), OnlyA},
            {"beginInstall_Btn", fieldOf(p.installation, &InstallationSection::beginInstall_Btn), OnlyA},
            {"installMessage", fieldOf(p.installation, &InstallationSection::installMessage), OnlyA},
            {"beginCalibration_Btn", p.torvaSettings->beginCalibration_Btn, OnlyA},
            {"beginManualGPS_Btn", fieldOf(p.customGps, &CustomGpsSection::beginManualGPS_Btn), OnlyA},
            {"currentTimeLocation_LE", fieldOf(p.customGps, &CustomGpsSection::currentTimeLocation_LE), OnlyA},
            {"manGPS_date_Reading_Lbl", fieldOf(p.customGps, &CustomGpsSection::manGPS_date_Reading_Lbl), OnlyA},
            {"manGPS_time_Reading_Lbl", fieldOf(p.customGps, &CustomGpsSection::manGPS_time_Reading_Lbl), OnlyA},
            {"manGPS_lat_Reading_Lbl", fieldOf(p.customGps, &CustomGpsSection::manGPS_lat_Reading_Lbl), OnlyA},
            {"manGPS_long_Reading_Lbl", fieldOf(p.customGps, &CustomGpsSection::manGPS_long_Reading_Lbl), OnlyA},
            {"dateInput_LE", fieldOf(p.customGps, &CustomGpsSection::dateInput_LE), OnlyA},
            {"timeInput_LE", fieldOf(p.customGps, &CustomGpsSection::timeInput_LE), OnlyA},
            {"latitudeInput_LE", fieldOf(p.customGps, &CustomGpsSection::latitudeInput_LE), OnlyA},
            {"longitudeInput_LE", fieldOf(p.customGps, &CustomGpsSection::longitudeInput_LE), OnlyA},
        };
        for (const Member &m : members) {
            const QString name = QString::fromLatin1(m.name);
            // On model B the pointer itself must be null; a hidden or disabled widget would not
            // do. The continue skips the checks below, which need a widget.
            if (modelB && m.has == OnlyA) {
                QVERIFY2(!m.widget, qPrintable(name + QStringLiteral(" exists on a model B page")));
                continue;
            }
            QVERIFY2(m.widget, qPrintable(name + QStringLiteral(" is missing from the page")));
            // A widget that was created but never placed in the page would pass the null check and
            // still not be seen by the user.
            QVERIFY2(p.isAncestorOf(m.widget), qPrintable(name + QStringLiteral(" is not inside the page")));
            // The object name must equal the member's name, so a pointer that was set to a
            // neighbouring widget shows up here.
            QCOMPARE(m.widget->objectName(), name);
        }
    }

    // A pending write wins over a good poll result: the values are there and the error flag is
    // clear, yet the row and the page are blanked.
    void updatingBlanksModelB()
    {
        Window win(QStringLiteral("TX4-Arvo"));
        TORVA &r = win.record();
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.values.insert(QStringLiteral("serialNo"), QStringLiteral("7"));
            o.errorFlag = false;
        });
        // Set by hand in place of a queued write. Together with the clear error flag it leaves the
        // write as the reason for the blanking.
        r.commThread->writeFlag = true;
        win.c().updateDashValues(r);
        DashboardPage &d = *win.dashboard;
        // The three kinds of blanking differ: this one label reads "Updating", the measurement
        // cells read "N/A", and the page's other readings become empty.
        QCOMPARE(d.statGBInst1MeasLbl->text(), QStringLiteral("Updating"));
        QCOMPARE(d.arrayOfGHILbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(d.arrayOfTempLbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(win.field(&CommunicationSection::pyr1_irr_LE), QStringLiteral("N/A")); // shows GHI on model B
        // The result above holds serial number "7", so an empty field shows that the value was
        // withheld and not that it was lacking.
        QCOMPARE(win.field(&CommunicationSection::instSerialNo_LE), QString());
        QCOMPARE(win.field(&CommunicationSection::pyr1_temp_LE), QString());
    }

    void disconnectedDisablesAndBlanks()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        // The error flag alone makes the unit count as disconnected; no values are put in or taken
        // out.
        r.commThread->editOutcomeForTests([&](RunOutcome &o) { o.errorFlag = true; });
        win.c().updateDashValues(r);
        QCOMPARE(win.field(&CommunicationSection::CommStatus_LE), QStringLiteral("Disconnected"));
        QVERIFY(!win.page().mode->beginMode_Btn->isEnabled());
        QVERIFY(!win.page().torvaSettings->beginReset_Btn->isEnabled());
        // Nothing here shows the page, so isVisible would be false whatever the refresh did.
        // isHidden tells whether the button itself was hidden.
        QVERIFY(win.page().communication->sysStatusInfo_Btn->isHidden());
        QCOMPARE(win.dashboard->arrayOfDNILbls[0]->text(), QStringLiteral("N/A"));
        QCOMPARE(win.field(&CommunicationSection::SysStatus_LE), QString());
    }

    void aCodeOutsideItsTableIsShownAndLoggedOnce()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        // Only the status code 99 is meant to fall outside its table. The single log entry
        // expected below also means that the mode and the parityStopbits value were recognised.
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.errorFlag = false;
            o.values.insert(QStringLiteral("mode"), QStringLiteral("2"));
            o.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("99"));
            o.values.insert(QStringLiteral("parityStopbits"), QStringLiteral("513"));
            o.values.insert(QStringLiteral("serialNo"), QStringLiteral("7"));
        });
        win.c().updateDashValues(r);
        // The flag is set although a code was unknown: the refresh went on to its connected step
        // and did not stop at the code.
        QVERIFY(win.state.blinkingFlag);
        QCOMPARE(win.logLines(), 1);
        QCOMPARE(win.field(&CommunicationSection::CommStatus_LE), QStringLiteral("Connected"));
        QCOMPARE(win.field(&CommunicationSection::SysStatus_LE), QStringLiteral("Unknown (99)"));
        QCOMPARE(win.field(&CommunicationSection::instSerialNo_LE), QStringLiteral("7"));
        // The same code again: shown, not logged again; a new one is.
        win.c().updateDashValues(r);
        QCOMPARE(win.logLines(), 1);
        // A different unknown code gets an entry of its own, so the count goes from 1 to 2; what
        // is remembered is the code and not merely that the field had one.
        r.commThread->editOutcomeForTests([&](RunOutcome &o) { o.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("98")); });
        win.c().updateDashValues(r);
        QCOMPARE(win.logLines(), 2);
        // A known code replaces the "Unknown" text and adds no entry, so the count stays at 2.
        r.commThread->editOutcomeForTests([&](RunOutcome &o) { o.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("0")); });
        win.c().updateDashValues(r);
        QCOMPARE(win.field(&CommunicationSection::SysStatus_LE), QStringLiteral("No Flags"));
        QCOMPARE(win.logLines(), 2);
    }

    // The field keeps the page's look (underline, height, width): only the colour follows the flags.
    void systemStatusKeepsThePageStyles_data()
    {
        // The code is the raw STATUS_FLAGS value and the second column says whether the error
        // style is expected. Only "0" keeps the normal style; an unknown code such as "40" is
        // styled as an error too.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("error");
        QTest::newRow("no flags") << "0" << false;
        QTest::newRow("No GPS") << "2" << true;
        QTest::newRow("error flags") << "10" << true;
        QTest::newRow("unknown code") << "40" << true;
    }
    void systemStatusKeepsThePageStyles()
    {
        QFETCH(QString, code);
        QFETCH(bool, error);
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        auto *page = qobject_cast<instrumentPage *>(win.registry.arrayOfInstPages().front());
        QVERIFY(page);
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.errorFlag = false;
            o.values.insert(QStringLiteral("mode"), QStringLiteral("2"));
            o.values.insert(QStringLiteral("STATUS_FLAGS"), code);
        });
        win.c().updateDashValues(r);
        QWidget *field = win.page().communication->SysStatus_LE;
        // The expected sheets are taken from the page itself, so a change of colour there does not
        // break the test.
        QCOMPARE(field->styleSheet(), error ? page->communication->sysStatStyleError : page->communication->sysStatStyle);
        // The literal rules guard the page's own strings: if both the field and the page lost the
        // underline or a size, the comparison above would still pass.
        QVERIFY(field->styleSheet().contains(QLatin1String("border-bottom: 1px solid #B0B2B2")));
        QVERIFY(field->styleSheet().contains(QLatin1String("min-height: 42px")));
        QVERIFY(field->styleSheet().contains(QLatin1String("max-width: 210px")));
    }

    // The data folder is gone: the log step's failures are reported and the
    // refresh still completes its connected step.
    void aFailedLogStepStillCompletesTheConnectedStep()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.errorFlag = false;
            o.values.insert(QStringLiteral("mode"), QStringLiteral("2"));
            o.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("0"));
            o.values.insert(QStringLiteral("serialNo"), QStringLiteral("7"));
            o.values.insert(QStringLiteral("timeStamp"), QStringLiteral("03/15/2024 14:03:27"));
        });
        // Removed only after the Window is complete, so the setup can still use the folder. The
        // error log lies one level higher and survives to be read below.
        QVERIFY(QDir(win.dir.path() + QStringLiteral("/Data")).removeRecursively());
        win.state.DNI_update = true;
        win.c().updateDashValues(r);
        QVERIFY(win.state.blinkingFlag);
        // The tick's failures (graph and backup file) in its one entry.
        QVERIFY(win.logLines() >= 1);
        QFile log(win.dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        // Both file names must be in the log, so a failure with one file did not keep the other
        // from being tried and reported.
        QVERIFY2(logged.contains("backup.txt") && logged.contains("graphFile.txt"), logged.constData());
        QCOMPARE(win.field(&CommunicationSection::CommStatus_LE), QStringLiteral("Connected"));
        QVERIFY(win.page().torvaSettings->beginReset_Btn->isEnabled());
    }

    // A reading held "Updating..." for a write keeps it through the
    // refreshes of the write and takes the unit's value after; a field
    // that only shows the same text is not held.
    void anUpdatingHoldLastsUntilTheUnitsValue()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        instrumentPage &p = win.page();
        // showUpdating puts up the text and marks the field as held. The satellites field below
        // gets the same text by a plain setText, without the mark, to show that the mark decides
        // and not the text.
        p.showUpdating(p.communication->MODBUSReading_Lbl);
        p.showUpdating(p.mode->currentMode_LE);
        p.communication->GPS_SATS_LE->setText(PageSection::kUpdating);
        // The mode's flag follows the hold put on currentMode_LE. No time or location field is
        // held, so the other flag stays false.
        QVERIFY(win.c().pageInputs().modeUpdating);
        QVERIFY(!win.c().pageInputs().timeLocationUpdating);

        r.commThread->editOutcomeForTests([&](RunOutcome &o) { o.errorFlag = false; });
        // With a write pending, the two held fields keep "Updating..." while the unheld one is
        // blanked like any other reading.
        r.commThread->writeFlag = true;
        win.c().updateDashValues(r);
        QCOMPARE(win.field(&CommunicationSection::MODBUSReading_Lbl), QStringLiteral("Updating..."));
        QCOMPARE(widgetText(win.page().mode->currentMode_LE), QStringLiteral("Updating..."));
        QCOMPARE(win.field(&CommunicationSection::GPS_SATS_LE), QString());
        QVERIFY(p.isUpdating(p.communication->MODBUSReading_Lbl));

        // The write is over and the result now carries fresh values, so the next refresh shows
        // node "12" and releases the hold.
        r.commThread->writeFlag = false;
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.values.insert(QStringLiteral("NODE_ID"), QStringLiteral("12"));
            o.values.insert(QStringLiteral("mode"), QStringLiteral("2"));
        });
        win.c().updateDashValues(r);
        QCOMPARE(win.field(&CommunicationSection::MODBUSReading_Lbl), QStringLiteral("12"));
        QVERIFY(!p.isUpdating(p.communication->MODBUSReading_Lbl));
        // Another pending write: the unit's value is blanked, not held.
        r.commThread->writeFlag = true;
        // The hold ended with the value "12" and nobody asked for a new one, so this write blanks
        // the field.
        win.c().updateDashValues(r);
        QCOMPARE(win.field(&CommunicationSection::MODBUSReading_Lbl), QString());
    }

    void writeCycleEnd()
    {
        Window win(QStringLiteral("TX-7RX Arvo"));
        TORVA &r = win.record();
        // Both flags are set as they stand during a write, to see that writeResponse leaves them
        // alone.
        r.commThread->writeFlag = r.commThread->skipFlag = true;
        r.commThread->editOutcomeForTests([&](RunOutcome &o) {
            o.errorFlag = true;
            o.detailedResponse = QStringLiteral("Failed to write register");
        });
        // The restart flag and the changed baud rate are markers: had writeResponse carried out
        // the reset's record change after this failed write, one of them would no longer be as set
        // here.
        win.state.restartInstrumentFlag = true;
        r.comm.baudrate = 9600;
        win.c().writeResponse(r);
        // The worker's flags are its write queue's, cleared once its run has returned.
        QVERIFY(r.commThread->writeFlag);
        // The flag is set even though the write failed, so a failure ends the cycle in the same
        // way.
        QVERIFY(win.state.blinkingFlag);
        // A factory reset's record change is its batch's own ending, only
        // when the unit took "resetAll".
        QVERIFY(win.state.restartInstrumentFlag);
        QCOMPARE(r.comm.baudrate, 9600);
        QFile log(win.dir.path() + QStringLiteral("/errorLog.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The worker's detailedResponse must reach the log as an error with its wording unchanged.
        QVERIFY(log.readAll().contains("- ERROR: Failed to write register"));
    }
};

// Creates the application object before the test class runs; no QWidget may be built without it.
QTEST_MAIN(TestDashboardWalk)
#include "tst_dashboardwalk.moc"
