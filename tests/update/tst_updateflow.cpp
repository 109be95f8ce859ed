// The update prompts on an instrument page offscreen, against the local
// cloud server: checks, popups, downloads, the install launch.
#include "cloudserver.h"
#include "programdir.h"
#include "updatefixtures.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "core/errorsink.h"
#include "settings/settingscontroller.h"
#include "shell/systemregistry.h"
#include "update/updatecontroller.h"
#include "update/updatepopups.h"
#include "widgets/kitpaths.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace veska;
using veska::test::CloudServer;

namespace {

// Deadline of the two wait helpers. They return as soon as the work has ended, so the length costs
// time only when a test fails.
constexpr int kWaitMs = 20000;

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders too, as for chosen/ under the installation root; folders that exist
    // already are no error.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// errorCatch as the main window does it: the text logged, and kept here.
struct CaughtErrors final : ErrorSink {
    ErrorLog log;
    // Filled for every error, logged or not, so a test also sees those that are kept out of the
    // log.
    QStringList texts;
    QString errorCatch(const std::exception &e, bool logIt, std::source_location where) override
    {
        const QString text = errorText(e, where);
        texts << text;
        if (logIt)
            log.error(text);
        return text;
    }
};

} // namespace

// init() builds the whole chain anew for each test: server, program folder, registry, settings
// controller, one instrument page and the update controller wired between them. A test presses the
// page's buttons or calls the controller, lets waitChecks() or waitDownload() run the event loop,
// and then reads the page's fields, the popups, the caught errors and the server's counts.
class tst_updateflow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newerSoftwareFillsHeaderAndPage();
    void refreshButtonDisabledWhileItsCheckRuns();
    void firmwareRowAndDownload();
    void softwareDownloadGivesInstaller();
    void missingArchiveIsDownloadError();
    void secondDownloadDuringFirstChangesNothing();
    void knownNewerVersionStaysShown();
    void firmwareOfferEndsOnceTheUnitRunsIt();
    void downloadWithoutVersionDoesNothing();
    void unreadFirmwareMakesNoCheck();
    void noNetworkLogsOneLinePerRun();
    void installationWithoutCredentialsMakesNoCheck();
    void unsignedOrTamperedInstallerNotStarted_data();
    void unsignedOrTamperedInstallerNotStarted();
    void signedInstallerStartedThenClose();
    void installPopupNamesTheVersion();
    void fileFieldEnablesUpdate();
    void credentialsNeverWrittenElsewhere();

private:
    UpdateSetup setup() const;
    void makeController();
    bool waitChecks();
    bool waitDownload();
    QStringList logLines() const;

    std::unique_ptr<CloudServer> server_;
    std::unique_ptr<test::ProgramDirectory> program_;
    // The installation root, where downloads land; kept apart from the program folder, which holds
    // the log.
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<SystemRegistry> registry_;
    MainWindowState state_;
    std::unique_ptr<SettingsController> settings_;
    instrumentPage *page_ = nullptr; // owned by the registry here
    std::unique_ptr<QPushButton> header_;
    std::unique_ptr<UpdateController> ctl_;
    std::unique_ptr<test::SigningKey> key_;
    // Declared after ctl_ and so destroyed before it. cleanup() has ended the controller by then,
    // so none is left holding this sink.
    CaughtErrors errors_;
    // A second name for the sink's list: clearing it in init() empties the sink itself.
    QStringList &caught_ = errors_.texts;
    // Paths handed to the test launcher, which records them and starts no program.
    QStringList launched_;
    void addSystem();
    std::unique_ptr<UpdateController> controllerWith(const UpdateSetup &s);
};

// Reads the server, both folders and the key, so init() must have made all of them before.
UpdateSetup tst_updateflow::setup() const
{
    UpdateSetup s;
    s.programDirectory = program_->path();
    s.installationRoot = root_->path();
    s.cloud.appKey = server_->appKey;
    s.cloud.appSecret = server_->appSecret;
    s.cloud.refreshToken = server_->refreshToken;
    s.cloud.apiUrl = server_->url();
    s.cloud.contentUrl = server_->url();
    // The same key signs the installer in the archive init() publishes, so the downloaded file
    // passes the signature check.
    s.signing.ed25519PublicKey = key_->publicKeyBase64();
    s.screenWidth = 1200;
    s.screenHeight = 800;
    return s;
}

