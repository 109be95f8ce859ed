#include "instrumentpage/instrumentpage.h"

#include "comm/portname.h"

#include "instrumentpage/infopanels.h"
#include "instrumentpage/pagelogic.h"
#include "instrumentpage/publishstatusview.h"

#include "qualityview/qualitypanel.h"

#include "comm/registermap.h"
#include "core/errors.h"
#include "instrument/torva.h"
#include "instrument/writelists.h"
#include "shell/shellstate.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QAbstractItemModel>
#include <QDate>
#include <QFontMetrics>
#include <QLineEdit>
#include <QEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace veska {

const QString instrumentPage::kUpdating = QStringLiteral("Updating...");

QString instrumentPage::sensitivityRangeText()
{
    return tr("%1 to %2").arg(kSensitivityMin).arg(kSensitivityMax);
}

QString instrumentPage::bandOffsetRule()
{
    return tr("The offset is 0 or a whole number of degrees from %1 to %2.").arg(kOffsetMin).arg(kOffsetMax);
}

const QString instrumentPage::kNoPortChoice = QStringLiteral("- Select -");

namespace {

// Columns of a section body: the left half's label, value and tools, an
// expanding gap, the right half's label and value.
enum Column { LeftLabel = 0, LeftValue = 1, Tool1 = 2, Tool2 = 3, Tool3 = 4, Gap = 5, RightLabel = 6, RightValue = 7 };

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString fontStyle()
{
    return QString::fromLatin1(kFontFamilyStyle);
}

QLabel *plainText(const QString &text)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 16px; color: black; min-height: 42px; }").arg(fontStyle()));
    return l;
}

// A section body's grid of rows.
class Rows {
public:
    explicit Rows(QWidget *body)
        : grid_(new gridLayout(body))
    {
        grid_->setHorizontalSpacing(6);
        grid_->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, Gap);
        grid_->setColumnStretch(Gap, 1);
    }
    int row() const { return row_; }
    void gap(int height)
    {
        grid_->addItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row_++, 0);
    }
    void put(QWidget *w, int column, int columnSpan = 1, Qt::Alignment align = {})
    {
        grid_->addWidget(w, row_, column, 1, columnSpan, align);
    }
    void next() { ++row_; }
    gridLayout *grid() const { return grid_; }

private:
    gridLayout *grid_;
    int row_ = 0;
};

// Calls back on the watched object's events of the given types.
class EventCall : public QObject {
public:
    EventCall(QObject *parent, std::initializer_list<QEvent::Type> types, std::function<void()> call)
        : QObject(parent), types_(types), call_(std::move(call))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (std::find(types_.begin(), types_.end(), event->type()) != types_.end())
            call_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<QEvent::Type> types_;
    std::function<void()> call_;
};

// A reading's box: its minimum width and a label's 42 px with its bottom line.
constexpr int kReadingWidth = 200;
constexpr int kReadingHeight = 43;
// A box's width beside its text: the arrow's padding, frame and margins
// under the window's style, and a few pixels either side.
constexpr int kBoxChrome = 80;
// Past this a port's name is cut rather than widen the page further.
constexpr int kWidestPortBox = 400;

MyQComboBox *comboOf(const QStringList &items, QWidget *scroll)
{
    auto *cb = new MyQComboBox(scroll);
    for (const QString &item : items)
        cb->addItem(item);
    for (int i = 0; i < cb->count(); ++i)
        cb->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    cb->setStyleSheet(cb->styleSheet()
                      + QStringLiteral(" QComboBox { %1 font-size: 14px; padding-right: 50px; min-height: 42px;"
                                       " padding-top: 1px; min-width: 200px; }")
                            .arg(fontStyle()));
    return cb;
}

// An editor that takes its reading's place: the same box, so entering an
// edit moves no column and no row.
MyQComboBox *inReadingPlace(MyQComboBox *cb)
{
    cb->setStyleSheet(cb->styleSheet()
                      + QStringLiteral(" QComboBox { min-width: 0px; min-height: 0px; padding-right: 24px; }"));
    // Its width is the column's, as the reading's is, never its longest item's.
    cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cb->setMinimumContentsLength(1);
    cb->setMinimumWidth(kReadingWidth);
    cb->setFixedHeight(kReadingHeight);
    return cb;
}

QStringList nodeItems()
{
    QStringList items;
    for (int i = 1; i <= 100; ++i)
        items << QString::number(i);
    return items;
}

QString greyFieldStyle(const QString &extra = QString())
{
    return QStringLiteral("QLabel { %1 font-size: 14px; color: black; border: none; border-bottom: 1px solid #B0B2B2;"
                          " min-height: 42px; %2 }")
        .arg(fontStyle(), extra);
}

QString lineEditStyle(const QString &extra)
{
    return QStringLiteral("QLineEdit { %1 font-size: 14px; border: none; border-bottom: 1px solid #B0B2B2;"
                          " min-height: 42px; background-color: white; %2 }")
        .arg(fontStyle(), extra);
}

QLabel *noteLabel(const char *name)
{
    auto *l = named(new QLabel, name);
    l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 12px; color: #F05461; padding-left: 8px; }").arg(fontStyle()));
    l->setWordWrap(false);
    l->hide();
    return l;
}

// A note that says an action went through.
QLabel *doneNoteLabel(const char *name)
{
    QLabel *l = noteLabel(name);
    l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 12px; color: #33B278; padding-left: 8px; }").arg(fontStyle()));
    return l;
}

QPushButton *infoButton(const char *name, int iconSide)
{
    auto *b = named(new toolButton(QStringLiteral("infoBtnImg.png"), QString(), QStringLiteral("medium")), name);
    b->setIconSize(QSize(iconSide, iconSide));
    return b;
}

} // namespace

