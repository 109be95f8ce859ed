#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace veska {

class MainWindow;
class TORVA;

// The instrument page and the setting changes made from it. Until the page is
// built, a plain placeholder page stands in its place.
class SettingsController : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(MainWindow &window) : window_(window) {}

    // The instrument page of a record (owned by the caller).
    QWidget *createInstrumentPage(TORVA &instrument);
    // Start-up presets of the first page's communication choices from the record.
    void presetCommChoices(TORVA &instrument, QWidget *page) { Q_UNUSED(instrument); Q_UNUSED(page); }
    // The record's worker signals and the page's buttons.
    void makeInstpageSignalConnections(TORVA &instrument) { Q_UNUSED(instrument); }
    // A mouse release that reached the main window at globalPos.
    void closePanelsOutside(const QPoint &globalPos) { Q_UNUSED(globalPos); }

private:
    MainWindow &window_;
};

} // namespace veska
