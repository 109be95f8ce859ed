#pragma once

#include "errorlogview.h"
#include "errorpopups.h"

#include "core/errorlog.h"
#include "core/installation.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <functional>
#include <source_location>

class QPushButton;
class QWidget;

namespace veska {

class SystemRegistry;
struct MainWindowState;

// What the popups and the report need besides the registry and the state.
struct ErrorsContext {
    ErrorLog errorLog;
    InstallationSettings installation; // program directory, veska.conf
    QString programVersion;
    QSize resolution;                  // of the dimmed backdrop
};

// Error popup, error log viewer, the header's error icon and the contact
// popup. Its own failures are logged without starting the blinking.
class ErrorsController : public QObject {
    Q_OBJECT
public:
    // The registry gives the report its systems' settings files; the state
    // holds blinkingFlag, errorON and errorPopupShowing. Failures of its own
    // go to the error log directly: they must not start the blinking, which
    // is what the error sink's logged path does.
    ErrorsController(const SystemRegistry &registry, MainWindowState &state, ErrorsContext context,
                     QWidget *popupParent);
    ~ErrorsController() override;

    // Test-only: popups open without their own event loop, so a test can
    // drive them; production code never calls this.
    static void setModalForTests(bool modal);
    // Test-only: what opens a folder in the file manager, and where the
    // report goes instead of asking the user ("" for a cancelled choice).
    void setFolderOpenerForTests(std::function<bool(const QString &)> open) { openFolder_ = std::move(open); }
    void setReportPathPickerForTests(std::function<QString()> pick) { pickReportPath_ = std::move(pick); }

    // The header's error icon, once the main screen is built.
    void setErrorIcon(QPushButton *icon);
    // The heartbeat's step: while blinking, the icon alternates.
    void blinkErrorIcon();
    ErrorIconState iconState() const;

    // ---- error popup ----
    // Without a message: "It seems like something went wrong.". A popup that
    // is already open stays and the new message is not shown.
    void errorPopup(const QString &detailedResponse = QString());
    void errorPopup_close();
    static QString defaultErrorMessage();

    // ---- error log viewer ----
    void openErrorNotifications();
    // The viewer's "Clear": a log with lines is emptied at the second press,
    // the first asks for it ("Confirm").
    void clearPressed();
    void clearErrorLog();
    static QString emptyLogText(); // "The error log is empty."
    void openErrorLogFolderLocation();
    void saveReport();
    void errorNotifications_close();

    // ---- contact ----
    void contactPopup();
    void contactPopup_close();

    errorPopupWindow *errorPopupWin() const { return errorPopup_; }
    errorNotificationsWindow *errorNotifications() const { return viewer_; }
    contactPopupWindow *contactPopupWin() const { return contact_; }
    ErrorLogModel *errorLogModel() const { return model_; }

private:
    struct ViewerLines {
        QStringList lines;
        bool cut = false;
        QString failure; // the error text when the log cannot be read
    };
    static ViewerLines readLogForViewer(const QString &path);
    void showLogLines(ViewerLines read);
    void logOwnFailure(const std::exception &e, std::source_location where = std::source_location::current());
    void showIcon(const QString &image);
    void run(QDialog *popup, QPointer<fadedBackgroundScreen> &background);
    void dropViewer();
    QStringList logFiles() const;
    void disarmClear();

    const SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorsContext context_;
    QPointer<QWidget> popupParent_;
    QPointer<QPushButton> icon_;
    QHash<QString, QIcon> icons_; // the header icon's images, made once
    QPointer<errorPopupWindow> errorPopup_;
    QPointer<fadedBackgroundScreen> errorPopupBackground_;
    QPointer<errorNotificationsWindow> viewer_;
    QPointer<fadedBackgroundScreen> viewerBackground_;
    QPointer<ErrorLogModel> model_;
    bool clearArmed_ = false; // "Clear" was pressed once over a log with lines
    QPointer<contactPopupWindow> contact_;
    QPointer<fadedBackgroundScreen> contactBackground_;
    std::function<bool(const QString &)> openFolder_;
    std::function<QString()> pickReportPath_;
    static bool modal_;
};

} // namespace veska
