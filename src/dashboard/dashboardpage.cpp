/*
 * Builds the dashboard page: a one-row status table, an empty graph and a column of controls
 * beside it, and keeps the graph's height matched to the room in the parent widget. The
 * constructor calls statusTable and controlColumn, which create the widgets and leave them in
 * member pointers and lists; no signals are connected here. An empty system name means none is
 * registered, and the same widgets are then made with blank values. Once the page is given a
 * parent, event watches that parent's resizes and fitGraph recomputes the height from the finished
 * layout.
 */
#include "dashboardpage.h"

#include "qualityview/qualitymark.h"
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"
#include "widgets/sharedsheets.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace veska {

// With a Fixed vertical policy and no size hint of its own, the widget gets exactly its minimum
// height from a layout. That is why fitGraph can resize the graph by changing the minimum alone.
GraphPlaceholder::GraphPlaceholder(int height, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lastmeasImg"));
    setMinimumHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Draws axes without data. The margins around the frame hold the axis titles: at 600 by 300 the
// frame starts at (80, 20) and is 500 wide and 230 high, which leaves 50 below it for the time
// title.
void GraphPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect frame = rect().adjusted(80, 20, -20, -50);
    p.setPen(QColor(0xB0, 0xB2, 0xB2));
    p.drawRect(frame);
    p.setPen(Qt::black);
    p.drawText(QRect(frame.left(), frame.bottom() + 20, frame.width(), 25), Qt::AlignCenter, tr("UTC Time"));
    p.save();
    // Moves the origin to the middle of the left margin before turning, so the text box centred on
    // it reads upwards. Its 200 by 20 box then covers x from 15 to 35, clear of the frame at 80.
    // The order matters: rotating first would turn the translation as well.
    p.translate(25, frame.center().y());
    p.rotate(-90);
    p.drawText(QRect(-100, -10, 200, 20), Qt::AlignCenter, tr("Irradiance (W/m²)"));
    p.restore();
}

namespace {

const QString kTitleStyle = QStringLiteral(
    "font-size: 18px; font-weight: 600; height: 40px; padding-bottom: 5px; border-bottom: 2px solid #0081E3;");
const QString kSectionStyle = QStringLiteral("font-size: 18px; font-weight: 600; height: 40px; padding-top: 20px; "
                                             "padding-bottom: 10px; border-bottom: 2px solid #0081E3;");
const QString kHeadCell = QStringLiteral("background-color: #DEDEDE; font-size: 13px; font-weight: 600; min-height: 42px;");
const QString kRowLine = QStringLiteral("background-color: white; border-bottom: 1px solid #B0B2B2;");
// The maximum width equals the 14 pixel icon size set on the buttons, and the zero minimum lets
// them shrink to it.
const QString kIconBtn = QStringLiteral("background-color: white; border: None; min-width: 0px; max-width: 14px;");

// The label is returned without a parent. The caller must add it to a widget's layout, which then
// takes ownership.
QLabel *cell(const QString &text, const QString &style, Qt::Alignment align = Qt::AlignCenter)
{
    auto *l = new QLabel(text);
    l->setStyleSheet(style);
    l->setAlignment(align);
    l->setMinimumHeight(42);
    return l;
}

} // namespace

