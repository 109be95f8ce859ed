#pragma once

#include "refresh/refreshrules.h"
#include "station/station.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QHash>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace veska::quality {
struct RowResult;
}

namespace veska {

class TORVA;
class DashboardPage;
class ErrorSink;
class GraphController;
class instrumentPage;
class UpdatesSection;
class InstallationSection;
class TorvaSettingsSection;
class ModeSection;
class CustomGpsSection;
class SystemRegistry;
struct MainWindowState;

// The dashboard refresh: every poll shown on the dashboard row and the
// instrument page. The rules live in refreshRules; this class only walks the
// widgets.
class DashboardController : public QObject {
    Q_OBJECT
public:
    DashboardController(SystemRegistry &registry, MainWindowState &state, ErrorSink &errors, GraphController &graph,
                        const QString &programDirectory)
        : registry_(registry), state_(state), errors_(errors), graph_(graph), programDirectory_(programDirectory)
    {
    }
    // The dashboard page, once the main screen exists.
    void setDashboard(DashboardPage *dashboard) { dashboard_ = dashboard; }

    // Key of the widget map -> its one or two widgets (page field, dashboard cell).
    using ReadWidgetDict = QList<QPair<QString, QList<QPointer<QWidget>>>>;
    ReadWidgetDict readValueWidgetDict;

    // The refresh's widget map of the first record and its page.
    void makeReadWidgetDict();
    // The refresh of the record's station now; its snapshot is rendered.
    void updateDashValues(TORVA &instrument);
    // Renders one refresh of the first system's station.
    void showSnapshot(TORVA &instrument, const StationSnapshot &snapshot);
    // What the user has under way on the first system's page, for its station.
    RefreshInputs pageInputs() const;
    // Slot of the poll worker's writeResponse.
    void writeResponse(TORVA &instrument);
    void disableButtons();
    void enableButtons();
    // The status row's mode cell shows a change under way ("Updating...")
    // until the next refresh writes it.
    void showModeText(const QString &text);

    // The data quality of the record's last logged row, when it is the first system's.
    void showQuality(const TORVA &instrument, const quality::RowResult &result);

    // The first system's page that the refresh writes (null before it exists).
    instrumentPage *page() const;
    // How many of the refresh's writes wait for a page not made yet.
    std::size_t keptWrites() const { return keptWrites_.size(); }

    // A system was registered: its "Log Data" choice on the box, and the
    // first system's row its name and a grey dot.
    void showAddedSystem(TORVA &record, bool first);
    // A system was removed: the rows show the systems left, the removed
    // row's values are cleared and the "Log Data" box is unwired.
    void clearRemovedSystem(int index);

signals:
    void updateCheckRequested(const QString &kind, const QString &version);
    // A refresh of the record was rendered: what follows the mode looks again.
    void refreshShown(veska::TORVA *instrument);

private:
    void blank(bool updating);
    // Writes a refresh's text; the page's own fields through the page.
    void showText(QWidget *widget, const QString &text);
    void applyEditors(const RefreshResult &r);
    void applyModelA(const RefreshResult &r);
    // A write to the first system's page: made now, or, while the page does
    // not exist, kept under key for when it is made. A key names what its
    // writes set (always the same fields and looks), so only its last write
    // is kept, and the kept ones run in the order they were made: the page
    // then shows what it would had it been there all along.
    using PageWrite = std::function<void(instrumentPage &)>;
    void toPage(const QString &key, const PageWrite &write);
    void showPageField(const QString &key, PageField field, const QString &text);

    std::vector<std::pair<QString, PageWrite>> keptWrites_;
    const TORVA *keptFor_ = nullptr;
    // What the refresh's inputs read of a page not made yet: what the kept
    // writes will have set on it.
    struct UnbuiltPage {
        RefreshInputs::GpsButton gpsButton = RefreshInputs::GpsButton::Set;
        bool pyr2ToggleChecked = false;
        bool anyModeRadioChecked = false;
        bool manualModeChecked = false;
    } unbuilt_;
    QHash<QString, PageField> pageFieldOf_;

    SystemRegistry &registry_;
    MainWindowState &state_;
    ErrorSink &errors_;
    GraphController &graph_;
    QString programDirectory_;
    DashboardPage *dashboard_ = nullptr;
    QPointer<instrumentPage> page_;
    // The sections of the first page that the refresh writes.
    QPointer<UpdatesSection> updates_;
    QPointer<InstallationSection> installation_;
    QPointer<TorvaSettingsSection> torva_;
    QPointer<ModeSection> mode_;
    QPointer<CustomGpsSection> gps_;
    bool modelB_ = false;
    QMetaObject::Connection stationLink_;
};

// Writes a text into a label, line edit or button.
void setWidgetText(QWidget *widget, const QString &text);
QString widgetText(const QWidget *widget);

} // namespace veska