// The controller wired to the page's buttons the way the main window wires it.
std::unique_ptr<UpdateController> tst_updateflow::controllerWith(const UpdateSetup &s)
{
    auto ctl = std::make_unique<UpdateController>(*registry_, errors_, s);
    // The controller is the receiver of every connection below, the lambda's included, so
    // destroying it cuts them all. That lets a test replace the controller without the old one
    // answering the page's buttons.
    UpdateController *update = ctl.get();
    SettingsController *settings = settings_.get();
    connect(settings, &SettingsController::checkUpdatesRequested, update, &UpdateController::refreshInfoClicked);
    connect(settings, &SettingsController::chooseSUpdateFileRequested, update,
            [update](TORVA *rec) { update->chooseSUpdateFile(*rec); });
    connect(settings, &SettingsController::downloadSFileRequested, update, &UpdateController::downloadSFile);
    connect(settings, &SettingsController::downloadFFileRequested, update, &UpdateController::downloadFFile);
    connect(settings, &SettingsController::updateSPopupRequested, update, &UpdateController::updateSPopup);
    connect(settings, &SettingsController::fileChangeRequested, update, &UpdateController::fileChange);
    ctl->setHeaderLabel(header_.get());
    return ctl;
}

// Also called in the middle of a test, after the registry was cleared, to put a new page in place
// of the old one; page_ then points to the new page.
void tst_updateflow::addSystem()
{
    auto record = std::make_unique<TORVA>(QStringLiteral("TX-7RX Arvo"), QStringLiteral("1234"), program_->path());
    record->model = QStringLiteral("TX-7RX Arvo");
    // One below the 105 that the published manifest stands for, so the unit has an update waiting.
    record->firmwareVersion = QStringLiteral("104");
    page_ = new instrumentPage(*record, QStringLiteral("25px;"), 35, 70, QStringList{});
    page_->resize(1000, 800);
    // isVisible() is true only when the parents are shown as well, so the tests of the download
    // buttons need a page on show.
    page_->show();
    // Taken before the move, which leaves record null. The registry owns the object from then on
    // and keeps this pointer good until it is cleared.
    TORVA *rec = record.get();
    registry_->add(std::move(record), page_);
    settings_->makeInstpageSignalConnections(*rec);
}

void tst_updateflow::makeController()
{
    // The old controller goes, with its connections, before the new one is wired to the same page
    // and header.
    ctl_.reset();
    ctl_ = controllerWith(setup());
    // Answers true as for a started program. A controller taken straight from controllerWith()
    // does not have this launcher.
    ctl_->setLauncherForTests([this](const QString &program) {
        launched_ << program;
        return true;
    });
}

void tst_updateflow::init()
{
    // The order matters: addSystem() needs the registry and the settings controller, the archive
    // needs the key, and the controller comes last because it is given nearly all of the others.
    server_ = std::make_unique<CloudServer>();
    QVERIFY(server_->isListening());
    program_ = std::make_unique<test::ProgramDirectory>();
    QVERIFY(program_->isValid());
    // Holds for the whole process, so each test points it to its own folder before any page is
    // made.
    setProgramDirectory(program_->path());
    root_ = std::make_unique<QTemporaryDir>();
    key_ = std::make_unique<test::SigningKey>();
    // A log in this test's own folder, the one logLines() reads.
    errors_.log = ErrorLog(program_->path());
    caught_.clear();
    registry_ = std::make_unique<SystemRegistry>();
    InstallationSettings installation;
    installation.programDirectory = program_->path();
    settings_ = std::make_unique<SettingsController>(*registry_, state_, errors_, screenTierFor(1600), installation);
    addSystem();
    header_ = std::make_unique<QPushButton>();
    launched_.clear();
    // The second note holds markup, so that a label treating notes as rich text would show.
    server_->putFile("/VersionNotes.txt", "1.0.1.0\r\nFaster start\r\n<b>not bold</b>");
    server_->putFile("/FirmwareNotes.txt", "1.0.5\r\nBand timing fix");
    server_->putFile("/qx5521_v1.0.5.bin", QByteArray(4000, '\x42'));
    server_->putFile("/Veska_Setup_1.0.1.0.exe.zip",
                     test::makeZip({{"Veska_Setup_1.0.1.0.exe", "MZ installer"},
                                    {"Veska_Setup_1.0.1.0.exe.sig", key_->sign("MZ installer")}}));
    makeController();
}