instrumentPage::instrumentPage(const TORVA &instrument, const QString &stand2PadSize, int stand4SpacerSize,
                               int designColumnSize, const QStringList &serialPorts, QWidget *parent)
    : QWidget(parent), errorLog_(instrument.programDirectory())
{
    Q_UNUSED(stand4SpacerSize)
    setObjectName(QStringLiteral("instrumentPage"));
    const Model kind = instrument.model.isEmpty() ? modelForName(instrument.name)
                                                  : modelFromText(instrument.model).value_or(Model::A);
    modelB = kind == Model::B;
    sysStatStyle = QStringLiteral("QLabel { %1 font-size: 14px; color: black; background-color: white; border: none;"
                                  " border-bottom: 1px solid #B0B2B2; min-height: 42px; max-width: 210px; }")
                       .arg(fontStyle());
    sysStatStyleError = QString(sysStatStyle).replace(QStringLiteral("color: black;"), QStringLiteral("color: red;"));
    try {
        build(instrument, stand2PadSize, designColumnSize, serialPorts);
    } catch (const std::exception &e) {
        // The page keeps what was built.
        errorLog_.error(errorText(e));
    }
}

void instrumentPage::build(const TORVA &instrument, const QString &stand2PadSize, int designColumnSize,
                           const QStringList &serialPorts)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#instrumentPage { background-color: #EEEEEE; }"));
    auto *page = new gridLayout(this);

    page->addItem(new QSpacerItem(0, 21, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);
    page->addItem(new QSpacerItem(designColumnSize, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
    instPage_header = named(new headerLabel(instrument.name), "instPage_header");
    page->addWidget(instPage_header, 1, 1);
    page->addItem(new QSpacerItem(designColumnSize, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    page->addItem(new QSpacerItem(0, 22, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 1);

    settingsContent = named(new QWidget, "settingsContent");
    settingsContent->setAttribute(Qt::WA_StyledBackground, true);
    settingsContent->setStyleSheet(QStringLiteral("QWidget#settingsContent { background-color: white; }"));
    sections_ = new QVBoxLayout(settingsContent);
    sections_->setContentsMargins(40, 0, 40, 40);
    sections_->setSpacing(0);

    settingsScrollArea = named(new scrollArea(settingsContent), "settingsScrollArea");
    settingsScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settingsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingsScrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: white; }"));
    settingsScrollArea->setGraphicsEffect(new shadow(30, 0, 5, settingsScrollArea));
    page->addWidget(settingsScrollArea, 3, 1);
    page->addItem(new QSpacerItem(0, 30, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 1);
    page->setRowStretch(3, 1);
    page->setColumnStretch(1, 1);

    section1_Widget = addSection(tr("COMMUNICATION"), stand2PadSize, "section1_collapseBtn", "section1_Widget",
                                 section1_collapseBtn);
    buildCommunication(instrument, serialPorts);
    if (!modelB) {
        mode_sectionWidget = addSection(tr("MEASUREMENT MODE"), stand2PadSize, "mode_collapse_Btn",
                                        "mode_sectionWidget", mode_collapse_Btn);
        buildMode();
        install_sectionWidget = addSection(tr("INSTALLATION MODE"), stand2PadSize, "install_collapse_Btn",
                                           "install_sectionWidget", install_collapse_Btn);
        buildInstallation();
        manualGPS_sectionWidget = addSection(tr("CUSTOM TIME & LOCATION"), stand2PadSize, "manualGPS_collapse_Btn",
                                             "manualGPS_sectionWidget", manualGPS_collapse_Btn);
        buildCustomGPS();
    }
    calib_sectionWidget = addSection(tr("TORVA SETTINGS"), stand2PadSize, "calib_collapse_Btn", "calib_sectionWidget",
                                     calib_collapse_Btn);
    buildTorvaSettings();
    datafiles_sectionWidget = addSection(tr("DATA"), stand2PadSize, "data_collapse_Btn", "datafiles_sectionWidget",
                                         data_collapse_Btn);
    buildData(instrument);
    updates_sectionWidget = addSection(tr("UPDATES"), stand2PadSize, "updates_collapse_Btn", "updates_sectionWidget",
                                       updates_collapse_Btn);
    buildUpdates(instrument);

    // 8. Removing the system, centred after the sections.
    sections_->addSpacing(80);
    removeInstrument_Btn = named(new QPushButton(tr("REMOVE INSTRUMENT")), "removeInstrument_Btn");
    removeInstrument_Btn->setCursor(Qt::PointingHandCursor);
    removeInstrument_Btn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: #F05461; border: none; border-radius: 18px;"
                       " min-height: 36px; max-height: 36px; %1 font-size: 16px; font-weight: 600;"
                       " min-width: 200px; padding-left: 12px; padding-right: 12px; }"
                       " QPushButton:pressed { font-size: 14px; }"
                       " QPushButton:disabled { background-color: #B0B2B2; }")
            .arg(fontStyle()));
    sections_->addWidget(removeInstrument_Btn, 0, Qt::AlignHCenter);
    sections_->addStretch(1);

    // The page's own connections.
    const QList<QPair<collapseButton *, QWidget *>> collapsible{
        {section1_collapseBtn, section1_Widget},       {mode_collapse_Btn, mode_sectionWidget},
        {install_collapse_Btn, install_sectionWidget}, {manualGPS_collapse_Btn, manualGPS_sectionWidget},
        {calib_collapse_Btn, calib_sectionWidget},     {data_collapse_Btn, datafiles_sectionWidget},
        {updates_collapse_Btn, updates_sectionWidget}};
    for (const auto &[button, body] : collapsible)
        if (button)
            connect(button, &QPushButton::clicked, this, [this, button = button, body = body] { collapse(body, button); });
    const QList<QPair<MyQComboBox *, QLabel *>> readings{
        {comport_CB, comportReading_Lbl}, {MODBUS_CB, MODBUSReading_Lbl},     {Baudrate_CB, BaudrateReading_Lbl},
        {Parity_CB, ParityReading_Lbl},   {stopBits_CB, stopBitsReading_Lbl}, {GHI_Node_CB, GHI_NodeReading_Lbl},
        {pyr2_Node_CB, pyr2_NodeReading_Lbl}};
    for (const auto &[box, reading] : readings)
        connect(box, &QComboBox::currentIndexChanged, this, [this, reading = reading] { commChange(reading); });
    if (!modelB) {
        connect(modeInfo_Btn, &QPushButton::clicked, this, &instrumentPage::showModeInfoWindow);
        connect(RSB_edgeAngleInfo_Btn, &QPushButton::clicked, this, &instrumentPage::showEdgeAngleExplanation);
        for (QRadioButton *rb : {mode_RSB_RB, mode_TSB_RB, mode_manual_RB})
            connect(rb, &QRadioButton::toggled, this, &instrumentPage::modeToggling);
    }
}

QWidget *instrumentPage::addSection(const QString &title, const QString &stand2PadSize, const char *buttonName,
                                    const char *bodyName, collapseButton *&button)
{
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    auto *label = new settingsCategoryLabel(title, stand2PadSize);
    label->setObjectName(QString::fromLatin1(bodyName) + QStringLiteral("_title"));
    titleRow->addWidget(label, 1);
    button = named(new collapseButton, buttonName);
    titleRow->addWidget(button);
    sections_->addLayout(titleRow);
    sections_->addSpacing(40);
    auto *body = named(new QWidget, bodyName);
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: white; }").arg(QString::fromLatin1(bodyName)));
    sections_->addWidget(body);
    sections_->addSpacing(80);
    return body;
}

void instrumentPage::buildCommunication(const TORVA &instrument, const QStringList &serialPorts)
{
    Rows r(section1_Widget);
    QWidget *scroll = settingsScrollArea;
    const auto edit = [](const char *name) {
        return named(new toolButton(QStringLiteral("edit.png"), tr("edit"), QStringLiteral("small")), name);
    };
    const auto save = [](const char *name) {
        return named(new toolButton(QStringLiteral("checkSave.png"), tr("save"), QStringLiteral("medium")), name);
    };
    const auto discard = [](const char *name) {
        return named(new toolButton(QStringLiteral("xClose.png"), tr("discard"), QStringLiteral("medium")), name);
    };
    const auto hidden = [](QWidget *w) {
        w->hide();
        return w;
    };

    Comm_subtitleLbl = named(new settingsSubCategoryLabel(instrument.name + tr(" Communication")), "Comm_subtitleLbl");
    r.put(Comm_subtitleLbl, LeftLabel, 2);
    editCommSetting_Btn = edit("editCommSetting_Btn");
    saveCommSetting_Btn = save("saveCommSetting_Btn");
    discardCommSetting_Btn = discard("discardCommSetting_Btn");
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
        label = named(new varLabel(text), labelName);
        r.put(label, LeftLabel);
        reading = named(new readingLabel(QString()), readingName);
        r.put(reading, LeftValue);
        box = named(inReadingPlace(comboOf(items, scroll)), boxName);
        r.put(hidden(box), LeftValue);
    };
    const auto rightRow = [&](const QString &text, readingLabel *&value, const char *valueName) {
        r.put(new varLabel(text), RightLabel);
        value = named(new readingLabel(QString()), valueName);
        r.put(value, RightValue);
    };

    QStringList ports{kNoPortChoice};
    ports << serialPorts;
    // A gateway's address is no serial port, but it is this system's port.
    QStringList choices = serialPorts;
    if (isNetworkPortName(instrument.comm.comport) && !choices.contains(instrument.comm.comport)) {
        choices << instrument.comm.comport;
        ports << instrument.comm.comport;
    }
    leftRow(comport_Lbl, "comport_Lbl", tr("COM Port:"), comportReading_Lbl, "comportReading_Lbl", comport_CB,
            "comport_CB", ports);
    // A stored port that is not present leaves "- Select -".
    const int portIndex = int(choices.indexOf(instrument.comm.comport));
    comport_CB->setCurrentIndex(portIndex >= 0 ? portIndex + 1 : 0);
    // The readings' column is as wide as the longest port offered needs in
    // its box: a gateway's address shows whole, and entering the edit still
    // moves no column. (On the column: a style sheet's minimum width would
    // replace a widget's own at the next polish.)
    const auto fitPort = [this, grid = r.grid()] {
        comport_CB->ensurePolished();
        comport_CB->lineEdit()->ensurePolished();
        const QFontMetrics metrics = comport_CB->lineEdit()->fontMetrics();
        int text = 0;
        for (int i = 0; i < comport_CB->count(); ++i)
            text = std::max(text, metrics.horizontalAdvance(comport_CB->itemText(i)));
        grid->setColumnMinimumWidth(LeftValue, std::clamp(text + kBoxChrome, kReadingWidth, kWidestPortBox));
    };
    fitPort();
    // The window's style sheet gives the box its font only once the page is
    // in place.
    comport_CB->lineEdit()->installEventFilter(new EventCall(comport_CB, {QEvent::FontChange}, fitPort));
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(comport_CB->model(), signal, this, fitPort);
    connect(comport_CB->model(), &QAbstractItemModel::modelReset, this, fitPort);
    refreshBtn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                       "refreshBtn");
    r.put(hidden(refreshBtn), Tool1);
    commNote_Lbl = noteLabel("commNote_Lbl");
    // A long note wraps in the room the row leaves rather than widen the
    // page; the row below leaves these columns free for its lines.
    commNote_Lbl->setWordWrap(true);
    commNote_Lbl->setMaximumHeight(2 * kReadingHeight);
    commNote_Lbl->setContentsMargins(0, 12, 0, 0); // its first line level with the port's
    r.grid()->addWidget(commNote_Lbl, r.row(), Tool2, 2, 3, Qt::AlignTop);
    rightRow(tr("Serial No:"), instSerialNo_LE, "instSerialNo_LE");
    r.next();

    leftRow(MODBUS_Lbl, "MODBUS_Lbl", tr("Node Address:"), MODBUSReading_Lbl, "MODBUSReading_Lbl", MODBUS_CB,
            "MODBUS_CB", nodeItems());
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
        QLabel *note = noteLabel(p.number == 1 ? "GHI_NodeNote_Lbl" : "pyr2_NodeNote_Lbl");
        (p.number == 1 ? GHI_NodeNote_Lbl : pyr2_NodeNote_Lbl) = note;
        r.put(note, Tool3, 2);
        rightRow(tr("Model:"), *p.sensor, p.sensorName);
        r.next();

        r.put(new varLabel(tr("Connection Status:")), LeftLabel);
        *p.status = named(new readingLabel(QString()), p.statusName);
        r.put(*p.status, LeftValue);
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
        for (qsizetype i = 0; i < p.readings.size(); ++i) {
            rightRow(rightCaptions[i], *p.readings[i].first, p.readings[i].second);
            r.next();
        }
    }
}

