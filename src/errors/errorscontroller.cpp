/*
 * Opens and closes the error popup, the error log viewer and the contact popup, and drives the
 * header's error icon. Each popup and its backdrop sit in QPointers, so a deleted window reads as
 * null and a live one stops a second from opening. The viewer is built first and then filled by
 * readLogForViewer and showLogLines, either at once or through a reader thread that reports back
 * on the GUI thread. The blinking state is shared through MainWindowState, and opening the viewer
 * ends the blinking. Failures caught here go to the error log through logOwnFailure.
 */
#include "errorscontroller.h"

#include "report.h"

#include "core/errors.h"
#include "core/preferences.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "widgets/kitpaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <memory>

namespace veska {

bool ErrorsController::modal_ = true;

namespace {

// One row as high as a line of the list's font and as wide as the widest of
// the longest lines; the longest by characters are the only ones measured.
QSize rowSizeFor(const QListView &list, const ErrorLogModel &model)
{
    const QFontMetrics metrics(list.font());
    int width = 0;
    for (const QString &line : model.longestLines(20))
        width = std::max(width, metrics.horizontalAdvance(line));
    // The extra pixels are room around the text: a widest line of 400 pixels in a font 15 pixels
    // high gives rows of 416 by 21. An empty model leaves the width at 16.
    return QSize(width + 16, metrics.height() + 6);
}

} // namespace

// The registry and the state are kept as references, so both must outlive the controller.
// pickReportPath_ stays empty here, which is what makes saveReport ask the user for a path.
ErrorsController::ErrorsController(const SystemRegistry &registry, MainWindowState &state, ErrorsContext context,
                                   QWidget *popupParent)
    : registry_(registry), state_(state), context_(std::move(context)), popupParent_(popupParent),
      openFolder_([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
}

ErrorsController::~ErrorsController()
{
    // A log reader still at work is waited for (its read is bounded): a
    // thread left running would outlive what it reports to, at exit the
    // application itself.
    for (QThread *reader : findChildren<QThread *>(Qt::FindDirectChildrenOnly))
        reader->wait();
    // A popup or backdrop already deleted elsewhere, for example along with its parent widget, has
    // left its QPointer null, and deleting null does nothing.
    delete errorPopup_;
    delete errorPopupBackground_;
    delete viewer_;
    delete viewerBackground_;
    delete contact_;
    delete contactBackground_;
}

void ErrorsController::setModalForTests(bool modal)
{
    modal_ = modal;
}

QString ErrorsController::defaultErrorMessage()
{
    return tr("It seems like something went wrong.");
}

// The default argument for the location is evaluated where the call is written, so the log names
// the catch block that called this and not this function.
void ErrorsController::logOwnFailure(const std::exception &e, std::source_location where)
{
    // Logged, and on purpose not blinking: the user is looking at it.
    context_.errorLog.error(errorText(e, where));
}

// The backdrop's QPointer goes in by reference, so it is the member itself that is handed over,
// the same one closeWithBackground gets later. With modal_ set the popup has its own event loop
// and the call may not return before it closes; the openers therefore call this as their last
// step.
void ErrorsController::run(QDialog *popup, QPointer<fadedBackgroundScreen> &background)
{
    runPopupOverBackdrop(popup, background, context_.resolution, modal_);
}

// ---- the header's icon -------------------------------------------------------

void ErrorsController::setErrorIcon(QPushButton *icon)
{
    // Null is accepted: showIcon and blinkErrorIcon then return without doing anything.
    icon_ = icon;
    if (icon_)
        icon_->setToolTip(tr("Error log"));
}

void ErrorsController::showIcon(const QString &image)
{
    if (!icon_)
        return;
    // The same two icons every tick: a new one each time would leave its
    // drawn pixmap in the pixmap cache every second.
    auto it = icons_.find(image);
    if (it == icons_.end())
        it = icons_.insert(image, QIcon(imagePath(image)));
    icon_->setIcon(*it);
    icon_->setIconSize(QSize(24, 24));
    // The tooltip follows blinkingFlag and not the image, so a caller that changes the flag must
    // do so before calling showIcon.
    icon_->setToolTip(state_.blinkingFlag ? tr("New errors were logged: click to read the error log.")
                                          : tr("Error log"));
}

void ErrorsController::blinkErrorIcon()
{
    if (!state_.blinkingFlag || !icon_)
        return;
    // The phase is kept in the shared state between heartbeats: blinkStep turns the current
    // errorON into the next one and the image that goes with it.
    const BlinkStep step = blinkStep(state_.errorON);
    state_.errorON = step.errorON;
    showIcon(step.image);
}

ErrorIconState ErrorsController::iconState() const
{
    // Worked out afresh from the flag and from whether a viewer exists, so there is no separate
    // icon state to keep in step.
    return errorIconState(state_.blinkingFlag, !viewer_.isNull());
}

// ---- error popup -------------------------------------------------------------

void ErrorsController::errorPopup(const QString &detailedResponse)
{
    if (state_.errorPopupShowing || errorPopup_) // one at a time
        return;
    errorPopup_ = new errorPopupWindow(detailedResponse.isEmpty() ? defaultErrorMessage() : detailedResponse,
                                       popupParent_);
    connect(errorPopup_->errorPopupClose_Btn, &QPushButton::clicked, this, [this] { errorPopup_close(); });
    // Set before run, which may return only after the popup was closed. Set afterwards, it would
    // overwrite the false from errorPopup_close, and no later error popup would open.
    state_.errorPopupShowing = true;
    run(errorPopup_, errorPopupBackground_);
}

void ErrorsController::errorPopup_close()
{
    state_.errorPopupShowing = false;
    closeWithBackground(errorPopup_, errorPopupBackground_);
}

// ---- error log viewer --------------------------------------------------------

QStringList ErrorsController::logFiles() const
{
    return {context_.errorLog.path(), context_.errorLog.olderPath()};
}

void ErrorsController::openErrorNotifications()
{
    // Cleared ahead of showIcon, so that the tooltip already is the plain one.
    state_.blinkingFlag = false;
    showIcon(errorSymbolImage()); // steady while the viewer is open
    try {
        // A second click only brings the open viewer to the front; the log is not read again.
        if (viewer_) {
            viewer_->raise();
            return;
        }
        auto *model = new ErrorLogModel;
        viewer_ = new errorNotificationsWindow(model, popupParent_);
        // The window needs the model in its constructor, so the model exists first and is given
        // its parent here. It is then deleted together with the viewer, which also turns model_
        // null.
        model->setParent(viewer_);
        model_ = model;
        connect(viewer_->errorNotificationsClose_Btn, &QPushButton::clicked, this,
                [this] { errorNotifications_close(); });
        // A first press of "Clear" in an earlier viewer must not count in this one, whose button
        // has not asked for confirmation yet.
        clearArmed_ = false;
        connect(viewer_->clearErrorLog_Btn, &QPushButton::clicked, this, [this] { clearPressed(); });
        connect(viewer_->openErrorLogFolder_Btn, &QPushButton::clicked, this,
                [this] { openErrorLogFolderLocation(); });
        connect(viewer_->saveReport_Btn, &QPushButton::clicked, this, [this] { saveReport(); });

        const QString path = context_.errorLog.path();
        // A log file that does not exist has size 0 here, so it takes the direct path as well.
        if (QFileInfo(path).size() <= kViewerReadAtOnceBytes) {
            showLogLines(readLogForViewer(path));
        } else {
            // A large log is read off the GUI thread; the window keeps painting.
            viewer_->setStatus(tr("Reading the error log..."), false);
            // Both lambdas share this result, so it lives as long as either needs it. The thread
            // fills it before finished is emitted and the GUI thread reads it only afterwards,
            // which is why no lock is needed.
            auto result = std::make_shared<ViewerLines>();
            QThread *reader = QThread::create([path, result] { *result = readLogForViewer(path); });
            // Being a direct child is what lets the destructor find the thread and wait for it.
            reader->setParent(this);
            // With this as the context object the lambda runs on the GUI thread. The viewer may
            // have been closed, or closed and reopened, during the read; the captured model is
            // then null or no longer model_, and the old result is dropped.
            connect(reader, &QThread::finished, this, [this, result, model = QPointer<ErrorLogModel>(model)] {
                if (model && model == model_)
                    showLogLines(std::move(*result));
            });
            connect(reader, &QThread::finished, reader, &QObject::deleteLater);
            reader->start();
        }
    } catch (const std::exception &e) {
        logOwnFailure(e);
        // A half-built viewer must not stay behind, or the next click would merely raise it.
        dropViewer();
        return;
    }
    run(viewer_, viewerBackground_);
}

// Uses no members, so it can run on the reader thread as well as on the GUI thread. A
// std::exception becomes text in the result, because one that escaped the thread's function would
// end the program.
ErrorsController::ViewerLines ErrorsController::readLogForViewer(const QString &path)
{
    ViewerLines out;
    try {
        out.lines = readErrorLogLines(path, &out.cut);
    } catch (const std::exception &e) {
        out.failure = errorText(e);
    }
    return out;
}

void ErrorsController::showLogLines(ViewerLines read)
{
    if (!viewer_ || !model_)
        return;
    if (!read.failure.isEmpty()) {
        // Logged only here, on the GUI thread; the reader thread just carries the text over.
        context_.errorLog.error(read.failure);
        viewer_->setStatus(tr("The error log cannot be read."), true);
    } else if (read.cut) {
        viewer_->setStatus(tr("Showing the newest %1 lines; older ones are in the file.").arg(read.lines.size()), false);
    } else if (read.lines.isEmpty()) {
        viewer_->setStatus(emptyLogText(), false);
    } else {
        viewer_->setStatus(QString(), false);
    }
    // The statuses above still look at read.lines, so moving the lines out has to come after them.
    // After a failed read the list is normally empty and the model is emptied with it.
    model_->setLines(std::move(read.lines));
    // Applies a pending style first, so that rowSizeFor measures with the font the rows are drawn
    // in. The measuring also needs the new lines to be in the model already.
    viewer_->errorList->ensurePolished();
    model_->setRowSize(rowSizeFor(*viewer_->errorList, *model_));
}

void ErrorsController::dropViewer()
{
    // Cleared right away, so that a reader finishing later no longer matches model_, whenever the
    // window itself is deleted.
    model_.clear();
    closeWithBackground(viewer_, viewerBackground_);
}

void ErrorsController::disarmClear()
{
    clearArmed_ = false;
    if (viewer_)
        viewer_->clearErrorLog_Btn->setText(tr("Clear"));
}

void ErrorsController::clearPressed()
{
    if (!viewer_)
        return;
    const int lines = model_ ? model_->rowCount() : 0;
    // With 3 lines, the first press arms the button, shows "Confirm" and stops here; the second
    // finds clearArmed_ set, goes on to disarm and empties the log. With no lines there is nothing
    // to confirm.
    if (lines > 0 && !clearArmed_) {
        clearArmed_ = true;
        viewer_->clearErrorLog_Btn->setText(tr("Confirm"));
        viewer_->setStatus(lines == 1 ? tr("Press \"Confirm\" to delete the line of the error log.")
                                      : tr("Press \"Confirm\" to delete the %1 lines of the error log.").arg(lines),
                           true);
        return;
    }
    disarmClear();
    clearErrorLog();
}

QString ErrorsController::emptyLogText()
{
    return tr("The error log is empty.");
}

void ErrorsController::clearErrorLog()
{
    const QString current = context_.errorLog.path();
    const QStringList failed = truncateLogFiles(logFiles());
    // The list was loaded from the current log's path, so it is emptied when that file was, even
    // if the older file could not be.
    if (!failed.contains(current) && model_)
        model_->setLines({});
    if (!viewer_)
        return;
    if (failed.isEmpty()) {
        viewer_->setStatus(emptyLogText(), false);
        return;
    }
    QStringList names;
    for (const QString &path : failed)
        names.append(QDir::toNativeSeparators(path));
    viewer_->setStatus(tr("Could not empty: %1").arg(names.join(QStringLiteral(", "))), true);
}

void ErrorsController::openErrorLogFolderLocation()
{
    try {
        const QString folder = QDir(context_.installation.programDirectory).absolutePath();
        // An opener that returns false is turned into an exception, so it is logged and shown in
        // the same way as one that throws.
        if (!openFolder_ || !openFolder_(folder))
            throw DesktopError(QStringLiteral("the file manager did not open %1").arg(QDir::toNativeSeparators(folder)));
    } catch (const std::exception &e) {
        logOwnFailure(e);
        if (viewer_)
            viewer_->setStatus(tr("The folder could not be opened."), true);
    }
}

void ErrorsController::saveReport()
{
    try {
        // Taken once, so that the suggested file name and the creation time inside the report
        // agree.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QString path;
        if (pickReportPath_) {
            path = pickReportPath_();
        } else {
            path = QFileDialog::getSaveFileName(viewer_, tr("Save Report"),
                                                QDir::home().filePath(defaultReportFileName(now)),
                                                tr("Zip archives (*.zip)"));
        }
        if (path.isEmpty())
            return; // the user changed their mind
        // The name may come back without its ending: "report" becomes "report.zip", while
        // "report.ZIP" stays as it is.
        if (!path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            path += QStringLiteral(".zip");

        ReportInput input;
        input.errorLogPath = context_.errorLog.path();
        input.olderErrorLogPath = context_.errorLog.olderPath();
        input.preferencesPath = preferencesPath(context_.installation.programDirectory);
        for (const auto &record : registry_.arrayOfInstruments())
            input.systemSettingsPaths.append(record->settingsFilePath());
        input.installationSettingsPath = context_.installation.settingsPath;
        input.programVersion = context_.programVersion;
        input.platform = platformDescription();
        input.created = now;
        const QString problem = writeReportZip(path, collectReportEntries(input));
        // writeReportZip reports problems as text; throwing here brings them to the same handler
        // as exceptions from collecting the entries.
        if (!problem.isEmpty())
            throw ReportError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), problem));
        // The viewer is checked again because it can have been closed while the file dialog was
        // open.
        if (viewer_)
            viewer_->setStatus(tr("Report saved: %1").arg(QDir::toNativeSeparators(path)), false);
    } catch (const std::exception &e) {
        logOwnFailure(e);
        if (viewer_)
            viewer_->setStatus(tr("The report could not be saved."), true);
    }
}

void ErrorsController::errorNotifications_close()
{
    try {
        dropViewer();
        showIcon(blankImage());
        // Resets the phase, so the next blinking starts from the same step each time.
        state_.errorON = false;
    } catch (const std::exception &e) {
        logOwnFailure(e);
    }
}

// ---- contact -----------------------------------------------------------------

void ErrorsController::contactPopup()
{
    try {
        if (contact_) {
            contact_->raise();
            return;
        }
        // The entries are read whenever the popup is built, so a changed settings file shows at
        // the next opening.
        contact_ = new contactPopupWindow(readContactEntries(context_.installation.settingsPath),
                                          context_.programVersion, popupParent_);
        connect(contact_->contactClose_Btn, &QPushButton::clicked, this, [this] { contactPopup_close(); });
    } catch (const std::exception &e) {
        logOwnFailure(e);
        closeWithBackground(contact_, contactBackground_);
        return;
    }
    run(contact_, contactBackground_);
}

void ErrorsController::contactPopup_close()
{
    try {
        closeWithBackground(contact_, contactBackground_);
    } catch (const std::exception &e) {
        logOwnFailure(e);
    }
}

} // namespace veska
