#pragma once

#include "comm/registermap.h"
#include "core/logschedule.h"
#include "core/refreshstate.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace veska {

// The application's version (the project's, core/version.h).
const QString &softwareVersion();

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


// The flags, counters and lists the screens share, with their start values.
// The refresh's part (RefreshState) is handed to the refresh by reference.
struct MainWindowState : RefreshState {
    int timeCount = kLogTickStartCount;
    bool startupAutoFlag = false;
    bool blinkingFlag = false;
    bool errorON = false;
    bool errorPopupShowing = false;
    bool cancelScreenChange = false;
    bool removeAndConnectFlag = false;
    bool changingCommsFlag = false;
    bool restartInstrumentFlag = false;
    bool editingSensitivityFlag = false;
    bool manualAngleValid = true;
    // A firmware update runs: nothing else may touch the unit or its record.
    bool firmwareUpdating = false;
    // A flash failed once the bootloader had the line: the unit waits there,
    // answering no Modbus, and UPDATE stays offered while it reads Disconnected.
    bool unitInBootloader = false;
    // The image chosen for UPDATE on the first system's page.
    QString firmwareFile;
    // What the firmware update's status line says: the refresh clears a done
    // one at once and a failed one after the power cycle it asks for.
    enum class UpdatesStatus { None, Done, Failed };
    UpdatesStatus updatesStatus = UpdatesStatus::None;
    // The guides: the mode to return to, and calibration mode requested.
    QString preInstallationMode;
    QString lastMode;
    // The first page's manual band angle as the user left it (the field's
    // first text until typed): a Manual restore's fallback.
    QString manualAngleInput = QStringLiteral("0");
    bool calbMode = false;
    QStringList baudrates = baudrateList();
    QStringList parities{QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")};
    QStringList stopbits{QStringLiteral("1"), QStringLiteral("2")};

    // The main screen's own.
    bool menuCollapsed = false;
    QString btnSelected = QStringLiteral("Home");
    QList<bool> visIconStatus{true, true, true};
};

// One heartbeat's decision for one record: whether the coming cycle is a log
// tick. In RSB mode and for model B only every fifteenth tick logs; a mode
// change makes the next tick log and restarts the count.
void scheduleLogTick(MainWindowState &state, const QString &modeLabelText, Model firstModel);
// After the loop over the records.
void wrapTimeCount(MainWindowState &state);

} // namespace veska
