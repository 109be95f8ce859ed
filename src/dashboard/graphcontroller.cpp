#include "graphcontroller.h"

#include "dashboard/datafiles.h"
#include "dashboard/popupgraph.h"

#include "dashboard/dashboardpage.h"
#include "core/errorsink.h"
#include "shell/shellstate.h"
#include "shell/systemregistry.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QCursor>
#include <QFile>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>

namespace veska {

namespace {

const QString kConnected = QStringLiteral("Connected");

QString dataFolderOf(const QString &programDirectory, const TORVA &t)
{
    return programDirectory + QStringLiteral("/Data/") + fileNameLabel(t.name) + QLatin1Char('_') + t.serialNo;
}

// A text shown on the instrument page, by the object name of its field.
QString pageText(const QList<QWidget *> &pages, const char *objectName)
{
    if (pages.isEmpty() || !pages.front())
        return QString();
    QWidget *field = pages.front()->findChild<QWidget *>(QString::fromLatin1(objectName));
    return field ? field->property("text").toString() : QString();
}

} // namespace

GraphController::GraphController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                                 const QString &programDirectory, QSize screen)
    : registry_(registry), state_(state), errors_(errors), programDirectory_(programDirectory), screen_(screen)
{
    updateCheck = [this](const QString &kind, const QString &version) { emit updateCheckRequested(kind, version); };
    connect(&logFiles_, &LogFileWriter::rebuildFinished, this, &GraphController::rebuildFinished);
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
        if (!registry_.arrayOfInstruments.empty())
            setSystemCurves(*registry_.arrayOfInstruments.front());
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::setSystemCurves(TORVA &instrument)
{
    if (!graph_)
        return;
    popupGraph &g = *graph_;
    g.serialNoArray = {instrument.serialNo, instrument.serialNo, instrument.serialNo};
    const QList<CurveColour> &table = curveColourTable();
    g.p_legendColor = {table[0].colour, table[1].colour, table[2].colour};
    g.p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
    g.lineVisabilityArray = {true, true, true};
    g.p_xTitleArray = {g.rawlabels[0], g.rawlabels[0], g.rawlabels[0]};
    g.p_yTitleArray = {g.rawlabels[1], g.rawlabels[1], g.rawlabels[1]};
    while (g.curves.size() < 3)
        g.curves.append(CurveSamples{});
    reader_.invalidate();
    g.autoscale();
}

int GraphController::curveOf(TORVA &instrument, int row) const
{
    const qsizetype at = graph_ ? graph_->serialNoArray.indexOf(instrument.serialNo) : -1;
    return int(at < 0 ? 0 : at) + row;
}

void GraphController::writeLogTick(TORVA &instrument)
{
    const ReadValues &values = instrument.commThread->readValuesDict;
    const QString stamp = values.value(QStringLiteral("timeStamp"), kNotAvailableText);
    if (stamp == kNotAvailableText)
        return;
    LogTick tick;
    tick.dataFolder = dataFolderOf(programDirectory_, instrument);
    tick.dataFilepath = instrument.dataFilepath;
    tick.loggingEnabled = instrument.loggingEnabled;
    tick.loggingVariables = instrument.loggingVariables;
    tick.storable = storedVariableOptions();
    tick.delimiter = delimiterFor(instrument.dataFormat);
    tick.time = timeOfDay(stamp);
    tick.values = values;
    tick.today = today_.value_or(QDate::currentDate());
    if (graph_)
        graph_->setLastMeasTime(tick.time);

    const LogTickResult result = logFiles_.write(tick, state_.changedStoredVariables);
    if (result.graphFileReplaced) {
        updateCheck(QStringLiteral("software"), softwareVersion());
        const QString pageVersion = pageText(registry_.arrayOfInstPages, "firmwareVersion_LE");
        updateCheck(QStringLiteral("firmware"), pageVersion.isEmpty() ? instrument.firmwareVersion : pageVersion);
    }
    updateDashGraph(instrument);
    // Reported after all three files were tried: a locked day file stops
    // neither the backup nor the graph, nor the rest of the refresh.
    for (const DataFileError &failure : result.failures)
        errors_.errorCatch(failure, true);
}

void GraphController::rebuildFinished()
{
    if (logFiles_.rebuildFailed)
        state_.changedStoredVariables = true; // the next tick tries again
    for (const DataFileError &failure : logFiles_.failures)
        errors_.errorCatch(failure, true);
}

void GraphController::loggingToggleChanged(bool on)
{
    try {
        if (registry_.arrayOfInstruments.empty())
            return;
        TORVA &first = *registry_.arrayOfInstruments.front();
        first.loggingEnabled = on;
        first.saveSettings();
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
        const GraphFileReader::Delta delta = reader_.read(graphFilePath(dataFolderOf(programDirectory_, instrument)), log);
        while (g.curves.size() < 3)
            g.curves.append(CurveSamples{});
        for (int c = 0; c < 3; ++c) {
            if (delta.reset)
                g.curves[c].clear();
            else
                g.curves[c].dropLast(delta.dropLast);
        }
        const GraphRows &r = delta.rows;
        for (qsizetype i = 0; i < r.size(); ++i) {
            g.curves[0].append(r.time[i], r.ghi[i]);
            g.curves[1].append(r.time[i], r.dni[i]);
            g.curves[2].append(r.time[i], r.dhi[i]);
        }
        applyCurveRows(instrument);
        g.autoscale();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

void GraphController::applyCurveRows(TORVA &instrument)
{
    DashboardPage *d = dashboard_;
    if (!d || !graph_)
        return;
    const QString mode = d->arrayOfMeasLabels.isEmpty() ? QString() : d->arrayOfMeasLabels[0]->text();
    const bool rsb = mode.contains(QLatin1String("RSB"));
    const bool tsb = mode.contains(QLatin1String("TSB"));
    const bool pyr2 = pageText(registry_.arrayOfInstPages, "pyr2_connectionStatus_LE") == kConnected;
    const bool showAll = rsb || modelFromText(instrument.model) == Model::B || pyr2;
    const bool dhiOnly = tsb && !pyr2;

    const QList<QWidget *> &rows = d->arrayOfLastMeasInstVarWgts[0];
    QList<bool> &vis = graph_->lineVisabilityArray;
    const QList<bool> &sw = state_.visIconStatus;
    const int c0 = curveOf(instrument, 0);
    while (vis.size() < c0 + 3)
        vis.append(true);
    auto setVis = [&](bool a, bool b, bool c) {
        vis[c0] = a;
        vis[c0 + 1] = b;
        vis[c0 + 2] = c;
    };
    if (!rows[0]->isVisible() && showAll) {
        setVis(sw[0], sw[1], sw[2]);
        for (QWidget *row : rows)
            row->show();
    } else if ((rows[0]->isVisible() || !rows[2]->isVisible()) && dhiOnly) {
        setVis(false, false, sw[2]);
        rows[0]->hide();
        rows[1]->hide();
        rows[2]->show();
    } else if (!dhiOnly && !showAll && rows[2]->isVisible()) {
        setVis(false, false, false);
        for (QWidget *row : rows)
            row->hide();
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
        if (graph_ && !registry_.arrayOfInstruments.empty()) {
            const int c = curveOf(*registry_.arrayOfInstruments.front(), index);
            while (graph_->p_legendColor.size() <= c)
                graph_->p_legendColor.append(Qt::black);
            graph_->p_legendColor[c] = entry.colour;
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
        if (!graph_ || registry_.arrayOfInstruments.empty())
            return;
        const int c = curveOf(*registry_.arrayOfInstruments.front(), index);
        QList<bool> &vis = graph_->lineVisabilityArray;
        while (vis.size() <= c)
            vis.append(true);
        QPushButton *b = dashboard_->arrayOfLastMeasInstVisBtns[0][index];
        if (!vis[c]) {
            vis[c] = true;
            b->setIcon(QIcon(imagePath(QStringLiteral("visOnBlue.png"))));
            state_.visIconStatus[index] = true;
        } else {
            vis[c] = false;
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
        if (!graph_ || registry_.arrayOfInstruments.empty())
            return;
        const QString path = graphFilePath(dataFolderOf(programDirectory_, *registry_.arrayOfInstruments.front()));
        if (QFile::exists(path) && !QFile::remove(path))
            throw DataFileError(QStringLiteral("cannot delete %1").arg(path));
        reader_.invalidate();
        graph_->curves = {CurveSamples{}, CurveSamples{}, CurveSamples{}};
        graph_->autoscale();
    } catch (const std::exception &e) {
        errors_.errorCatch(e, true);
    }
}

} // namespace veska