void instrumentPage::buildMode()
{
    Rows r(mode_sectionWidget);
    auto *heading = named(new settingsSubCategoryLabel(tr("Select Measurement Mode")), "selectMode_Lbl");
    heading->setMinimumWidth(0);
    r.put(heading, LeftLabel, 2);
    modeInfo_Btn = infoButton("modeInfo_Btn", 24);
    r.put(modeInfo_Btn, Tool1);
    r.next();
    r.gap(24);

    const QString radioStyle = QStringLiteral("QRadioButton { %1 font-size: 14px; min-height: 42px; }").arg(fontStyle());
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const auto radio = [&](const QString &text, const char *name) {
        auto *rb = named(new QRadioButton(text), name);
        rb->setStyleSheet(radioStyle);
        rb->setCursor(Qt::PointingHandCursor);
        group->addButton(rb);
        return rb;
    };
    const auto field = [](const char *name) {
        auto *le = named(new QLineEdit(QStringLiteral("0")), name);
        le->setAlignment(Qt::AlignCenter);
        le->setStyleSheet(plainInputStyle());
        return le;
    };
    // An angle's unit beside its field: the field's text is the number the
    // checks read.
    const auto withDegrees = [](QLineEdit *le, const char *unitName) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(le);
        auto *unit = named(new QLabel(QStringLiteral("°")), unitName);
        unit->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; }").arg(fontStyle()));
        unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(unit);
        return row;
    };

    // Radio button, then its field's label, field and info button; the
    // columns are this section's own.
    auto *grid = r.grid();
    mode_RSB_RB = radio(tr("RSB Mode"), "mode_RSB_RB");
    grid->addWidget(mode_RSB_RB, r.row(), 0);
    mode_BAoffset_Lbl = named(new varLabel(tr("Band Angle Offset:")), "mode_BAoffset_Lbl");
    grid->addWidget(mode_BAoffset_Lbl, r.row(), 1);
    mode_BAoffset_LE = field("mode_BAoffset_LE");
    mode_BAoffset_LE->setToolTip(bandOffsetRule());
    grid->addLayout(withDegrees(mode_BAoffset_LE, "mode_BAoffsetUnit_Lbl"), r.row(), 2);
    RSB_edgeAngleInfo_Btn = infoButton("RSB_edgeAngleInfo_Btn", 24);
    grid->addWidget(RSB_edgeAngleInfo_Btn, r.row(), 3);
    r.next();
    mode_TSB_RB = radio(tr("TSB Mode"), "mode_TSB_RB");
    grid->addWidget(mode_TSB_RB, r.row(), 0);
    r.next();
    mode_manual_RB = radio(tr("Manual Mode"), "mode_manual_RB");
    grid->addWidget(mode_manual_RB, r.row(), 0);
    mode_manualAngle_Lbl = named(new varLabel(tr("Manual Band Angle:")), "mode_manualAngle_Lbl");
    grid->addWidget(mode_manualAngle_Lbl, r.row(), 1);
    mode_manualAngle_LE = field("mode_manualAngle_LE");
    grid->addLayout(withDegrees(mode_manualAngle_LE, "mode_manualAngleUnit_Lbl"), r.row(), 2);
    r.next();
    r.gap(30);

    beginMode_Btn = named(new greenButton(tr("SET"), tr("SET")), "beginMode_Btn");
    grid->addWidget(beginMode_Btn, r.row(), 0);
    // "Current Mode:" and the angle field sit in a row of their own so that
    // the long mode texts do not widen the radio button columns.
    auto *current = new QHBoxLayout;
    current->setSpacing(10);
    current->addWidget(new varLabel(tr("Current Mode:")));
    currentMode_LE = named(new QLabel, "currentMode_LE");
    currentMode_LE->setAlignment(Qt::AlignCenter);
    currentMode_LE->setStyleSheet(greyFieldStyle(QStringLiteral("min-width: 150px; max-width: 190px;")));
    current->addWidget(currentMode_LE);
    current->addSpacing(30);
    // The caption switches between the offset and the band angle: it keeps
    // the longer one's width so that the value box stays put.
    currentAngle_Lbl = named(new varLabel(tr("Current Band Angle:")), "currentAngle_Lbl");
    currentAngle_Lbl->ensurePolished();
    currentAngle_Lbl->setMinimumWidth(currentAngle_Lbl->sizeHint().width());
    currentAngle_Lbl->setText(tr("Current Offset:"));
    current->addWidget(currentAngle_Lbl);
    currentAngle_LE = named(new QLabel, "currentAngle_LE");
    currentAngle_LE->setAlignment(Qt::AlignCenter);
    currentAngle_LE->setStyleSheet(greyFieldStyle(QStringLiteral("min-width: 90px; max-width: 190px;")));
    current->addWidget(currentAngle_LE);
    // The unit sits beside the value: the value's text is the unit's number.
    currentAngleUnit_Lbl = named(new QLabel(QStringLiteral("°")), "currentAngleUnit_Lbl");
    currentAngleUnit_Lbl->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; }").arg(fontStyle()));
    current->addWidget(currentAngleUnit_Lbl);
    current->addStretch(1);
    grid->addLayout(current, r.row(), 1, 1, Gap - 1);
    r.next();

    // The info panels lie over the right part of the section; they belong to
    // the scroll content so that a tall panel is not cut at the section's end.
    modeInfoWidget = named(new modeInfo(settingsContent), "modeInfoWidget");
    edgeAngleInfoWidget = named(new edgeAngleInfo(settingsContent), "edgeAngleInfoWidget");
    modeInfoWidget->hide();
    edgeAngleInfoWidget->hide();
    mode_sectionWidget->installEventFilter(this);
    settingsContent->installEventFilter(this);
}

