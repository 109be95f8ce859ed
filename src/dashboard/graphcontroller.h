#pragma once

#include <QObject>

class QWidget;

namespace veska {

class MainWindow;
class TORVA;

// Data files, the dashboard's trend graph and its controls. Not built yet:
// the operations accept the call and do nothing.
class GraphController : public QObject {
    Q_OBJECT
public:
    explicit GraphController(MainWindow &window) : window_(window) {}

    // The log tick's hand-over from the refresh: data, graph and backup rows.
    void writeLogTick(TORVA &instrument) { Q_UNUSED(instrument); }
    void loggingToggleChanged(bool on) { Q_UNUSED(on); }
    void timeWindowChange() {}
    void updateDashGraph(TORVA &instrument) { Q_UNUSED(instrument); }
    void colorPopup(int index, QWidget *button) { Q_UNUSED(index); Q_UNUSED(button); }
    void visChange(int index) { Q_UNUSED(index); }
    void clearGraph() {}

private:
    MainWindow &window_;
};

} // namespace veska
