// The three procedures through their popups' buttons, on a registered model A
// system without a unit: the writes are recorded and each batch's ending is
// played by the test, with the outcome it chooses.
#include "procedures/procedurescontroller.h"
#include "procedures/procedurelogic.h"

#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "settings/settingscontroller.h"
#include "shell/errorcatcher.h"
#include "shell/systemregistry.h"
#include "station/station.h"

#include "programdir.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace veska;

namespace {

// Flattens a batch to "name=value" pairs joined by single spaces, in write order, so one string
// comparison checks names, values and order together: the pairs (resetAll, 1) and (update, 1)
// become "resetAll=1 update=1".
QString show(const WriteArray &a)
{
    QStringList out;
    for (const WritePair &p : a)
        out << p.first + QLatin1Char('=') + p.second.toString();
    return out.join(QLatin1Char(' '));
}

// Records each batch; the test plays its ending.
struct RecordingWriter : RegisterWriter {
    // Entries stay in the list after their ending was played, so an index keeps meaning the same
    // batch for the whole test.
    QList<WriteBatch> batches;
    // Accepts each batch but never calls its done callback. The controller is thus held in the
    // state between handing over a write and its ending until the test calls end().
    bool writeRegister(WriteBatch batch) override
    {
        batches.append(std::move(batch));
        return true;
    }
};

// The order of the members matters: the controllers are built with references to registry, state,
// errors and writer, so those stand above them and are also destroyed after them.
struct Fixture {
    test::ProgramDirectory dir;
    SystemRegistry registry;
    MainWindowState state;
    ErrorCatcher errors{state, dir.path()};
    ScreenTier tier = screenTierFor(1920);
    SettingsController settings{registry, state, errors, tier, InstallationSettings{dir.path(), {}}};
    RecordingWriter writer;
    // An alias of the writer's list, not a copy, so a batch is visible here as soon as it is
    // recorded.
    QList<WriteBatch> &batches = writer.batches;
    ProceduresController procedures{registry, state, errors, writer, QSize(1280, 800)};
    QLabel dashMode;

