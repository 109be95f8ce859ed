#pragma once

#include <QLineEdit>

#include "widgets/customwidgets.h"
#include "widgets/stackedwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <array>

namespace veska {

// A system a search found: what its tile shows and what Save registers.
struct FoundSystem {
    QString model, serial, firmware, port;
};

// One result tile: a framed box with the image and four caption/value rows.
// A tile counts as empty while it holds no found model.
struct ResultTile {
    results_widget *tile = nullptr;
    QWidget *inner = nullptr; // inst<n>_widget_inner
    QLabel *imageLbl = nullptr;
    QLabel *modelLbl = nullptr;
    QLabel *serialLbl = nullptr;
    QLabel *firmwareLbl = nullptr;
    QLabel *comportLbl = nullptr;
    QString image = QStringLiteral("/blank.png");
    // False for a unit of a model this program does not know: shown, never saved.
    bool supported = true;
    // The system the labels show, kept as found.
    FoundSystem found;

    bool isEmpty() const { return found.model.isEmpty(); }
    void fill(const QString &model, const QString &serial, const QString &firmware, const QString &port,
              const QString &imageName, bool isSupported = true);
    void clear();
};

// The add-instrument popup: six screens on a fading stack, in this order:
// initial, power-cycle, manual-add, results, no-instruments, detecting. It
// presents and switches; the searches and the saving are the controller's.
class addInstrumentPopup : public popupWindow, public resultsTileOwner {
    Q_OBJECT
public:
    static const QString kSelect; // "- Select -"

    explicit addInstrumentPopup(const QStringList &ports, QWidget *parent = nullptr);

    newInstStackedWidget *stack;

    // 0: initial
    QPushButton *autodetectIcon_Btn;
    QPushButton *manualIcon_Btn;
    QPushButton *initialClose_Btn;
    // 1: power-cycle
    MyQComboBox *unplugComport_CB;
    // A gateway's address typed beside the list of serial ports.
    QLineEdit *unplugAddress_LE;
    QPushButton *unplugRefresh_Btn;
    QPushButton *unplugClose_Btn;
    QPushButton *unplugManual_Btn;
    QPushButton *unplugConnect_Btn;
    // 2: manual-add
    MyQComboBox *manualComport_CB;
    QLineEdit *manualAddress_LE;
    MyQComboBox *manualBaudrate_CB;
    MyQComboBox *manualParity_CB;
    MyQComboBox *manualStopbits_CB;
    MyQComboBox *manualNode_CB;
    QPushButton *manualRefresh_Btn;
    QPushButton *manualClose_Btn;
    QPushButton *manualAutodetect_Btn;
    QPushButton *manualConnect_Btn;
    // 3: results
    QPushButton *leftArrow_Btn;
    QPushButton *rightArrow_Btn;
    autodetectResultsWidget *resultsPager;
    std::array<ResultTile, 4> tiles;
    QPushButton *resultsClose_Btn;
    QPushButton *save_Btn;
    // 4: no instruments
    QPushButton *noInstClose_Btn;
    QPushButton *noInstAutodetect_Btn;
    QPushButton *noInstManual_Btn;
    // 5: detecting
    QPushButton *detectingClose_Btn;

    QList<QPushButton *> closeButtons() const;
    QWidget *resultsInnerFrame(int instIndex) const override;
    // Save is offered only for a unit of a model this program knows.
    void resultsTileSelected(int instIndex) override;

    // "- Select -", then the ports in their order, every entry centred.
    static void fillPortList(QComboBox *list, const QStringList &ports);
    // The port the form names: a typed network address, else the list's choice.
    static QString chosenPort(const QComboBox *list, const QLineEdit *address);
    // Follows the ports present: the list is filled anew only when they
    // changed, and the chosen port stays chosen while it is still there.
    static void followPortList(QComboBox *list, const QStringList &ports);

    // The pager arrows.
    void autodetect_scrollLeft();
    void autodetect_scrollRight();
    void setRightArrowEnabled(bool enabled);
    void setLeftArrowEnabled(bool enabled);
    // Which icon each arrow shows now.
    QString leftArrowIcon, rightArrowIcon;

    // Selects tile 1 as the first result.
    void selectFirstTile() { selectResultTile(*this, 1); }
    // After a search: tiles 2 to 4 shown only when filled, the right arrow
    // enabled exactly when tile 3 is filled.
    void showFilledTiles();

private:
    QWidget *initialScreen();
    QWidget *unplugReplugScreen();
    QWidget *manualAddScreen();
    QWidget *resultsScreen();
    QWidget *noInstrumentsScreen();
    QWidget *detectingScreen();
    results_widget *makeTile(int n);
    MyQComboBox *comboWith(const QStringList &entries);
};

// "Are you sure you want to remove this instrument?" with Close and Remove.
class removeInstrumentPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit removeInstrumentPopupWindow(QWidget *parent = nullptr);
    QPushButton *RIPClose_Btn;
    QPushButton *RIPRemove_Btn;
};

// The instrument limit: "Add New Instrument" with Close and "Remove and Connect".
class instrumentLimitPopupWindow : public popupWindow {
    Q_OBJECT
public:
    explicit instrumentLimitPopupWindow(QWidget *parent = nullptr);
    QPushButton *instLimitClose_Btn;
    QPushButton *removeAndConnect_Btn;
};

} // namespace veska
