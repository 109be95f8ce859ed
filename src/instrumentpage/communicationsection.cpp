/*
 * Lays out the communication block row by row in one grid and ties its boxes to their readings.
 * The constructor makes the widgets through a few small lambdas, keeps them in public members for
 * other code to fill, and picks the starting port and node from the instrument record. The boxes
 * are connected at the very end, so selections made while building go unreported. From then on a
 * changed box reaches commChange, which marks its reading as updating unless noUpdatesFlag is set;
 * presetCommChoices raises that flag around its own selections. Members that belong to one model
 * stay null on the other.
 */
#include "instrumentpage/communicationsection.h"

#include "instrumentpage/sectionkit.h"

#include "comm/portname.h"
#include "instrument/torva.h"
#include "instrument/writelists.h"
#include "instrumentpage/pagelogic.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace veska {

using namespace pagekit;

namespace {

// Calls back on the watched object's events of the given types.
class EventCall : public QObject {
public:
    // The filter is a child of parent and is deleted with it; parent need not be the watched
    // object. The caller still has to install it with installEventFilter.
    EventCall(QObject *parent, std::initializer_list<QEvent::Type> types, std::function<void()> call)
        : QObject(parent), types_(types), call_(std::move(call))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The callback runs before the watched object handles the event itself. It cannot swallow
        // the event, because the base class's answer lets it through.
        if (std::find(types_.begin(), types_.end(), event->type()) != types_.end())
            call_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<QEvent::Type> types_;
    std::function<void()> call_;
};

} // namespace

