#pragma once

#include <QObject>

namespace veska {

class MainWindow;

// Error popup, error log viewer and contact popup. Not built yet: the
// operations accept the call and do nothing.
class ErrorsController : public QObject {
    Q_OBJECT
public:
    explicit ErrorsController(MainWindow &window) : window_(window) {}

    void errorLogPopup() {}
    void contactPopup() {}
    void errorPopup_close() {}

private:
    MainWindow &window_;
};

} // namespace veska
