#pragma once

#include <QObject>

namespace veska {

class MainWindow;
class TORVA;

// The dashboard refresh: every poll shown on the dashboard row and the
// instrument page. Not built yet: the operations accept the call and do nothing.
class DashboardController : public QObject {
    Q_OBJECT
public:
    explicit DashboardController(MainWindow &window) : window_(window) {}

    // The refresh's widget map of the first record and its page.
    void makeReadWidgetDict() {}
    // Slot of the poll worker's returnResponse.
    void updateDashValues(TORVA &instrument) { Q_UNUSED(instrument); }
    // Slot of the poll worker's writeResponse.
    void writeResponse(TORVA &instrument) { Q_UNUSED(instrument); }
    void disableButtons() {}
    void enableButtons() {}

private:
    MainWindow &window_;
};

} // namespace veska