void tst_updateflow::cleanup()
{
    // The controller goes first, as it was given the registry, the header and the error sink.
    // Clearing the registry takes the page with it, so page_ is set to null after that.
    ctl_.reset();
    header_.reset();
    settings_.reset();
    registry_->clear();
    registry_.reset();
    page_ = nullptr;
    // Both limits are static and some tests shorten them; without this the short ones would reach
    // the next test.
    UpdateCheck::setBoundForTest(UpdateCheck::kCheckBoundMs);
    downloadFile::setLimitsForTest(downloadFile::kStallMs, 0);
}

// Waits for both kinds, so a test may start two checks and wait once. It also returns true when no
// check was ever started; a test that cares asks isChecking() before.
bool tst_updateflow::waitChecks()
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        if (!ctl_->isChecking(UpdateKind::Software) && !ctl_->isChecking(UpdateKind::Firmware))
            return true;
    }
    return false;
}

// True means the thread has ended, not that the download succeeded; the callers read that from the
// label and the file field.
bool tst_updateflow::waitDownload()
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        // The thread can stop before its end handler has run on this one, and the page's fields
        // change only in that handler.
        if (!ctl_->dlThread->isRunning()) {
            QTest::qWait(50); // the queued end handler
            return true;
        }
    }
    return false;
}

