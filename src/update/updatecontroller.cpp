#include "updatecontroller.h"

#include "updatepopups.h"

#include "core/errorsink.h"
#include "platform/signature.h"
#include "instrumentpage/updatessection.h"
#include "shell/systemregistry.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace veska {

namespace {

const QString kSoftware = QStringLiteral("software");
const QString kFirmware = QStringLiteral("firmware");

QString withoutZip(QString path)
{
    if (path.endsWith(QLatin1String(".zip")))
        path.chop(4);
    return path;
}

} // namespace

UpdateSetup UpdateSetup::fromInstallation(const InstallationSettings &installation, int screenWidth, int screenHeight)
{
    UpdateSetup s;
    s.programDirectory = installation.programDirectory;
    QDir root(installation.programDirectory);
    root.cdUp();
    s.installationRoot = root.absolutePath();
    if (!installation.settingsPath.isEmpty()) {
        const QString folder = QFileInfo(installation.settingsPath).absolutePath();
        s.cloud = readCloudSettings(folder);
        s.signing = readSigningSettings(folder);
    }
    s.screenWidth = screenWidth;
    s.screenHeight = screenHeight;
    return s;
}

UpdateController::UpdateController(SystemRegistry &registry, ErrorSink &errors, UpdateSetup setup, QObject *parent)
    : QObject(parent), setup_(std::move(setup)), registry_(registry), errors_(errors), log_(setup_.programDirectory),
      softwareCheck_(UpdateKind::Software, setup_.cloud, token_, this),
      firmwareCheck_(UpdateKind::Firmware, setup_.cloud, token_, this)
{
    dlThread = std::make_unique<downloadFile>();
    dlThread->cloud = setup_.cloud;
    dlThread->installationRoot = setup_.installationRoot;
    connect(&registry_, &SystemRegistry::added, this, [this] { systemAdded(); }, Qt::QueuedConnection);
    connect(&softwareCheck_, &UpdateCheck::finished, this, [this] { checkFinished(softwareCheck_); });
    connect(&firmwareCheck_, &UpdateCheck::finished, this, [this] { checkFinished(firmwareCheck_); });
    connect(dlThread.get(), &downloadFile::progressSignal, this, [this] { showDownloadProgress(); });
    launch_ = [](const QString &program) { return startDetachedProgram(program); };
}

UpdateController::~UpdateController()
{
    closePopup(fPopup_);
    closePopup(sPopup_);
    closePopup(installPopup_);
    closePopup(noticePopup_);
    dlThread.reset(); // stops a running download and waits for it
}

bool UpdateController::isChecking(UpdateKind kind) const
{
    return (kind == UpdateKind::Software ? softwareCheck_ : firmwareCheck_).isRunning();
}

void UpdateController::setHeaderLabel(QPushButton *label)
{
    header_ = label;
    if (header_ && !newSVersion.isEmpty())
        header_->setText(tr("Software Update Available!"));
}

UpdatesSection *UpdateController::page() const
{
    return sectionOf<UpdatesSection>(registry_.firstPage());
}

UpdatesSection *UpdateController::shownPage() const
{
    return sectionOf<UpdatesSection>(registry_.builtPage(0));
}

void UpdateController::systemAdded()
{
    UpdatesSection *p = shownPage();
    if (!p)
        return;
    if (!newSVersion.isEmpty())
        showSoftwareOnPage();
    if (!newFVersion.isEmpty())
        showFirmwareOnPage();
    // A check under way keeps its button off, on a page made meanwhile too.
    p->updateS_RefreshInfo_Btn->setEnabled(!softwareCheck_.isRunning());
    p->updateF_RefreshInfo_Btn->setEnabled(!firmwareCheck_.isRunning());
}

void UpdateController::reportFailure(const QString &text)
{
    errors_.errorCatch(UpdateError(text), true);
}

// ---- checks ---------------------------------------------------------------

