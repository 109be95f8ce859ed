#pragma once

#include "dashboard/graphmodel.h"
#include "datafiles/logfilewriter.h"
#include "dashboard/popupgraph.h"
#include "station/station.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace veska {

class TORVA;
class DashboardPage;
class ErrorSink;
class SystemRegistry;
struct MainWindowState;


// Data files, the dashboard's trend graph and its controls.
class GraphController : public QObject {
    Q_OBJECT
public:
    GraphController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors,
                    const QString &programDirectory, QSize screen);
    ~GraphController() override;

    // Puts the trend graph in place of the dashboard's placeholder (the
    // dashboard's lastmeasImg then points at it) and gives it the first
    // registered system's curves. Call once the dashboard page exists.
    void bindDashboardGraph();
    // The dashboard page, once the main screen exists.
    void setDashboard(DashboardPage *dashboard) { dashboard_ = dashboard; }
    // The curve settings of a registered system: its serial number for the
    // three curves, the first three colours, solid, visible, axis titles.
    void setSystemCurves(TORVA &instrument);

    // The log tick's hand-over from the refresh: data, graph and backup rows
    // from the record's latest values, then the graph update. Each file's
    // failure goes to errorCatch once all three were tried; a rebuild of the
    // data file runs on the writer's worker and reports when it is done.
    void writeLogTick(TORVA &instrument);
    // What the window shows of a log tick its station wrote: the graph, the
    // update checks of a new day, the files' failures.
    void showLogTick(TORVA &instrument, const LogTickOutcome &tick);
    // A refresh of the first system: its mode and second pyranometer decide
    // which curve rows the graph shows.
    void followSnapshot(const StationSnapshot &snapshot);
    void loggingToggleChanged(bool on);
    void timeWindowChange();
    void updateDashGraph(TORVA &instrument);
    void colorPopup(int index, QWidget *button);
    void curveColorChange(int index, int colorIndex);
    void visChange(int index);
    void clearGraph();

    popupGraph *graph() const { return graph_; }
    QWidget *colourPopupWindow() const { return popup_; }

    // The update checks of a new day, kind "software" or "firmware"; the
    // updateCheckRequested signal by default. Test-only: replaceable, to count them.
    std::function<void(const QString &kind, const QString &version)> updateCheck;
    // Test-only: the computer's local date as seen by the data files.
    void setTodayForTests(const QDate &day);
    // The first system's writer.
    LogFileWriter &logFiles();

signals:
    void updateCheckRequested(const QString &kind, const QString &version);
    // Something the user must hear about at once, for the error popup.
    void errorPopupRequested(const QString &text);

private:
    // A tick whose data files could not be written tells the user once,
    // until a tick writes them again.
    bool dataFilesFailing_ = false;
    int curveOf(TORVA &instrument, int row) const;
    void applyCurveRows(TORVA &instrument);
    void rebuildFinished(Station &station);
    void stationAdded(int index);

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    QString programDirectory_;
    QSize screen_;
    DashboardPage *dashboard_ = nullptr;
    QPointer<popupGraph> graph_;
    QPointer<QWidget> popup_;
    GraphFileReader reader_;
    std::optional<QDate> today_;
    LogFileWriter noSystem_; // logFiles() without a registered system
    QString modeText_;           // the first system's mode as its latest refresh shows it
    bool pyr2Connected_ = false; // its second pyranometer's latest reported status
    std::array<bool, 3> rowsShown_{}; // the curve rows as last shown; hidden at first
};

} // namespace veska