QStringList tst_updateflow::logLines() const
{
    QFile f(program_->path() + ErrorLog::fileName());
    // No file yet counts as no lines, so a test can take the count before anything was logged.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_updateflow::newerSoftwareFillsHeaderAndPage()
{
    ctl_->checkUpdates("software", "1.0.0.0");
    // The answer arrives through the event loop, so the header and the row are filled only after
    // this wait.
    QVERIFY2(waitChecks(), "the software check did not end");
    QCOMPARE(header_->text(), QString("Software Update Available!"));
    QCOMPARE(page_->updates->availableSUpdates_LE->text(), QString("1.0.1.0"));
    QVERIFY(page_->updates->update_dl_Btn->isVisible());
    QVERIFY(page_->updates->updateS_RefreshInfo_Btn->isEnabled());
    QVERIFY(caught_.isEmpty());

    // The refresh button now opens the information popup instead of checking.
    const int downloads = server_->downloadRequests;
    QTest::mouseClick(page_->updates->updateS_RefreshInfo_Btn, Qt::LeftButton);
    QVERIFY(ctl_->SUpdatePopup());
    QCOMPARE(server_->downloadRequests, downloads);
    // The popup is gone for the controller as soon as this returns; the check below does not run
    // the event loop first.
    ctl_->SUP_close();
    QVERIFY(!ctl_->SUpdatePopup());

    // The header label opens it too, notes as plain text.
    ctl_->softwareUpdateInfoPopup();
    updateInfoPopup *popup = ctl_->SUpdatePopup();
    QVERIFY(popup);
    QCOMPARE(popup->title_Lbl->text(), QString("Veska Version: 1.0.1.0"));
    // One label for each manifest line after the version.
    QCOMPARE(popup->note_Lbls.size(), 2);
    QCOMPARE(popup->note_Lbls[0]->text(), QString("Faster start"));
    QCOMPARE(popup->note_Lbls[1]->text(), QString("<b>not bold</b>"));
    QCOMPARE(popup->note_Lbls[1]->textFormat(), Qt::PlainText);
    // The popup pointer is not used after this press, as the controller has let go of it.
    QTest::mouseClick(popup->close_Btn, Qt::LeftButton);
    QVERIFY(!ctl_->SUpdatePopup());
}

void tst_updateflow::refreshButtonDisabledWhileItsCheckRuns()
{
    // Set before the controller is rebuilt, so that its checks run under the 500 ms bound.
    UpdateCheck::setBoundForTest(500);
    makeController();
    server_->setFault("/VersionNotes.txt", CloudServer::Fault::Stall);
    QTest::mouseClick(page_->updates->updateS_RefreshInfo_Btn, Qt::LeftButton);
    QVERIFY(ctl_->isChecking(UpdateKind::Software));
    QVERIFY(!page_->updates->updateS_RefreshInfo_Btn->isEnabled());
    // Each kind has its own check, so the firmware button stays usable while the software check
    // hangs.
    QVERIFY(page_->updates->updateF_RefreshInfo_Btn->isEnabled());
    // A second press while it runs starts nothing (the button is disabled; the call too).
    ctl_->checkUpdates("software", "1.0.0.0");
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(waitChecks(), "the stalled check did not end");
    QVERIFY2(clock.elapsed() < 500 + 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(page_->updates->updateS_RefreshInfo_Btn->isEnabled());
    // One error for the one check that ran out of time.
    QCOMPARE(caught_.size(), 1);
    QVERIFY2(caught_[0].startsWith("UpdateError") && caught_[0].contains("no complete answer"), qPrintable(caught_[0]));
    // The stalled request is the only one, so the second call reached no server.
    QCOMPARE(server_->downloadRequests, 1);
}

void tst_updateflow::firmwareRowAndDownload()
{
    ctl_->checkUpdates("firmware", "104");
    QVERIFY2(waitChecks(), "the firmware check did not end");
    // The page shows the firmware as the unit states it, 105, while the manifest and the file name
    // say 1.0.5.
    QCOMPARE(page_->updates->availableFUpdates_LE->text(), QString("105"));
    QVERIFY(page_->updates->update_Fdl_Btn->isVisible());
    QCOMPARE(header_->text(), QString()); // the header speaks of software only

    QSignalSpy shown(ctl_.get(), &UpdateController::showInstrumentPage);
    QTest::mouseClick(page_->updates->updateF_RefreshInfo_Btn, Qt::LeftButton);
    updateInfoPopup *popup = ctl_->FUpdatePopup();
    QVERIFY(popup);
    QCOMPARE(popup->title_Lbl->text(), QString("Firmware Version: 105")); // as on the page
    QTest::mouseClick(popup->download_Btn, Qt::LeftButton);
    QVERIFY(!ctl_->FUpdatePopup());
    QCOMPARE(shown.count(), 1);
    // Read before the event loop runs again, so the text is there from the moment of the press.
    QVERIFY(page_->updates->downloadingFUpdates_Lbl->text().startsWith("Downloading..."));
    QVERIFY2(waitDownload(), "the firmware download did not end");
    // An empty label is the sign of success; a failure would leave its text there.
    QCOMPARE(page_->updates->downloadingFUpdates_Lbl->text(), QString());
    // The firmware is a single file and lies directly in the installation root, while the unpacked
    // software gets a folder of its own under updates.
    QCOMPARE(page_->updates->updates_selectFFile_LE->text(), root_->filePath("qx5521_v1.0.5.bin"));
    QVERIFY(QFileInfo::exists(root_->filePath("qx5521_v1.0.5.bin")));
}

void tst_updateflow::softwareDownloadGivesInstaller()
{
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    QTest::mouseClick(page_->updates->update_dl_Btn, Qt::LeftButton);
    QVERIFY2(waitDownload(), "the software download did not end");
    QCOMPARE(page_->updates->downloadingSUpdates_Lbl->text(), QString());
    // The archive is unpacked into a folder named after the version, and the field gets the
    // installer inside it rather than the zip.
    const QString installer = root_->filePath("updates/1.0.1.0/Veska_Setup_1.0.1.0.exe");
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), installer);
    QVERIFY(QFileInfo::exists(installer));
    QVERIFY(page_->updates->beginSUpdate_Btn->isEnabled());
    QVERIFY(caught_.isEmpty());
}

