#pragma once

#include "cloud/cloudsettings.h"
#include "cloud/downloadfile.h"
#include "cloud/updatecheck.h"
#include "updatepopups.h"

#include "core/errorlog.h"
#include "core/installation.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace veska {

class ErrorSink;
class SystemRegistry;
class TORVA;
class fadedBackgroundScreen;
class UpdatesSection;

// Where updates come from and go to: installation settings and folders.
struct UpdateSetup {
    // From the installation settings: the program directory, its parent as
    // the installation root, [Cloud] and [Signing] of the same veska.conf.
    static UpdateSetup fromInstallation(const InstallationSettings &installation, int screenWidth, int screenHeight);

    QString programDirectory;  // the error log's folder
    QString installationRoot;  // receives downloads (the program directory's parent)
    CloudSettings cloud;
    SigningSettings signing;
    int screenWidth = 1600, screenHeight = 900; // the dimmed backdrop's size
};

// Software and firmware update checks, their prompts, the downloads and the
// installer launch. Checks are asynchronous and bounded; one download runs
// at a time.
class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(SystemRegistry &registry, ErrorSink &errors, UpdateSetup setup, QObject *parent = nullptr);
    ~UpdateController() override;

    // The header's update label, once the main screen is built.
    void setHeaderLabel(QPushButton *label);
    // A system's page was added: a newer version known already is shown on it.
    void systemAdded();

    // type: "software" or "firmware"
    void checkUpdates(const QString &type, const QString &currentVersion);
    void FUpdateInfoPopup(const QString &versionNumber, const QStringList &notes);
    // The unit runs the offered firmware: the row offers nothing again.
    void withdrawFirmwareOffer();
    void SUpdateInfoPopup(const QString &versionNumber, const QStringList &notes);
    void FUP_close();
    void SUP_close();
    // The header label: the software information popup of the last check.
    void softwareUpdateInfoPopup() { SUpdateInfoPopup(newSVersion, SUpdateNotes); }
    void downloadFFile();
    void downloadSFile();
    void FdlFinished();
    void SdlFinished();
    // type: "software" or "firmware"; a file field of the updates section
    // changed. The software UPDATE button is decided here; the firmware one
    // by the firmware flow, which hears the same call.
    void fileChange(const QString &type);
    // The software folder button.
    void chooseSUpdateFile(TORVA &instrument);
    // A refresh button of the UPDATES section: a check, or once a newer
    // version is known the information popup.
    void refreshInfoClicked(const QString &type, const QString &currentVersion);
    void updateSPopup();
    void upR_close();
    void installRestart();

    // The newer versions found and their notes ("" and none until one is found).
    QString newSVersion, newFVersion;
    QStringList SUpdateNotes, FUpdateNotes;
    // The one download worker.
    std::unique_ptr<downloadFile> dlThread;

    bool isChecking(UpdateKind kind) const;

    // Test seams: the open-file dialog, the detached launch.
    void setFileDialogForTests(std::function<QString()> choose) { chooseFile_ = std::move(choose); }
    void setLauncherForTests(std::function<bool(const QString &)> launch) { launch_ = std::move(launch); }

    // Popups open now (nullptr when closed).
    updateInfoPopup *FUpdatePopup() const { return fPopup_; }
    updateInfoPopup *SUpdatePopup() const { return sPopup_; }
    updateSoftwarePopup *installPopup() const { return installPopup_; }
    updateNoticePopup *noticePopup() const { return noticePopup_; }

signals:
    // Show the first instrument page (the side menu's first system).
    void showInstrumentPage();
    // The installer runs: close the window through its normal closing steps.
    void closeRequested();

private:
    // The installer chosen in the software file field, taken when it changes.
    QString softwareFile_;
    void checkFinished(UpdateCheck &check);
    void showSoftwareOnPage();
    void showFirmwareOnPage();
    // The first page's updates rows (the page made if it is not yet), or null.
    UpdatesSection *page() const;
    // The same rows only if the page exists: what the checks show is kept
    // here and put on a page made later.
    UpdatesSection *shownPage() const;
    void reportFailure(const QString &text);
    void startDownload(UpdateKind kind);
    void downloadFinished(UpdateKind kind);
    void showDownloadProgress();
    void tellUser(const QString &sentence);
    void setDownloadLabel(bool software, const QString &text, const QString &colour);
    template <typename P>
    void openPopup(P *popup, QPointer<P> &slot);
    template <typename P>
    void closePopup(QPointer<P> &slot);

    UpdateSetup setup_;
    SystemRegistry &registry_;
    ErrorSink &errors_;
    ErrorLog log_;
    AccessToken token_;
    UpdateCheck softwareCheck_, firmwareCheck_;
    bool offlineLogged_ = false;
    QPointer<QPushButton> header_;
    QPointer<updateInfoPopup> fPopup_, sPopup_;
    QPointer<updateSoftwarePopup> installPopup_;
    QPointer<updateNoticePopup> noticePopup_;
    QPointer<fadedBackgroundScreen> backdrop_;
    std::function<QString()> chooseFile_;
    std::function<bool(const QString &)> launch_;
};

} // namespace veska