// Builds the header and one value row, and refills the label lists with a single entry each, so
// index 0 is this row. With an empty name the row still exists, but its texts are blank and it has
// no dot, so the lists are filled either way.
QWidget *DashboardPage::statusTable(const QString &name)
{
    const bool registered = !name.isEmpty();
    auto *table = new QWidget;
    table->setAttribute(Qt::WA_StyledBackground);
    // Keyed to the table alone, so its cells' sheets can join the page's.
    table->setObjectName(QStringLiteral("statusTable"));
    table->setStyleSheet(QStringLiteral("QWidget#statusTable { background-color: white; }"));
    auto *g = new gridLayout(table);

    const QStringList titles{tr("INSTRUMENT"), tr("STATUS"), tr("DATA QUALITY"), tr("Timestamp"), tr("GHI"), tr("DNI"), tr("DHI"),
                             tr("TEMP"), tr("HUMIDITY"), tr("TILT"), tr("ROLL"), tr("MEASUREMENT MODE")};
    // Titles in even columns, grey fillers between them, so the band is continuous.
    for (int i = 0; i < titles.size(); ++i) {
        QLabel *t = cell(titles[i], kHeadCell, i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        if (i == 0) {
            // Setting a sheet replaces the one given by cell, so the head style has to be repeated
            // before the padding. The padding matches that of the name label below.
            t->setStyleSheet(kHeadCell + QStringLiteral(" padding-left: 10px;"));
            t->setMinimumWidth(70);
        }
        if (i == titles.size() - 1)
            t->setMinimumWidth(200);
        // Title i goes to column 2i: the 12 titles take columns 0 to 22 and the 11 fillers the odd
        // columns between them. The value row below must use the same even columns.
        g->addWidget(t, 0, 2 * i);
        if (i + 1 < titles.size())
            g->addWidget(new homeStatusSpacerWgt, 0, 2 * i + 1);
    }

    const QString na = registered ? QStringLiteral("N/A") : QString();
    const QString rowStyle = QStringLiteral("font-size: 14px; background-color: white;");
    QLabel *nameLbl = cell(name, rowStyle + QStringLiteral(" padding-left: 10px;"), Qt::AlignLeft | Qt::AlignVCenter);
    QLabel *dot = cell(QString(), rowStyle);
    if (registered)
        dot->setPixmap(QPixmap(imagePath(QStringLiteral("gray_disconnected_icon.png"))));
    arrayOfInstLbls = {nameLbl};
    arrayOfStatusDots = {dot};
    // The order must follow the titles from Timestamp to ROLL, since a value is tied to its title
    // by position only. Starting at column 6 in steps of 2, the eight labels end at column 20,
    // which leaves 22 for the measurement mode.
    QList<QList<QLabel *> *> lists{&arrayOfTimestampLbls, &arrayOfGHILbls, &arrayOfDNILbls, &arrayOfDHILbls,
                                   &arrayOfTempLbls, &arrayOfHmdLbls, &arrayOfTiltLbls, &arrayOfRollLbls};
    g->addWidget(nameLbl, 1, 0);
    g->addWidget(dot, 1, 2);
    qualityMark = new QualityMark;
    qualityMark->showNone(registered);
    g->addWidget(qualityMark, 1, 4);
    int column = 6;
    for (QList<QLabel *> *list : lists) {
        QLabel *l = cell(na, rowStyle);
        *list = {l};
        g->addWidget(l, 1, column);
        column += 2;
    }
    statGBInst1MeasLbl = cell(QString(), rowStyle);
    arrayOfMeasLabels = {statGBInst1MeasLbl};
    g->addWidget(statGBInst1MeasLbl, 1, column);
    return table;
}

// Makes the view choice, the logging box, the three curve rows and the clear button. The two
// stretches share the spare height, which keeps the curve rows between the logging row above and
// the button below.
QWidget *DashboardPage::controlColumn(bool systemRegistered, bool loggingEnabled)
{
    auto *col = new QWidget;
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(20, 0, 0, 0);
    v->setSpacing(0);
    v->addSpacing(60);

    const QString lineRow = QStringLiteral("background-color: white; border-bottom: 1px solid #B0B2B2;");
    auto *view = new QWidget;
    view->setAttribute(Qt::WA_StyledBackground);
    view->setObjectName(QStringLiteral("viewRow"));
    // The id selector keeps the border on the row itself. Without it the rule would also reach the
    // child label and radio buttons, and each would draw its own line.
    view->setStyleSheet(QStringLiteral("QWidget#viewRow { ") + lineRow + QStringLiteral(" }"));
    view->setMinimumHeight(42);
    auto *vh = new QHBoxLayout(view);
    vh->setContentsMargins(8, 0, 8, 0);
    vh->addWidget(new QLabel(tr("View:")));
    tenMin_RB = new QRadioButton(tr("10 min"));
    tenMin_RB->setChecked(true);
    allDay_RB = new QRadioButton(tr("All Day"));
    vh->addWidget(tenMin_RB);
    vh->addSpacing(10);
    vh->addWidget(allDay_RB);
    vh->addStretch();
    v->addWidget(view);

    auto *log = new QWidget;
    log->setAttribute(Qt::WA_StyledBackground);
    log->setObjectName(QStringLiteral("logRow"));
    log->setStyleSheet(QStringLiteral("QWidget#logRow { ") + lineRow + QStringLiteral(" }"));
    auto *lh = new QHBoxLayout(log);
    lh->setContentsMargins(8, 0, 8, 0);
    auto *logLbl = new QLabel(tr("Log Data"));
    logLbl->setMinimumHeight(42);
    lh->addWidget(logLbl);
    lh->addSpacing(10);
    loggingToggle_CB = new QCheckBox;
    loggingToggle_CB->setObjectName(QStringLiteral("loggingToggle_CB"));
    loggingToggle_CB->setCursor(Qt::PointingHandCursor);
    loggingToggle_CB->setStyleSheet(QStringLiteral("min-height: 42px; max-width: 58px;"));
    // A logging setting that is on does not tick the box while no system is registered.
    loggingToggle_CB->setChecked(systemRegistered && loggingEnabled);
    lh->addWidget(loggingToggle_CB);
    lh->addStretch();
    v->addWidget(log);
    v->addStretch();

    const QStringList names{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
    QList<QLabel *> labels;
    QList<QPushButton *> colours, visible;
    QList<QWidget *> rows;
    for (int i = 0; i < 3; ++i) {
        // Colours are matched to names by index, so the first three table entries must stand for
        // GHI, DNI and DHI in that order.
        const CurveColour &c = curveColourTable()[i];
        auto *row = new QWidget;
        row->setAttribute(Qt::WA_StyledBackground);
        row->setObjectName(QStringLiteral("curveRow%1").arg(i + 1));
        // The number in the selector must equal the one in the object name, or the white
        // background is not applied. Both count from 1, so i = 0 gives curveRow1.
        row->setStyleSheet(QStringLiteral("QWidget#curveRow%1 { background-color: white; }").arg(i + 1));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        h->setSpacing(0);
        auto *name = new QLabel(names[i]);
        name->setStyleSheet(QStringLiteral("color: ") + c.hash + QStringLiteral("; font-weight: 500;"));
        auto *colourBtn = new QPushButton;
        colourBtn->setObjectName(QStringLiteral("lastmeasInst1_var%1_colorBtn").arg(i + 1));
        colourBtn->setIcon(imageIcon(c.iconFile));
        colourBtn->setIconSize(QSize(14, 14));
        colourBtn->setStyleSheet(kIconBtn);
        colourBtn->setCursor(Qt::PointingHandCursor);
        auto *visBtn = new QPushButton;
        visBtn->setCheckable(true);
        visBtn->setIcon(imageIcon(QStringLiteral("visOnBlue.png")));
        visBtn->setIconSize(QSize(14, 14));
        visBtn->setStyleSheet(kIconBtn);
        visBtn->setCursor(Qt::PointingHandCursor);
        h->addWidget(name);
        h->addSpacing(5);
        h->addWidget(colourBtn);
        h->addSpacing(5);
        h->addWidget(visBtn);
        h->addStretch();
        // An explicit hide outlasts the showing of the parent, so a row stays hidden until it is
        // shown itself. The spacings are separate layout items and keep their 20 pixels in all
        // even while the rows are hidden.
        row->hide();
        v->addWidget(row);
        v->addSpacing(i < 2 ? 5 : 10);
        labels << name;
        colours << colourBtn;
        visible << visBtn;
        rows << row;
    }
    // The outer index 0 holds the three curve rows in the order GHI, DNI, DHI. Index 1 is an empty
    // list, so check its size before indexing into it.
    arrayOfLastMeasInstVarLbls = {labels, {}};
    arrayOfLastMeasInstColorBtns = {colours, {}};
    arrayOfLastMeasInstVisBtns = {visible, {}};
    arrayOfLastMeasInstVarWgts = {rows, {}};

    v->addStretch();
    clearGraph_Btn = new button(tr("clear graph"), QStringLiteral("white"));
    v->addWidget(clearGraph_Btn);
    v->addSpacing(50);
    return col;
}

// The tier gives both the side margins and the graph's starting height, which is kept as the
// ceiling for later fits.
DashboardPage::DashboardPage(const ScreenTier &tier, const QString &name, bool loggingEnabled, QWidget *parent)
    : QWidget(parent), tierGraphHeight_(tier.dashGraphHeight)
{
    setObjectName(QStringLiteral("dashboardPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#dashboardPage { background-color: #EEEEEE; }"));
    const int col = tier.designColumnSize;

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addSpacing(21);
    auto *titleRow = new QHBoxLayout;
    titleRow->addSpacing(col);
    titleRow->addWidget(new headerLabel(tr("Overview")));
    titleRow->addStretch();
    page->addLayout(titleRow);
    page->addSpacing(22);

    home_connectStat_GB = new QGroupBox;
    home_connectStat_GB->setObjectName(QStringLiteral("home_connectStat_GB"));
    home_connectStat_GB->setStyleSheet(
        QStringLiteral("QGroupBox#home_connectStat_GB { background-color: white; border: none; }"));
    home_connectStat_GB->setGraphicsEffect(new shadow(30, 0, 5));
    auto *gb = new QVBoxLayout(home_connectStat_GB);
    gb->setContentsMargins(24, 15, 24, 24);
    gb->setSpacing(0);
    auto *status = new QLabel(tr("Status"));
    status->setStyleSheet(kTitleStyle);
    gb->addWidget(status);
    gb->addSpacing(10);
    gb->addWidget(statusTable(name));
    auto *latest = new QLabel(tr("Latest Measurement"));
    latest->setStyleSheet(kSectionStyle);
    gb->addWidget(latest);

    auto *graphRow = new QGridLayout;
    graphRow->setSpacing(0);
    lastmeasImg = new GraphPlaceholder(tier.dashGraphHeight);
    graphRow->addWidget(lastmeasImg, 0, 0, 2, 4);
    graphRow->addWidget(controlColumn(!name.isEmpty(), loggingEnabled), 0, 4, 2, 1);
    // Only the graph's first column stretches, so extra width goes to the graph and not to the
    // controls.
    graphRow->setColumnStretch(0, 1);
    gb->addLayout(graphRow);
    // Kept because fitGraph has to take this row's own minimum out of the page's total.
    graphRow_ = graphRow;

    auto *content = new QGridLayout;
    content->setSpacing(0);
    content->addItem(new QSpacerItem(col, 10, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    content->addWidget(home_connectStat_GB, 0, 1);
    // One spacer in the corner cell gives both the right margin and the 48 pixel gap under the
    // box.
    content->addItem(new QSpacerItem(col, 48, QSizePolicy::Fixed, QSizePolicy::Fixed), 1, 2);
    page->addLayout(content);
    page->addStretch();
    // The status rows and controls share one sheet on the page.
    shareStyleSheets(this);
}

bool DashboardPage::event(QEvent *event)
{
    // The page lies in a scroll area: its viewport's height is the room.
    if (event->type() == QEvent::ParentChange) {
        // The filter leaves the old parent before moving to the new one, so a former parent's
        // resizes no longer arrive here. A page taken out of its parent gets a null view_, and
        // fitGraph then returns at once.
        if (view_)
            view_->removeEventFilter(this);
        view_ = parentWidget();
        if (view_)
            view_->installEventFilter(this);
        fitGraph();
    }
    return QWidget::event(event);
}

bool DashboardPage::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it goes on to the base class, so the watched widget still
    // handles its own resize.
    if (watched == view_ && event->type() == QEvent::Resize)
        fitGraph();
    return QWidget::eventFilter(watched, event);
}

void DashboardPage::fitGraph()
{
    // All four are needed for the sum below: a parent to measure, the page's layout, the graph's
    // row and the graph.
    if (!view_ || !layout() || !graphRow_ || !lastmeasImg)
        return;
    // Everything but the graph's row keeps its size; the row takes what is
    // left of the room, the controls beside the graph setting its least.
    const int around = layout()->minimumSize().height() - graphRow_->minimumSize().height();
    // The graph's present height is in both minimums and cancels out, so repeated fits do not
    // drift. With 450 around the row, a view of 700 and a tier height of 300, the graph gets 250,
    // unless kLowestGraph is higher. Taking the smaller of kLowestGraph and the tier height keeps
    // the lower bound from passing the upper one, which std::clamp requires.
    const int height = std::clamp(view_->height() - around, std::min(kLowestGraph, tierGraphHeight_), tierGraphHeight_);
    if (height != lastmeasImg->minimumHeight())
        lastmeasImg->setMinimumHeight(height);
}

} // namespace veska
