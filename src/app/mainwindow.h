#pragma once

#include "shell/errorcatcher.h"
#include "shell/shellstate.h"
#include "consumers/rowfollowers.h"
#include "shell/systemregistry.h"

#include "dashboard/dashboardcontroller.h"
#include "dashboard/graphcontroller.h"
#include "errors/errorscontroller.h"
#include "firmware/firmwarecontroller.h"
#include "onboarding/onboardingcontroller.h"
#include "procedures/procedurescontroller.h"
#include "settings/settingscontroller.h"
#include "update/updatecontroller.h"

#include "core/errorlog.h"
#include "core/errorsink.h"
#include "core/installation.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <source_location>
#include <vector>

class QLabel;
class QPushButton;

namespace veska {

class TORVA;
class SideMenu;
class HeaderBar;
class DashboardPage;
class initStackedWidget;
class mainStackedWidget;
class scrollArea;

// The main window: the composition root. It owns the shared state, the
// records and their pages, the heartbeat and one controller per subsystem.
class MainWindow : public QMainWindow, public ErrorSink {
    Q_OBJECT
public:
    static const QString kVersion; // softwareVersion()
    // How long closing the window waits for the writes still queued (a guide
    // left by the closing writes its mode back).
    // The heartbeat: the clock, the error icon, and each station's share.
    static constexpr int kHeartbeatMs = 1000;
    // The period the heartbeat starts with from now on (kHeartbeatMs unless a
    // test shortened it, so that its waits for a few beats are short).
    static void setHeartbeatForTests(std::chrono::milliseconds period);
    static int heartbeatMs();

    MainWindow(int resWidth, int resHeight, const InstallationSettings &installation, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The shared state and the sizes of the screen tier.
    MainWindowState state;
    ScreenTier tier;
    MenuStyles menuStyles;
    double letterPixelWidth;
    int resWidth, resHeight;

    // Registered systems: records, pages, names and serial numbers.
    SystemRegistry registry;

    // Screens.
    initStackedWidget *welcomeStack = nullptr;
    QPushButton *connectBtn = nullptr;
    SideMenu *menu = nullptr;
    HeaderBar *header = nullptr;
    DashboardPage *dashboard = nullptr;
    mainStackedWidget *stack2 = nullptr;
    QTimer *set_UTC_Time_Timer = nullptr;

    // Subsystems.
    std::unique_ptr<DashboardController> dashboardController;
    std::unique_ptr<GraphController> graphController;
    std::unique_ptr<SettingsController> settingsController;
    std::unique_ptr<OnboardingController> onboardingController;
    std::unique_ptr<UpdateController> updateController;
    std::unique_ptr<ErrorsController> errorsController;
    std::unique_ptr<ProceduresController> proceduresController;
    std::unique_ptr<FirmwareController> firmwareController;

    const QString &programDirec() const { return programDirec_; }
    const InstallationSettings &installation() const { return installation_; }
    // Why the window could not be built ("" when it was).
    const QString &startupProblem() const { return startupProblem_; }

    void initUI();
    void mainScreenInit();
    void set_UTC_TimeChange();
    void saveSettings();
    QString errorCatch(const std::exception &e, bool logIt,
                       std::source_location where = std::source_location::current()) override;
    void homePageInit();
    void instPageInit(int index);
    void collapseMenu();
    void expandMenu();

    // The menu rows and texts after the system list changed.
    void refreshMenuSystems();
    // A system the onboarding added: its menu row, dashboard row and page.
    void showNewSystem(int index);
    // The rows of the system taken away at index.
    void clearRemovedSystem(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Return and Enter press CONNECT on the welcome screen (a main window has no default button).
    void keyPressEvent(QKeyEvent *event) override;
    // During a firmware update: the home readings "N/A", the mode "Update", Add System off.
    void showHomeUpdating();
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void wireControllers();
    // The page of the system at index follows its publisher, once both exist.
    void showPublishing(int index);
    // A system's page was made: it is filled with what it would show had it
    // existed from the start, wired, and placed on the screen stack.
    void pageBuilt(int index, QWidget *page);
    void placePage(int index, QWidget *page);
    void showStartupProblem(const QString &text);
    QWidget *buildWelcomePage();
    void buildMainScreen();
    void startupSequence();
    int selectedMenuItem() const; // the side menu's item of btnSelected

    QString programDirec_;
    InstallationSettings installation_;
    ErrorLog errorLog_;
    ErrorCatcher errorCatcher_;
    QString startupProblem_;
    // What follows each station's logged rows (quality checks, publishing); they go
    // before the registry's stations.
    std::vector<std::unique_ptr<RowFollowers>> rowFollowers_;
};

} // namespace veska