void instrumentPage::buildInstallation()
{
    Rows r(install_sectionWidget);
    r.put(plainText(tr("Step through guide to installation.")), LeftLabel, 4);
    r.next();
    r.gap(30);
    beginInstall_Btn = named(new greenButton(tr("BEGIN"), tr("BEGIN")), "beginInstall_Btn");
    beginInstall_Btn->setEnabled(false);
    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    row->addWidget(beginInstall_Btn);
    installMessage = named(new QLabel(tr("Waiting for GPS signal...")), "installMessage");
    installMessage->setStyleSheet(
        QStringLiteral("QLabel { %1 font-size: 14px; color: red; min-height: 42px; }").arg(fontStyle()));
    installMessage->hide();
    row->addWidget(installMessage);
    row->addStretch(1);
    r.grid()->addLayout(row, r.row(), LeftLabel, 1, Gap);
    r.next();
}

void instrumentPage::buildCustomGPS()
{
    Rows r(manualGPS_sectionWidget);
    r.put(plainText(tr("Manually set custom timestamp and location.")), LeftLabel, 4);
    r.next();
    r.gap(30);

    // Four inputs 10 px apart, their readings hidden in the same cells.
    auto *inputs = new gridLayout;
    inputs->setHorizontalSpacing(0);
    const QString readingStyle = greyFieldStyle(QStringLiteral("min-width: 172px; max-width: 172px;"));
    const QList<std::tuple<QLineEdit **, const char *, QString, QLabel **, const char *, QString>> cells{
        {&dateInput_LE, "dateInput_LE", QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")),
         &manGPS_date_Reading_Lbl, "manGPS_date_Reading_Lbl", tr("Date (mm/dd/yyyy)")},
        {&timeInput_LE, "timeInput_LE", QStringLiteral("00:00"), &manGPS_time_Reading_Lbl, "manGPS_time_Reading_Lbl",
         tr("UTC Time (hh:mm)")},
        {&latitudeInput_LE, "latitudeInput_LE", QStringLiteral("0.0"), &manGPS_lat_Reading_Lbl,
         "manGPS_lat_Reading_Lbl", tr("Latitude")},
        {&longitudeInput_LE, "longitudeInput_LE", QStringLiteral("0.0"), &manGPS_long_Reading_Lbl,
         "manGPS_long_Reading_Lbl", tr("Longitude")},
    };
    int column = 0;
    for (const auto &[input, inputName, text, reading, readingName, caption] : cells) {
        if (column > 0)
            inputs->addItem(new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, column++);
        *input = named(new QLineEdit(text), inputName);
        (*input)->setAlignment(Qt::AlignCenter);
        (*input)->setStyleSheet(plainInputStyle());
        inputs->addWidget(*input, 0, column);
        *reading = named(new QLabel, readingName);
        (*reading)->setAlignment(Qt::AlignCenter);
        (*reading)->setStyleSheet(readingStyle);
        (*reading)->setFixedWidth(172);
        (*reading)->hide();
        inputs->addWidget(*reading, 0, column);
        auto *cap = new QLabel(caption);
        cap->setAlignment(Qt::AlignCenter);
        cap->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 12px; color: #6E6E6E; padding-top: 4px; }").arg(fontStyle()));
        inputs->addWidget(cap, 1, column);
        ++column;
    }
    inputs->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column);
    inputs->setColumnStretch(column, 1);
    r.grid()->addLayout(inputs, r.row(), LeftLabel, 1, RightValue + 1);
    r.next();
    manualGPSNote_Lbl = noteLabel("manualGPSNote_Lbl");
    r.put(manualGPSNote_Lbl, LeftLabel, RightValue + 1);
    r.next();
    r.gap(30);

    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    beginManualGPS_Btn = named(new greenButton(tr("SET"), tr("STOP")), "beginManualGPS_Btn");
    row->addWidget(beginManualGPS_Btn);
    row->addSpacing(20);
    row->addWidget(new varLabel(tr("Current Time & Location:")));
    currentTimeLocation_LE = named(new readingLabel(QString()), "currentTimeLocation_LE");
    currentTimeLocation_LE->setMinimumWidth(420);
    row->addWidget(currentTimeLocation_LE, 1);
    row->addStretch(1);
    r.grid()->addLayout(row, r.row(), LeftLabel, 1, RightValue + 1);
    r.next();
}

