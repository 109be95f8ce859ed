/*
 * Checks the rules that turn one set of values read from a unit into what the page should show,
 * with no window, unit or thread involved. Each test builds a fresh rig, changes a few readings,
 * page inputs or state fields, runs one refresh or several, and compares the returned result and
 * the state left behind. The state and the readings live on between runs of the same rig, so the
 * order of runs inside a test matters: several rules hold a text for a counted number of refreshes
 * or use what the refresh before stored. Where a function has a partner ending in _data, Qt Test
 * runs it once per row of that table.
 */
#include "refresh/refreshrules.h"

#include "core/errors.h"

#include <QTest>

using namespace veska;

namespace {

// A connected model A unit in TSB mode with both pyranometers.
ReadValues unitA()
{
    // These readings are picked so that derived texts can be checked by hand: calibrationValue 612
    // less rsb_enc 100 is 512, a half turn, and manGPS_lat 512 reads as 5.12. Many tests compare
    // against these very numbers, so changing one here means following it through their expected
    // texts.
    return ReadValues{
        {"firmwareVersion", "105"}, {"serialNo", "1234"}, {"sensorModel", "3"}, {"STATUS_FLAGS", "0"},
        {"mode", "2"}, {"timeStamp", "03/05/2024 14:07:09"}, {"GHI", "812.5"}, {"DHI", "95.0"}, {"DNI", "880.1"},
        {"pyr1_reading", "812.5"}, {"pyr1_temp", "31.2"}, {"pyr1_tiltX", "0.1"}, {"pyr1_tiltY", "-0.2"},
        {"pyr1_RH", "20.0"}, {"pyr1_sensor", "1"}, {"pyr2_sensor", "2"}, {"pyr2_irradiance", "95.0"},
        {"pyr2_temp", "30.0"}, {"pyr2_tiltX", "0.0"}, {"pyr2_tiltY", "0.3"}, {"pyr2_RH", "21.0"},
        {"PYR2_ENABLED", "1"}, {"GPS_SATS", "9"}, {"latitude", "60.17"}, {"longitude", "24.94"},
        {"elevation", "45.2"}, {"azimuth", "180.5"}, {"bandAngle", "12.0"}, {"calibrationValue", "612"},
        {"rsb_enc", "100"}, {"baudrate", "19200"}, {"parityStopbits", "513"}, {"NODE_ID", "1"},
        {"pyr1_node_addr", "2"}, {"pyr2_node_addr", "3"}, {"Manual_GPS_mode", "0"}, {"manGPSYear", "2024"},
        {"manGPSMonth", "3"}, {"manGPSDay", "9"}, {"manGPSHour", "7"}, {"manGPSMinute", "5"},
        {"manGPS_lat", "512"}, {"manGPS_long", "-2494"}, {"demo_mode", "0"}, {"bandOffset", "3"},
    };
}

// Holds all that one refresh takes in. The state and values are handed to the rules for changing,
// so a second run starts from what the first left; the page inputs stand for widgets, and a test
// that needs them to follow a result must set them itself.
struct Rig {
    RefreshState state;
    // This and timers are references into state, so state has to be declared before them. A copied
    // Rig would still refer to the maps of the rig it was copied from.
    QHash<QString, bool> &flags = state.editingFlagsDict;
    QHash<QString, int> &timers = state.editingTimersDict;
    RefreshInputs page;
    ReadValues values = unitA();
    Rig()
    {
        // The six settings a user can edit start with no edit under way, so a plain run skips none
        // of them. A test marks one as edited by setting its flag to true.
        flags = QHash<QString, bool>{{"NODE_ID", false}, {"baudrate", false}, {"parity", false},
                                     {"stopbits", false}, {"pyr1_node_addr", false}, {"pyr2_node_addr", false}};
        timers = QHash<QString, int>{{"NODE_ID", 0}, {"baudrate", 0}, {"parity", 0},
                                     {"stopbits", 0}, {"pyr1_node_addr", 0}, {"pyr2_node_addr", 0}};
        // The page starts in step with unitA: the toggle is checked as PYR2_ENABLED is "1", and
        // the refresh before is taken to have found the unit connected. A run without changes
        // therefore asks for no toggle change.
        page.gpsButton = RefreshInputs::GpsButton::Set;
        page.pyr2ToggleChecked = true;
        page.wasConnected = true;
    }
    // With no arguments this is a model A unit that answered without error and has nothing
    // pending. The values go in as they stand, including any "N/A" an earlier run wrote back into
    // them.
    RefreshResult run(bool modelB = false, bool error = false, bool pending = false)
    {
        return refreshRules(modelB, values, error, pending, page, state);
    }
};

// Gives the text the walk produced for a key, the first one if there were several. A key without
// an entry gives "<skipped>", which keeps "the field is left alone" apart from "the field is set
// to an empty text".
QString textOf(const RefreshResult &r, const QString &key)
{
    for (const auto &[k, t] : r.texts)
        if (k == key)
            return t;
    return QStringLiteral("<skipped>");
}

} // namespace

