/*
 * Runs the searches for new systems and registers or removes them, while the popups only present.
 * An autodetect, a manual connection and a listen each work in threads, and their results meet in
 * autoDetectResult, which fills the tiles and picks the next screen once as many reports as ports
 * have come in. Saving turns the selected tile into a record, with line settings chosen by
 * state_.addingCheckpoint, so each search must set that first. searchId_ separates searches: a
 * probe report carrying an older number is ignored. Failures in the popup, search and registration
 * steps are caught there and handed to errors_.
 */
#include "onboardingcontroller.h"

#include "comm/portname.h"

#include "addinstrumentpopup.h"

#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "comm/portlist.h"
#include "core/errors.h"
#include "core/preferences.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"
#include "widgets/stackedwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace veska {

// Static, so a change through setModalForTests holds for every controller in the process.
bool OnboardingController::modal_ = true;

namespace {

// The wait cursor for the whole application while it lives.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Leaving the
    // scope by an exception restores it too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor set by someone else.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

// The one listen worker is made here and reused for every listen, while probes are made anew for
// each search. Its receiver is connected at once, so there is one before any listen can start.
OnboardingController::OnboardingController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                                           const InstallationSettings &installation, QSize screen)
    : registry_(registry), state_(state), errors_(errors), installation_(installation), screen_(screen)
{
    listenThread = std::make_unique<veska::listenThread>(installation_.programDirectory);
    newListenReceiver();
}

// The workers are ended before anything else goes, because their reports call back into this
// object. The popups are created without a parent, so no widget deletes them and it is done here;
// deleting a null pointer does nothing.
OnboardingController::~OnboardingController()
{
    stopAndWaitForProbes();
    delete popup_;
    delete popupBackground_;
    delete removePopup_;
    delete removeBackground_;
    delete limitPopup_;
    delete limitBackground_;
}

void OnboardingController::setModalForTests(bool modal)
{
    modal_ = modal;
}

// Reaches the listen worker at once and later probes through newProbe. Probes that already exist
// keep the timeout they have.
void OnboardingController::setProbeTimeoutForTests(std::chrono::milliseconds timeout)
{
    probeTimeout_ = timeout;
    listenThread->setTimeoutForTests(timeout);
}

void OnboardingController::setPortEnumerationForTests(std::function<QStringList()> enumerate)
{
    // An empty function brings back the real enumeration, since serialPorts tests for one on each
    // call.
    enumeratePorts_ = std::move(enumerate);
}

void OnboardingController::setPortWatchIntervalForTests(std::chrono::milliseconds interval)
{
    // Kept for later as well: openAddInstrumentPopup sets the interval from this field at each
    // opening, including the first, when the timer is made.
    portWatchInterval_ = interval;
    if (portWatch_)
        portWatch_->setInterval(interval);
}

// The one source of ports for opening the popup, the refresh buttons, the watch and autodetect, so
// a replacement enumeration reaches them all.
QStringList OnboardingController::serialPorts() const
{
    return enumeratePorts_ ? enumeratePorts_() : availableSerialPorts(installation_.extraSerialPorts);
}

void OnboardingController::newListenReceiver()
{
    // Replacing the receiver destroys the earlier one, which ends its connection and drops any
    // report still queued for it. As the context object it also makes the result run in the thread
    // that created it, not in the worker.
    listenReceiver_ = std::make_unique<QObject>();
    connect(listenThread.get(), &listenThread::notBusy, listenReceiver_.get(), [this] { listenToSettingsResult(); });
}

void OnboardingController::runPopup(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    runPopupOverBackdrop(popup, background, screen_, modal_);
}

// ---- the add-instrument popup ---------------------------------------------