void instrumentPage::buildTorvaSettings()
{
    Rows r(calib_sectionWidget);
    if (!modelB) {
        r.put(plainText(tr("Step through guide to calibrate the band position.")), LeftLabel, 4);
        calibValue1 = named(new varLabel(tr("Current Calibration Value:")), "calibValue1");
        r.put(calibValue1, RightLabel);
        calibValue2 = named(new readingLabel(QString()), "calibValue2");
        r.put(calibValue2, RightValue);
        r.next();
        r.gap(30);
        beginCalibration_Btn = named(new greenButton(tr("BEGIN"), tr("BEGIN")), "beginCalibration_Btn");
        r.put(beginCalibration_Btn, LeftLabel, 1, Qt::AlignLeft);
        r.next();
        r.gap(80);
    }
    // The unit's own wording.
    r.put(plainText(tr("Perform a factory rest of the TORVA.")), LeftLabel, 4);
    r.next();
    r.gap(30);
    beginReset_Btn = named(new greenButton(tr("RESET"), tr("RESET")), "beginReset_Btn");
    r.put(beginReset_Btn, LeftLabel, 1, Qt::AlignLeft);
    resetNote_Lbl = doneNoteLabel("resetNote_Lbl");
    r.put(resetNote_Lbl, LeftValue, 4);
    r.next();
}

