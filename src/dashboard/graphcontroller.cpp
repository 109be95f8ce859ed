#include "graphcontroller.h"

#include "datafiles/datafiles.h"
#include "dashboard/popupgraph.h"

#include "dashboard/dashboardpage.h"
#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "instrumentpage/instrumentpage.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QCheckBox>
#include <QCursor>
#include <QSignalBlocker>
#include <QFile>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>


namespace veska {

namespace {

const QString kConnected = QStringLiteral("Connected");

} // namespace

GraphController::GraphController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                                 const QString &programDirectory, QSize screen)
    : registry_(registry), state_(state), errors_(errors), programDirectory_(programDirectory), screen_(screen)
{
    updateCheck = [this](const QString &kind, const QString &version) { emit updateCheckRequested(kind, version); };
    for (int i = 0; i < int(registry_.stations().size()); ++i)
        stationAdded(i);
    connect(&registry_, &SystemRegistry::added, this, &GraphController::stationAdded);
}

void GraphController::stationAdded(int index)
{
    Station *station = registry_.stations().at(std::size_t(index)).get();
    if (today_)
        station->setTodayForTests(*today_);
    connect(station, &Station::rebuildFinished, this, [this, station] { rebuildFinished(*station); });
}

void GraphController::setTodayForTests(const QDate &day)
{
    today_ = day;
    for (const auto &station : registry_.stations())
        station->setTodayForTests(day);
}

LogFileWriter &GraphController::logFiles()
{
    Station *station = registry_.firstStation();
    return station ? station->logFiles() : noSystem_;
}

GraphController::~GraphController() = default;