void tst_updateflow::missingArchiveIsDownloadError()
{
    server_->removeFile("/Veska_Setup_1.0.1.0.exe.zip");
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    ctl_->downloadSFile();
    QVERIFY2(waitDownload(), "the download did not end");
    QCOMPARE(page_->updates->downloadingSUpdates_Lbl->text(), QString("Download Error"));
    QVERIFY(page_->updates->downloadingSUpdates_Lbl->styleSheet().contains("#F05461"));
    QVERIFY(page_->updates->downloadingSUpdates_Lbl->styleSheet().contains("font-size: 14px"));
    // The file field is left empty after a failure, which keeps the update button disabled.
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), QString());
    QVERIFY(!page_->updates->beginSUpdate_Btn->isEnabled());
    QCOMPARE(caught_.size(), 1);
    QVERIFY2(caught_[0].contains("not published"), qPrintable(caught_[0]));

}

void tst_updateflow::secondDownloadDuringFirstChangesNothing()
{
    // Ends the stalled firmware download after half a second, well within the wait.
    downloadFile::setLimitsForTest(500, 0);
    ctl_->checkUpdates("software", "1.0.0.0");
    ctl_->checkUpdates("firmware", "104");
    QVERIFY(waitChecks());
    server_->setFault("/qx5521_v1.0.5.bin", CloudServer::Fault::Stall);
    // A file the user chose; neither the refused software download nor the failing firmware one
    // may overwrite it.
    page_->updates->updates_selectFileS_LE->setText("/some/chosen.exe");
    ctl_->downloadFFile();
    QVERIFY(ctl_->dlThread->isRunning());
    ctl_->downloadSFile(); // refused: the firmware download runs
    // The one download object still describes the firmware, so the refused call did not get as far
    // as setting its own type and version.
    QCOMPARE(ctl_->dlThread->type, QString("firmware"));
    QCOMPARE(ctl_->dlThread->versionNumber, QString("1.0.5"));
    QCOMPARE(page_->updates->downloadingSUpdates_Lbl->text(), QString());
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), QString("/some/chosen.exe"));
    QVERIFY2(waitDownload(), "the stalled download did not end");
    QCOMPARE(page_->updates->downloadingFUpdates_Lbl->text(), QString("Download Error"));
    QCOMPARE(page_->updates->downloadingSUpdates_Lbl->text(), QString());
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), QString("/some/chosen.exe"));
    QCOMPARE(page_->updates->updates_selectFFile_LE->text(), QString());

    // The software end handler leaves a firmware download's end alone.
    ctl_->SdlFinished();
    QCOMPARE(page_->updates->downloadingSUpdates_Lbl->text(), QString());
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), QString("/some/chosen.exe"));
}

void tst_updateflow::knownNewerVersionStaysShown()
{
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    server_->putFile("/VersionNotes.txt", "1.0.0.0\r\n");
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    QCOMPARE(ctl_->newSVersion, QString("1.0.1.0"));
    QCOMPARE(page_->updates->availableSUpdates_LE->text(), QString("1.0.1.0"));
    QCOMPARE(header_->text(), QString("Software Update Available!"));
    ctl_->downloadSFile();
    // The download takes the version kept by the controller, not the one in the latest manifest.
    QCOMPARE(ctl_->dlThread->versionNumber, QString("1.0.1.0"));
    QVERIFY(waitDownload());
    QVERIFY(page_->updates->updates_selectFileS_LE->text().endsWith("Veska_Setup_1.0.1.0.exe"));

    // A page made later (the system registered again) shows it at once.
    registry_->clear();
    addSystem();
    QVERIFY(page_->updates->availableSUpdates_LE->text().isEmpty());
    // The new page is still empty when addSystem() returns. The version comes to it through the
    // event loop, so the comparison is repeated until it holds.
    QTRY_COMPARE_WITH_TIMEOUT(page_->updates->availableSUpdates_LE->text(), QString("1.0.1.0"), kWaitMs);
}