void instrumentPage::buildData(const TORVA &instrument)
{
    Rows r(datafiles_sectionWidget);
    r.put(new settingsSubCategoryLabel(tr("Data Files")), LeftLabel, 2);
    r.next();
    r.gap(24);

    r.put(new varLabel(tr("Save data to:")), LeftLabel);
    datafiles_saveto1_LE = named(new QLineEdit(instrument.dataFilepath), "datafiles_saveto1_LE");
    datafiles_saveto1_LE->setAlignment(Qt::AlignCenter);
    datafiles_saveto1_LE->setStyleSheet(lineEditStyle(QStringLiteral("min-width: 400px;")));
    r.put(datafiles_saveto1_LE, LeftValue);
    saveToBtn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                       "saveToBtn1");
    r.put(saveToBtn1, Tool1);
    r.next();

    r.put(new varLabel(tr("Data Format:")), LeftLabel);
    format_CB = named(comboOf({QStringLiteral("tab delimited"), QStringLiteral("comma delimited")},
                              settingsScrollArea),
                      "format_CB");
    format_CB->setCurrentIndex(instrument.dataFormat == QLatin1String("comma delimited") ? 1 : 0);
    r.put(format_CB, LeftValue);
    r.next();

    r.put(new varLabel(tr("Stored Variables:")), LeftLabel);
    variables_LE = named(new QLabel(storedVariablesText(instrument.loggingVariables)), "variables_LE");
    variables_LE->setAlignment(Qt::AlignCenter);
    variables_LE->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 600; color: #0081E3;"
                                               " border: none; border-bottom: 1px solid #0081E3; min-width: 400px;"
                                               " min-height: 42px; }")
                                    .arg(fontStyle()));
    r.put(variables_LE, LeftValue);
    variables_Btn = named(new toolButton(QStringLiteral("edit.png"), tr("edit"), QStringLiteral("small")),
                          "variables_Btn");
    r.put(variables_Btn, Tool1);
    r.next();

    r.put(new varLabel(tr("Publishing:")), LeftLabel, 1, Qt::AlignTop);
    publishStatus_View = new PublishStatusView;
    r.put(publishStatus_View, LeftValue);
    r.next();

    r.gap(60);
    qualityPanel = new QualityPanel;
    r.put(qualityPanel, LeftLabel, RightValue + 1, Qt::AlignLeft);
    r.next();
}