// The record supplies the name, port, node and firmware version. The other readings start empty,
// and the choices of baud rate, parity and stop bits are left to presetCommChoices.
CommunicationSection::CommunicationSection(const TORVA &instrument, const QStringList &serialPorts, bool isModelB, QWidget *scroll, QWidget *parent)
    : PageSection("section1_Widget", parent), modelB(isModelB)
{
    sysStatStyle = QStringLiteral("QLabel { %1 font-size: 14px; color: black; background-color: white; border: none;"
                                  " border-bottom: 1px solid #B0B2B2; min-height: 42px; max-width: 210px; }")
                       .arg(fontStyle());
    // The error look is the normal sheet with one piece of text exchanged. The search needs
    // "color: black;" spelled exactly as above; if that changes, both sheets come out the same and
    // errors no longer show red.
    sysStatStyleError = QString(sysStatStyle).replace(QStringLiteral("color: black;"), QStringLiteral("color: red;"));
    // Whatever is put between two r.next() calls shares a grid row, so the left and right halves
    // are built interleaved. Moving a next() shifts both halves.
    Rows r(this);
    const auto edit = [](const char *name) {
        return named(new toolButton(QStringLiteral("edit.png"), tr("edit"), QStringLiteral("small")), name);
    };
    const auto save = [](const char *name) {
        return named(new toolButton(QStringLiteral("checkSave.png"), tr("save"), QStringLiteral("medium")), name);
    };
    const auto discard = [](const char *name) {
        return named(new toolButton(QStringLiteral("xClose.png"), tr("discard"), QStringLiteral("medium")), name);
    };

    Comm_subtitleLbl = named(new settingsSubCategoryLabel(instrument.name + tr(" Communication")), "Comm_subtitleLbl");
    r.put(Comm_subtitleLbl, LeftLabel, 2);
    editCommSetting_Btn = edit("editCommSetting_Btn");
    saveCommSetting_Btn = save("saveCommSetting_Btn");
    discardCommSetting_Btn = discard("discardCommSetting_Btn");
    // Edit and save share the Tool1 cell, so one of them has to be hidden whenever the other
    // shows. The block starts in its reading state, with save and discard hidden.
    r.put(editCommSetting_Btn, Tool1);
    r.put(hidden(saveCommSetting_Btn), Tool1);
    r.put(hidden(discardCommSetting_Btn), Tool2);
    r.put(new settingsSubCategoryLabel(instrument.name + tr(" Model Information")), RightLabel, 2);
    r.next();
    r.gap(24);

    // Left: label, reading and its hidden editor in the same cell.
    const auto leftRow = [&](varLabel *&label, const char *labelName, const QString &text, readingLabel *&reading,
                             const char *readingName, MyQComboBox *&box, const char *boxName,
                             const QStringList &items) {
        // The label, reading and box come in as references to member pointers, so this call is
        // what sets those members. Nothing may use them before their row is built.
        label = named(new varLabel(text), labelName);
        r.put(label, LeftLabel);
        reading = named(new readingLabel(QString()), readingName);
        r.put(reading, LeftValue);
        // The box starts hidden over its reading; switching between the two must hide one and show
        // the other.
        box = named(inReadingPlace(comboOf(items, scroll)), boxName);
        r.put(hidden(box), LeftValue);
    };
    const auto rightRow = [&](const QString &text, readingLabel *&value, const char *valueName) {
        r.put(new varLabel(text), RightLabel);
        value = named(new readingLabel(QString()), valueName);
        r.put(value, RightValue);
    };

    // Two lists run side by side: ports is what the box shows, with "- Select -" in front, and
    // choices holds the real ports alone. A port's place in the box is therefore its place in
    // choices plus one.
    QStringList ports{kNoPortChoice};
    ports << serialPorts;
    // A gateway's address is no serial port, but it is this system's port.
    QStringList choices = serialPorts;
    // The address is appended to both lists, which keeps the offset of one intact. The contains
    // test avoids offering it twice.
    if (isNetworkPortName(instrument.comm.comport) && !choices.contains(instrument.comm.comport)) {
        choices << instrument.comm.comport;
        ports << instrument.comm.comport;
    }
    leftRow(comport_Lbl, "comport_Lbl", tr("COM Port:"), comportReading_Lbl, "comportReading_Lbl", comport_CB,
            "comport_CB", ports);
    // A stored port that is not present leaves "- Select -".
    const int portIndex = int(choices.indexOf(instrument.comm.comport));
    // With COM3 and COM5 present and COM5 stored, portIndex is 1 and the box goes to entry 2. A
    // port not found gives -1 and entry 0.
    comport_CB->setCurrentIndex(portIndex >= 0 ? portIndex + 1 : 0);
    // The readings' column is as wide as the longest port offered needs in
    // its box: a gateway's address shows whole, and entering the edit still
    // moves no column. (On the column: a style sheet's minimum width would
    // replace a widget's own at the next polish.)
    const auto fitPort = [this, grid = r.grid()] {
        // The lambda holds the grid pointer rather than r, because it is called long after the
        // local r is gone. Polishing first applies the style sheet's font, without which the
        // widths would be measured in the wrong one.
        comport_CB->ensurePolished();
        comport_CB->lineEdit()->ensurePolished();
        const QFontMetrics metrics = comport_CB->lineEdit()->fontMetrics();
        int text = 0;
        for (int i = 0; i < comport_CB->count(); ++i)
            text = std::max(text, metrics.horizontalAdvance(comport_CB->itemText(i)));
        // The clamp needs kReadingWidth to be no greater than kWidestPortBox. Short port names
        // leave the column at the reading's width, and a very long one stops at the upper limit.
        grid->setColumnMinimumWidth(LeftValue, std::clamp(text + kBoxChrome, kReadingWidth, kWidestPortBox));
    };
    fitPort();
    // The window's style sheet gives the box its font only once the page is
    // in place.
    comport_CB->lineEdit()->installEventFilter(new EventCall(comport_CB, {QEvent::FontChange}, fitPort));
    // The offered ports can change while the page is open, so the width is measured again on each
    // change. These connections belong to the box's present model; giving the box another model
    // would leave them behind.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(comport_CB->model(), signal, this, fitPort);
    // Connected apart from the loop because modelReset takes different arguments from the two row
    // signals, and the loop's list needs a single type.
    connect(comport_CB->model(), &QAbstractItemModel::modelReset, this, fitPort);
    refreshBtn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                       "refreshBtn");
    r.put(hidden(refreshBtn), Tool1);
    commNote_Lbl = noteLabel("commNote_Lbl");
    // A long note wraps in the room the row leaves rather than widen the
    // page; the row below leaves these columns free for its lines.
    commNote_Lbl->setWordWrap(true);
    // Two reading heights match the two grid rows the note spans below.
    commNote_Lbl->setMaximumHeight(2 * kReadingHeight);
    // Margins of its own, kept over its sheet's padding only by a sheet of its own.
    commNote_Lbl->setStyleSheet(kitStyleSheet(commNote_Lbl));
    commNote_Lbl->setContentsMargins(0, 12, 0, 0); // its first line level with the port's
    // Added to the grid directly to span two rows and three columns starting at Tool2. Top
    // alignment keeps a short note beside the port instead of centring it between the rows.
    r.grid()->addWidget(commNote_Lbl, r.row(), Tool2, 2, 3, Qt::AlignTop);
    rightRow(tr("Serial No:"), instSerialNo_LE, "instSerialNo_LE");
    r.next();

    leftRow(MODBUS_Lbl, "MODBUS_Lbl", tr("Node Address:"), MODBUSReading_Lbl, "MODBUSReading_Lbl", MODBUS_CB,
            "MODBUS_CB", nodeItems());
    // Entry 0 stands for address 1, so node 7 selects entry 6. An address outside 1 to 100 leaves
    // the box at its starting choice.
    if (instrument.comm.node >= 1 && instrument.comm.node <= 100)
        MODBUS_CB->setCurrentIndex(instrument.comm.node - 1);
    rightRow(tr("Firmware Version:"), instFirmVer_LE, "instFirmVer_LE");
    instFirmVer_LE->setText(instrument.firmwareVersion);
    r.next();

    leftRow(Baudrate_Lbl, "Baudrate_Lbl", tr("Baudrate:"), BaudrateReading_Lbl, "BaudrateReading_Lbl", Baudrate_CB,
            "Baudrate_CB", baudrates);
    rightRow(tr("GPS Satellites:"), GPS_SATS_LE, "GPS_SATS_LE");
    r.next();
    leftRow(Parity_Lbl, "Parity_Lbl", tr("Parity:"), ParityReading_Lbl, "ParityReading_Lbl", Parity_CB, "Parity_CB",
            parities);
    rightRow(tr("GPS Timestamp:"), GPSTimestamp_LE, "GPSTimestamp_LE");
    r.next();
    leftRow(stopBits_Lbl, "stopBits_Lbl", tr("Stop Bits:"), stopBitsReading_Lbl, "stopBitsReading_Lbl", stopBits_CB,
            "stopBits_CB", stopbits);
    rightRow(tr("Lat,Long:"), LatLong_LE, "LatLong_LE");
    r.next();

    r.put(new varLabel(tr("Comm Status:")), LeftLabel);
    CommStatus_LE = named(new readingLabel(QString()), "CommStatus_LE");
    r.put(CommStatus_LE, LeftValue);
    rightRow(tr("Elevation:"), elevation_LE, "elevation_LE");
    r.next();

    // The azimuth row keeps its right half on both models; only model A has
    // the System Status field.
    if (!modelB) {
        // On model B both SysStatus_LE and sysStatusInfo_Btn stay null, so code that uses them has
        // to check first, as showStatusFlags does.
        r.put(new varLabel(tr("System Status:")), LeftLabel);
        SysStatus_LE = named(new QLabel, "SysStatus_LE");
        SysStatus_LE->setAlignment(Qt::AlignCenter);
        SysStatus_LE->setStyleSheet(sysStatStyle);
        r.put(SysStatus_LE, LeftValue);
        sysStatusInfo_Btn = infoButton("sysStatusInfo_Btn", 24);
        r.put(hidden(sysStatusInfo_Btn), Tool1);
    }
    rightRow(tr("Azimuth:"), azimuth_LE, "azimuth_LE");
    r.next();

    // On model A the sensitivity members stay null.
    if (modelB) {
        r.gap(40);
        r.put(named(new settingsSubCategoryLabel(tr("TX-4 Settings")), "tx4Settings_Lbl"), LeftLabel, 2);
        r.next();
        r.gap(24);
        sensitivity_Lbl = named(new varLabel(tr("Sensitivity (mV/W/m²):")), "sensitivity_Lbl");
        r.put(sensitivity_Lbl, LeftLabel);
        sensitivityReading_Lbl = named(new readingLabel(QString()), "sensitivityReading_Lbl");
        r.put(sensitivityReading_Lbl, LeftValue);
        sensitivity_LE = named(new QLineEdit, "sensitivity_LE");
        sensitivity_LE->setAlignment(Qt::AlignCenter);
        sensitivity_LE->setStyleSheet(lineEditStyle(QStringLiteral("min-width: 200px;")));
        sensitivity_LE->setPlaceholderText(sensitivityRangeText());
        // The tooltip repeats the placeholder because the placeholder disappears once something is
        // typed.
        sensitivity_LE->setToolTip(sensitivityRangeText());
        r.put(hidden(sensitivity_LE), LeftValue);
        sensitivity_Btn = edit("sensitivity_Btn");
        saveSensitivity_Btn = save("saveSensitivity_Btn");
        discardSensitivity_Btn = discard("discardSensitivity_Btn");
        r.put(sensitivity_Btn, Tool1);
        r.put(hidden(saveSensitivity_Btn), Tool1);
        r.put(hidden(discardSensitivity_Btn), Tool2);
        r.next();
    }

    // The two pyranometers.
    struct Pyranometer {
        // The table stores addresses of the section's member pointers, so that one loop can create
        // the widgets of both pyranometers and assign them to their members. Before the loop runs
        // these members are still null.
        int number;
        varLabel **nodeLbl;
        const char *nodeLblName;
        readingLabel **nodeReading;
        const char *nodeReadingName;
        MyQComboBox **nodeCB;
        const char *nodeCBName;
        toolButton **editBtn, **saveBtn, **discardBtn;
        const char *editName, *saveName, *discardName;
        readingLabel **sensor, **status;
        const char *sensorName, *statusName;
        // The order must be that of rightCaptions: irradiance, temperature, RH, tilt, roll.
        QList<QPair<readingLabel **, const char *>> readings;
    };
    const QList<Pyranometer> pyranometers{
        {1, &GHI_Node_Lbl, "GHI_Node_Lbl", &GHI_NodeReading_Lbl, "GHI_NodeReading_Lbl", &GHI_Node_CB, "GHI_Node_CB",
         &GHI_Node_Btn, &save_GHI_Node_Btn, &discard_GHI_Node_Btn, "GHI_Node_Btn", "save_GHI_Node_Btn",
         "discard_GHI_Node_Btn", &GHI_sensor_LE, &GHI_connectionStatus_LE, "GHI_sensor_LE", "GHI_connectionStatus_LE",
         {{&pyr1_irr_LE, "pyr1_irr_LE"},
          {&pyr1_temp_LE, "pyr1_temp_LE"},
          {&pyr1_RH_LE, "pyr1_RH_LE"},
          {&pyr1_tilt_LE, "pyr1_tilt_LE"},
          {&pyr1_roll_LE, "pyr1_roll_LE"}}},
        {2, &pyr2_Node_Lbl, "pyr2_Node_Lbl", &pyr2_NodeReading_Lbl, "pyr2_NodeReading_Lbl", &pyr2_Node_CB,
         "pyr2_Node_CB", &pyr2_Node_Btn, &save_pyr2_Node_Btn, &discard_pyr2_Node_Btn, "pyr2_Node_Btn",
         "save_pyr2_Node_Btn", "discard_pyr2_Node_Btn", &pyr2_sensor_LE, &pyr2_connectionStatus_LE, "pyr2_sensor_LE",
         "pyr2_connectionStatus_LE",
         {{&pyr2_Irradiance_LE, "pyr2_Irradiance_LE"},
          {&pyr2_Temp_LE, "pyr2_Temp_LE"},
          {&pyr2_RH_LE, "pyr2_RH_LE"},
          {&pyr2_tiltX_LE, "pyr2_tiltX_LE"},
          {&pyr2_roll_LE, "pyr2_roll_LE"}}},
    };
    // Matched to p.readings by position alone. A reading added there needs a caption here, or the
    // index below runs past the end of this list.
    const QStringList rightCaptions{tr("Irradiance:"), tr("Temperature:"), tr("RH:"), tr("Tilt:"), tr("Roll:")};
    for (const Pyranometer &p : pyranometers) {
        r.gap(40);
        r.put(new settingsSubCategoryLabel(tr("Pyranometer %1 Communication").arg(p.number)), LeftLabel, 2);
        r.put(new settingsSubCategoryLabel(tr("Pyranometer %1 Information").arg(p.number)), RightLabel, 2);
        r.next();
        r.gap(24);

        *p.nodeLbl = named(new varLabel(tr("Node Address:")), p.nodeLblName);
        r.put(*p.nodeLbl, LeftLabel);
        *p.nodeReading = named(new readingLabel(QString()), p.nodeReadingName);
        r.put(*p.nodeReading, LeftValue);
        *p.nodeCB = named(inReadingPlace(comboOf(nodeItems(), scroll)), p.nodeCBName);
        (*p.nodeCB)->setCurrentIndex(0);
        r.put(hidden(*p.nodeCB), LeftValue);
        *p.editBtn = edit(p.editName);
        *p.saveBtn = save(p.saveName);
        *p.discardBtn = discard(p.discardName);
        r.put(*p.editBtn, Tool1);
        r.put(hidden(*p.saveBtn), Tool1);
        r.put(hidden(*p.discardBtn), Tool2);
        // The notes are not in the table, so number decides both the object name and the member
        // that receives the label.
        QLabel *note = noteLabel(p.number == 1 ? "GHI_NodeNote_Lbl" : "pyr2_NodeNote_Lbl");
        (p.number == 1 ? GHI_NodeNote_Lbl : pyr2_NodeNote_Lbl) = note;
        r.put(note, Tool3, 2);
        rightRow(tr("Model:"), *p.sensor, p.sensorName);
        r.next();

        r.put(new varLabel(tr("Connection Status:")), LeftLabel);
        *p.status = named(new readingLabel(QString()), p.statusName);
        r.put(*p.status, LeftValue);
        // The toggle exists for the second pyranometer on model A; on model B the pointer stays
        // null.
        if (p.number == 2 && !modelB) {
            pyr2EnabledToggle_CB = named(new QCheckBox(tr("In use")), "pyr2EnabledToggle_CB");
            pyr2EnabledToggle_CB->setToolTip(tr("The unit reads a second pyranometer"));
            pyr2EnabledToggle_CB->setChecked(false);
            pyr2EnabledToggle_CB->setCursor(Qt::PointingHandCursor);
            pyr2EnabledToggle_CB->setStyleSheet(QStringLiteral(
                "QCheckBox { min-height: 42px; max-width: 120px; background-color: white; padding-left: 8px;"
                " font-size: 14px; spacing: 8px; }"
                " QCheckBox::indicator { width: 18px; height: 18px; }"
                " QCheckBox::indicator:unchecked { image: url(\"%1\"); }"
                " QCheckBox::indicator:checked { image: url(\"%2\"); }")
                                                    .arg(imagePath(QStringLiteral("SVCB_Unchecked.png")),
                                                         imagePath(QStringLiteral("SVCB_Checked.png"))));
            pyr2EnabledToggle_CB->setMinimumHeight(42);
            pyr2EnabledToggle_CB->setMaximumWidth(120);
            r.put(pyr2EnabledToggle_CB, Tool1, 2);
        }
        // No r.next() follows the connection status, so the first reading, irradiance, lands on
        // the status row. The other four take rows whose left half is empty.
        for (qsizetype i = 0; i < p.readings.size(); ++i) {
            rightRow(rightCaptions[i], *p.readings[i].first, p.readings[i].second);
            r.next();
        }
    }

    // Each box is paired with the reading that shares its cell. A new box needs an entry here, or
    // changing it will not mark its reading.
    const QList<QPair<MyQComboBox *, QLabel *>> readings{
        {comport_CB, comportReading_Lbl}, {MODBUS_CB, MODBUSReading_Lbl},     {Baudrate_CB, BaudrateReading_Lbl},
        {Parity_CB, ParityReading_Lbl},   {stopBits_CB, stopBitsReading_Lbl}, {GHI_Node_CB, GHI_NodeReading_Lbl},
        {pyr2_Node_CB, pyr2_NodeReading_Lbl}};
    // The signal also fires when code changes the selection, which is why noUpdatesFlag exists.
    // The capture copies reading into a variable of its own, since a structured binding cannot be
    // captured directly before C++20.
    for (const auto &[box, reading] : readings)
        connect(box, &QComboBox::currentIndexChanged, this, [this, reading = reading] { commChange(reading); });
}

