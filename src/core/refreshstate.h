#pragma once

#include <QHash>
#include <QString>

namespace veska {

// What a system's station reads and writes of the shared state: the refresh,
// the heartbeat's share and the log tick. The main window's state
// (MainWindowState) is one, handed to its stations by reference.
struct RefreshState {
    QString STATUS_FLAGS;
    QString mode;
    bool demoMode = false;
    bool manualGPSMode = false;
    // Per communication setting: being edited, and refreshes since the edit.
    QHash<QString, bool> editingFlagsDict = editingKeys<bool>(false);
    QHash<QString, int> editingTimersDict = editingKeys<int>(0);
    int modeUpdatingCount = 0;
    int changeManualToStopCount = 0;
    int manualGPSTransitionTimer = 0;
    bool startingManualGPS = false;
    bool updatePyr2StatFlag = false;
    bool changingPyr2Check = false;
    bool editingCommsFlag = false;
    bool editingGHINodeFlag = false;
    bool editingEXTNodeFlag = false;
    QString addingCheckpoint;
    bool DNI_update = false;
    // The heartbeat's part: a mode change makes the next tick log, a firmware
    // update holds the polls, a new choice of variables rebuilds the day's file.
    bool modeChangeFlag = false;
    bool skipFlag = false;
    bool changedStoredVariables = false;

    template <typename T>
    static QHash<QString, T> editingKeys(T value)
    {
        QHash<QString, T> h;
        for (const char *k : {"NODE_ID", "baudrate", "parity", "stopbits", "pyr1_node_addr", "pyr2_node_addr"})
            h.insert(QString::fromLatin1(k), value);
        return h;
    }
};

} // namespace veska