class TestRefreshRules : public QObject {
    Q_OBJECT
private slots:
    void statusFlags_data()
    {
        // Codes are sums of flags, joined in rising order: 3 is 1 + 2 and reads "Reserved, No
        // GPS". In these rows install is refused exactly when the 2 for No GPS is part of the sum,
        // while the error style goes with anything but "0".
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("info");
        QTest::addColumn<bool>("install");
        QTest::newRow("0") << "0" << "No Flags" << false << false << true;
        QTest::newRow("1") << "1" << "Reserved" << true << false << true;
        QTest::newRow("2") << "2" << "No GPS" << true << false << false;
        QTest::newRow("3") << "3" << "Reserved, No GPS" << true << false << false;
        QTest::newRow("4") << "4" << "No Calibration" << true << false << true;
        QTest::newRow("8") << "8" << "Offset Error" << true << false << true;
        // 10 is 2 + 8, which would read "No GPS, Offset Error": 6 + 2 + 12 = 20 characters. That
        // is replaced by "error flags" and the info button appears, while the 18 characters of
        // "Reserved, No Motor" for code 17 are still written out.
        QTest::newRow("10 is 20 characters") << "10" << "error flags" << true << true << false;
        QTest::newRow("16") << "16" << "No Motor" << true << false << true;
        QTest::newRow("17") << "17" << "Reserved, No Motor" << true << false << true;
        QTest::newRow("18 is 16 characters") << "18" << "No GPS, No Motor" << true << false << false;
        // A missing reading is shown in the error style but does not block the install.
        QTest::newRow("N/A") << "N/A" << "N/A" << true << false << true;
    }
    void statusFlags()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(bool, error);
        QFETCH(bool, info);
        QFETCH(bool, install);
        Rig rig;
        rig.values.insert(QStringLiteral("STATUS_FLAGS"), code);
        const RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("STATUS_FLAGS")), text);
        QCOMPARE(r.statusFlagsError, error);
        QCOMPARE(r.statusInfoButtonVisible, info);
        // value() throws on an empty optional, so this also requires the rules to decide about the
        // install button for each row, not only when it changes.
        QCOMPARE(r.installEnabled.value(), install);
    }

    void codeOutsideItsTableShowsUnknownAndTheRestGoesOn_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("shownKeys"); // keys of the walk showing the unknown text
        QTest::addColumn<QString>("shown");
        QTest::newRow("status flags 40") << "STATUS_FLAGS" << "40" << QStringList{"STATUS_FLAGS"} << "Unknown (40)";
        // One reading feeds two fields here, so both show the unknown text, yet the code is
        // expected only once in unknownCodes.
        QTest::newRow("parity/stop bits 999") << "parityStopbits" << "999" << QStringList{"parity", "stopbits"}
                                              << "Unknown (999)";
        QTest::newRow("mode 9") << "mode" << "9" << QStringList{"mode"} << "Unknown (9)";
        // The reading shows the unit's rate; only the list has no entry for it.
        QTest::newRow("baud not in the list") << "baudrate" << "4800" << QStringList{"baudrate"} << "4800";
    }
    void codeOutsideItsTableShowsUnknownAndTheRestGoesOn()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QStringList, shownKeys);
        QFETCH(QString, shown);
        Rig rig;
        // Without this the refresh gives no log tick, and the check of logTickTime below would
        // have nothing to read.
        rig.state.DNI_update = true;
        rig.values.insert(key, value);
        const RefreshResult r = rig.run();
        QCOMPARE(r.state, ConnectionState::Connected);
        for (const QString &k : shownKeys)
            QCOMPARE(textOf(r, k), shown);
        // The list carries the key and the raw value as read, not the shown text: {"mode", "9"}
        // rather than "Unknown (9)".
        QCOMPARE(r.unknownCodes, (QList<QPair<QString, QString>>{{key, value}}));
        // Every other key, the log tick and the editors go on.
        QCOMPARE(r.texts.size(), readWidgetKeys(false).size());
        QCOMPARE(textOf(r, QStringLiteral("GHI")), QStringLiteral("812.5"));
        QCOMPARE(textOf(r, QStringLiteral("timeStamp")), QStringLiteral("03/05/2024 14:07:09"));
        QCOMPARE(r.logTickTime.value(), QStringLiteral("14:07:09"));
        QVERIFY(r.nodeIndex.has_value());
        // An editor gets no choice when its code is not in the table, and only that editor: the
        // baud row leaves baudIndex empty but still fills parityChoice, and the parity row does
        // the reverse.
        QCOMPARE(r.baudIndex.has_value(), key != QLatin1String("baudrate"));
        QCOMPARE(r.parityChoice.has_value(), key != QLatin1String("parityStopbits"));
    }

    void unknownModeAndFlagsAreNotTakenForKnownOnes()
    {
        // The state keeps the unknown text itself, so later comparisons with a known mode or flag
        // name do not match. The caption is then the band angle one and no mode radio is named for
        // checking.
        Rig rig;
        rig.values.insert(QStringLiteral("mode"), QStringLiteral("9"));
        rig.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("40"));
        const RefreshResult r = rig.run();
        QCOMPARE(rig.state.mode, QStringLiteral("Unknown (9)"));
        QCOMPARE(rig.state.STATUS_FLAGS, QStringLiteral("Unknown (40)"));
        QVERIFY(r.statusFlagsError); // shown in the error style
        QVERIFY(!r.statusInfoButtonVisible);
        QCOMPARE(r.angleCaption, QStringLiteral("Current Band Angle:"));
        QVERIFY(r.checkModeRadio.isEmpty());
        QCOMPARE(r.unknownCodes.size(), 2);
    }

    void unknownCodeIsNotedOncePerDistinctCode()
    {
        // The key and the code count together: "40" under STATUS_FLAGS does not use up "40" under
        // mode, and a repeat of either pair answers false.
        UnknownCodeNotes notes;
        QVERIFY(notes.firstSeen(QStringLiteral("STATUS_FLAGS"), QStringLiteral("40")));
        QVERIFY(!notes.firstSeen(QStringLiteral("STATUS_FLAGS"), QStringLiteral("40")));
        QVERIFY(notes.firstSeen(QStringLiteral("STATUS_FLAGS"), QStringLiteral("41")));
        QVERIFY(notes.firstSeen(QStringLiteral("mode"), QStringLiteral("40")));
        QVERIFY(!notes.firstSeen(QStringLiteral("mode"), QStringLiteral("40")));
    }

    void baud11520Shows115200()
    {
        Rig rig;
        // 11520 is taken as 115200 before the list is searched, so it finds an entry, the one at
        // index 4, where 4800 in the table above finds none.
        rig.values.insert(QStringLiteral("baudrate"), QStringLiteral("11520"));
        const RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("baudrate")), QStringLiteral("115200"));
        QCOMPARE(r.baudIndex.value(), 4);
        QCOMPARE(textOf(r, QStringLiteral("parity")), QStringLiteral("Even"));
        QCOMPARE(textOf(r, QStringLiteral("stopbits")), QStringLiteral("1"));
        QCOMPARE(r.parityChoice.value(), QStringLiteral("Even"));
        // Node lists start at address 1, so the index is the address less one: addresses 1, 2 and
        // 3 give 0, 1 and 2.
        QCOMPARE(r.nodeIndex.value(), 0);
        QCOMPARE(r.pyr1NodeIndex.value(), 1);
        QCOMPARE(r.pyr2NodeIndex.value(), 2);
    }

    void bandAngle_data()
    {
        QTest::addColumn<int>("difference");
        QTest::addColumn<QString>("text");
        // The angle is 180 + difference * 360 / 1024, brought into one turn and then rounded, with
        // halves going to the even number. For 64 that is 180 + 22.5 = 202.5, shown as 202; for
        // -900 it is 180 - 316.41 = -136.41, plus 360 gives 223.59, shown as 224. A full 360 is
        // shown as 0.
        QTest::newRow("512 gives 360, shown as 0") << 512 << "0";
        QTest::newRow("64 gives 202.5, to even 202") << 64 << "202";
        QTest::newRow("192 gives 247.5, to even 248") << 192 << "248";
        QTest::newRow("-900 wraps to 223.59") << -900 << "224";
        QTest::newRow("0 gives 180") << 0 << "180";
    }
    void bandAngle()
    {
        QFETCH(int, difference);
        QFETCH(QString, text);
        // The encoder stands at 1000 so that the largest negative difference still gives a
        // positive calibration reading, 1000 - 900 = 100. The same pair then goes through a whole
        // refresh, which has to hand the two readings over in the same order.
        QCOMPARE(bandAngleText(QStringLiteral("TSB"), QString::number(1000 + difference), QStringLiteral("1000")), text);
        Rig rig; // through the refresh, in TSB mode
        rig.values.insert(QStringLiteral("calibrationValue"), QString::number(1000 + difference));
        rig.values.insert(QStringLiteral("rsb_enc"), QStringLiteral("1000"));
        const RefreshResult r = rig.run();
        QCOMPARE(r.angleCaption, QStringLiteral("Current Band Angle:"));
        QCOMPARE(r.angleText, text);
        QCOMPARE(textOf(r, QStringLiteral("mode")), QStringLiteral("TSB"));
    }

    void bandAngleNotKnown()
    {
        // One unusable input is enough for "N/A": in turn the mode, the calibration value and the
        // encoder reading.
        QCOMPARE(bandAngleText(QStringLiteral("Insufficient Sats"), QStringLiteral("1"), QStringLiteral("1")), QStringLiteral("N/A"));
        QCOMPARE(bandAngleText(QStringLiteral("TSB"), QStringLiteral("N/A"), QStringLiteral("1")), QStringLiteral("N/A"));
        QCOMPARE(bandAngleText(QStringLiteral("TSB"), QStringLiteral("1"), QStringLiteral("N/A")), QStringLiteral("N/A"));
    }

    void modeTexts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("demo");
        QTest::addColumn<QString>("gps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        // The "3" comes from bandOffset in unitA. It is added in RSB mode with and without demo,
        // but a custom GPS drops it and takes its place in the text.
        QTest::newRow("RSB with offset") << "1" << "0" << "0" << "RSB    Offset: 3" << "Current Offset:";
        QTest::newRow("RSB demo") << "1" << "1" << "0" << "RSB Demo    Offset: 3" << "Current Offset:";
        QTest::newRow("TSB demo") << "2" << "1" << "0" << "TSB Demo" << "Current Band Angle:";
        QTest::newRow("RSB custom GPS") << "1" << "0" << "1" << "RSB Custom GPS" << "Current Offset:";
        QTest::newRow("TSB custom GPS") << "2" << "0" << "1" << "TSB Custom GPS" << "Current Band Angle:";
        QTest::newRow("Manual") << "5" << "0" << "0" << "Manual" << "Current Band Angle:";
    }
    void modeTexts()
    {
        QFETCH(QString, mode);
        QFETCH(QString, demo);
        QFETCH(QString, gps);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        Rig rig;
        rig.values.insert(QStringLiteral("mode"), mode);
        rig.values.insert(QStringLiteral("demo_mode"), demo);
        rig.values.insert(QStringLiteral("Manual_GPS_mode"), gps);
        const RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("mode")), text);
        QCOMPARE(r.angleCaption, caption);
        // Only demo mode asks for the custom GPS button to be disabled; a custom GPS already
        // running does not.
        QCOMPARE(r.disableManualGpsButton, demo == QLatin1String("1"));
    }

    void modelBModeIsDNI()
    {
        // The readings still say mode "2", which model A shows as TSB, so the text here comes from
        // the model and not from the reading. Status flags are not among the texts for this model,
        // and no dashboard time is given.
        Rig rig;
        const RefreshResult r = rig.run(true);
        QCOMPARE(textOf(r, QStringLiteral("mode")), QStringLiteral("DNI"));
        QVERIFY(!r.dashboardTimestamp.has_value());
        QCOMPARE(textOf(r, QStringLiteral("STATUS_FLAGS")), QStringLiteral("<skipped>"));
    }

    void editedSettingHoldsForOneRefresh()
    {
        Rig rig;
        // A flagged setting is passed over by one refresh so that the user's entry is not
        // overwritten; that refresh also clears the flag. The next one writes the reading again
        // and asks for the cursor to be restored. Settings beside it, such as parity, are written
        // all along.
        rig.flags[QStringLiteral("baudrate")] = true;
        RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("baudrate")), QStringLiteral("<skipped>"));
        QCOMPARE(textOf(r, QStringLiteral("parity")), QStringLiteral("Even"));
        QVERIFY(!rig.flags.value(QStringLiteral("baudrate")));
        r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("baudrate")), QStringLiteral("19200"));
        QVERIFY(r.restoreCursor);
    }

    void modeChangeHoldsForTwoRefreshes()
    {
        Rig rig;
        // This input stays true for all three runs, so the hold can only end through the count
        // kept in the state. The count must be back at 0 afterwards, or the next mode change would
        // be held for a different number of refreshes.
        rig.page.modeUpdating = true;
        QCOMPARE(textOf(rig.run(), QStringLiteral("mode")), QStringLiteral("Updating..."));
        QCOMPARE(textOf(rig.run(), QStringLiteral("mode")), QStringLiteral("Updating..."));
        // The field still reads "Updating..." (the walk wrote it); the count ends the hold.
        QCOMPARE(textOf(rig.run(), QStringLiteral("mode")), QStringLiteral("TSB"));
        QCOMPARE(rig.state.modeUpdatingCount, 0);
    }

    void manualModeWritesNotAvailableBack()
    {
        Rig rig;
        // Two runs are needed because the mode a refresh reads takes effect on GHI, DHI and DNI
        // only in the next one. The second run also replaces the readings themselves, so code that
        // looks at the values after the refresh finds "N/A" there and not the old numbers.
        rig.values.insert(QStringLiteral("mode"), QStringLiteral("5"));
        RefreshResult r = rig.run();
        // GHI..DNI come before mode: this refresh still used the previous mode.
        QCOMPARE(textOf(r, QStringLiteral("GHI")), QStringLiteral("812.5"));
        QCOMPARE(rig.state.mode, QStringLiteral("Manual"));
        r = rig.run();
        for (const char *key : {"GHI", "DHI", "DNI"}) {
            QCOMPARE(textOf(r, QString::fromLatin1(key)), QStringLiteral("N/A"));
            QCOMPARE(rig.values.value(QString::fromLatin1(key)), QStringLiteral("N/A"));
        }
    }

    void customGpsTexts()
    {
        Rig rig;
        RefreshResult r = rig.run();
        // Hour and minute are padded to two digits, 7 and 5 giving "07:05", while month and day
        // are not, 3 and 9 giving "3/9/2024". Latitude and longitude arrive in hundredths: -2494
        // becomes -24.94.
        QCOMPARE(textOf(r, QStringLiteral("manGPS_time")), QStringLiteral("07:05"));
        QCOMPARE(textOf(r, QStringLiteral("manGPS_date")), QStringLiteral("3/9/2024"));
        QCOMPARE(textOf(r, QStringLiteral("manGPS_lat")), QStringLiteral("5.12"));
        QCOMPARE(textOf(r, QStringLiteral("manGPS_long")), QStringLiteral("-24.94"));
        QCOMPARE(textOf(r, QStringLiteral("latLong")), QStringLiteral("60.17, 24.94"));
        QCOMPARE(r.currentTimeLocation.value(), QStringLiteral("03/05/2024 14:07:09      60.17, 24.94"));
        QCOMPARE(r.dashboardTimestamp.value(), QStringLiteral("03/05/2024 14:07:09"));

        // Starting a custom GPS hides the old time for two refreshes. The second one clears the
        // mark while still showing "Updating...", so the real time returns on the third.
        rig.state.startingManualGPS = true;
        r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("manGPS_time")), QStringLiteral("Updating..."));
        QCOMPARE(r.dashboardTimestamp.value(), QStringLiteral("Updating..."));
        r = rig.run();
        QCOMPARE(r.dashboardTimestamp.value(), QStringLiteral("Updating..."));
        QVERIFY(!rig.state.startingManualGPS); // two refreshes
        QCOMPARE(rig.run().dashboardTimestamp.value(), QStringLiteral("03/05/2024 14:07:09"));
    }

    void customGpsButtonFollowsTheUnit()
    {
        Rig rig;
        rig.values.insert(QStringLiteral("Manual_GPS_mode"), QStringLiteral("1"));
        // The result is a change to make, worked out from the reading and the button as it is now.
        // The run does not move the button, so the test sets it to Stop by hand; with both in
        // agreement the answer is Keep, and a reading of "0" against Stop gives ToStart.
        QCOMPARE(rig.run().gpsButton, RefreshResult::GpsButton::ToStop);
        rig.page.gpsButton = RefreshInputs::GpsButton::Stop;
        QCOMPARE(rig.run().gpsButton, RefreshResult::GpsButton::Keep);
        rig.values.insert(QStringLiteral("Manual_GPS_mode"), QStringLiteral("0"));
        QCOMPARE(rig.run().gpsButton, RefreshResult::GpsButton::ToStart);
    }

    void pyranometer2DeactivatedWithoutAWrite()
    {
        Rig rig;
        // The rig's toggle is checked, so a reading of "0" disagrees with it and the result has to
        // carry an explicit false. The other pyranometer 2 readings are still present in the
        // values but must not be shown.
        rig.values.insert(QStringLiteral("PYR2_ENABLED"), QStringLiteral("0"));
        const RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("pyr2_sensor")), QStringLiteral("N/A"));
        QCOMPARE(r.pyr2Status, QStringLiteral("Deactivated"));
        for (const char *key : {"pyr2_irradiance", "pyr2_temp", "pyr2_tiltX", "pyr2_tiltY", "pyr2_RH"})
            QCOMPARE(textOf(r, QString::fromLatin1(key)), QStringLiteral("N/A"));
        // The toggle is unchecked with changingPyr2Check set, so its handler writes nothing.
        QCOMPARE(r.pyr2ToggleChecked.value(), false);
        QVERIFY(rig.state.changingPyr2Check);
    }

    void pyranometer2StatusRules()
    {
        Rig rig;
        RefreshResult r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("pyr2_sensor")), QStringLiteral("TP-2"));
        QCOMPARE(r.pyr2Status, QStringLiteral("Connected"));
        // The toggle already agrees with the unit, so no change is asked for; setting it
        // regardless could set off its handler on each refresh.
        QVERIFY(!r.pyr2ToggleChecked.has_value());
        rig.values.insert(QStringLiteral("pyr2_temp"), QStringLiteral("0.0"));
        rig.values.insert(QStringLiteral("pyr2_RH"), QStringLiteral("0.0"));
        QCOMPARE(rig.run().pyr2Status, QStringLiteral("Disconnected"));
        // A toggle the user just switched: its status reads "Updating..." for one refresh.
        rig.page.pyr2StatusUpdating = true;
        // The page input says the label is held and this mark says the hold is still owed one
        // refresh. The run skips the field and clears the mark.
        rig.state.updatePyr2StatFlag = true;
        r = rig.run();
        QCOMPARE(textOf(r, QStringLiteral("pyr2_sensor")), QStringLiteral("<skipped>"));
        QVERIFY(!rig.state.updatePyr2StatFlag);
    }

    void pyranometerPresenceModelB()
    {
        Rig rig;
        // Humidity stays at its normal reading for both sensors, so on model B the temperature
        // alone, either "0.0" or "N/A", is enough to count a sensor as disconnected.
        rig.values.insert(QStringLiteral("pyr1_temp"), QStringLiteral("0.0"));
        rig.values.insert(QStringLiteral("pyr2_temp"), QStringLiteral("N/A"));
        const RefreshResult r = rig.run(true);
        QCOMPARE(r.pyr1Status, QStringLiteral("Disconnected"));
        QCOMPARE(textOf(r, QStringLiteral("pyr1_sensor")), QStringLiteral("N/A"));
        QCOMPARE(r.pyr2Status, QStringLiteral("Disconnected"));
    }

    void calibrationValueUnderNoMotor()
    {
        Rig rig;
        // 16 is the No Motor flag. The first run stores its text in the state too late for the
        // calibration value, and the second finds it there, so swapping or dropping a run changes
        // the outcome.
        rig.values.insert(QStringLiteral("STATUS_FLAGS"), QStringLiteral("16"));
        QCOMPARE(textOf(rig.run(), QStringLiteral("calibrationValue")), QStringLiteral("612")); // flags of the refresh before
        QCOMPARE(textOf(rig.run(), QStringLiteral("calibrationValue")), QStringLiteral("N/A"));
    }

    void connectionStates()
    {
        Rig rig;
        // The second argument of run is the read error and the third is the pending mark; each on
        // its own leads to its own state.
        QCOMPARE(rig.run(false, true).state, ConnectionState::Disconnected);
        QCOMPARE(rig.run(false, false, true).state, ConnectionState::Updating);
        // While a checkpoint is set and the firmware version is "N/A", the unit counts as
        // connecting even though the read failed. Once a version is read the state is Connected
        // and the checkpoint is emptied, so a later error would count as a disconnect again.
        rig.state.addingCheckpoint = QStringLiteral("listen");
        rig.values.insert(QStringLiteral("firmwareVersion"), QStringLiteral("N/A"));
        QCOMPARE(rig.run(false, true).state, ConnectionState::Connecting); // first match wins
        rig.values.insert(QStringLiteral("firmwareVersion"), QStringLiteral("105"));
        QCOMPARE(rig.run().state, ConnectionState::Connected);
        QVERIFY(rig.state.addingCheckpoint.isEmpty());
    }

    // The success instruction goes once the unit reads as connected; a
    // failure's text only after the power cycle it asks for.
    void updatesStatusClearing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("wasConnected"); // what the refresh before found
        QTest::addColumn<bool>("cleared");
        const QString powerOff = QStringLiteral("Power off the Torva. Reconnect the cable to the RSB and power back on.");
        const QString failed = QStringLiteral("Error: Write Error. Power cycle and try again.");
        // In these rows a finished or failed text is cleared only if the refresh before did not
        // find the unit connected, since a unit that never went away has not been power cycled
        // yet.
        QTest::newRow("power-off instruction, still connected") << powerOff << true << false;
        QTest::newRow("power-off instruction, after the power cycle") << powerOff << false << true;
        QTest::newRow("update complete, still connected") << QStringLiteral("Status: Update Complete") << true << false;
        QTest::newRow("update complete, after a restart") << QStringLiteral("Status: Update Complete") << false << true;
        QTest::newRow("progress") << QStringLiteral("Status: Erasing Flash") << true << false;
        QTest::newRow("failure, still connected") << failed << true << false;
        QTest::newRow("failure, after a disconnect or while connecting") << failed << false << true;
        QTest::newRow("bad file, still connected")
            << QStringLiteral("Error: There was an issue with the update file.") << true << false;
    }
    void updatesStatusClearing()
    {
        QFETCH(QString, status);
        QFETCH(bool, wasConnected);
        QFETCH(bool, cleared);
        Rig rig;
        // As the page reads its status label.
        rig.page.updatesStatusDone = status.contains(QLatin1String("Power")) || status.contains(QLatin1String("Complete"));
        // The two marks can both be set: "Error: Write Error. Power cycle and try again." contains
        // "Power" and starts with "Error: ". The text about the update file sets only the failed
        // mark, and "Status: Erasing Flash" sets neither.
        rig.page.updatesStatusFailed = status.startsWith(QLatin1String("Error: "));
        rig.page.wasConnected = wasConnected;
        QCOMPARE(rig.run().clearUpdatesStatus, cleared);
    }

    void logTick()
    {
        Rig rig;
        // A tick is given only when DNI_update is set, and it carries just the time half of the
        // unit's own timestamp, "14:07:09" out of "03/05/2024 14:07:09".
        QVERIFY(!rig.run().logTickTime.has_value());
        rig.state.DNI_update = true;
        QCOMPARE(rig.run().logTickTime.value(), QStringLiteral("14:07:09"));
        rig.values.insert(QStringLiteral("timeStamp"), QStringLiteral("N/A"));
        QVERIFY(!rig.run().logTickTime.has_value());
    }
};

// No application object is created, which is enough as long as the tests use plain values. A test
// that needs widgets would have to run under QTEST_MAIN instead.
QTEST_APPLESS_MAIN(TestRefreshRules)
#include "tst_refreshrules.moc"
