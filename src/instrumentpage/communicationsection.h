#pragma once

#include "comm/registermap.h"
#include "instrumentpage/pagesection.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace veska {

class TORVA;
class varLabel;
class readingLabel;
class toolButton;
class MyQComboBox;

// 1. COMMUNICATION: the unit's line settings (each reading with its editor
// in the same cell), its model information and status, the TX-4 settings,
// and the two pyranometers' node addresses and readings. Filled by the
// refresh; edited through the setting edits.
class CommunicationSection : public PageSection {
    Q_OBJECT
public:
    // serialPorts: the ports present now, in the order the platform lists
    // them; scroll: the page's scroll area, which the lists' wheel leaves alone.
    CommunicationSection(const TORVA &instrument, const QStringList &serialPorts, bool isModelB, QWidget *scroll,
                         QWidget *parent = nullptr);

    static const QString kNoPortChoice; // "- Select -"
    // "2 to 99": what the sensitivity field takes.
    static QString sensitivityRangeText();

    const bool modelB;
    // Set while the page itself selects in the boxes: no "Updating...".
    bool noUpdatesFlag = false;
    QString sysStatStyle;
    QString sysStatStyleError;
    const QStringList baudrates = baudrateList();
    const QStringList parities{QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd")};
    const QStringList stopbits{QStringLiteral("1"), QStringLiteral("2")};

    QLabel *Comm_subtitleLbl = nullptr;
    toolButton *editCommSetting_Btn = nullptr, *saveCommSetting_Btn = nullptr, *discardCommSetting_Btn = nullptr;
    varLabel *comport_Lbl = nullptr, *MODBUS_Lbl = nullptr, *Baudrate_Lbl = nullptr, *Parity_Lbl = nullptr,
             *stopBits_Lbl = nullptr;
    readingLabel *comportReading_Lbl = nullptr, *MODBUSReading_Lbl = nullptr, *BaudrateReading_Lbl = nullptr,
                 *ParityReading_Lbl = nullptr, *stopBitsReading_Lbl = nullptr;
    MyQComboBox *comport_CB = nullptr, *MODBUS_CB = nullptr, *Baudrate_CB = nullptr, *Parity_CB = nullptr,
                *stopBits_CB = nullptr;
    toolButton *refreshBtn = nullptr;
    // One-line notes beside a field that an edit refused or could not apply.
    QLabel *commNote_Lbl = nullptr, *GHI_NodeNote_Lbl = nullptr, *pyr2_NodeNote_Lbl = nullptr;
    readingLabel *instSerialNo_LE = nullptr, *instFirmVer_LE = nullptr, *GPS_SATS_LE = nullptr,
                 *GPSTimestamp_LE = nullptr, *LatLong_LE = nullptr, *elevation_LE = nullptr, *azimuth_LE = nullptr,
                 *CommStatus_LE = nullptr;
    QLabel *SysStatus_LE = nullptr;           // model A
    QPushButton *sysStatusInfo_Btn = nullptr; // model A
    // TX-4 Settings (model B)
    varLabel *sensitivity_Lbl = nullptr;
    readingLabel *sensitivityReading_Lbl = nullptr;
    QLineEdit *sensitivity_LE = nullptr;
    toolButton *sensitivity_Btn = nullptr, *saveSensitivity_Btn = nullptr, *discardSensitivity_Btn = nullptr;
    // Pyranometers
    varLabel *GHI_Node_Lbl = nullptr, *pyr2_Node_Lbl = nullptr;
    readingLabel *GHI_NodeReading_Lbl = nullptr, *pyr2_NodeReading_Lbl = nullptr;
    MyQComboBox *GHI_Node_CB = nullptr, *pyr2_Node_CB = nullptr;
    toolButton *GHI_Node_Btn = nullptr, *save_GHI_Node_Btn = nullptr, *discard_GHI_Node_Btn = nullptr;
    toolButton *pyr2_Node_Btn = nullptr, *save_pyr2_Node_Btn = nullptr, *discard_pyr2_Node_Btn = nullptr;
    readingLabel *GHI_sensor_LE = nullptr, *GHI_connectionStatus_LE = nullptr, *pyr1_irr_LE = nullptr,
                 *pyr1_temp_LE = nullptr, *pyr1_RH_LE = nullptr, *pyr1_tilt_LE = nullptr, *pyr1_roll_LE = nullptr;
    readingLabel *pyr2_sensor_LE = nullptr, *pyr2_connectionStatus_LE = nullptr, *pyr2_Irradiance_LE = nullptr,
                 *pyr2_Temp_LE = nullptr, *pyr2_RH_LE = nullptr, *pyr2_tiltX_LE = nullptr, *pyr2_roll_LE = nullptr;
    QCheckBox *pyr2EnabledToggle_CB = nullptr; // model A

    // A box the user changed: its reading waits for the unit ("Updating...").
    void commChange(QLabel *widget);
    // The start-up choices of the communication boxes from the record:
    // node - 1, the baud rate's position, parity 0 none / 1 even / 2 odd,
    // stop bits 0 for one / 1 for two. The readings are left alone. Returns
    // false when the record holds a value that a box does not offer (that box
    // keeps its choice).
    bool presetCommChoices(const TORVA &instrument);
    // The system status in its look: red when a flag is an error.
    void showStatusFlags(bool error);
};

} // namespace veska