void OnboardingController::openAddInstrumentPopup()
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    try {
        if (popup_) { // one at a time
            popup_->raise();
            return;
        }
        popup_ = new addInstrumentPopup(serialPorts());
        wireAddPopup();
        // The controller's own timer: it dies with the controller, and a
        // closed popup (deleted later) is never looked at.
        if (!portWatch_) {
            portWatch_ = new QTimer(this);
            connect(portWatch_, &QTimer::timeout, this, &OnboardingController::watchPorts);
        }
        // Set and started on each opening, because watchPorts stops the timer once it finds the
        // popup gone.
        portWatch_->setInterval(portWatchInterval_);
        portWatch_->start();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        // Reached when the popup could not be built or wired completely. Returning here keeps
        // runPopup from showing a half-connected one.
        delete popup_;
        return;
    }
    runPopup(popup_, popupBackground_);
}

void OnboardingController::watchPorts()
{
    addInstrumentPopup *p = popup_;
    // Closing the popup does not stop the timer; the first tick afterwards does it here.
    if (!p) {
        portWatch_->stop();
        return;
    }
    try {
        const QStringList ports = serialPorts();
        addInstrumentPopup::followPortList(p->unplugComport_CB, ports);
        addInstrumentPopup::followPortList(p->manualComport_CB, ports);
    } catch (const std::exception &e) {
        portWatch_->stop(); // one report, not one a second
        errors_.errorCatch(e, true);
    }
}

void OnboardingController::wireAddPopup()
{
    // The lambdas below hold this plain pointer. They run only on clicks of the popup's own
    // buttons, so the popup exists whenever they use it.
    addInstrumentPopup *p = popup_;
    for (QPushButton *b : p->closeButtons())
        connect(b, &QPushButton::clicked, this, &OnboardingController::cancelNewInstrument);
    for (QPushButton *b : {p->autodetectIcon_Btn, p->manualAutodetect_Btn, p->noInstAutodetect_Btn})
        connect(b, &QPushButton::clicked, this, &OnboardingController::autodetect);
    for (QPushButton *b : {p->manualIcon_Btn, p->unplugManual_Btn, p->noInstManual_Btn})
        connect(b, &QPushButton::clicked, p->stack, &newInstStackedWidget::setManualAddScreen);
    connect(p->unplugRefresh_Btn, &QPushButton::clicked, this, [this, p] { refreshComports(p->unplugComport_CB); });
    connect(p->manualRefresh_Btn, &QPushButton::clicked, this, [this, p] { refreshComports(p->manualComport_CB); });
    // The form is read at the click, not at wiring, so the port is the one typed or chosen at that
    // moment.
    connect(p->unplugConnect_Btn, &QPushButton::clicked, this,
            [this, p] { listenToSettings(addInstrumentPopup::chosenPort(p->unplugComport_CB, p->unplugAddress_LE)); });
    connect(p->manualConnect_Btn, &QPushButton::clicked, this, [this, p] {
        connectToInstrument(QStringLiteral("TORVA"),
                            addInstrumentPopup::chosenPort(p->manualComport_CB, p->manualAddress_LE),
                            p->manualBaudrate_CB->currentText(), p->manualParity_CB->currentText(),
                            p->manualStopbits_CB->currentText(), p->manualNode_CB->currentText());
    });
    connect(p->save_Btn, &QPushButton::clicked, this, &OnboardingController::saveAutodetectInstruments);
}

void OnboardingController::cancelNewInstrument()
{
    // Only asks the probes to end, without waiting, so Close does not hold up the screen. The
    // workers stay in the list until the next autodetect or the destructor has waited for them.
    for (auto &worker : arrayOfAutodetectThreads)
        worker->stop();
    // Close ends a listen sequence: its running attempt does not report and
    // no further attempt starts. The next listen withdraws the request.
    listenThread->stop();
    // A report still on its way carries the old number. If the search was 5, this makes it 6, and
    // the handler set up in connectProbe returns when it sees 5.
    ++searchId_;
    closeWithBackground(popup_, popupBackground_);
    state_.cancelScreenChange = true;
}

// ---- manual connection and listening ------------------------------------