// Once the unit runs the offered firmware the row offers it no more; a unit
// still on an older one keeps the offer.
void tst_updateflow::firmwareOfferEndsOnceTheUnitRunsIt()
{
    ctl_->checkUpdates("firmware", "104");
    QVERIFY(waitChecks());
    QCOMPARE(page_->updates->availableFUpdates_LE->text(), QString("105"));
    // The manifest stands for 105. A unit on 103 is still behind it, so the offer stays; the check
    // with 105 below is level with it and takes the offer away.
    ctl_->checkUpdates("firmware", "103");
    QVERIFY(waitChecks());
    QCOMPARE(page_->updates->availableFUpdates_LE->text(), QString("105"));
    ctl_->checkUpdates("firmware", "105");
    QVERIFY(waitChecks());
    QCOMPARE(page_->updates->availableFUpdates_LE->text(), QString());
    QVERIFY(ctl_->newFVersion.isEmpty());
    QVERIFY(!page_->updates->update_Fdl_Btn->isVisible());
    QVERIFY(caught_.isEmpty());
    // The button checks again instead of opening a popup of the old offer.
    QTest::mouseClick(page_->updates->updateF_RefreshInfo_Btn, Qt::LeftButton);
    QVERIFY(!ctl_->FUpdatePopup());
    // Lets the check started by the press end before the test does.
    QVERIFY(waitChecks());
}

void tst_updateflow::downloadWithoutVersionDoesNothing()
{
    // No check has run, so neither kind has a version to fetch and both calls return without
    // asking the server.
    ctl_->downloadFFile();
    ctl_->downloadSFile();
    QVERIFY(!ctl_->dlThread->isRunning());
    QCOMPARE(page_->updates->downloadingFUpdates_Lbl->text(), QString());
    QCOMPARE(server_->tokenRequests + server_->listRequests, 0);
}

void tst_updateflow::unreadFirmwareMakesNoCheck()
{
    // Text that is no number cannot be compared with the manifest, so the check is not begun.
    ctl_->checkUpdates("firmware", "N/A");
    QVERIFY(!ctl_->isChecking(UpdateKind::Firmware));
    // Gives a request sent by mistake the time to reach the server and be counted.
    QTest::qWait(100);
    QCOMPARE(server_->tokenRequests, 0);
    QVERIFY(caught_.isEmpty());
}

void tst_updateflow::noNetworkLogsOneLinePerRun()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // The port was given out by the system and is closed again before use, so connections to it
    // are refused.
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    UpdateSetup s = setup();
    s.cloud.apiUrl = s.cloud.contentUrl = closed;
    errors_.log = ErrorLog(); // a caught error would not reach the file
    ctl_ = controllerWith(s);
    // Taken once the new controller exists, so a line written while making it would not count.
    const int before = logLines().size();
    // Three rounds of two checks give six failures, and the log grows by a single line.
    for (int i = 0; i < 3; ++i) {
        ctl_->checkUpdates("software", "1.0.0.0");
        ctl_->checkUpdates("firmware", "104");
        QVERIFY(waitChecks());
    }
    QCOMPARE(logLines().size(), before + 1);
    QVERIFY(caught_.isEmpty()); // nothing blinks
}

void tst_updateflow::installationWithoutCredentialsMakesNoCheck()
{
    UpdateSetup s = setup();
    s.cloud.appKey.clear();
    s.cloud.appSecret.clear();
    s.cloud.refreshToken.clear();
    ctl_ = controllerWith(s);
    // With no credentials at all the cloud counts as not set up: no check, no request and no
    // error.
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(!ctl_->isChecking(UpdateKind::Software));
    QTest::qWait(100);
    QCOMPARE(server_->tokenRequests, 0);
    QVERIFY(caught_.isEmpty());

    // Only some of them: a setting to mend, reported.
    s.cloud.appKey = server_->appKey;
    ctl_ = controllerWith(s);
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    QCOMPARE(caught_.size(), 1);
    QVERIFY2(caught_[0].contains("no cloud credentials"), qPrintable(caught_[0]));
}