    // Puts one system in the registry with its settings file on disk. Baud rate 9600 and node 5
    // are chosen to differ from the 19200 and 1 a factory reset leaves; otherwise the reset tests
    // could not tell a changed record from an untouched one.
    explicit Fixture(const QString &model = QStringLiteral("TX-7RX Arvo"))
    {
        dir.registerSystem(model, QStringLiteral("7"), dir.path() + QStringLiteral("/no-port"), Parity::None);
        auto made = std::make_unique<TORVA>(model, QStringLiteral("7"), dir.path());
        // loadSettings() returns true on failure. qFatal ends the run, whereas a QVERIFY here
        // would only leave the constructor and let the test go on with a half-built fixture.
        if (made->loadSettings())
            qFatal("the registered system's settings file cannot be read");
        made->comm.baudrate = 9600;
        made->comm.node = 5;
        made->saveSettings();
        // The reference is taken before the pointer is moved. In the add() call below the order in
        // which the arguments are evaluated is not fixed, so reading through "made" there could
        // meet an emptied pointer; the object itself does not move.
        TORVA &rec = *made;
        registry.add(std::move(made), settings.createInstrumentPage(rec));
        // The label stands in for the dashboard and keeps the last mode text the controller asked
        // for.
        QObject::connect(&procedures, &ProceduresController::dashboardModeTextRequested, &dashMode, &QLabel::setText);
    }
    ~Fixture()
    {
        // Guides are closed while the registry, state and writer still exist, because leaving a
        // guide can hand over a restore batch. The pages are deleted only after that.
        procedures.closeAll();
        qDeleteAll(registry.arrayOfInstPages());
    }
    // The cast gives null for another page type; the tests use the result unchecked because the
    // constructor added the page themselves rely on.
    instrumentPage *page() { return qobject_cast<instrumentPage *>(registry.firstPage()); }
    TORVA &record() { return *registry.first(); }
    // Lists the batches since the fixture was built, not since the last call, so an expected list
    // has to begin with the batch that started the guide.
    QStringList written() const
    {
        QStringList out;
        for (const WriteBatch &b : batches)
            out << show(b.writeArray);
        return out;
    }
    // The batch's ending as the write queue runs it.
    void end(int i, bool ok, int pairsWritten)
    {
        // A batch may come without a callback. pairsWritten is the number of pairs the unit took
        // before the ending: end(0, false, 1) on "resetAll=1 update=1" means that resetAll was
        // taken and update was not. The callback is not cleared, so a batch should be ended once.
        if (batches[i].done)
            batches[i].done(WriteOutcome{ok, pairsWritten, ok ? QString() : QStringLiteral("no answer")});
    }
};

// A refresh of a Manual unit showing its band angle.
StationSnapshot angleShown(const QString &angle)
{
    // The angle is passed as display text, so a test can also hand in "N/A". The other fields keep
    // their defaults.
    StationSnapshot snap;
    snap.refresh.angleCaption = QStringLiteral("Current Band Angle:");
    snap.refresh.angleText = angle;
    return snap;
}

// Mode code 2 is TSB and 1 is RSB, in new_rsb_mode as well as in work_mode. The guide's batches
// set both, each followed by its own update=1.
const QString kToTSB = QStringLiteral("new_rsb_mode=2 set_rsb_mode=1 update=1 work_mode=2 update=1");
const QString kToRSB = QStringLiteral("new_rsb_mode=1 set_rsb_mode=1 update=1 work_mode=1 update=1");
// Calibration has code 3 and, unlike the installation batches, no work_mode part; the restores
// after calibration leave it out too.
const QString kCalMode = QStringLiteral("new_rsb_mode=3 set_rsb_mode=1 update=1");

// Insists on a button the user could really press. A failing check returns from this helper only:
// the test is marked as failed but runs on in its caller. The click is delivered before the
// function returns, so the batches it causes can be compared on the next line.
void click(QPushButton *b)
{
    QVERIFY2(b->isVisible() && b->isEnabled(), qPrintable(b->text() + QStringLiteral(" is not clickable")));
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// Each test builds its own Fixture, so no mode, batch or settings file carries over from one test
// to the next. Functions ending in _data supply the rows for the test of the same name.
class TestProcedures : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. The tests press a popup's buttons after the call that
    // opened it has returned, so the popups must not hold that call.
    void initTestCase() { ProceduresController::setModalForTests(false); }

    // ---- installation guide ----

    void installationRsbFinishRestoresRsb()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.startInstallation();
        // The TSB batch goes out when the guide opens, before any button is pressed. Its ending is
        // never played here, which is why the "Updating..." texts and modeChangeFlag can be
        // checked next.
        QCOMPARE(f.written(), QStringList{kToTSB});
        QCOMPARE(f.page()->mode->currentMode_LE->text(), QStringLiteral("Updating..."));
        QCOMPARE(f.dashMode.text(), QStringLiteral("Updating..."));
        QVERIFY(f.state.modeChangeFlag);
        installationPopupWindow *p = f.procedures.installationPopupShown();
        QVERIFY(p);
        QCOMPARE(p->guide->currentIndex(), int(installationGuide::Setup));
        // Four "Next" clicks lead from Setup over the loading page and steps 1 and 2 to step 3,
        // the page with Finish.
        click(p->setupNext_Btn);
        click(p->loadingNext_Btn);
        click(p->step1Next_Btn);
        click(p->step2Next_Btn);
        QCOMPARE(p->guide->currentIndex(), int(installationGuide::Step3));
        click(p->finish_Btn);
        // The restore is handed over although the TSB batch has not ended: leaving the guide does
        // not wait for the start batch, and the order of the list is the order of the writes.
        QCOMPARE(f.written(), (QStringList{kToTSB, kToRSB}));
        QVERIFY(!f.procedures.installationPopupShown());
    }