void UpdateController::refreshInfoClicked(const QString &type, const QString &currentVersion)
{
    // Once a newer version is known the button is an information button.
    if (type == kSoftware && !newSVersion.isEmpty())
        SUpdateInfoPopup(newSVersion, SUpdateNotes);
    else if (type == kFirmware && !newFVersion.isEmpty())
        FUpdateInfoPopup(newFVersion, FUpdateNotes);
    else
        checkUpdates(type, currentVersion);
}

void UpdateController::checkUpdates(const QString &type, const QString &currentVersion)
{
    try {
        if (currentVersion == QLatin1String("N/A"))
            return;
        // An installation without any cloud credentials has updates switched off.
        if (setup_.cloud.appKey.isEmpty() && setup_.cloud.appSecret.isEmpty() && setup_.cloud.refreshToken.isEmpty())
            return;
        if (type != kSoftware && type != kFirmware)
            throw UpdateError(QStringLiteral("unknown update type \"%1\"").arg(type));
        if (!isValidVersion(currentVersion))
            throw UpdateError(QStringLiteral("the %1 version \"%2\" is not a version").arg(type, currentVersion.left(40)));
        const UpdateKind kind = type == kSoftware ? UpdateKind::Software : UpdateKind::Firmware;
        UpdateCheck &check = kind == UpdateKind::Software ? softwareCheck_ : firmwareCheck_;
        if (!check.start(currentVersion))
            return; // one check of a kind at a time
        if (UpdatesSection *p = shownPage())
            (kind == UpdateKind::Software ? p->updateS_RefreshInfo_Btn : p->updateF_RefreshInfo_Btn)->setEnabled(false);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void UpdateController::checkFinished(UpdateCheck &check)
{
    const bool software = check.kind() == UpdateKind::Software;
    if (UpdatesSection *p = shownPage())
        (software ? p->updateS_RefreshInfo_Btn : p->updateF_RefreshInfo_Btn)->setEnabled(true);
    const CloudResult &r = check.result;
    if (!r.ok()) {
        if (r.failure == CloudFailure::Offline) {
            // Without a network every start would blink: one line per run.
            if (!offlineLogged_)
                log_.error(errorText(UpdateError(QStringLiteral("update check without a connection: ") + r.text)));
            offlineLogged_ = true;
        } else {
            reportFailure(r.text);
        }
        return;
    }
    // A known newer version stays as it is when a later check finds nothing
    // newer, unless the unit now runs it (or a later one): then it is no offer.
    if (!check.outcome.newer) {
        if (!software && !newFVersion.isEmpty() && isValidVersion(check.checkedVersion())
            && compareFirmwareVersions(newFVersion, check.checkedVersion()) <= 0)
            withdrawFirmwareOffer();
        return;
    }
    if (software) {
        newSVersion = check.outcome.version;
        SUpdateNotes = check.outcome.notes;
        showSoftwareOnPage();
        if (header_)
            header_->setText(tr("Software Update Available!"));
    } else {
        newFVersion = check.outcome.version;
        FUpdateNotes = check.outcome.notes;
        showFirmwareOnPage();
    }
}

void UpdateController::showSoftwareOnPage()
{
    UpdatesSection *p = shownPage();
    if (!p)
        return;
    p->availableSUpdates_LE->setText(newSVersion);
    p->updateS_RefreshInfo_Btn->setIcon(QIcon(imagePath(QStringLiteral("infoBtnImg.png"))));
    p->updateS_RefreshInfo_Btn->setToolTip(tr("information"));
    p->update_dl_Btn->show();
}

void UpdateController::withdrawFirmwareOffer()
{
    newFVersion.clear();
    FUpdateNotes.clear();
    UpdatesSection *p = shownPage();
    if (!p)
        return;
    p->availableFUpdates_LE->setText(QString());
    p->updateF_RefreshInfo_Btn->setIcon(QIcon(imagePath(QStringLiteral("refresh.png"))));
    p->updateF_RefreshInfo_Btn->setToolTip(tr("refresh"));
    p->update_Fdl_Btn->hide();
}

void UpdateController::showFirmwareOnPage()
{
    UpdatesSection *p = shownPage();
    if (!p)
        return;
    p->availableFUpdates_LE->setText(firmwareDisplayVersion(newFVersion));
    p->updateF_RefreshInfo_Btn->setIcon(QIcon(imagePath(QStringLiteral("infoBtnImg.png"))));
    p->updateF_RefreshInfo_Btn->setToolTip(tr("information"));
    p->update_Fdl_Btn->show();
}

// ---- popups ---------------------------------------------------------------

template <typename P>
void UpdateController::openPopup(P *popup, QPointer<P> &slot)
{
    closePopup(slot);
    if (!backdrop_) {
        backdrop_ = new fadedBackgroundScreen(setup_.screenWidth, setup_.screenHeight);
        backdrop_->showMaximized();
    }
    slot = popup;
    // Modal without a nested event loop: the heartbeat and the checks go on.
    popup->setWindowModality(Qt::ApplicationModal);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show();
    popup->raise();
}

template <typename P>
void UpdateController::closePopup(QPointer<P> &slot)
{
    if (P *p = slot.data()) {
        slot.clear();
        p->close();
    }
    if (!fPopup_ && !sPopup_ && !installPopup_ && !noticePopup_)
        dropBackdrop(backdrop_);
}

void UpdateController::FUpdateInfoPopup(const QString &versionNumber, const QStringList &notes)
{
    try {
        // In the page's form: "105", not "1.0.5".
        auto *popup = new updateInfoPopup(tr("Firmware Version: ") + firmwareDisplayVersion(versionNumber), notes);
        connect(popup->close_Btn, &QPushButton::clicked, this, [this] { FUP_close(); });
        connect(popup->download_Btn, &QPushButton::clicked, this, [this] { downloadFFile(); });
        openPopup(popup, fPopup_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void UpdateController::SUpdateInfoPopup(const QString &versionNumber, const QStringList &notes)
{
    try {
        auto *popup = new updateInfoPopup(tr("Veska Version: ") + versionNumber, notes);
        connect(popup->close_Btn, &QPushButton::clicked, this, [this] { SUP_close(); });
        connect(popup->download_Btn, &QPushButton::clicked, this, [this] { downloadSFile(); });
        openPopup(popup, sPopup_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void UpdateController::FUP_close()
{
    closePopup(fPopup_);
}

void UpdateController::SUP_close()
{
    closePopup(sPopup_);
}

// ---- downloads ------------------------------------------------------------

void UpdateController::downloadFFile()
{
    startDownload(UpdateKind::Firmware);
}

void UpdateController::downloadSFile()
{
    startDownload(UpdateKind::Software);
}

void UpdateController::startDownload(UpdateKind kind)
{
    const bool software = kind == UpdateKind::Software;
    closePopup(software ? sPopup_ : fPopup_);
    const QString version = software ? newSVersion : newFVersion;
    // Nothing to fetch, or a download running: it keeps its fields and connections.
    UpdatesSection *p = page();
    if (version.isEmpty() || dlThread->isRunning() || !p)
        return;
    emit showInstrumentPage();
    p->scrollIntoView();
    QLineEdit *field = software ? p->updates_selectFileS_LE : p->updates_selectFFile_LE;
    field->setFocus();
    setDownloadLabel(software, tr("Downloading..."), QStringLiteral("black"));
    field->clear();
    disconnect(dlThread.get(), &QThread::finished, this, nullptr);
    connect(dlThread.get(), &QThread::finished, this, software ? &UpdateController::SdlFinished : &UpdateController::FdlFinished);
    dlThread->startDownload(software ? kSoftware : kFirmware, version);
}

void UpdateController::showDownloadProgress()
{
    UpdatesSection *p = shownPage();
    if (!p || !dlThread->isRunning())
        return;
    const bool software = dlThread->type == kSoftware; // set before start, not changed while it runs
    (software ? p->downloadingSUpdates_Lbl : p->downloadingFUpdates_Lbl)
        ->setText(tr("Downloading... %1%").arg(dlThread->percent.load()));
}

void UpdateController::setDownloadLabel(bool software, const QString &text, const QString &colour)
{
    UpdatesSection *p = page();
    QLabel *label = software ? p->downloadingSUpdates_Lbl : p->downloadingFUpdates_Lbl;
    // The page's own style of the label (its font), kept under every colour.
    static const char *const kBaseStyle = "veskaBaseStyle";
    if (!label->property(kBaseStyle).isValid())
        label->setProperty(kBaseStyle, label->styleSheet());
    label->setStyleSheet(label->property(kBaseStyle).toString() + QStringLiteral(" QLabel { color: %1; }").arg(colour));
    label->setText(text);
}

void UpdateController::FdlFinished()
{
    downloadFinished(UpdateKind::Firmware);
}

void UpdateController::SdlFinished()
{
    downloadFinished(UpdateKind::Software);
}

void UpdateController::downloadFinished(UpdateKind kind)
{
    dlThread->wait(); // `finished` comes just before run() has fully returned
    const bool software = kind == UpdateKind::Software;
    // An end handler acts only on a download of its own kind.
    UpdatesSection *p = page();
    if (dlThread->type != (software ? kSoftware : kFirmware) || !p)
        return;
    QLineEdit *field = software ? p->updates_selectFileS_LE : p->updates_selectFFile_LE;
    if (dlThread->errorFlag) {
        setDownloadLabel(software, tr("Download Error"), QStringLiteral("#F05461"));
        reportFailure(dlThread->message);
        return;
    }
    setDownloadLabel(software, QString(), QStringLiteral("black"));
    field->setText(withoutZip(dlThread->path));
    fileChange(software ? kSoftware : kFirmware);
}

void UpdateController::fileChange(const QString &type)
{
    UpdatesSection *p = page();
    if (!p)
        return;
    if (type == kSoftware) {
        softwareFile_ = p->updates_selectFileS_LE->text();
        p->beginSUpdate_Btn->setEnabled(!softwareFile_.isEmpty() && QFileInfo(softwareFile_).isFile());
    }
    // The firmware UPDATE button follows the firmware flow's own rule.
}

void UpdateController::chooseSUpdateFile(TORVA &instrument)
{
    Q_UNUSED(instrument); // the dialog needs nothing of the record
    UpdatesSection *p = page();
    if (!p)
        return;
    const QString chosen = chooseFile_ ? chooseFile_()
                                       : QFileDialog::getOpenFileName(p, tr("Choose Update File"),
                                                                      QStringLiteral("C:/"),
                                                                      tr("Executable Files (*.exe)"));
    if (!chosen.isEmpty())
        p->updates_selectFileS_LE->setText(chosen);
}

// ---- install --------------------------------------------------------------

void UpdateController::updateSPopup()
{
    try {
        auto *popup = new updateSoftwarePopup(newSVersion);
        connect(popup->upR_close_Btn, &QPushButton::clicked, this, [this] { upR_close(); });
        connect(popup->install_Btn, &QPushButton::clicked, this, [this] { installRestart(); });
        openPopup(popup, installPopup_);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void UpdateController::upR_close()
{
    closePopup(installPopup_);
}

void UpdateController::tellUser(const QString &sentence)
{
    auto *popup = new updateNoticePopup(sentence);
    connect(popup->close_Btn, &QPushButton::clicked, this, [this] { closePopup(noticePopup_); });
    openPopup(popup, noticePopup_);
}

void UpdateController::installRestart()
{
    const QString file = page() ? softwareFile_ : QString();
    closePopup(installPopup_);
    const QString problem = installerSignatureProblem(file, setup_.signing.ed25519PublicKey,
                                                      setup_.signing.publisherThumbprint);
    if (!problem.isEmpty()) {
        tellUser(tr("The installer was not started because %1.").arg(problem));
        return;
    }
    if (!launch_(QFileInfo(file).absoluteFilePath())) {
        tellUser(tr("The installer could not be started."));
        return;
    }
    emit closeRequested();
}

} // namespace veska