void tst_updateflow::unsignedOrTamperedInstallerNotStarted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("unsigned") << "unsigned";
    QTest::newRow("tampered") << "tampered";
    QTest::newRow("missing") << "missing";
}

void tst_updateflow::unsignedOrTamperedInstallerNotStarted()
{
    QFETCH(QString, kind);
    const QString installer = root_->filePath("chosen/Veska_Setup_9.exe");
    // The unsigned file has the right bytes but no .sig. The tampered one has a genuine signature,
    // made over the bytes before the change.
    if (kind != "missing")
        writeFile(installer, kind == "tampered" ? QByteArray("MZ installer, changed") : QByteArray("MZ installer"));
    if (kind == "tampered")
        writeFile(installer + ".sig", key_->sign("MZ installer"));
    page_->updates->updates_selectFileS_LE->setText(installer);
    QSignalSpy closing(ctl_.get(), &UpdateController::closeRequested);
    // Called directly, because the page's button is disabled for a path where no file exists, as
    // in the missing row.
    ctl_->updateSPopup();
    QVERIFY(ctl_->installPopup());
    QTest::mouseClick(ctl_->installPopup()->install_Btn, Qt::LeftButton);
    // The install popup closes whatever the verdict; the notice takes its place.
    QVERIFY(!ctl_->installPopup());
    QVERIFY(launched_.isEmpty());
    QCOMPARE(closing.count(), 0);
    QVERIFY(ctl_->noticePopup());
    const QString sentence = ctl_->noticePopup()->text_Lbl->text();
    QVERIFY2(sentence.startsWith("The installer was not started because ") && sentence.endsWith('.'),
             qPrintable(sentence));
    // Holds the text to one sentence. A file name such as Veska_Setup_9.exe inside it would add a
    // second dot and fail here.
    QCOMPARE(sentence.count('.'), 1 + int(sentence.count("..")));
    QTest::mouseClick(ctl_->noticePopup()->close_Btn, Qt::LeftButton);
    QVERIFY(!ctl_->noticePopup());
}

void tst_updateflow::signedInstallerStartedThenClose()
{
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    ctl_->downloadSFile();
    QVERIFY(waitDownload());
    QSignalSpy closing(ctl_.get(), &UpdateController::closeRequested);
    QTest::mouseClick(page_->updates->beginSUpdate_Btn, Qt::LeftButton);
    QVERIFY(ctl_->installPopup());
    QTest::mouseClick(ctl_->installPopup()->install_Btn, Qt::LeftButton);
    // Started once, with the path the download put into the field.
    QCOMPARE(launched_, QStringList{root_->filePath("updates/1.0.1.0/Veska_Setup_1.0.1.0.exe")});
    QCOMPARE(closing.count(), 1);
    QVERIFY(!ctl_->noticePopup());

    // A launch that fails is told and the program goes on.
    ctl_->setLauncherForTests([](const QString &) { return false; });
    ctl_->updateSPopup();
    QTest::mouseClick(ctl_->installPopup()->install_Btn, Qt::LeftButton);
    QCOMPARE(closing.count(), 1);
    QVERIFY(ctl_->noticePopup());
    QCOMPARE(ctl_->noticePopup()->text_Lbl->text(), QString("The installer could not be started."));
}

void tst_updateflow::installPopupNamesTheVersion()
{
    ctl_->updateSPopup();
    // No newer version is known yet, so the title ends after the space.
    QCOMPARE(ctl_->installPopup()->title_Lbl->text(), QString("Install Veska Version "));
    QTest::mouseClick(ctl_->installPopup()->upR_close_Btn, Qt::LeftButton);
    QVERIFY(!ctl_->installPopup());
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    // The title is made when the popup opens, so the version found in between appears in the new
    // one.
    ctl_->updateSPopup();
    QCOMPARE(ctl_->installPopup()->title_Lbl->text(), QString("Install Veska Version 1.0.1.0"));
}