    void installationBackThenCloseOnPageOne()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.startInstallation();
        installationPopupWindow *p = f.procedures.installationPopupShown();
        click(p->setupNext_Btn);
        click(p->loadingBack_Btn);
        QCOMPARE(p->guide->currentIndex(), int(installationGuide::Setup));
        click(p->setupClose_Btn);
        // Turning pages forward and back writes nothing; only opening and closing the guide add a
        // batch.
        QCOMPARE(f.written(), (QStringList{kToTSB, kToRSB}));
    }

    void installationManualRestoresTheBandAngle()
    {
        Fixture f;
        f.state.mode = QStringLiteral("Manual");
        // This refresh comes before the start and supplies the angle that the restore must bring
        // back.
        f.procedures.followSnapshot(f.record(), angleShown(QStringLiteral("62")));
        f.procedures.startInstallation();
        f.procedures.followSnapshot(f.record(), angleShown(QStringLiteral("N/A"))); // the unit is in TSB meanwhile
        click(f.procedures.installationPopupShown()->setupClose_Btn);
        // The restore must use the angle known at the start. If the later "N/A" replaced it, the
        // 62 would be lost. The register takes ten times the shown angle, hence 620.
        QCOMPARE(f.written(),
                 (QStringList{kToTSB, QStringLiteral("new_rsb_mode=5 set_rsb_mode=1 update=1 manualAngle=620 setAngle=1")}));
    }

    // The angle comes from the refreshes (one showing none keeps the last),
    // else from the manual angle the user left in the mode editor.
    void installationManualRestoreSource_data()
    {
        QTest::addColumn<QStringList>("shown"); // angles of the refreshes before BEGIN; "-": none shown
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("restore");
        // %1 is the angle times ten: "62" gives 620, "12.5" gives 125 and "7" gives 70. Manual has
        // mode code 5.
        const QString manual = QStringLiteral("new_rsb_mode=5 set_rsb_mode=1 update=1 manualAngle=%1 setAngle=1");
        QTest::newRow("last shown") << QStringList{"40", "62"} << "12" << manual.arg(620);
        QTest::newRow("a refresh without angle keeps it") << QStringList{"62", "-"} << "12" << manual.arg(620);
        // A refresh that shows "N/A" drops the remembered 62, unlike the row above, where a
        // refresh without an angle keeps it.
        QTest::newRow("shown N/A: the typed angle") << QStringList{"62", "N/A"} << "12.5" << manual.arg(125);
        QTest::newRow("none shown: the typed angle") << QStringList{} << "7" << manual.arg(70);
        // Neither text is a number. An empty restore column means that no second batch is
        // expected.
        QTest::newRow("nothing valid: stays in TSB") << QStringList{"N/A"} << "x" << QString();
    }
    void installationManualRestoreSource()
    {
        QFETCH(QStringList, shown);
        QFETCH(QString, typed);
        QFETCH(QString, restore);
        Fixture f;
        f.state.mode = QStringLiteral("Manual");
        // "-" is turned into a default snapshot, which is not the same as one whose angle text is
        // "N/A".
        for (const QString &angle : shown)
            f.procedures.followSnapshot(f.record(), angle == QLatin1String("-") ? StationSnapshot{} : angleShown(angle));
        // The typed angle is present in each row, also where a shown angle must win, so the rows
        // check the precedence and not just the fallback.
        f.state.manualAngleInput = typed;
        f.procedures.startInstallation();
        click(f.procedures.installationPopupShown()->setupClose_Btn);
        QStringList expected{kToTSB};
        if (!restore.isEmpty())
            expected << restore;
        QCOMPARE(f.written(), expected);
    }

    void installationOtherModesStayInTSB_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("TSB") << "TSB";
        // No earlier mode is known here, so there is nothing to write back on leaving.
        QTest::newRow("mode still empty") << "";
    }
    void installationOtherModesStayInTSB()
    {
        QFETCH(QString, mode);
        Fixture f;
        f.state.mode = mode;
        f.procedures.startInstallation();
        click(f.procedures.installationPopupShown()->setupClose_Btn);
        // The start batch goes out even if the unit is already in TSB; closing adds no restore to
        // it.
        QCOMPARE(f.written(), QStringList{kToTSB});
    }

    // Escape leaves the guide open on its page; the window's close button
    // leaves through closeInstallWindow.
    void installationIgnoresEscapeAndCloseButtonRestores()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.startInstallation();
        installationPopupWindow *p = f.procedures.installationPopupShown();
        click(p->setupNext_Btn);
        // The guide is moved off its first page beforehand, so an Escape that reset it to Setup
        // would be noticed as well.
        const int page = p->guide->currentIndex();
        QTest::keyClick(p, Qt::Key_Escape);
        QCOMPARE(f.procedures.installationPopupShown(), p);
        QVERIFY(p->isVisible());
        QCOMPARE(p->guide->currentIndex(), page);
        QCOMPARE(f.written(), QStringList{kToTSB});
        // close() delivers the close event before it returns, so the restore is already recorded
        // on the next line.
        p->close(); // the window's close button
        QCOMPARE(f.written(), (QStringList{kToTSB, kToRSB}));
        QVERIFY(!f.procedures.installationPopupShown());

        f.procedures.startInstallation();
        // The first popup is no longer the shown one, so the pointer has to be fetched again
        // before it is used.
        p = f.procedures.installationPopupShown();
        QVERIFY(p);
        QCOMPARE(p->guide->currentIndex(), int(installationGuide::Setup)); // a new guide
    }

    void mainWindowClosingLeavesTheGuides()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.startInstallation();
        // Nobody pressed a button in the guide: closeAll() itself has to leave it with the same
        // restore as Close. The fixture's destructor calls it once more, with no guide open.
        f.procedures.closeAll();
        QCOMPARE(f.written(), (QStringList{kToTSB, kToRSB}));
    }

    // ---- calibration ----

    void noMotorShowsTheErrorPopupOnly()
    {
        Fixture f;
        // "No Motor" stands second in the text, so the controller has to find it among other flags
        // and cannot compare the whole string.
        f.state.STATUS_FLAGS = QStringLiteral("No GPS, No Motor");
        f.state.mode = QStringLiteral("RSB");
        // The spy must exist before the call, since it records only signals emitted after its
        // construction.
        QSignalSpy popup(&f.procedures, &ProceduresController::errorPopupRequested);
        f.procedures.calibrationPopup();
        QCOMPARE(popup.size(), 1);
        QCOMPARE(popup.at(0).at(0).toString(),
                 QStringLiteral("No motor is connected.\nCheck RSB connection and try again."));
        QVERIFY(!f.procedures.calibrationPopupShown());
        QVERIFY(f.batches.isEmpty());
    }

    void nextNextSaveFinish()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.calibrationPopup();
        calibrationPopupWindow *p = f.procedures.calibrationPopupShown();
        QVERIFY(p);
        // This click enters calibration: the mode batch is written, calbMode is set and the
        // present mode is kept in lastMode for the way back.
        click(p->proceedNext_Btn);
        QVERIFY(f.state.calbMode);
        QCOMPARE(f.state.lastMode, QStringLiteral("RSB"));
        QCOMPARE(f.page()->mode->currentMode_LE->text(), QString()); // no "Updating..." for calibration
        click(p->boltsNext_Btn);
        click(p->save_Btn);
        QCOMPARE(f.written(), (QStringList{kCalMode, QStringLiteral("set_cal=1")}));
        // Success only once the unit took "set_cal".
        QCOMPARE(p->guide->currentIndex(), int(calibrationGuide::Alignment));
        QVERIFY(f.state.calbMode);
        // Index 1 is the set_cal batch; index 0, the switch to calibration mode, is left without
        // an ending.
        f.end(1, true, 1);
        QCOMPARE(p->guide->currentIndex(), int(calibrationGuide::Finished));
        QVERIFY(!f.state.calbMode);
        click(p->finish_Btn);
        // Finish adds no third batch, because state.mode still reads "RSB". The next test has
        // "Calibration" there and does expect a restore.
        QCOMPARE(f.batches.size(), 2);
        QVERIFY(!f.procedures.calibrationPopupShown());
    }

    void finishRestoresWhileTheUnitStillCalibrates()
    {
        Fixture f;
        f.state.mode = QStringLiteral("TSB");
        f.procedures.calibrationPopup();
        calibrationPopupWindow *p = f.procedures.calibrationPopupShown();
        click(p->proceedNext_Btn);
        click(p->boltsNext_Btn);
        click(p->save_Btn);
        f.end(1, true, 1);
        // Plays the refresh that reports the unit still in calibration mode after the saved value.
        f.state.mode = QStringLiteral("Calibration");
        click(p->finish_Btn);
        // The restore takes its code from the mode held before calibration: TSB, so 2.
        QCOMPARE(f.written(),
                 (QStringList{kCalMode, QStringLiteral("set_cal=1"), QStringLiteral("new_rsb_mode=2 set_rsb_mode=1 update=1")}));
    }

    void failedSaveShowsNoSuccess()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.calibrationPopup();
        calibrationPopupWindow *p = f.procedures.calibrationPopupShown();
        click(p->proceedNext_Btn);
        click(p->boltsNext_Btn);
        click(p->save_Btn);
        // Save is locked while its batch is under way, so a second click cannot queue another
        // set_cal.
        QVERIFY(!p->save_Btn->isEnabled());
        f.end(1, false, 0);
        QCOMPARE(p->guide->currentIndex(), int(calibrationGuide::Alignment));
        QVERIFY(p->saveFailed_Lbl->isVisible());
        QVERIFY(p->save_Btn->isEnabled());
        // The flag has to survive the failure, as the guide is still in calibration and closing it
        // must write the old mode back.
        QVERIFY(f.state.calbMode);
        click(p->alignmentClose_Btn);
        QCOMPARE(f.written().last(), QStringLiteral("new_rsb_mode=1 set_rsb_mode=1 update=1"));
    }

    void closeOnPageThreeAfterRsb()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.calibrationPopup();
        calibrationPopupWindow *p = f.procedures.calibrationPopupShown();
        click(p->proceedNext_Btn);
        // By now the current mode reads "Calibration". The restore below still has code 1, so it
        // comes from lastMode and not from state.mode.
        f.state.mode = QStringLiteral("Calibration");
        click(p->boltsNext_Btn);
        click(p->alignmentClose_Btn);
        QCOMPARE(f.written(), (QStringList{kCalMode, QStringLiteral("new_rsb_mode=1 set_rsb_mode=1 update=1")}));
        QVERIFY(!f.state.calbMode);
    }

    void closeOnPageOneWritesNothing()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.calibrationPopup();
        click(f.procedures.calibrationPopupShown()->proceedClose_Btn);
        // Calibration mode is entered by the first "Next" only, so closing before it leaves
        // nothing to undo.
        QVERIFY(f.batches.isEmpty());
        QVERIFY(!f.procedures.calibrationPopupShown());
    }

    // "N/A" before "Next": Next waits; the guide can be closed without a write
    // and without an error; a mode once known lets Next go on.
    void nextWaitsForAKnownMode()
    {
        Fixture f;
        f.state.mode = QStringLiteral("N/A");
        f.procedures.calibrationPopup();
        calibrationPopupWindow *p = f.procedures.calibrationPopupShown();
        QVERIFY(!p->proceedNext_Btn->isEnabled());
        QVERIFY(p->waitingMode_Lbl->isVisible());
        // The disabled button is not the only guard: the method itself must refuse while the mode
        // is unknown, or it would keep "N/A" as the mode to return to.
        f.procedures.initiateCalbMode(); // even called directly
        QVERIFY(f.batches.isEmpty());
        f.state.mode = QStringLiteral("Manual");
        // The field is set first and the controller told afterwards; it judges the mode that
        // stands in the state at this call.
        f.procedures.modeRefreshed();
        QVERIFY(p->proceedNext_Btn->isEnabled());
        QVERIFY(!p->waitingMode_Lbl->isVisible());
        // The mode is lost again before "Next" was pressed. Closing must still work, without a
        // batch and without a log entry.
        f.state.mode = QStringLiteral("N/A");
        f.procedures.modeRefreshed();
        click(p->proceedClose_Btn);
        QVERIFY(f.batches.isEmpty());
        QCOMPARE(f.dir.errorLogLines(), 0);
    }

    // A restore with no code for lastMode: the guide closes, nothing is
    // written, one error-log entry.
    void restoreWithoutCodeLogsOnce()
    {
        Fixture f;
        f.state.mode = QStringLiteral("RSB");
        f.procedures.calibrationPopup();
        click(f.procedures.calibrationPopupShown()->proceedNext_Btn);
        // "Next" had stored "RSB"; this overwrites it with a text that has no mode code, to reach
        // the failing restore.
        f.state.lastMode = QStringLiteral("N/A");
        QTest::keyClick(f.procedures.calibrationPopupShown(), Qt::Key_Escape);
        QVERIFY(f.procedures.calibrationPopupShown()); // Escape leaves it open
        f.procedures.calibrationPopupShown()->close();
        QVERIFY(!f.procedures.calibrationPopupShown());
        // The one batch is the switch to calibration mode, so no restore was added.
        QCOMPARE(f.batches.size(), 1);
        QCOMPARE(f.dir.errorLogLines(), 1);
    }

    // ---- factory reset ----

    void resetAppliesFactorySettingsWhenAcknowledged()
    {
        Fixture f;
        // The content is read before the reset, since the record is later changed to the factory
        // settings and the copy has to match the old state.
        const QString settingsFile = f.record().settingsFilePath();
        QFile before(settingsFile);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldContent = before.readAll();
        f.procedures.resetPopup();
        resetPopupWindow *p = f.procedures.resetPopupShown();
        QVERIFY(p);
        click(p->reset_Btn);
        QVERIFY(!f.procedures.resetPopupShown());
        QCOMPARE(f.written(), QStringList{QStringLiteral("resetAll=1 update=1")});
        // The flag is set and the two buttons are locked from the click until the batch ends, so
        // no other procedure starts in between.
        QVERIFY(f.state.restartInstrumentFlag);
        QVERIFY(!f.page()->torvaSettings->beginCalibration_Btn->isEnabled());
        QVERIFY(!f.page()->customGps->beginManualGPS_Btn->isEnabled());
        // The copy beside the settings file holds what the unit was set to.
        const QStringList copies = QDir(QFileInfo(settingsFile).path())
                                       .entryList({QFileInfo(settingsFile).completeBaseName() + QStringLiteral("_before-reset_*.txt")});
        QCOMPARE(copies.size(), 1);
        QFile copy(QFileInfo(settingsFile).path() + QLatin1Char('/') + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), oldContent);
        // isHidden() looks at the label's own state. isVisible() would also be false whenever the
        // page around it is not shown, and would prove nothing here.
        QVERIFY(f.page()->torvaSettings->resetNote_Lbl->isHidden());

        f.end(0, false, 1); // "resetAll" taken, "update" unanswered: the unit resets
        QVERIFY(!f.state.restartInstrumentFlag);
        // The failed batch still changes the record, because its first pair was taken: 9600
        // becomes 19200 and node 5 becomes 1, to match what the unit now uses.
        QCOMPARE(f.record().comm.baudrate, 19200);
        QCOMPARE(f.record().comm.node, 1);
        QCOMPARE(f.record().comm.parity, Parity::Even);
        QCOMPARE(f.record().comm.stopbits, 1);
        // Half a batch is no done reset: the failure's popup speaks for it.
        QVERIFY(f.page()->torvaSettings->resetNote_Lbl->isHidden());
    }

    // Only a batch the unit took whole says the reset was done; a new reset clears the old word.
    void resetSaysItWasDoneOnlyWhenTheBatchWentThrough()
    {
        Fixture f;
        f.procedures.resetPopup();
        click(f.procedures.resetPopupShown()->reset_Btn);
        // Both pairs were taken, so this ending counts as a completed reset.
        f.end(0, true, 2);
        QLabel *note = f.page()->torvaSettings->resetNote_Lbl;
        QVERIFY(!note->isHidden());
        QVERIFY2(note->text().startsWith(QStringLiteral("The TORVA was reset to its factory settings")),
                 qPrintable(note->text()));
        f.procedures.resetPopup();
        click(f.procedures.resetPopupShown()->reset_Btn);
        // The old message goes at the click, before the second batch has ended, so it cannot be
        // read as the result of the new attempt.
        QVERIFY(note->isHidden());
        f.end(1, false, 0);
        QVERIFY(note->isHidden());
    }

    void resetRefusedAtItsFirstPairKeepsTheRecord()
    {
        Fixture f;
        f.procedures.resetPopup();
        click(f.procedures.resetPopupShown()->reset_Btn);
        // No pair was taken, so the unit did not reset and still answers at its old settings. A
        // record moved to 19200 and node 1 would no longer match it.
        f.end(0, false, 0);
        QVERIFY(!f.state.restartInstrumentFlag);
        QCOMPARE(f.record().comm.baudrate, 9600);
        QCOMPARE(f.record().comm.node, 5);
    }

    void resetCloseWritesNothing()
    {
        Fixture f;
        f.procedures.resetPopup();
        click(f.procedures.resetPopupShown()->close_Btn);
        QVERIFY(!f.procedures.resetPopupShown());
        // Opening the popup writes nothing either; only its Reset button hands over the batch.
        QVERIFY(f.batches.isEmpty());
    }

    void resetOfModelBClosesItsPopup()
    {
        // Registers the other model in place of the default one; the batch has to be the same and
        // the popup must close at the click.
        Fixture f(QStringLiteral("TX4-Arvo"));
        f.procedures.resetPopup();
        click(f.procedures.resetPopupShown()->reset_Btn);
        QVERIFY(!f.procedures.resetPopupShown());
        QCOMPARE(f.written(), QStringList{QStringLiteral("resetAll=1 update=1")});
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestProcedures)
#include "tst_procedures.moc"
