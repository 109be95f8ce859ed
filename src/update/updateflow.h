#pragma once

#include "cloudsettings.h"
#include "downloadfile.h"
#include "updatecheck.h"

#include "core/errorlog.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace veska {

class fadedBackgroundScreen;
class instrumentPage;
class updateInfoPopup;
class updateNoticePopup;
class updateSoftwarePopup;

// Where updates come from and go to: installation settings and folders.
struct UpdateSetup {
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
    UpdateController(UpdateSetup setup, std::function<void(const QString &)> errorCatch, QObject *parent = nullptr);
    ~UpdateController() override;

    // The header's update label, once the main screen is built.
    void setHeaderLabel(QPushButton *label);
    // The first instrument page, or nullptr when no system is registered.
    // A newer version known already is shown on it at once.
    void setPage(instrumentPage *page);
    // Is the unit's firmware being written (UPDATE then stays disabled)?
    void setFirmwareFlashing(std::function<bool()> flashing) { firmwareFlashing_ = std::move(flashing); }

    // type: "software" or "firmware"
    void checkUpdates(const QString &type, const QString &currentVersion);
    void FUpdateInfoPopup(const QString &versionNumber, const QStringList &notes);
    void SUpdateInfoPopup(const QString &versionNumber, const QStringList &notes);
    void FUP_close();
    void SUP_close();
    // The header label: the software information popup of the last check.
    void softwareUpdateInfoPopup() { SUpdateInfoPopup(newSVersion, SUpdateNotes); }
    void downloadFFile();
    void downloadSFile();
    void FdlFinished();
    void SdlFinished();
    // type: "software" or "firmware"; a file field of the updates section changed.
    void fileChange(const QString &type);
    // The software folder button (the Part passes the instrument; the dialog needs none of it).
    void chooseSUpdateFile();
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
    void checkFinished(UpdateCheck &check);
    void showSoftwareOnPage();
    void showFirmwareOnPage();
    void refreshClicked(UpdateKind kind);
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
    std::function<void(const QString &)> errorCatch_;
    ErrorLog log_;
    AccessToken token_;
    UpdateCheck softwareCheck_, firmwareCheck_;
    bool offlineLogged_ = false;
    bool sInfoMode_ = false, fInfoMode_ = false;
    QPointer<QPushButton> header_;
    QPointer<instrumentPage> page_;
    QList<QMetaObject::Connection> pageConnections_;
    QString sLabelStyle_, fLabelStyle_; // the page's own style of the download labels
    QPointer<updateInfoPopup> fPopup_, sPopup_;
    QPointer<updateSoftwarePopup> installPopup_;
    QPointer<updateNoticePopup> noticePopup_;
    QPointer<fadedBackgroundScreen> backdrop_;
    std::function<bool()> firmwareFlashing_;
    std::function<QString()> chooseFile_;
    std::function<bool(const QString &)> launch_;
};

} // namespace veska