QString CommunicationSection::sensitivityRangeText()
{
    // Built from the limits themselves, so the hint in the field follows when they change.
    return tr("%1 to %2").arg(kSensitivityMin).arg(kSensitivityMax);
}

const QString CommunicationSection::kNoPortChoice = QStringLiteral("- Select -");

void CommunicationSection::commChange(QLabel *widget)
{
    // The flag is read at the moment the signal arrives, so it must be set before a box is changed
    // and not after.
    if (!noUpdatesFlag)
        showUpdating(widget);
}

bool CommunicationSection::presetCommChoices(const TORVA &instrument)
{
    // A negative index means that the box has no entry for the recorded value. The port is not
    // among these; the constructor selects it.
    const CommChoiceIndexes c = commChoiceIndexes(instrument.comm.node, instrument.comm.baudrate, instrument.comm.parity,
                                                  instrument.comm.stopbits, baudrates);
    // The page's own selection, not the user's: no "Updating...".
    const bool before = noUpdatesFlag;
    // The earlier value is kept and put back afterwards, so a caller that had already set the flag
    // still finds it set. The box signals arrive during setCurrentIndex, so covering the loop is
    // enough.
    noUpdatesFlag = true;
    bool complete = true;
    // A miss does not end the loop. With node 7 and a baud rate that is not listed, the node box
    // goes to entry 6, the baud box stays as it was, parity and stop bits are still handled, and
    // the result is false.
    for (const auto &[box, index] : {std::pair{MODBUS_CB, c.node}, std::pair{Baudrate_CB, c.baudrate},
                                     std::pair{Parity_CB, c.parity}, std::pair{stopBits_CB, c.stopbits}}) {
        if (index >= 0)
            box->setCurrentIndex(index);
        else
            complete = false;
    }
    noUpdatesFlag = before;
    return complete;
}

void CommunicationSection::showStatusFlags(bool error)
{
    // Null on model B, where the call does nothing. The look alone changes; the text is left to
    // the caller.
    if (SysStatus_LE)
        SysStatus_LE->setStyleSheet(error ? sysStatStyleError : sysStatStyle);
}

} // namespace veska