autodetectThread *OnboardingController::newProbe()
{
    // The list owns the worker. The plain pointer handed out stays valid while the list grows,
    // since only the owning pointers move, and ends when autodetectStep2 erases the entry.
    arrayOfAutodetectThreads.push_back(std::make_unique<autodetectThread>(installation_.programDirectory));
    autodetectThread *worker = arrayOfAutodetectThreads.back().get();
    if (probeTimeout_ != autodetectThread::kResponseTimeout)
        worker->setTimeoutForTests(probeTimeout_);
    return worker;
}

// Copies searchId_ at the moment of connecting, so callers raise the number first and start the
// worker last. Otherwise the report would carry an outdated number and be ignored, or could be
// sent before anyone listens.
void OnboardingController::connectProbe(autodetectThread *worker, const QStringList &ports)
{
    // The worker is the context: discarding it drops a report still queued.
    const int id = searchId_;
    connect(worker, &autodetectThread::notBusy, worker, [this, worker, ports, id] {
        if (id != searchId_)
            return;
        // The settings that got an answer, which saveAutodetectInstruments uses for a manual
        // connection. A failed probe leaves the earlier ones untouched.
        if (!worker->errorFlag)
            manualProbeSettings = worker->commSettings();
        autoDetectResult(worker->comm.comport, ports, worker->serialNo, worker->firmwareVersion, worker->sensorModel,
                         worker->errorFlag, worker->detailedResponse);
    });
}

namespace {

// A typed network address that is no address is told before any probe starts.
void checkTypedAddress(const QString &port)
{
    // Only names taken for network ones are parsed; any other passes unchecked, and the probe or
    // listen has to find out whether it answers.
    QString error;
    if (isNetworkPortName(port) && !parsePortName(port, &error))
        throw SettingsError(error);
}

} // namespace