void instrumentPage::buildUpdates(const TORVA &instrument)
{
    Rows r(updates_sectionWidget);
    const auto fileField = [](const char *name) {
        auto *le = named(new QLineEdit, name);
        le->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        le->setStyleSheet(lineEditStyle(QStringLiteral("min-width: 400px;")));
        return le;
    };
    const auto downloading = [](const char *name) {
        auto *l = named(new QLabel, name);
        l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; max-width: 210px; }").arg(fontStyle()));
        l->setMinimumHeight(42);
        l->setMaximumWidth(210);
        return l;
    };
    const auto dlButton = [](const char *name) {
        auto *b = named(new toolButton(QStringLiteral("dl.png"), tr("download"), QStringLiteral("medium")), name);
        b->hide();
        return b;
    };
    const auto updateButton = [](const char *name) {
        auto *b = named(new greenButton(tr("UPDATE"), tr("UPDATE")), name);
        b->setEnabled(false);
        return b;
    };
    const auto statusLabel = [](const char *name) {
        auto *l = named(new QLabel, name);
        l->setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; min-height: 42px; }").arg(fontStyle()));
        return l;
    };

    // Firmware
    r.put(new settingsSubCategoryLabel(tr("Firmware")), LeftLabel, 2);
    r.next();
    r.gap(24);
    r.put(new varLabel(tr("Firmware Version:")), LeftLabel);
    firmwareVersion_LE = named(new readingLabel(instrument.firmwareVersion), "firmwareVersion_LE");
    r.put(firmwareVersion_LE, LeftValue);
    r.next();
    r.put(new varLabel(tr("Available Updates:")), LeftLabel);
    availableFUpdates_LE = named(new readingLabel(QString()), "availableFUpdates_LE");
    r.put(availableFUpdates_LE, LeftValue);
    updateF_RefreshInfo_Btn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                                    "updateF_RefreshInfo_Btn");
    r.put(updateF_RefreshInfo_Btn, Tool1);
    update_Fdl_Btn = dlButton("update_Fdl_Btn");
    r.put(update_Fdl_Btn, Tool2);
    downloadingFUpdates_Lbl = downloading("downloadingFUpdates_Lbl");
    r.put(downloadingFUpdates_Lbl, Tool3, 2);
    r.next();
    r.gap(10);
    r.put(new varLabel(tr("Select Update File:")), LeftLabel);
    updates_selectFFile_LE = fileField("updates_selectFFile_LE");
    r.put(updates_selectFFile_LE, LeftValue);
    updates_selectFFile_Btn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                                     "updates_selectFFile_Btn1");
    r.put(updates_selectFFile_Btn1, Tool1);
    r.next();
    r.gap(15);
    beginFUpdate_Btn = updateButton("beginFUpdate_Btn");
    r.put(beginFUpdate_Btn, LeftLabel, 1, Qt::AlignLeft);
    updates_status_Lbl = statusLabel("updates_status_Lbl");
    // A flash takes minutes: a bar beside the status follows its percentages.
    updates_progress_Bar = named(new QProgressBar, "updates_progress_Bar");
    updates_progress_Bar->setRange(0, 100);
    updates_progress_Bar->setTextVisible(false);
    updates_progress_Bar->setFixedSize(160, 8);
    updates_progress_Bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 4px; background-color: #B0B2B2; }"
        "QProgressBar::chunk { border-radius: 4px; background-color: #0081E3; }"));
    updates_progress_Bar->hide();
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(16);
    statusRow->addWidget(updates_status_Lbl);
    statusRow->addWidget(updates_progress_Bar, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    r.grid()->addLayout(statusRow, r.row(), LeftValue, 1, Gap - LeftValue);
    r.next();

    // Software
    r.gap(40);
    r.put(new settingsSubCategoryLabel(tr("Software")), LeftLabel, 2);
    r.next();
    r.gap(24);
    r.put(new varLabel(tr("Software Version:")), LeftLabel);
    softwareVersion_LE = named(new readingLabel(softwareVersion()), "softwareVersion_LE");
    r.put(softwareVersion_LE, LeftValue);
    r.next();
    r.put(new varLabel(tr("Available Updates:")), LeftLabel);
    availableSUpdates_LE = named(new readingLabel(QString()), "availableSUpdates_LE");
    r.put(availableSUpdates_LE, LeftValue);
    updateS_RefreshInfo_Btn = named(new toolButton(QStringLiteral("refresh.png"), tr("refresh"), QStringLiteral("medium")),
                                    "updateS_RefreshInfo_Btn");
    r.put(updateS_RefreshInfo_Btn, Tool1);
    update_dl_Btn = dlButton("update_dl_Btn");
    r.put(update_dl_Btn, Tool2);
    downloadingSUpdates_Lbl = downloading("downloadingSUpdates_Lbl");
    r.put(downloadingSUpdates_Lbl, Tool3, 2);
    r.next();
    r.put(new varLabel(tr("Select Update File:")), LeftLabel);
    updates_selectFileS_LE = fileField("updates_selectFileS_LE");
    r.put(updates_selectFileS_LE, LeftValue);
    updates_selectFileS_Btn1 = named(new toolButton(QStringLiteral("openFolder.png"), tr("select"), QStringLiteral("small")),
                                     "updates_selectFileS_Btn1");
    r.put(updates_selectFileS_Btn1, Tool1);
    r.next();
    r.gap(15);
    beginSUpdate_Btn = updateButton("beginSUpdate_Btn");
    r.put(beginSUpdate_Btn, LeftLabel, 1, Qt::AlignLeft);
    r.next();
}

QList<QWidget *> instrumentPage::sectionWidgets() const
{
    QList<QWidget *> all{section1_Widget,     mode_sectionWidget,      install_sectionWidget, manualGPS_sectionWidget,
                         calib_sectionWidget, datafiles_sectionWidget, updates_sectionWidget};
    all.removeAll(nullptr);
    return all;
}

// ---- page operations ----------------------------------------------------

void instrumentPage::collapse(QWidget *sectionWidget, collapseButton *button)
{
    button->change();
    sectionWidget->setVisible(!button->collapsed);
    // A panel over a closed mode section would hang over the next section.
    if (sectionWidget == mode_sectionWidget && button->collapsed) {
        if (modeInfo_Showing)
            showModeInfoWindow();
        if (RSB_edgeAngleInfo_Showing)
            showEdgeAngleExplanation();
    }
}

void instrumentPage::showNote(QLabel *note, const QString &text)
{
    if (!note)
        return;
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

namespace {
void writeFieldText(QWidget *field, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(field))
        label->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(field))
        button->setText(text);
}
} // namespace

void instrumentPage::showUpdating(QWidget *field)
{
    setFieldText(field, kUpdating);
}

void instrumentPage::setFieldText(QWidget *field, const QString &text)
{
    if (!field)
        return;
    writeFieldText(field, text);
    if (text == kUpdating)
        updating_.insert(field);
    else
        updating_.remove(field);
}

