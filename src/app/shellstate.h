#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace veska {

// Sizes chosen once from the screen width.
struct ScreenTier {
    int stand4SpacerSize;
    int stand8SpacerSize;
    int designColumnSize;
    QString stand2PadSize; // style sheet fragment, with its semicolon
    QString menuWidth;     // style sheet fragment, with its semicolon
    int dashGraphHeight;
};

// The first row whose lower bound the width reaches.
ScreenTier screenTierFor(int width);
// width / 1600 × 7.75
double letterPixelWidthFor(int width);
constexpr int contentMarginSize = 24;

// The eight style sheets of the side menu.
struct MenuStyles {
    QString menuBtnsStyle, menuBtnSelStyle;
    QString menuBtnsStyleClps, menuBtnSelStyleClps;
    QString menuWgtStyle, menuWgtSelStyle;
    QString menuWgtStyleClps, menuWgtSelStyleClps;
};
MenuStyles makeMenuStyles(const QString &menuWidth);

// One row of the curve colour table.
struct CurveColour {
    QColor colour;
    QString hash;     // "#0333FF"
    QString iconFile; // "ColorSquare1.png"
};
const QList<CurveColour> &curveColourTable();

// The 29 variables a user may store, in this order.
const QStringList &storedVariableOptions();

// The flags, counters and lists the screens share, with their start values.
struct MainWindowState {
    int timeCount = 12;
    bool modeChangeFlag = false;
    bool DNI_update = false;
    bool skipFlag = false;
    bool startupAutoFlag = false;
    bool blinkingFlag = false;
    bool errorON = false;
    bool errorPopupShowing = false;
    QString addingCheckpoint;
    bool cancelScreenChange = false;
    bool removeAndConnectFlag = false;
    bool changingCommsFlag = false;
    bool restartInstrumentFlag = false;
    bool editingCommsFlag = false;
    bool editingGHINodeFlag = false;
    bool editingEXTNodeFlag = false;
    bool editingSensitivityFlag = false;
    bool updatePyr2StatFlag = false;
    bool changingPyr2Check = false;
    bool startingManualGPS = false;
    int manualGPSTransitionTimer = 0;
    int modeUpdatingCount = 0;
    int changeManualToStopCount = 0;
    bool manualAngleValid = true;
    bool changedStoredVariables = false;
    QString mode;
    bool demoMode = false;
    bool manualGPSMode = false;
    QString STATUS_FLAGS;
    QStringList baudrates{QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                          QStringLiteral("57600"), QStringLiteral("115200")};
    QStringList parities{QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")};
    QStringList stopbits{QStringLiteral("1"), QStringLiteral("2")};
    QHash<QString, bool> editingFlagsDict = editingKeys<bool>(false);
    QHash<QString, int> editingTimersDict = editingKeys<int>(0);

    // The main screen's own.
    bool menuCollapsed = false;
    QString btnSelected = QStringLiteral("Home");
    QList<bool> visIconStatus{true, true, true};

    template <typename T>
    static QHash<QString, T> editingKeys(T value)
    {
        QHash<QString, T> h;
        for (const char *k : {"NODE_ID", "baudrate", "parity", "stopbits", "pyr1_node_addr", "pyr2_node_addr"})
            h.insert(QString::fromLatin1(k), value);
        return h;
    }
};

// One heartbeat's decision for one record: whether the coming cycle is a log
// tick. In RSB mode and for model B only every fifteenth tick logs; a mode
// change makes the next tick log and restarts the count.
void scheduleLogTick(MainWindowState &state, const QString &modeLabelText, const QString &firstModel);
// After the loop over the records.
void wrapTimeCount(MainWindowState &state);

} // namespace veska