// A search over a single port: one probe with the typed settings and a list of one, so its only
// report already completes the count in autoDetectResult. The form stays on screen until then.
void OnboardingController::connectToInstrument(const QString &name, const QString &comport,
                                               const QString &baudrate, const QString &parity,
                                               const QString &stopbits, const QString &node)
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    Q_UNUSED(name)
    try {
        checkTypedAddress(comport);
        state_.addingCheckpoint = QStringLiteral("manual");
        autodetectThread *worker = newProbe();
        worker->setCommSettings(manualCommSettings(comport, baudrate, parity, stopbits, node));
        // Counter and search number are renewed before connectProbe, which copies the number.
        comportsChecked = 0;
        ++searchId_;
        connectProbe(worker, {comport});
        worker->start();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void OnboardingController::refreshComports(QComboBox *list)
{
    try {
        addInstrumentPopup::fillPortList(list, serialPorts());
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void OnboardingController::listenToSettings(const QString &comport)
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    try {
        // The worker is restarted only once it has finished; a report of an
        // earlier sequence still on its way goes with the old receiver.
        checkTypedAddress(comport);
        // Starting a QThread that still runs does nothing, and the port written below belongs to
        // the worker while it runs. The caller is blocked until an earlier attempt has ended.
        listenThread->wait();
        newListenReceiver();
        listenThread->comm.comport = comport;
        listenTries = 0;
        listenThread->withdrawStop();
        listenThread->start();
        // Comes after the address check, so a mistyped address leaves the form on screen to be
        // corrected.
        if (popup_)
            popup_->stack->setDetectingScreen();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Runs after every listen attempt. A failed one is repeated or ends on the no-instruments screen;
// a good one goes on into autoDetectResult as if a one-port search had reported.
void OnboardingController::listenToSettingsResult()
{
    try {
        veska::listenThread &worker = *listenThread;
        // A report already on its way when Close was pressed ends nothing more.
        if (worker.exitFlag)
            return;
        if (worker.errorFlag) {
            // The first attempt is not counted as a retry. With a limit of 2, the failures see 0,
            // 1 and 2: the first two start another attempt, and the third shows the screen, so
            // three attempts in all.
            if (listenTries < kListenRetries) {
                ++listenTries;
                // The signal can arrive before the thread has quite ended, and a start would then
                // be ignored, leaving the detecting screen up for good.
                worker.wait();
                worker.start();
            } else if (popup_) {
                popup_->stack->noInstrumentsDetectedScreen();
            }
            return;
        }
        const QString port = worker.comm.comport;
        state_.addingCheckpoint = QStringLiteral("listen");
        ListenSettings settings;
        try {
            // Worked out before any tile is filled, so answers that cannot be read never reach the
            // results screen.
            settings = listenSettingsFrom(worker.nodeResponse, worker.paritySB, worker.baudrateResponse);
        } catch (const CodeError &e) {
            // Registering half-known settings would leave a system that never answers.
            errors_.errorCatch(e, true);
            if (popup_)
                popup_->stack->noInstrumentsDetectedScreen();
            return;
        }
        // Reset so that the single report below counts as 1 of 1 and ends the search at once. The
        // new search number silences probes of an earlier search.
        comportsChecked = 0;
        ++searchId_;
        autoDetectResult(port, {port}, worker.serialNumber, worker.firmwareVersion, worker.modelResponse, false,
                         QString());
        // Kept for saveAutodetectInstruments, which reads these four only while the checkpoint is
        // "listen".
        listen_Node = settings.node;
        listen_Baudrate = settings.baudrate;
        listen_Parity = settings.parity;
        listen_Stopbits = settings.stopbits;
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// ---- autodetect -----------------------------------------------------------

void OnboardingController::autodetect()
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    // The start-up tick may come after the user closed the popup.
    if (!popup_)
        return;
    // Read again at the end of the search to choose the screen, and at Save to choose the line
    // settings.
    state_.addingCheckpoint = QStringLiteral("auto");
    popup_->stack->setDetectingScreen();
    autodetectStep2();
}

void OnboardingController::autodetectStep2()
{
    try {
        if (popup_)
            popup_->stack->setDetectingScreen();
        // Ports held by registered systems. A record whose port is "None" holds none, so it adds
        // nothing here.
        QStringList inUse;
        for (const auto &record : registry_.arrayOfInstruments())
            if (record->comm.comport != QLatin1String("None"))
                inUse << record->comm.comport;
        const QStringList ports =
            portsToCheck(serialPorts(), inUse);
        // Destroying a QThread that still runs ends the program, so each old worker is waited for
        // before it is erased. Erasing also drops its queued report, as the worker is the context
        // of its own connection.
        while (!arrayOfAutodetectThreads.empty()) {
            arrayOfAutodetectThreads.front()->wait();
            arrayOfAutodetectThreads.erase(arrayOfAutodetectThreads.begin());
        }
        comportsChecked = 0;
        ++searchId_;
        // Without ports no worker reports, so autoDetectResult would never run and the detecting
        // screen would stay. A short timer ends it instead, and the number check keeps that timer
        // from touching a later search or one the user closed.
        if (ports.isEmpty()) {
            const int id = searchId_;
            QTimer::singleShot(300, this, [this, id] {
                if (id == searchId_ && popup_)
                    popup_->stack->noInstrumentsDetectedScreen();
            });
            return;
        }
        // Each probe gets the full list only for its length, which tells autoDetectResult how many
        // reports to expect. Connecting before starting makes sure that no report is missed.
        for (const QString &port : ports) {
            autodetectThread *worker = newProbe();
            worker->setCommSettings(CommSettings::factory(port));
            connectProbe(worker, ports);
            worker->start();
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// Takes one report per port, from the probes or a finished listen. It fills at most one tile per
// call and changes the screen only with the last report.
void OnboardingController::autoDetectResult(const QString &COMport, const QStringList &cpArray,
                                            const QString &serialNumber, const QString &firmwareVersion,
                                            const QString &instrumentModel, bool errorFlag,
                                            const QString &detailedResponse)
{
    Q_UNUSED(detailedResponse)
    try {
        // Failed and already registered units count too; otherwise the total would never be
        // reached and the detecting screen would stay.
        comportsChecked += 1;
        if (!errorFlag && popup_ && !registry_.serialNoList().contains(serialNumber)) {
            const RecognisedModel found = recogniseModel(instrumentModel);
            std::array<bool, 4> filled{};
            for (std::size_t i = 0; i < 4; ++i)
                filled[i] = !popup_->tiles[i].isEmpty();
            // Tiles are numbered from 1 and 0 means none is empty, hence the n - 1 for the array.
            // With tiles 1 and 2 filled, n is 3 and index 2 is used; a fifth system finds no tile
            // and is not shown.
            if (const int n = firstEmptyTile(filled)) {
                popup_->tiles[std::size_t(n - 1)].fill(found.model, serialNumber, firmwareVersion, COMport,
                                                       found.image, found.supported);
                // Tile 1 is filled first, so the selection is made once, at the first find.
                if (n == 1)
                    popup_->selectFirstTile();
            }
        }
        // With three ports the first two reports leave here, and the third goes on to end the
        // search.
        if (comportsChecked < cpArray.size())
            return;
        // A worker may still be winding down after its report, or belong to an earlier search, so
        // it is stopped and waited for before the screen changes.
        for (auto &worker : arrayOfAutodetectThreads) {
            if (worker->isRunning()) {
                worker->stop();
                worker->wait();
            }
        }
        if (!popup_)
            return;
        // Tiles fill from the first, so an empty tile 1 means that nothing was found.
        switch (searchEnd(!popup_->tiles[0].isEmpty(), state_.addingCheckpoint)) {
        case SearchEnd::Results:
            popup_->showFilledTiles();
            popup_->stack->setAutodetectScreen();
            break;
        case SearchEnd::NoInstruments:
            popup_->stack->noInstrumentsDetectedScreen();
            break;
        case SearchEnd::PowerCycle:
            popup_->stack->unplugReplugScreen();
            break;
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// All are asked to stop before any is waited for, so they wind down side by side. The wait then
// lasts about as long as the slowest one, not the sum of them all.
void OnboardingController::stopAndWaitForProbes()
{
    for (auto &worker : arrayOfAutodetectThreads)
        worker->stop();
    listenThread->stop();
    for (auto &worker : arrayOfAutodetectThreads)
        worker->wait();
    listenThread->wait();
}

// ---- registering ------------------------------------------------------------

void OnboardingController::saveAutodetectInstruments()
{
    try {
        if (!popup_)
            return;
        // Tiles are numbered 1 to 4. Any other value means that no tile is chosen, and Save then
        // acts like Close.
        const int selected = popup_->resultsIndexSelected;
        if (selected < 1 || selected > 4) {
            cancelNewInstrument();
            return;
        }
        const ResultTile &tile = popup_->tiles[std::size_t(selected - 1)];
        // A model this program cannot speak to is listed, never registered.
        if (!tile.supported)
            return;
        // A copy, because saveInstrument closes the popup and the tile goes with it. The port
        // below refers into this copy.
        const FoundSystem found = tile.found;
        const QString &port = found.port;
        const QString &how = state_.addingCheckpoint;
        // The factory settings stand for an autodetect, whose probes were started with just these.
        // A listen or a manual connection replaces them with what the unit answered to.
        CommSettings s = CommSettings::factory(port);
        if (how == QLatin1String("listen"))
            s = listenCommSettings(port, {listen_Node, listen_Baudrate, listen_Parity, listen_Stopbits});
        else if (how == QLatin1String("manual"))
            s = manualProbeSettings;
        // Turns null by itself if the popup is destroyed during the save, so the loop below
        // touches only one that still exists.
        QPointer<addInstrumentPopup> open = popup_;
        saveInstrument(found.model, found.serial, found.firmware, port, s.baudrate, s.parity, s.stopbits, s.node);
        if (open)
            for (ResultTile &t : open->tiles)
                t.clear();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void OnboardingController::keepEarlierSettingsFile(const TORVA &record)
{
    // A file already there is one the start could not load (removal deletes
    // the file): it may hold the user's data folder and logging choices, so
    // it is kept under a new name, and the log says where.
    const QString path = record.settingsFilePath();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return;
    // Only the last suffix is cut off: "a.b.txt" becomes "a.b.kept-", then the UTC time, then
    // ".txt". The file stays in its folder, where a rename need not copy it.
    const QString kept = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".kept-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
    // QFile::rename does not overwrite, so a name already taken also ends here. The exception
    // stops saveInstrument before it registers anything, and the earlier file keeps its place.
    if (!QFile::rename(path, kept))
        throw SettingsError(QStringLiteral("the earlier settings file %1 cannot be kept aside as %2").arg(path, kept));
    // Reported but not thrown: the file is kept, and the registration goes on.
    errors_.errorCatch(
        SettingsError(
            QStringLiteral("the earlier settings file %1 was kept as %2; the new registration writes its own").arg(path, kept)),
        true);
}

void OnboardingController::saveInstrument(const QString &model, const QString &serialNo, const QString &firmware,
                                          const QString &comport, int baudrate, Parity parity, int stopbits,
                                          int node)
{
    try {
        // Two systems at one line and node would be one unit read twice.
        QList<CommSettings> registered;
        for (const auto &other : registry_.arrayOfInstruments())
            registered << other->commSettings();
        // Built from the stored form of the port, the form the records hold too; otherwise the
        // same line could be compared under two spellings. Only port and node are filled in, as
        // the other values stay at factory settings.
        CommSettings candidate = CommSettings::factory(storedPort(comport));
        candidate.node = node;
        // Checked before the popup is closed, so a refusal leaves it open.
        if (const QString refusal = registrationRefusal(registered, candidate); !refusal.isEmpty())
            throw SettingsError(refusal);

        closeWithBackground(popup_, popupBackground_);

        // Owned here until the registry takes it over, so an exception before that discards it.
        // Moving the owner does not move the object, so the reference stays usable for the signals
        // and the thread below.
        auto made = std::make_unique<TORVA>(model, serialNo, installation_.programDirectory);
        TORVA &record = *made;
        record.model = model;
        record.comm.comport = storedPort(comport);
        record.comm.baudrate = baudrate;
        record.comm.parity = parity;
        record.comm.stopbits = stopbits;
        record.comm.node = node;
        record.firmwareVersion = firmware;
        record.menuIconPath = imagePath(QStringLiteral("/sharp-settings-24px.png"));
        record.menuIconLitePath = record.menuIconPath;
        record.menuIcon = QIcon(record.menuIconPath);
        record.menuIcon_lite = QIcon(record.menuIconLitePath);

        // The record's own file first: a system whose file cannot be written
        // would be polled on no port and be gone after a restart. Until it is
        // written nothing is registered, so a failure leaves nothing to undo.
        // "/Data" too when it went missing: the new system's rows must have a home.
        const QString folder = QDir::cleanPath(record.dataFilepath);
        if (!QDir().mkpath(folder))
            throw SettingsError(QStringLiteral("the data folder %1 cannot be created").arg(folder));
        keepEarlierSettingsFile(record);
        record.writeSettings();

        // The screens give it its menu row, dashboard row and page.
        const int index = registry_.add(std::move(made), nullptr);
        // Sent before systemsChanged, so the new system has its row and page when that signal
        // names it.
        emit systemRegistered(index);
        emit preferencesChanged();

        emit systemsChanged(&record);

        if (!state_.skipFlag && record.commThread->idle())
            record.commThread->start();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

// ---- removing ---------------------------------------------------------------

void OnboardingController::removeInstrumentPopup(int index)
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    try {
        if (removePopup_)
            return;
        removePopup_ = new removeInstrumentPopupWindow;
        connect(removePopup_->RIPClose_Btn, &QPushButton::clicked, this, &OnboardingController::RIPCancel);
        // The position is fixed when the popup opens, and removeInstrument checks its range again
        // at the click.
        connect(removePopup_->RIPRemove_Btn, &QPushButton::clicked, this, [this, index] { removeInstrument(index); });
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        delete removePopup_;
        return;
    }
    runPopup(removePopup_, removeBackground_);
}

void OnboardingController::RIPCancel()
{
    closeWithBackground(removePopup_, removeBackground_);
}

// Returns true only when the system is really gone, which removeAndConnect relies on before it
// offers to add another. It serves both the confirming popup and the limit popup, told apart by
// removeAndConnectFlag.
bool OnboardingController::removeInstrument(int index)
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return false;
    try {
        // This also proves that the list is not empty, which front() below needs.
        if (index < 0 || std::size_t(index) >= registry_.arrayOfInstruments().size())
            throw SettingsError(QStringLiteral("there is no system at position %1").arg(index));
        if (!state_.removeAndConnectFlag && removePopup_) {
            removePopup_->RIPClose_Btn->setEnabled(false);
            removePopup_->RIPRemove_Btn->setEnabled(false);
        }
        {
            // Its own block, so the normal cursor is back before the file is deleted and any error
            // is shown.
            WaitCursor busy;
            registry_.arrayOfInstruments().front()->commThread->wait();
        }

        // The file goes before the registry entry. If it cannot be deleted, the system stays
        // registered, instead of vanishing now and coming back from its file at the next start.
        const QString path = registry_.arrayOfInstruments()[std::size_t(index)]->settingsFilePath();
        // Already gone is what removal wants; one that stays is a failure.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw SettingsError(QStringLiteral("the settings file %1 cannot be deleted").arg(path));

        registry_.remove(index);
        // The position the system had before the removal; the registry no longer holds it when
        // this is sent.
        emit systemUnregistered(index);

        GlobalPreferences &prefs = globalPreferences();
        // Both lists are taken again from the registry after the removal, and before
        // preferencesChanged is sent, so they no longer name the system.
        prefs.instrumentList = registry_.instrumentList();
        prefs.serialNoList = registry_.serialNoList();

        if (!state_.removeAndConnectFlag)
            closeWithBackground(removePopup_, removeBackground_);
        else
            state_.removeAndConnectFlag = false;

        emit systemsChanged(nullptr);
        emit homeRequested();
        emit preferencesChanged();
        return true;
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        // The popup ignores Escape: its Close must work again.
        if (removePopup_)
            removePopup_->RIPClose_Btn->setEnabled(true);
        // Cleared on failure as well, or the next ordinary removal would leave its confirming
        // popup open.
        state_.removeAndConnectFlag = false;
        return false;
    }
}

void OnboardingController::removeAndAddPopup()
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    try {
        if (limitPopup_)
            return;
        limitPopup_ = new instrumentLimitPopupWindow;
        connect(limitPopup_->instLimitClose_Btn, &QPushButton::clicked, this,
                &OnboardingController::instLimitPopup_close);
        connect(limitPopup_->removeAndConnect_Btn, &QPushButton::clicked, this,
                &OnboardingController::removeAndConnect);
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
        delete limitPopup_;
        return;
    }
    runPopup(limitPopup_, limitBackground_);
}

void OnboardingController::instLimitPopup_close()
{
    closeWithBackground(limitPopup_, limitBackground_);
}

void OnboardingController::removeAndConnect()
{
    if (state_.firmwareUpdating) // nothing else touches the unit during a flash
        return;
    try {
        closeWithBackground(limitPopup_, limitBackground_);
        // Set before the call, so removeInstrument knows that no confirming popup is involved. It
        // clears the flag itself, whether it succeeds or throws.
        state_.removeAndConnectFlag = true;
        // A system that could not be taken away stays; a second one is not added beside it.
        if (removeInstrument(0))
            openAddInstrumentPopup();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

} // namespace veska