void tst_updateflow::fileFieldEnablesUpdate()
{
    writeFile(root_->filePath("x.exe"), "MZ");
    // Stands for the user's choice, as a real dialog would wait for a person.
    ctl_->setFileDialogForTests([this] { return root_->filePath("x.exe"); });
    QTest::mouseClick(page_->updates->updates_selectFileS_Btn1, Qt::LeftButton);
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), root_->filePath("x.exe"));
    // Two bytes without a signature are enough here: the button asks only whether the file exists,
    // and the signature is judged when the install is confirmed.
    QVERIFY(page_->updates->beginSUpdate_Btn->isEnabled());
    // Typed text is judged as well, so the button follows the field and not just the dialog.
    page_->updates->updates_selectFileS_LE->setText(root_->filePath("nothing.exe"));
    QVERIFY(!page_->updates->beginSUpdate_Btn->isEnabled());
    page_->updates->updates_selectFileS_LE->setText(root_->path()); // a folder is no file
    QVERIFY(!page_->updates->beginSUpdate_Btn->isEnabled());
    ctl_->setFileDialogForTests([] { return QString(); }); // cancelled: the field stays
    QTest::mouseClick(page_->updates->updates_selectFileS_Btn1, Qt::LeftButton);
    QCOMPARE(page_->updates->updates_selectFileS_LE->text(), root_->path());

}

void tst_updateflow::credentialsNeverWrittenElsewhere()
{
    // The one file where the credentials belong; the search below leaves it out by this same path.
    writeFile(program_->path() + "/veska.conf",
              QStringLiteral("[Cloud]\nappKey=%1\nappSecret=%2\nrefreshToken=%3\n")
                  .arg(server_->appKey, server_->appSecret, server_->refreshToken)
                  .toUtf8());
    // Every path that writes: success, 409, 500, expired token, refusal, stall.
    ctl_->checkUpdates("software", "1.0.0.0");
    ctl_->checkUpdates("firmware", "104");
    QVERIFY(waitChecks());
    ctl_->downloadSFile();
    QVERIFY(waitDownload());
    // The firmware download now starts with a token the server no longer takes.
    server_->expireTokens();
    ctl_->downloadFFile();
    QVERIFY(waitDownload());
    server_->removeFile("/FirmwareNotes.txt");
    ctl_->checkUpdates("firmware", "104");
    QVERIFY(waitChecks());
    server_->setFault("/VersionNotes.txt", CloudServer::Fault::ServerError);
    ctl_->checkUpdates("software", "1.0.0.0");
    QVERIFY(waitChecks());
    // The server now expects other credentials: ours are refused.
    server_->refreshToken = QStringLiteral("rT-another-one-000000000000000000000000000000000000000000000000000");
    server_->expireTokens();
    server_->removeFile("/qx5521_v1.0.5.bin");
    ctl_->downloadFFile();
    QVERIFY(waitDownload());
    // The missing manifest, the server error and the refused download each leave an error, so
    // there are real texts to search.
    QVERIFY(caught_.size() >= 3);
    QVERIFY(logLines().size() >= 3);

    const UpdateSetup s = setup();
    const QStringList secrets{s.cloud.appKey, s.cloud.appSecret, s.cloud.refreshToken};
    for (const QString &line : std::as_const(caught_))
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    int files = 0;
    for (const QString &folder : {program_->path(), root_->path()}) {
        // Hidden files and subfolders are included, so the unpacked installer's folder and any dot
        // file are searched too.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == program_->path() + "/veska.conf")
                continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            ++files;
            for (const QString &secret : secrets)
                QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(path));
        }
    }
    // Guards against a search that found nearly nothing and so passed without looking.
    QVERIFY(files > 3);
    // The labels of the page hold none either.
    for (QLabel *l : page_->findChildren<QLabel *>())
        for (const QString &secret : secrets)
            QVERIFY(!l->text().contains(secret));
}

// Pages and popups are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(tst_updateflow)
#include "tst_updateflow.moc"
