#pragma once

#include <QHash>
#include <QString>

namespace veska {

// What the refresh reads and writes of the shared state; the main window's
// state (MainWindowState) is one, handed to the refresh by reference.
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