void instrumentPage::commChange(QLabel *widget)
{
    if (!noUpdatesFlag)
        showUpdating(widget);
}

void instrumentPage::modeToggling()
{
    if (!mode_RSB_RB)
        return;
    const bool rsb = mode_RSB_RB->isChecked();
    const bool manual = mode_manual_RB->isChecked();
    mode_BAoffset_LE->setEnabled(rsb);
    mode_manualAngle_LE->setEnabled(manual);
    mode_BAoffset_LE->setStyleSheet(plainInputStyle());
    mode_manualAngle_LE->setStyleSheet(plainInputStyle());
}

void instrumentPage::showModeInfoWindow()
{
    if (!modeInfoWidget)
        return;
    if (modeInfo_Showing) {
        modeInfoWidget->hide();
        modeInfo_Showing = false;
        return;
    }
    if (RSB_edgeAngleInfo_Showing) {
        edgeAngleInfoWidget->hide();
        RSB_edgeAngleInfo_Showing = false;
    }
    placeInfoPanels();
    modeInfoWidget->show();
    modeInfoWidget->raise();
    settingsScrollArea->ensureWidgetVisible(modeInfoWidget, 0, 0);
    modeInfo_Showing = true;
}

void instrumentPage::showEdgeAngleExplanation()
{
    if (!edgeAngleInfoWidget)
        return;
    if (RSB_edgeAngleInfo_Showing) {
        edgeAngleInfoWidget->hide();
        RSB_edgeAngleInfo_Showing = false;
        return;
    }
    if (modeInfo_Showing) {
        modeInfoWidget->hide();
        modeInfo_Showing = false;
    }
    placeInfoPanels();
    edgeAngleInfoWidget->show();
    edgeAngleInfoWidget->raise();
    settingsScrollArea->ensureWidgetVisible(edgeAngleInfoWidget, 0, 0);
    RSB_edgeAngleInfo_Showing = true;
}

bool instrumentPage::floatTestSettings(double maxVal, double minVal, QLineEdit *widget, qsizetype first,
                                       qsizetype second)
{
    bool invalid = true;
    try {
        invalid = floatInputInvalid(widget->text(), maxVal, minVal, first, second, widget == mode_BAoffset_LE);
        widget->setStyleSheet(invalid ? invalidInputStyle() : validInputStyle());
    } catch (const std::exception &e) {
        errorLog_.error(errorText(e));
    }
    return invalid;
}

bool instrumentPage::presetCommChoices(const TORVA &instrument)
{
    const CommChoiceIndexes c =
        commChoiceIndexes(instrument.comm.node, instrument.comm.baudrate, instrument.comm.parity, instrument.comm.stopbits, baudrates);
    // The page's own selection, not the user's: no "Updating...".
    const bool before = noUpdatesFlag;
    noUpdatesFlag = true;
    bool complete = true;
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

void instrumentPage::closeInfoPanelsOutside(const QPoint &globalPos)
{
    const auto inside = [&](QWidget *panel) {
        return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()).contains(globalPos);
    };
    if (modeInfo_Showing && !inside(modeInfoWidget))
        showModeInfoWindow();
    if (RSB_edgeAngleInfo_Showing && !inside(edgeAngleInfoWidget))
        showEdgeAngleExplanation();
}

void instrumentPage::placeInfoPanels()
{
    if (!mode_sectionWidget || !settingsContent)
        return;
    const QPoint origin = mode_sectionWidget->mapTo(settingsContent, QPoint(0, 0));
    // The panels lie over the section's right half from its first row down,
    // their cards within the section and the scroll area's view.
    int right = origin.x() + mode_sectionWidget->width();
    if (QWidget *view = settingsContent->parentWidget())
        right = std::min(right, settingsContent->mapFrom(view, QPoint(view->width(), 0)).x());
    const int half = origin.x() + mode_sectionWidget->width() / 2;
    const auto place = [&](QWidget *panel, int left, int top) {
        const QSize size = panel->sizeHint();
        // The panel's right margin is transparent: its card ends at the edge.
        const int margin = panel->layout() ? panel->layout()->contentsMargins().right() : 0;
        panel->setGeometry(std::max(origin.x(), std::min(left, right + margin - size.width())), top, size.width(),
                           size.height());
    };
    place(modeInfoWidget, half, origin.y());
    // The offset's explanation keeps clear of the mode rows, the current
    // offset among them; without room beside them it lies below them.
    int fieldsRight = origin.x(), rowsBottom = origin.y();
    for (QWidget *w : {static_cast<QWidget *>(RSB_edgeAngleInfo_Btn), static_cast<QWidget *>(currentAngleUnit_Lbl),
                       static_cast<QWidget *>(currentMode_LE)}) {
        const QPoint end = w->mapTo(settingsContent, QPoint(w->width(), w->height()));
        fieldsRight = std::max(fieldsRight, end.x());
        rowsBottom = std::max(rowsBottom, end.y());
    }
    const int beside = std::max(half, fieldsRight);
    const int margin = edgeAngleInfoWidget->layout() ? edgeAngleInfoWidget->layout()->contentsMargins().right() : 0;
    if (beside + edgeAngleInfoWidget->sizeHint().width() - margin <= right)
        place(edgeAngleInfoWidget, beside, origin.y());
    else
        place(edgeAngleInfoWidget, right, rowsBottom);
}

bool instrumentPage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == mode_sectionWidget || watched == settingsContent)
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeInfoPanels();
    return QWidget::eventFilter(watched, event);
}

} // namespace veska
