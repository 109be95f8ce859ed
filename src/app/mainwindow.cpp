/*
 * Runs the program's one window, from the welcome page through the main screen to the closing
 * steps. The constructor makes the controllers and joins them by signals, then initUI() loads the
 * preferences and saved systems and shows the welcome page. CONNECT builds the main screen and
 * starts a timer whose beats drive the clock, the error icon and the polling of the stations. The
 * registry makes instrument pages on demand and pageBuilt() wires and places them. The controllers
 * share the window's state object and the registry, so much of the code depends on what exists
 * yet: menu, header, dashboard and stack2 come only with CONNECT.
 */
#include "mainwindow.h"

#include "dashboard/dashboardpage.h"
#include "qualityview/qualitymark.h"
#include "header.h"
#include "sidemenu.h"

#include "core/errors.h"
#include "core/preferences.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "instrumentpage/publishstatusview.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"
#include "widgets/stackedwidget.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QCheckBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace veska {

// Initialised with the program's statics, so softwareVersion() is called before main() has made a
// QApplication.
const QString MainWindow::kVersion = softwareVersion();

namespace {

// One value for the whole process, read when a window starts its timer. A change does not reach a
// timer that is already running.
int heartbeatPeriodMs = MainWindow::kHeartbeatMs;

// The label is returned without a parent; the layout it is added to gives it one and with it an
// owner. A picture that cannot be loaded leaves an empty label, not an error.
QLabel *picture(const QString &file)
{
    auto *l = new QLabel;
    l->setPixmap(QPixmap(imagePath(file)));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// Call it before CONNECT is pressed: buildMainScreen() and startupSequence() read the period when
// they start the timer.
void MainWindow::setHeartbeatForTests(std::chrono::milliseconds period)
{
    heartbeatPeriodMs = int(period.count());
}

int MainWindow::heartbeatMs()
{
    return heartbeatPeriodMs;
}

// The order matters: the program directory is set, the controllers are made and wired, and only
// then does initUI() load the systems, so that signals the registry sends while loading find their
// receivers. A missing style sheet ends construction before initUI(); the window then shows
// nothing but the problem text.
MainWindow::MainWindow(int width, int height, const InstallationSettings &installation, QWidget *parent)
    : QMainWindow(parent), tier(screenTierFor(width)), letterPixelWidth(letterPixelWidthFor(width)),
      resWidth(width), resHeight(height), programDirec_(installation.programDirectory), installation_(installation),
      errorLog_(installation.programDirectory), errorCatcher_(state, installation.programDirectory)
{
    state.errorPopupShowing = false;
    if (!installation.problem.isEmpty()) {
        // Said once, at start: the log, and the popup once the window is up.
        errorLog_.error(errorText(SettingsError(installation.problem)));
        // The popup gives the log's reason: it may name the group to join.
        const QString text = installation.problemReason.isEmpty()
            ? tr("The installation settings (veska.conf) cannot be read;\n"
                 "the program's own folder is used as the program directory.")
            : tr("The installation settings (veska.conf) cannot be read: %1.").arg(installation.problemReason);
        // Runs once the event loop turns. errorsController is made further down in this
        // constructor, so a direct call here would go through a null pointer.
        QTimer::singleShot(0, this, [this, text] { errorsController->errorPopup(text); });
    }
    // A problem in the MQTT settings goes to the log alone; the popup is kept for settings that
    // cannot be read.
    if (!installation.mqttProblem.isEmpty())
        errorLog_.error(errorText(SettingsError(installation.mqttProblem)));
    state.timeCount = kLogTickStartCount;
    state.changeManualToStopCount = 0;
    setProgramDirectory(programDirec_);
    registry.setRefreshState(&state);

    const QSize screen(resWidth, resHeight);
    // The controllers are made in the order of the references they take: dashboardController needs
    // *graphController, and proceduresController needs *settingsController.
    graphController = std::make_unique<GraphController>(registry, state, *this, programDirec_, screen);
    dashboardController =
        std::make_unique<DashboardController>(registry, state, *this, *graphController, programDirec_);
    settingsController = std::make_unique<SettingsController>(registry, state, *this, tier, installation_);
    onboardingController = std::make_unique<OnboardingController>(registry, state, *this, installation_, screen);
    updateController = std::make_unique<UpdateController>(
        registry, *this, UpdateSetup::fromInstallation(installation_, resWidth, resHeight));
    errorsController = std::make_unique<ErrorsController>(
        registry, state, ErrorsContext{errorLog_, installation_, kVersion, screen}, this);
    // The procedures write through the setting edits' one hand-over.
    proceduresController =
        std::make_unique<ProceduresController>(registry, state, *this, *settingsController, screen);
    firmwareController = std::make_unique<FirmwareController>(registry, state, *this, installation_, screen);
    // A page is made when it is first shown or a flow needs it.
    registry.setPageMaker([this](TORVA &record) { return settingsController->createInstrumentPage(record); });
    connect(&registry, &SystemRegistry::pageBuilt, this, &MainWindow::pageBuilt);
    wireControllers();

    const QString stylePath = programDirec_ + QStringLiteral("/Style/mainwindow.stylesheet");
    QFile style(stylePath);
    if (!style.open(QIODevice::ReadOnly)) {
        showStartupProblem(tr("The window style sheet is missing or cannot be read:\n%1\n\n"
                              "Reinstall Veska or restore the file.").arg(stylePath));
        return;
    }
    setStyleSheet(QString::fromUtf8(style.readAll()));
    // Needed before CONNECT: buildMainScreen() hands these styles to the SideMenu.
    menuStyles = makeMenuStyles(tier.menuWidth);
    initUI();
}

// Stops the beats first so that no new poll begins, then waits for the communication thread of
// each registered system, where closeEvent() waits for the first one alone. The followers go last,
// while the stations they refer to still exist.
MainWindow::~MainWindow()
{
    // The timer is made with the main screen, so a window closed on its welcome page has none.
    if (set_UTC_Time_Timer)
        set_UTC_Time_Timer->stop();
    for (auto &record : registry.arrayOfInstruments())
        record->commThread->wait();
    // The publishers say "offline" and stop before their stations go.
    rowFollowers_.clear();
}

// The controllers do not call each other for these requests; they send signals and the window
// passes them on. This runs before the main screen exists, so handlers that touch menu or stack2
// test them first. Several lambdas only turn a record pointer into a reference: whoever sends such
// a signal must pass a live record, not null.
void MainWindow::wireControllers()
{
    UpdateController *update = updateController.get();
    FirmwareController *firmware = firmwareController.get();
    ProceduresController *procedures = proceduresController.get();
    OnboardingController *onboarding = onboardingController.get();
    DashboardController *dash = dashboardController.get();

    connect(graphController.get(), &GraphController::updateCheckRequested, update, &UpdateController::checkUpdates);
    // Queued: the popup is modal, and the tick that asked for it ends first.
    connect(graphController.get(), &GraphController::errorPopupRequested, this,
            [this](const QString &text) { errorsController->errorPopup(text); }, Qt::QueuedConnection);
    connect(dash, &DashboardController::updateCheckRequested, update, &UpdateController::checkUpdates);

    SettingsController *s = settingsController.get();
    s->setScreenSize(QSize(resWidth, resHeight));
    // Not queued, unlike the graph controller's request: sent from the window's thread, the popup
    // opens inside the sender's call.
    connect(s, &SettingsController::errorPopupRequested, this,
            [this](const QString &text) { errorsController->errorPopup(text); });
    connect(s, &SettingsController::dashboardModeTextRequested, dash, &DashboardController::showModeText);
    connect(s, &SettingsController::writeResponseRequested, dash, [dash](TORVA *rec) { dash->writeResponse(*rec); });
    connect(s, &SettingsController::firmwareProgress, firmware,
            [firmware](TORVA *rec, bool errorFlag, const QString &message) {
                firmware->updateProgress(*rec, errorFlag, message);
            });
    connect(s, &SettingsController::chooseFUpdateFileRequested, firmware,
            [firmware](TORVA *rec) { firmware->chooseFUpdateFile(*rec); });
    connect(s, &SettingsController::updateWarningPopupRequested, firmware,
            [firmware](TORVA *rec) { firmware->updateWarningPopup(*rec); });
    connect(s, &SettingsController::refreshComportsRequested, onboarding, &OnboardingController::refreshComports);
    connect(s, &SettingsController::removeInstrumentPopupRequested, onboarding,
            &OnboardingController::removeInstrumentPopup);
    connect(s, &SettingsController::resetPopupRequested, procedures, &ProceduresController::resetPopup);
    connect(s, &SettingsController::calibrationPopupRequested, procedures, &ProceduresController::calibrationPopup);
    connect(s, &SettingsController::startInstallationRequested, procedures, &ProceduresController::startInstallation);
    connect(s, &SettingsController::checkUpdatesRequested, update, &UpdateController::refreshInfoClicked);
    connect(procedures, &ProceduresController::errorPopupRequested, errorsController.get(),
            [this](const QString &text) { errorsController->errorPopup(text); });
    connect(procedures, &ProceduresController::dashboardModeTextRequested, dash, &DashboardController::showModeText);
    // Once a refresh is shown: the calibration guide's "Next" follows the mode.
    connect(dash, &DashboardController::refreshShown, procedures, &ProceduresController::modeRefreshed);
    connect(s, &SettingsController::chooseSUpdateFileRequested, update,
            [update](TORVA *rec) { update->chooseSUpdateFile(*rec); });
    connect(s, &SettingsController::downloadSFileRequested, update, &UpdateController::downloadSFile);
    connect(s, &SettingsController::downloadFFileRequested, update, &UpdateController::downloadFFile);
    connect(s, &SettingsController::updateSPopupRequested, update, &UpdateController::updateSPopup);
    // Both controllers hear of a file change. Qt calls slots in the order they were connected, so
    // the update controller comes first.
    connect(s, &SettingsController::fileChangeRequested, update, &UpdateController::fileChange);
    connect(s, &SettingsController::fileChangeRequested, firmware, &FirmwareController::fileChange);
    connect(firmware, &FirmwareController::disableButtonsRequested, dash, &DashboardController::disableButtons);
    // The counterpart of showHomeUpdating(), which disables the menu's add button for the time of
    // a firmware update.
    connect(firmware, &FirmwareController::enableButtonsRequested, dash, [this, dash] {
        dash->enableButtons();
        if (menu)
            menu->addInstBtn->setEnabled(true);
    });
    connect(firmware, &FirmwareController::homeUpdatingRequested, this, &MainWindow::showHomeUpdating);
    connect(update, &UpdateController::showInstrumentPage, this, [this] { instPageInit(1); });
    // The installer runs: the window closes through its closing steps.
    connect(update, &UpdateController::closeRequested, this, &QWidget::close, Qt::QueuedConnection);

    connect(onboarding, &OnboardingController::systemRegistered, this, &MainWindow::showNewSystem);
    connect(onboarding, &OnboardingController::systemUnregistered, this, &MainWindow::clearRemovedSystem);
    // added is null when the list changed without a new system; the menu is refreshed in either
    // case.
    connect(onboarding, &OnboardingController::systemsChanged, this, [this](TORVA *added) {
        refreshMenuSystems();
        if (added)
            graphController->setSystemCurves(*added);
    });
    // homePageInit() uses menu and stack2 without testing them, so a request that comes before
    // CONNECT is dropped here.
    connect(onboarding, &OnboardingController::homeRequested, this, [this] {
        if (stack2)
            homePageInit();
    });
    connect(onboarding, &OnboardingController::preferencesChanged, this, &MainWindow::saveSettings);
    // Whichever system this window logs, its rows are checked and published here.
    connect(&registry, &SystemRegistry::added, this, [this](int index) {
        Station &station = *registry.stations()[std::size_t(index)];
        TORVA *record = registry.arrayOfInstruments()[std::size_t(index)].get();
        // Followers are kept in order of arrival and found again by their station, not by index,
        // since indexes shift when a system is removed.
        rowFollowers_.push_back(std::make_unique<RowFollowers>(station, *record, installation_.mqtt));
        // Does nothing while the system has no page; pageBuilt() calls it again once there is one.
        showPublishing(index);
        // The screens show each checked row once the tick that logged it is over.
        connect(rowFollowers_.back().get(), &RowFollowers::qualityChecked, this,
                [this, record](const quality::RowResult &result, const quality::DayTally &today) {
                    dashboardController->showQuality(*record, result);
                    settingsController->showQuality(*record, today);
                    proceduresController->showQuality(*record, result);
                },
                Qt::QueuedConnection);
    });
    connect(&registry, &SystemRegistry::removed, this, [this](int, QWidget *) {
        // Drops the followers whose station is gone from the registry, which must therefore have
        // let go of it before sending the signal. With stations A, B and C and B removed, the
        // followers of A and C find their station in the list and stay. The station pointers are
        // only compared here, not followed.
        std::erase_if(rowFollowers_, [this](const std::unique_ptr<RowFollowers> &f) {
            return std::none_of(registry.stations().begin(), registry.stations().end(),
                                [&f](const std::unique_ptr<Station> &kept) { return kept.get() == f->station(); });
        });
    });
    // The page is null if it was never made, yet the count still falls by one, because
    // numberOfWidgets counts the system whether or not its page exists. removeWidget() takes the
    // page out of the stack without deleting it.
    connect(&registry, &SystemRegistry::removed, this, [this](int, QWidget *page) {
        if (stack2) {
            if (page)
                stack2->removeWidget(page);
            stack2->numberOfWidgets -= 1;
        }
    });
}

// index counts from 0, while instPageInit() counts from 1 because the dashboard holds place 0 of
// the stack. For the first system index is 0 and the call at the end is instPageInit(1). A system
// registered before CONNECT gets its page made but not shown.
void MainWindow::showNewSystem(int index)
{
    TORVA &record = *registry.arrayOfInstruments()[std::size_t(index)];
    const bool first = registry.numberOfInstruments() == 1;
    dashboardController->showAddedSystem(record, first);
    if (first && menu)
        menu->showFirstSystem(record.name);
    if (first)
        state.btnSelected = QStringLiteral("Inst1");

    // A system just added is shown on its page at once.
    QWidget *page = registry.page(index);
    // For the first system pageBuilt() has already preset the choices, as part of the page(index)
    // call above. It does so for index 0 only, so later systems get theirs here.
    if (!first)
        settingsController->presetCommChoices(record, page);
    // The cast gives null for a missing page as well as for a widget of another kind, and the
    // status text is then skipped.
    if (auto *fields = qobject_cast<instrumentPage *>(page))
        fields->communication->CommStatus_LE->setText(QStringLiteral("Connecting..."));
    dashboardController->makeReadWidgetDict();

    if (stack2) {
        // The new page is counted before the switch to it. If the page was just made, pageBuilt()
        // has put it into the stack already.
        stack2->numberOfWidgets += 1;
        instPageInit(registry.numberOfInstruments());
    }
}

// Runs when the registry has made a page, whether a menu click, a new system or another flow asked
// for it. The first system's page also gets its signal connections and the refresh's widget map;
// pages of later systems are only filled and placed.
void MainWindow::pageBuilt(int index, QWidget *page)
{
    TORVA &record = *registry.arrayOfInstruments()[std::size_t(index)];
    if (index == 0) {
        settingsController->presetCommChoices(record, page);
        // Wired before it is filled: what the page's handlers make of the
        // refresh's writes is what they would have made of them as they came.
        settingsController->makeInstpageSignalConnections(record);
        dashboardController->makeReadWidgetDict();
        // Needs both steps above: the handlers must be connected and the widget map must know the
        // page before held-back writes are applied.
        settingsController->applyWritePending();
        updateController->systemAdded();
    }
    settingsController->showKeptQuality(record);
    showPublishing(index);
    placePage(index, page);
}

// Keeps the pages behind the dashboard in the order of the systems, even when they are made out of
// order. If the second system's page comes first, the stack holds one widget and min(2, 1) puts it
// at 1; the first system's page is later inserted at min(1, 2) = 1 and pushes the other to 2.
void MainWindow::placePage(int index, QWidget *page)
{
    // Before CONNECT there is no stack; startupSequence() calls this again for pages made by then.
    // The indexOf() test makes repeated calls harmless to the order.
    if (!stack2 || !page || stack2->indexOf(page) >= 0)
        return;
    // Behind the dashboard, in the systems' order.
    stack2->insertWidget(std::min(index + 1, stack2->count()), page);
}

// Ties the page's publishing view to its system's publisher. Follower and page can come in either
// order, so both the added handler and pageBuilt() call this, and the call that finds both present
// makes the link.
void MainWindow::showPublishing(int index)
{
    const Station *station = registry.stations()[std::size_t(index)].get();
    // value() returns null for an index past the end, which the cast passes on, so a system
    // without a page needs no test of its own.
    auto *page = qobject_cast<instrumentPage *>(registry.arrayOfInstPages().value(index));
    for (const auto &followers : rowFollowers_)
        if (page && followers->station() == station)
            page->data->publishStatus_View->follow(followers->publisher());
}

void MainWindow::clearRemovedSystem(int index)
{
    dashboardController->clearRemovedSystem(index);
    if (menu)
        menu->showSystems(registry.instrumentList(), registry.numberOfInstruments(), state.menuCollapsed);
}

// Replaces the window's content with a message, for problems that leave nothing to work with: no
// style sheet or no readable preferences. Both callers return straight after it, before a welcome
// page is made.
void MainWindow::showStartupProblem(const QString &text)
{
    startupProblem_ = text;
    // Works on a copy, since replace() changes its string in place. The log gets the text on one
    // line; the label keeps its line breaks.
    errorLog_.error(QStringLiteral("Startup, %1").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("startupProblem"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 18px; color: #F05461; background-color: white; padding: 40px;"));
    setCentralWidget(label);
    setWindowTitle(QStringLiteral("Veska - ") + kVersion);
}

// Hands on the place it was given, so that the catcher is not told of this forwarding line
// instead.
QString MainWindow::errorCatch(const std::exception &e, bool logIt, std::source_location where)
{
    return errorCatcher_.errorCatch(e, logIt, where);
}

// Works in two separate blocks: a failure with the icon or the tray is recorded and the
// preferences are loaded all the same.
void MainWindow::initUI()
{
    try {
        setWindowTitle(QStringLiteral("Veska - ") + kVersion);
        const QIcon icon(imagePath(QStringLiteral("veskaToolbarIcon.png")));
        setWindowIcon(icon);
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            auto *tray = new QSystemTrayIcon(icon, this);
            tray->show();
        }
        // Assigned in place: the controllers, the registry and errorCatcher_ hold references or a
        // pointer to this very object, so it must not be replaced by another one.
        state = MainWindowState{};
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }

    try {
        // Has to come before loadSaved(), which takes its two lists from the global preferences.
        // The callbacks given to loadSaved() make no pages; registry.page() does that later,
        // through the page maker set in the constructor.
        if (preferencesInit(programDirec_) == PreferencesSource::None) {
            showStartupProblem(tr("Neither preferences file can be read:\n%1\n%2\n\n"
                                  "Reinstall Veska or restore Settings/default.txt.")
                                   .arg(preferencesPath(programDirec_), defaultPreferencesPath(programDirec_)));
            return;
        }
        // One bad record discards the whole list for this run.
        const bool failed = !registry.loadSaved(
            globalPreferences().instrumentList, globalPreferences().serialNoList, programDirec_, errorLog_,
            [](TORVA &) -> QWidget * { return nullptr; }, [](TORVA &, QWidget *, int) {});
        if (failed) {
            // The start looks like a fresh install: the blinking icon leads to the reason.
            state.blinkingFlag = true;
        }

        welcomeStack = new initStackedWidget;
        welcomeStack->addWidget(buildWelcomePage());
        setCentralWidget(screenScrollArea(welcomeStack));
        // The button is made disabled and released as the last step, so CONNECT cannot be pressed
        // if loading the systems or building the page threw.
        connectBtn->setEnabled(true);
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// Also sets connectBtn, which initUI() enables and buildMainScreen() clears again.
QWidget *MainWindow::buildWelcomePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("welcomePage"));
    page->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the blue stays on the page and its margins. The white
    // set on the two halves has no selector and reaches their children too.
    page->setStyleSheet(QStringLiteral("QWidget#welcomePage { background-color: #0055A3; }"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(tier.designColumnSize, tier.stand8SpacerSize, tier.designColumnSize, tier.stand8SpacerSize);
    row->setSpacing(0);

    auto *left = new QWidget;
    left->setAttribute(Qt::WA_StyledBackground);
    left->setStyleSheet(QStringLiteral("background-color: white;"));
    auto *lv = new QVBoxLayout(left);
    lv->addStretch();
    lv->addWidget(picture(QStringLiteral("VESKA.png")));
    lv->addSpacing(80);
    lv->addWidget(picture(QStringLiteral("compatible1.png")));
    lv->addSpacing(10);
    lv->addWidget(picture(QStringLiteral("compatible2.png")));
    lv->addSpacing(10);
    lv->addWidget(picture(QStringLiteral("iconsTX.png")));
    lv->addStretch();

    QLabel *separator = picture(QStringLiteral("GradientLine.png"));
    separator->setStyleSheet(QStringLiteral("background-color: white; padding-top: 50px; padding-bottom: 50px;"));

    auto *right = new QWidget;
    right->setAttribute(Qt::WA_StyledBackground);
    right->setStyleSheet(QStringLiteral("background-color: white;"));
    auto *rv = new QVBoxLayout(right);
    rv->addSpacing(100);
    rv->addWidget(picture(QStringLiteral("welcomePic.png")));
    rv->addSpacing(40);
    rv->addWidget(picture(QStringLiteral("descriptionWelcome.png")));
    rv->addSpacing(tier.stand8SpacerSize);
    connectBtn = new QPushButton(tr("CONNECT"));
    connectBtn->setObjectName(QStringLiteral("connectBtn"));
    connectBtn->setCursor(Qt::PointingHandCursor);
    connectBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #0081E3; color: white; font-size: 18px; font-weight: 500; "
        "min-width: 185px; height: 48px; border-radius: 24px; border: none; }"
        "QPushButton:disabled { background-color: #B0B2B2; }"));
    // These make Enter work while the button has the focus. Outside a dialog a default button does
    // not react to Enter from elsewhere, so keyPressEvent() covers that case.
    connectBtn->setDefault(true);
    connectBtn->setAutoDefault(true);
    connectBtn->setEnabled(false);
    connect(connectBtn, &QPushButton::clicked, this, &MainWindow::mainScreenInit);
    rv->addWidget(connectBtn, 0, Qt::AlignHCenter);
    rv->addSpacing(30);
    rv->addWidget(picture(QStringLiteral("PoweredByBRENMO.png")));
    rv->addStretch();

    // Equal stretch factors give both halves the same share of what the separator leaves, as far
    // as their minimum sizes allow.
    row->addWidget(left, 1);
    row->addWidget(separator);
    row->addWidget(right, 1);
    return page;
}

// Builds everything CONNECT leads to, with the systems already loaded. The dashboard is handed to
// its controllers before anything is connected to it, and the timer starts last, since a beat uses
// the header and the error icon.
void MainWindow::buildMainScreen()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("mainScreen"));
    auto *grid = new gridLayout(root);

    menu = new SideMenu(menuStyles);
    // Any value other than "UTC" means local time; saveSettings() writes the choice back as "UTC"
    // or "Local".
    const bool utc = globalPreferences().timeDisplay == QLatin1String("UTC");
    header = new HeaderBar(tier.designColumnSize, utc);

    // Null when no system is registered; the dashboard then starts with an empty name and logging
    // off.
    TORVA *first = registry.arrayOfInstruments().empty() ? nullptr : registry.arrayOfInstruments().front().get();
    dashboard = new DashboardPage(tier, first ? first->name : QString(), first && first->loggingEnabled);
    dashboardController->setDashboard(dashboard);
    graphController->setDashboard(dashboard);
    // Comes after setDashboard(), which gives the graph controller the page it is to bind.
    graphController->bindDashboardGraph();
    // Connected after the page was built, so the state it was given from loggingEnabled does not
    // count as a click that switches logging.
    if (first && registry.numberOfInstruments() == 1)
        connect(dashboard->loggingToggle_CB, &QCheckBox::toggled, this,
                [this](bool on) { graphController->loggingToggleChanged(on); });
    // toggled is sent when the button is chosen and also when it is left, so this one connection
    // covers both directions.
    connect(dashboard->tenMin_RB, &QRadioButton::toggled, this, [this] { graphController->timeWindowChange(); });
    connect(dashboard->clearGraph_Btn, &QPushButton::clicked, this, [this] { graphController->clearGraph(); });
    for (int i = 0; i < 3; ++i) {
        // The row number is captured by value, since i is gone by the time of a click. The loop
        // needs at least three buttons in the first list of both arrays.
        connect(dashboard->arrayOfLastMeasInstColorBtns[0][i], &QPushButton::clicked, this,
                [this, i] { graphController->colorPopup(i, dashboard->arrayOfLastMeasInstColorBtns[0][i]); });
        connect(dashboard->arrayOfLastMeasInstVisBtns[0][i], &QPushButton::clicked, this,
                [this, i] { graphController->visChange(i); });
    }

    stack2 = new mainStackedWidget;
    // The page scrolls under the header where its fixed sizes do not fit.
    stack2->addWidget(screenScrollArea(dashboard));
    // The dashboard takes place 0, which is why the menu's system pages are numbered from 1.
    stack2->numberOfWidgets += 1;

    // The menu spans the three rows at the left; header, a gap of 5 pixels and the pages share the
    // second column. Only that column and the pages' row stretch, so extra room goes to the pages.
    grid->addWidget(menu, 0, 0, 3, 1);
    grid->addWidget(header, 0, 1);
    grid->addItem(new QSpacerItem(10, 5, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 1);
    grid->addWidget(new scrollArea(stack2), 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    connect(menu->homeBtn, &QPushButton::clicked, this, &MainWindow::homePageInit);
    connect(menu->inst1Btn, &QPushButton::clicked, this, [this] { instPageInit(1); });
    connect(menu->inst2Btn, &QPushButton::clicked, this, [this] { instPageInit(2); });
    // Decided at the click, so the same connection stays right as systems come and go: with one
    // registered, the limit popup opens instead of the add popup.
    connect(menu->addInstBtn, &QPushButton::clicked, this, [this] {
        if (registry.numberOfInstruments() >= 1)
            onboardingController->instrumentLimitPopup();
        else
            onboardingController->openAddInstrumentPopup();
    });
    connect(menu->helpCenterBtn, &QPushButton::clicked, this, [this] { errorsController->contactPopup(); });
    errorsController->setErrorIcon(header->errorNotification);
    connect(header->errorNotification, &QPushButton::clicked, this,
            [this] { errorsController->openErrorNotifications(); });
    connect(header->updateHeader_Lbl, &QPushButton::clicked, this,
            [this] { updateController->softwareUpdateInfoPopup(); });
    // Set before startupSequence() asks for the update checks.
    updateController->setHeaderLabel(header->updateHeader_Lbl);
    connect(menu, &SideMenu::collapseClicked, this, &MainWindow::collapseMenu);
    connect(menu, &SideMenu::expandClicked, this, &MainWindow::expandMenu);
    refreshMenuSystems();

    // Qt deletes the previous central widget later, from the event loop. That matters here,
    // because this code runs inside a click of connectBtn, which lives on that page.
    setCentralWidget(screenScrollArea(root));
    welcomeStack = nullptr;
    // keyPressEvent() tests this pointer, so Enter no longer reaches for the welcome page's
    // button.
    connectBtn = nullptr;
    // The welcome page's pictures (about a megabyte) would live on in Qt's
    // pixmap cache after the page goes; what is still shown keeps its own.
    QPixmapCache::clear();

    set_UTC_Time_Timer = new QTimer(this);
    // Precise: a coarse timer may shift a beat by up to 5 %, and two polls
    // then fall in one second of the unit's clock and none in the next.
    set_UTC_Time_Timer->setTimerType(Qt::PreciseTimer);
    connect(set_UTC_Time_Timer, &QTimer::timeout, this, &MainWindow::set_UTC_TimeChange);
    // Started even without a system: the clock, the error icon and the first autodetect run on the
    // beats as well.
    set_UTC_Time_Timer->start(heartbeatMs());
}

// Fills the menu's two system entries. An entry shows only if the registry has that many systems
// and the preferences hold a name for it: with one of each, entry 0 appears and entry 1 is hidden.
// While the menu is collapsed the texts are left alone; expandMenu() passes the names along when
// it opens.
void MainWindow::refreshMenuSystems()
{
    if (!menu)
        return;
    const QStringList &names = globalPreferences().instrumentList;
    for (int i = 0; i < 2; ++i) {
        const bool shown = registry.numberOfInstruments() > i && i < names.size();
        menu->arrayOfInstWidgets[i]->setVisible(shown);
        if (shown && !state.menuCollapsed)
            menu->arrayOfInstBtns[i]->setText(QStringLiteral("  ") + names[i]);
        if (shown && std::size_t(i) < registry.arrayOfInstruments().size())
            menu->arrayOfInstBtns[i]->setIcon(registry.arrayOfInstruments()[std::size_t(i)]->menuIcon);
    }
    if (!state.menuCollapsed)
        menu->addInstBtn->setText(registry.numberOfInstruments() >= 1 ? tr("  Add New System") : tr("  Add System"));
}

// An exception must not pass from a slot into Qt's event loop, so it is caught and recorded here,
// as in the window's other slots with a try block.
void MainWindow::mainScreenInit()
{
    try {
        buildMainScreen();
        startupSequence();
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// Shows the dashboard, then either asks for a first system or starts polling the saved ones. The
// software check comes at the end on both paths; the firmware check needs a system and its
// version.
void MainWindow::startupSequence()
{
    try {
        homePageInit();
        if (registry.numberOfInstruments() > 0) {
            dashboardController->makeReadWidgetDict();
            // The first system's screen; its page is made when first shown,
            // or now if a flow made it before the main screen existed.
            stack2->numberOfWidgets += 1;
            for (int i = 0; i < registry.numberOfInstruments(); ++i)
                placePage(i, registry.builtPage(i));
            updateController->checkUpdates(QStringLiteral("firmware"), registry.arrayOfInstruments().front()->firmwareVersion);
        }
        if (registry.numberOfInstruments() == 0) {
            // Set before the popup opens, because a modal popup can hold this call until it is
            // closed. The next beat sees the flag and starts autodetect() while the popup is up.
            state.startupAutoFlag = true;
            onboardingController->openAddInstrumentPopup();
        } else {
            // The first polls start right away instead of at the next beat, and restarting the
            // timer counts its period anew. With a period of 1000 ms and polls started 300 ms
            // after the timer, the next beat comes at 1300 ms, not at 1000.
            state.startupAutoFlag = false;
            for (auto &record : registry.arrayOfInstruments())
                record->commThread->start();
            // The next beats follow these first polls a whole period apart.
            set_UTC_Time_Timer->start(heartbeatMs());
        }
        updateController->checkUpdates(QStringLiteral("software"), kVersion);
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// One beat of the window. An exception ends this beat but not the timer, so the next one runs as
// usual.
void MainWindow::set_UTC_TimeChange()
{
    try {
        // A repeated error's count is written once its minute is over.
        ErrorLog::flushExpiredRepeats();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (state.startupAutoFlag) {
            // The flag is cleared after the call, so if autodetect() throws, the next beat tries
            // again.
            onboardingController->autodetect();
            state.startupAutoFlag = false;
        }
        errorsController->blinkErrorIcon();
        if (header) {
            QLabel *clock = header->utcTimeLbl;
            if (header->utcClock())
                clock->setText(QStringLiteral("UTC Time: ") + now.toString(QStringLiteral("HH:mm:ss")));
            else
                clock->setText(QStringLiteral("Local Time: ") + now.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        }
        // Each system's share: its log-tick decision and its poll.
        for (const auto &station : registry.stations())
            station->heartbeat();
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// Copies the registry's lists into the global preferences and then writes those to disk.
// refreshMenuSystems() takes its names from the same preferences, so the menu shows what was
// copied here.
void MainWindow::saveSettings()
{
    try {
        GlobalPreferences &prefs = globalPreferences();
        prefs.instrumentList = registry.instrumentList();
        prefs.serialNoList = registry.serialNoList();
        // Without a header, before CONNECT, the value read from the file is kept.
        if (header)
            prefs.timeDisplay = header->utcClock() ? QStringLiteral("UTC") : QStringLiteral("Local");
        writePreferencesFile(preferencesPath(programDirec_), prefs);
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// Gives the menu's numbering: 0 for the dashboard, 1 and 2 for the systems. Any other text in
// btnSelected counts as the dashboard.
int MainWindow::selectedMenuItem() const
{
    return state.btnSelected == QLatin1String("Inst1") ? 1 : state.btnSelected == QLatin1String("Inst2") ? 2 : 0;
}

// Shows the dashboard. It needs the main screen, since menu and stack2 are used untested.
void MainWindow::homePageInit()
{
    try {
        state.btnSelected = QStringLiteral("Home");
        // Works once: the request clears itself and leaves the shown page alone, so the call after
        // it goes through.
        if (state.cancelScreenChange) {
            state.cancelScreenChange = false;
            return;
        }
        menu->styleSelection(0, state.menuCollapsed);
        menu->homeBtn->setIcon(QIcon(imagePath(QStringLiteral("sharp-dashboard-24px.png"))));
        // Puts the system entries back to their unselected icons; the limit of 2 is the number of
        // entries in the menu.
        for (std::size_t i = 0; i < registry.arrayOfInstruments().size() && i < 2; ++i)
            menu->arrayOfInstBtns[int(i)]->setIcon(registry.arrayOfInstruments()[i]->menuIcon);

        QWidget *page = stack2->widget(0);
        // While the policy is Ignored, the layout disregards the page's size hint, so its old size
        // does not hold back the switch. Expanding is put back before the size is adjusted.
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        stack2->setHomePage();
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        page->adjustSize();
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

// index counts from 1, in step with the stack, where 0 is the dashboard. Like homePageInit() it
// must not run before the main screen exists.
void MainWindow::instPageInit(int index)
{
    try {
        menu->homeBtn->setIcon(QIcon(imagePath(QStringLiteral("sharp-dashboard-24px.png"))));
        for (std::size_t i = 0; i < registry.arrayOfInstruments().size() && i < 2; ++i)
            menu->arrayOfInstBtns[int(i)]->setIcon(registry.arrayOfInstruments()[i]->menuIcon);
        // The entry is one less than the index: index 2 lights button 1. An index beyond the
        // registered systems lights none.
        if (index >= 1 && std::size_t(index) <= registry.arrayOfInstruments().size())
            menu->arrayOfInstBtns[index - 1]->setIcon(registry.arrayOfInstruments()[std::size_t(index - 1)]->menuIcon_lite);
        state.btnSelected = index == 1 ? QStringLiteral("Inst1") : QStringLiteral("Inst2");
        menu->styleSelection(index, state.menuCollapsed);

        // Made before the fade takes its picture of the page to come; the
        // stack holds the pages in the systems' order, so those before it too.
        for (int i = 0; i < index; ++i)
            registry.page(i);
        // Right only because the pages before it were made too. For index 2 both pages exist and
        // sit at 1 and 2; with the second page alone, it would sit at 1 and widget(2) would be
        // null.
        QWidget *page = stack2->widget(index);
        if (page)
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        if (index == 1)
            stack2->setInst1Page();
        else
            stack2->setInst2Page();
        if (page) {
            page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            page->adjustSize();
        }
        stack2->adjustSize();
    } catch (const std::exception &e) {
        errorCatch(e, true);
    }
}

void MainWindow::collapseMenu()
{
    try {
        menu->collapse(selectedMenuItem());
        // Set after collapse() has returned, so a failure leaves the menu recorded as open.
        state.menuCollapsed = true;
    } catch (...) {
        // Left as far as it got.
        errorLog_.error(unknownErrorText());
    }
}

void MainWindow::expandMenu()
{
    state.menuCollapsed = false;
    // The names are passed in because refreshMenuSystems() does not write them while the menu is
    // collapsed.
    menu->expand(selectedMenuItem(), registry.instrumentList(), registry.numberOfInstruments());
}

// Winds the window down in a fixed order: beats, guides and their writes, the first system's
// thread, probes, popup. Each step has its own try block, so one that fails is logged and the next
// still runs, and the window closes in the end.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // A flash cannot be stopped half-way without leaving the unit erased.
    if (firmwareController->holdClose()) {
        // Returns before anything has been stopped, so the window goes on working as before while
        // the flash runs.
        event->ignore();
        return;
    }
    try {
        // Comes first, so that no beat starts a new poll during the waits below.
        if (set_UTC_Time_Timer)
            set_UTC_Time_Timer->stop();
    } catch (...) {
        errorLog_.error(unknownErrorText());
    }
    // An open guide is left through its closing steps, which may write; those
    // writes reach the unit before the window goes.
    try {
        proceduresController->closeAll();
        // The wait is given a deadline.
        proceduresController->waitForClosingWrites(ProceduresController::kClosingWritesDeadlineMs);
    } catch (...) {
        errorLog_.error(unknownErrorText());
    }
    try {
        // Follows the guides' closing writes, not the other way round. front() must not be called
        // on an empty list, hence the test.
        if (!registry.arrayOfInstruments().empty())
            registry.arrayOfInstruments().front()->commThread->wait();
    } catch (...) {
        errorLog_.error(unknownErrorText());
    }
    try {
        onboardingController->stopAndWaitForProbes();
    } catch (...) {
        errorLog_.error(unknownErrorText());
    }
    try {
        errorsController->errorPopup_close();
    } catch (...) {
        errorLog_.error(unknownErrorText());
    }
    event->accept();
}

// Lets Return and the keypad's Enter press CONNECT wherever the focus is on the welcome page. A
// handled key is not passed on.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const bool enterKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enterKey && connectBtn && connectBtn->isEnabled()) {
        connectBtn->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Readies the dashboard for a firmware update: the add button is locked and the first system's
// readings are blanked. Only the front label of each list changes, and empty lists are skipped.
void MainWindow::showHomeUpdating()
{
    if (menu)
        menu->addInstBtn->setEnabled(false);
    DashboardPage *d = dashboard;
    if (!d)
        return;
    for (QList<QLabel *> *values : {&d->arrayOfTimestampLbls, &d->arrayOfGHILbls, &d->arrayOfDNILbls, &d->arrayOfDHILbls,
                                    &d->arrayOfTempLbls, &d->arrayOfHmdLbls, &d->arrayOfTiltLbls, &d->arrayOfRollLbls})
        if (!values->isEmpty())
            values->front()->setText(kNotAvailable);
    if (!d->arrayOfMeasLabels.isEmpty())
        d->arrayOfMeasLabels.front()->setText(QStringLiteral("Update"));
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // The instrument page's information panels close on a release outside them.
    settingsController->closePanelsOutside(event->globalPosition().toPoint());
    // Passed on after the panels were dealt with. The position is global because the panels do not
    // share the window's coordinates.
    QMainWindow::mouseReleaseEvent(event);
}

} // namespace veska
