#pragma once

#include "comm/registermap.h"
#include "core/errorlog.h"
#include "instrumentpage/customgpssection.h"
#include "instrumentpage/datasection.h"
#include "instrumentpage/installationsection.h"
#include "instrumentpage/modesection.h"
#include "instrumentpage/torvasettingssection.h"
#include "instrumentpage/updatessection.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace veska {

class TORVA;
class headerLabel;
class readingLabel;
class varLabel;
class toolButton;
class collapseButton;
class greenButton;
class MyQComboBox;
class modeInfo;
class edgeAngleInfo;
class PublishStatusView;
class QualityPanel;
class UpdatesSection;

// The settings and detail screen of one registered system. It builds and lays
// out its controls and keeps a few display flags; what the controls do is
// wired by the settings controller. It never writes the record.
class instrumentPage : public QWidget {
    Q_OBJECT
public:
    // "2 to 99": what the sensitivity field takes.
    static QString sensitivityRangeText();
    // serialPorts: the ports present now, in the order the platform lists them.
    instrumentPage(const TORVA &instrument, const QString &stand2PadSize, int stand4SpacerSize,
                   int designColumnSize, const QStringList &serialPorts, QWidget *parent = nullptr);

    static const QString kUpdating;  // "Updating..."
    static const QString kNoPortChoice; // "- Select -"

    bool modelB = false;
    bool noUpdatesFlag = false;
    QString sysStatStyle;
    QString sysStatStyleError;
    const QStringList baudrates = baudrateList();
    const QStringList parities{QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd")};
    const QStringList stopbits{QStringLiteral("1"), QStringLiteral("2")};

    // A reading waiting for a write to the unit: the field shows "Updating..."
    // and is held until it is given another text through setFieldText.
    void showUpdating(QWidget *field);
    // Writes a reading's text; "Updating..." holds the field, any other text
    // ends its hold.
    void setFieldText(QWidget *field, const QString &text);
    bool isUpdating(const QWidget *field) const;

    // Page operations.
    void collapse(QWidget *sectionWidget, collapseButton *button);
    void commChange(QLabel *widget);

    // The start-up choices of the communication boxes from the record:
    // node - 1, the baud rate's position, parity 0 none / 1 even / 2 odd,
    // stop bits 0 for one / 1 for two. The readings are left alone. Returns
    // false when the record holds a value that a box does not offer (that box
    // keeps its choice).
    bool presetCommChoices(const TORVA &instrument);
    // A mouse release at globalPos outside an open info panel closes it.
    void closeInfoPanelsOutside(const QPoint &globalPos);

    // Sections, in page order; the model A ones stay null on model B pages.
    QList<QWidget *> sectionWidgets() const;

    headerLabel *instPage_header = nullptr;
    QScrollArea *settingsScrollArea = nullptr;
    QWidget *settingsContent = nullptr;

    // 1. COMMUNICATION
    collapseButton *section1_collapseBtn = nullptr;
    QWidget *section1_Widget = nullptr;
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
    // Shows text beside its field ("" hides the note).
    static void showNote(QLabel *note, const QString &text);
    readingLabel *instSerialNo_LE = nullptr, *instFirmVer_LE = nullptr, *GPS_SATS_LE = nullptr,
                 *GPSTimestamp_LE = nullptr, *LatLong_LE = nullptr, *elevation_LE = nullptr, *azimuth_LE = nullptr,
                 *CommStatus_LE = nullptr;
    QLabel *SysStatus_LE = nullptr;
    QPushButton *sysStatusInfo_Btn = nullptr;
    // TX-4 Settings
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
    QCheckBox *pyr2EnabledToggle_CB = nullptr;

    // 2. MEASUREMENT MODE (TX-7RX Arvo)
    collapseButton *mode_collapse_Btn = nullptr;
    ModeSection *mode = nullptr;

    // 3. INSTALLATION MODE (TX-7RX Arvo)
    collapseButton *install_collapse_Btn = nullptr;
    InstallationSection *installation = nullptr;

    // 4. CUSTOM TIME & LOCATION (TX-7RX Arvo)
    collapseButton *manualGPS_collapse_Btn = nullptr;
    CustomGpsSection *customGps = nullptr;

    // 5. TORVA SETTINGS
    collapseButton *calib_collapse_Btn = nullptr;
    TorvaSettingsSection *torvaSettings = nullptr;

    // 6. DATA
    collapseButton *data_collapse_Btn = nullptr;
    DataSection *data = nullptr;

    // 7. UPDATES
    collapseButton *updates_collapse_Btn = nullptr;
    UpdatesSection *updates = nullptr;

    // 8.
    QPushButton *removeInstrument_Btn = nullptr;

private:
    QSet<const QWidget *> updating_; // the fields showUpdating holds
    void build(const TORVA &instrument, const QString &stand2PadSize, int designColumnSize,
               const QStringList &serialPorts);
    QWidget *addSection(const QString &title, const QString &stand2PadSize, const char *buttonName,
                        const char *bodyName, collapseButton *&button);
    void addSection(const QString &title, const QString &stand2PadSize, const char *buttonName, QWidget *body,
                    collapseButton *&button);
    void buildCommunication(const TORVA &instrument, const QStringList &serialPorts);

    QVBoxLayout *sections_ = nullptr;
    ErrorLog errorLog_;
};

} // namespace veska