void GraphController::bindDashboardGraph()
{
    try {
        DashboardPage *d = dashboard_;
        if (!d || graph_ || !d->lastmeasImg)
            return;
        QWidget *placeholder = d->lastmeasImg;
        auto *g = new popupGraph(QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"),
                                 QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0, 1000, 5 * 3600, 200, {},
                                 {}, {}, {}, {}, {}, screen_.width(), screen_.height());
        g->xAxesTitleBuffer = 5;
        g->p_xBufferL = 80;
        g->setMinimumHeight(placeholder->minimumHeight());
        g->setSizePolicy(placeholder->sizePolicy());
        QLayout *layout = placeholder->parentWidget() ? placeholder->parentWidget()->layout() : nullptr;
        QLayoutItem *old = layout ? layout->replaceWidget(placeholder, g) : nullptr;
        if (!old) {
            delete g;
            throw GraphError(QStringLiteral("the dashboard's graph placeholder is not in a layout"));
        }
        delete old;
        placeholder->hide();
        placeholder->deleteLater();
        d->lastmeasImg = g;
        graph_ = g;
        if (!registry_.arrayOfInstruments().empty())
            setSystemCurves(*registry_.arrayOfInstruments().front());
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::setSystemCurves(TORVA &instrument)
{
    if (!graph_)
        return;
    popupGraph &g = *graph_;
    const QList<CurveColour> &table = curveColourTable();
    g.setCurveCount(std::max<qsizetype>(3, g.curveCount()));
    for (int c = 0; c < 3; ++c) {
        g.setCurveSystem(c, instrument.serialNo);
        g.setCurveColour(c, table[c].colour);
        g.setCurveStyle(c, Qt::SolidLine);
        g.setCurveVisible(c, true);
        g.setCurveTitles(c, QString(), g.rawlabels[0], g.rawlabels[1]);
    }
    reader_.invalidate();
    g.autoscale();
}

int GraphController::curveOf(TORVA &instrument, int row) const
{
    const qsizetype at = graph_ ? graph_->curveOfSystem(instrument.serialNo) : -1;
    return int(at < 0 ? 0 : at) + row;
}

void GraphController::writeLogTick(TORVA &instrument)
{
    if (Station *station = registry_.stationOf(&instrument))
        showLogTick(instrument, station->writeLogTick());
}

void GraphController::showLogTick(TORVA &instrument, const LogTickOutcome &tick)
{
    if (!tick.ran)
        return;
    if (graph_)
        graph_->setLastMeasTime(tick.time);
    if (tick.graphFileReplaced) {
        updateCheck(QStringLiteral("software"), softwareVersion());
        // The version the first system's page shows.
        const Station *first = registry_.first() ? registry_.stationOf(registry_.first()) : nullptr;
        const QString shown = first ? first->firmwareVersion() : QString();
        updateCheck(QStringLiteral("firmware"), shown.isEmpty() ? instrument.firmwareVersion : shown);
    }
    updateDashGraph(instrument);
    // Reported after all three files were tried: a locked day file stops
    // neither the backup nor the graph, nor the rest of the refresh. One
    // entry a tick, so an outage that lasts repeats one line, which the
    // log folds.
    if (tick.failures.isEmpty()) {
        dataFilesFailing_ = false;
        return;
    }
    QStringList texts;
    for (const DataFileError &failure : tick.failures)
        texts << failure.message();
    errors_.errorCatch(DataFileError(texts.join(QStringLiteral("; "))), true);
    if (!dataFilesFailing_) {
        dataFilesFailing_ = true;
        emit errorPopupRequested(tr("The data folder cannot be written, so measurements are not being recorded:\n%1")
                                     .arg(tick.failures.first().message()));
    }
}

void GraphController::rebuildFinished(Station &station)
{
    for (const DataFileError &failure : station.logFiles().failures)
        errors_.errorCatch(failure, true);
}

void GraphController::loggingToggleChanged(bool on)
{
    try {
        if (registry_.arrayOfInstruments().empty())
            return;
        TORVA &first = *registry_.arrayOfInstruments().front();
        Station *station = registry_.firstStation();
        QString refusal;
        if (station && !station->setLogging(on, &refusal)) {
            errors_.errorCatch(DataFileError(refusal), true);
            if (dashboard_ && dashboard_->loggingToggle_CB) {
                const QSignalBlocker quiet(dashboard_->loggingToggle_CB);
                dashboard_->loggingToggle_CB->setChecked(false);
            }
            return;
        }
        first.loggingEnabled = on;
        if (const QString problem = first.saveSettings(); !problem.isEmpty()) {
            // Logged by the record; the user must know it will not last.
            state_.blinkingFlag = true;
            emit errorPopupRequested(tr("The Log Data change was not saved to the settings file;\n"
                                        "it holds only until the program closes."));
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::timeWindowChange()
{
    if (!graph_ || !dashboard_)
        return;
    graph_->windowView = dashboard_->tenMin_RB->isChecked();
    graph_->timeWindow = 600;
    graph_->autoscale();
}

void GraphController::updateDashGraph(TORVA &instrument)
{
    try {
        if (!graph_)
            return;
        popupGraph &g = *graph_;
        ErrorLog log(programDirectory_);
        g.takeRows(reader_.read(graphFilePath(instrument.dataFolder()), log));
        applyCurveRows(instrument);
        g.autoscale();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::followSnapshot(const StationSnapshot &snapshot)
{
    modeText_ = snapshot.modeText;
    // A refresh that does not report the second pyranometer leaves its status as it was.
    if (!snapshot.refresh.pyr2Status.isEmpty())
        pyr2Connected_ = snapshot.refresh.pyr2Status == kConnected;
}

void GraphController::applyCurveRows(TORVA &instrument)
{
    DashboardPage *d = dashboard_;
    if (!d || !graph_)
        return;
    const bool rsb = modeText_.contains(QLatin1String("RSB"));
    const bool tsb = modeText_.contains(QLatin1String("TSB"));
    const bool showAll = rsb || modelFromText(instrument.model) == Model::B || pyr2Connected_;
    const bool dhiOnly = tsb && !pyr2Connected_;

    const QList<QWidget *> &rows = d->arrayOfLastMeasInstVarWgts[0];
    popupGraph &g = *graph_;
    const QList<bool> &sw = state_.visIconStatus;
    const int c0 = curveOf(instrument, 0);
    if (g.curveCount() < c0 + 3)
        g.setCurveCount(c0 + 3);
    auto setVis = [&](bool a, bool b, bool c) {
        g.setCurveVisible(c0, a);
        g.setCurveVisible(c0 + 1, b);
        g.setCurveVisible(c0 + 2, c);
    };
    auto showRows = [&](bool a, bool b, bool c) {
        rowsShown_ = {a, b, c};
        for (std::size_t i = 0; i < rowsShown_.size() && i < std::size_t(rows.size()); ++i)
            rows[qsizetype(i)]->setVisible(rowsShown_[i]);
    };
    // The curves follow the switches only when the rows change, so a switch
    // the user turned off stays off from tick to tick.
    if (!rowsShown_[0] && showAll) {
        setVis(sw[0], sw[1], sw[2]);
        showRows(true, true, true);
    } else if ((rowsShown_[0] || !rowsShown_[2]) && dhiOnly) {
        setVis(false, false, sw[2]);
        showRows(false, false, true);
    } else if (!dhiOnly && !showAll && rowsShown_[2]) {
        setVis(false, false, false);
        showRows(false, false, false);
    }
}

void GraphController::colorPopup(int index, QWidget *button)
{
    Q_UNUSED(button);
    try {
        if (popup_)
            popup_->close();
        auto *popup = new QWidget(dashboard_, Qt::Popup | Qt::FramelessWindowHint);
        popup->setObjectName(QStringLiteral("colourPopup"));
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setAttribute(Qt::WA_StyledBackground);
        popup->setStyleSheet(QStringLiteral("QWidget#colourPopup { background-color: white; border: none; }"));
        auto *grid = new QGridLayout(popup);
        grid->setContentsMargins(4, 4, 4, 4);
        grid->setSpacing(4);
        for (int k = 1; k <= 12; ++k) {
            auto *b = new colorButton(QStringLiteral("ColorSquare%1Large.png").arg(k));
            b->setObjectName(QStringLiteral("colourSquare%1").arg(k));
            connect(b, &QPushButton::clicked, this, [this, index, k] { curveColorChange(index, k - 1); });
            grid->addWidget(b, (k - 1) / 4, (k - 1) % 4);
        }
        popup->setFocusPolicy(Qt::StrongFocus);
        const QSize need = popup->sizeHint();
        popup->resize(std::max(120, need.width()), std::max(44, need.height()));
        popup->move(QCursor::pos());
        popup_ = popup;
        popup->show();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::curveColorChange(int index, int colorIndex)
{
    try {
        const CurveColour &entry = curveColourTable().at(colorIndex);
        DashboardPage *d = dashboard_;
        d->arrayOfLastMeasInstVarLbls[0][index]->setStyleSheet(QStringLiteral("color: ") + entry.hash
                                                               + QStringLiteral("; font-weight: 500;"));
        QPushButton *b = d->arrayOfLastMeasInstColorBtns[0][index];
        b->setIcon(QIcon(imagePath(entry.iconFile)));
        b->setIconSize(QSize(14, 14));
        if (graph_ && !registry_.arrayOfInstruments().empty()) {
            const int c = curveOf(*registry_.arrayOfInstruments().front(), index);
            if (graph_->curveCount() <= c)
                graph_->setCurveCount(c + 1);
            graph_->setCurveColour(c, entry.colour);
            graph_->autoscale();
        }
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
    if (popup_)
        popup_->close();
}

void GraphController::visChange(int index)
{
    try {
        if (!graph_ || registry_.arrayOfInstruments().empty())
            return;
        const int c = curveOf(*registry_.arrayOfInstruments().front(), index);
        if (graph_->curveCount() <= c)
            graph_->setCurveCount(c + 1);
        QPushButton *b = dashboard_->arrayOfLastMeasInstVisBtns[0][index];
        if (!graph_->curve(c).visible) {
            graph_->setCurveVisible(c, true);
            b->setIcon(QIcon(imagePath(QStringLiteral("visOnBlue.png"))));
            state_.visIconStatus[index] = true;
        } else {
            graph_->setCurveVisible(c, false);
            b->setIcon(QIcon(imagePath(QStringLiteral("visOffGray.png"))));
            state_.visIconStatus[index] = false;
        }
        graph_->autoscale();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::clearGraph()
{
    try {
        if (!graph_ || registry_.arrayOfInstruments().empty())
            return;
        const QString path = graphFilePath(registry_.arrayOfInstruments().front()->dataFolder());
        if (QFile::exists(path) && !QFile::remove(path))
            throw DataFileError(QStringLiteral("cannot delete %1").arg(path));
        reader_.invalidate();
        graph_->setCurveCount(3);
        graph_->clearSamples();
        graph_->autoscale();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

} // namespace veska
