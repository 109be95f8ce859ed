/*
 * Builds the popup that adds an instrument, as a stack of screens, and the two popups for removing
 * one and for the instrument limit. The constructor makes all the screens at once and then fills
 * both port lists. Search results go into four tiles shown two to a pager page, and the arrows,
 * the Save button and the tiles' visibility follow what the tiles hold. Of the buttons only the
 * two arrows are connected here; the others, and the moves between screens, are left to the code
 * that owns the popup.
 */
#include "addinstrumentpopup.h"

#include "comm/registermap.h"
#include "widgets/kitpaths.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veska {

// Stands at index 0 of both port lists. chosenPort can return it as if it were a port, so a caller
// has to compare with it before connecting.
const QString addInstrumentPopup::kSelect = QStringLiteral("- Select -");

namespace {

// Each arg() fills the lowest marker still left, so the calls must stay in the order size, weight,
// colour.
QLabel *textLabel(const QString &text, int px, int weight, const QString &colour = QStringLiteral("black"))
{
    auto *l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("font-family: 'Open Sans', sans-serif; font-size: %1px; font-weight: %2; "
                                    "color: %3; border: none; background-color: transparent;")
                         .arg(px)
                         .arg(weight)
                         .arg(colour));
    return l;
}

QLabel *imageLabel(const QString &image)
{
    auto *l = new QLabel;
    l->setPixmap(QPixmap(imagePath(image)));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("border: none;"));
    return l;
}

QPushButton *flatIconButton(const QString &icon, int w, int h)
{
    auto *b = new QPushButton;
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(imagePath(icon)));
    b->setIconSize(QSize(w, h));
    b->setStyleSheet(QStringLiteral("color: #0081E3; background-color: white; border: none;"));
    return b;
}

// v is an output: the caller's pointer is unset until this call and then names the page's layout,
// to which each screen adds its rows from top to bottom.
QWidget *screenPage(QVBoxLayout *&v)
{
    auto *page = new QWidget;
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("background-color: white;"));
    v = new QVBoxLayout(page);
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(15);
    return page;
}

// The widget around the layout lets a screen add its button row with addWidget like any other row.
QWidget *buttons(const QList<QWidget *> &list)
{
    auto *w = new QWidget;
    w->setLayout(new buttonLayout(list));
    return w;
}

} // namespace

// Writes the labels and the found record from the same arguments, so what a tile shows and what
// can be read back from it agree. The image name is kept as well, since a pixmap does not tell
// which file it came from.
void ResultTile::fill(const QString &model, const QString &serial, const QString &firmware, const QString &port,
                      const QString &imageName, bool isSupported)
{
    supported = isSupported;
    found = {model, serial, firmware, port};
    modelLbl->setText(model);
    serialLbl->setText(serial);
    firmwareLbl->setText(firmware);
    comportLbl->setText(port);
    image = imageName;
    imageLbl->setPixmap(QPixmap(imagePath(imageName)));
}

// Goes through fill so that no field keeps a former result. It passes no isSupported, so the
// default in fill's declaration decides what an emptied tile says.
void ResultTile::clear()
{
    fill(QString(), QString(), QString(), QString(), QStringLiteral("/blank.png"));
}

addInstrumentPopup::addInstrumentPopup(const QStringList &ports, QWidget *parent)
    : popupWindow(new gridLayout, true, parent)
{
    // Tiles are numbered from 1 to 4, so 0 matches none of them.
    resultsIndexSelected = 0;
    stack = new newInstStackedWidget;
    stack->setStyleSheet(QStringLiteral("background-color: white;"));
    // The order of these calls fixes the stack's indexes: 0 initial, 1 unplug and replug, 2
    // manual, 3 results, 4 none found, 5 detecting. A screen inserted in between shifts the ones
    // after it.
    stack->addWidget(initialScreen());
    stack->addWidget(unplugReplugScreen());
    stack->addWidget(manualAddScreen());
    stack->addWidget(resultsScreen());
    stack->addWidget(noInstrumentsScreen());
    stack->addWidget(detectingScreen());
    // Has to come after the screens, because unplugReplugScreen and manualAddScreen create the two
    // boxes.
    fillPortList(unplugComport_CB, ports);
    fillPortList(manualComport_CB, ports);
    // The cast relies on the gridLayout handed to popupWindow above being this widget's layout;
    // change one only with the other.
    static_cast<QGridLayout *>(layout())->addWidget(stack, 0, 0);
}

// Puts kSelect at index 0 and the ports from index 1 on, an order followPortList counts on.
// Clearing drops the items' alignment with them, so it is set again for every entry.
void addInstrumentPopup::fillPortList(QComboBox *list, const QStringList &ports)
{
    list->clear();
    list->addItem(kSelect);
    list->addItems(ports);
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
}

// A typed address wins over the list. Blanks around it are cut, and an address of blanks alone
// counts as none; then the list's text is returned, which is kSelect while no port is chosen.
QString addInstrumentPopup::chosenPort(const QComboBox *list, const QLineEdit *address)
{
    const QString typed = address->text().trimmed();
    return typed.isEmpty() ? list->currentText() : typed;
}

// Brings the list up to date without losing the user's choice, which is kept by its text because
// indexes shift. With COM3 and COM5 listed and COM5 chosen at index 2, a new list of only COM5
// selects index 1; if COM5 is gone, the list goes back to kSelect.
void addInstrumentPopup::followPortList(QComboBox *list, const QStringList &ports)
{
    QStringList shown;
    // Starts at 1 to leave out kSelect, which the ports handed in do not contain.
    for (int i = 1; i < list->count(); ++i)
        shown << list->itemText(i);
    // An unchanged list is left untouched, so a repeated call does not disturb the box. The order
    // counts too: the same ports in another order rebuild it.
    if (shown == ports)
        return;
    // Index 0 is kSelect and -1 an empty box; neither is a choice to restore.
    const QString chosen = list->currentIndex() > 0 ? list->currentText() : QString();
    // Clearing and refilling change the current index, so whoever listens to the box sees passing
    // values before the choice is restored below.
    fillPortList(list, ports);
    const int at = chosen.isEmpty() ? -1 : list->findText(chosen);
    // findText gives -1 for a port that has gone, which ends at 0 like having made no choice.
    list->setCurrentIndex(at > 0 ? at : 0);
}

MyQComboBox *addInstrumentPopup::comboWith(const QStringList &entries)
{
    auto *c = new MyQComboBox;
    c->addItems(entries);
    for (int i = 0; i < c->count(); ++i)
        c->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    c->setMinimumWidth(160);
    return c;
}

// One button for each screen, in the order of the stack. A new screen with its own Close must be
// added here, or callers that connect this list will miss it. The pointers are set once the
// constructor has built the screens.
QList<QPushButton *> addInstrumentPopup::closeButtons() const
{
    return {initialClose_Btn, unplugClose_Btn, manualClose_Btn, resultsClose_Btn, noInstClose_Btn, detectingClose_Btn};
}

// Icons stand in the grid's first row and their captions in the second, each pair sharing a
// column. Only the icons are buttons; the captions are plain labels and take no click.
QWidget *addInstrumentPopup::initialScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    v->addWidget(textLabel(tr("New Instrument:"), 24, 600));
    v->addSpacing(20);
    autodetectIcon_Btn = flatIconButton(QStringLiteral("/autodetect.png"), 66, 50);
    manualIcon_Btn = flatIconButton(QStringLiteral("/listIconBlue.png"), 40, 30);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(80);
    grid->addWidget(autodetectIcon_Btn, 0, 0, Qt::AlignCenter);
    grid->addWidget(manualIcon_Btn, 0, 1, Qt::AlignCenter);
    QLabel *a = textLabel(tr("Autodetect"), 14, 400, QStringLiteral("#0081E3"));
    QLabel *m = textLabel(tr("Manual Add"), 14, 400, QStringLiteral("#0081E3"));
    grid->addWidget(a, 1, 0, Qt::AlignCenter);
    grid->addWidget(m, 1, 1, Qt::AlignCenter);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addLayout(grid);
    row->addStretch();
    v->addLayout(row);
    v->addSpacing(20);
    initialClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    v->addWidget(buttons({initialClose_Btn}));
    return page;
}

// The port box is created empty here and filled by the constructor afterwards. The list and the
// address field are two ways to name the same thing, and chosenPort settles which one counts.
QWidget *addInstrumentPopup::unplugReplugScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    QLabel *steps = textLabel(tr("1. Select comport") + QLatin1Char('\n') + tr("2. Power cycle the Torva")
                                  + QLatin1Char('\n') + tr("3. Press connect within 10 seconds of power cycle"),
                              20, 500);
    steps->setAlignment(Qt::AlignCenter);
    v->addWidget(steps);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(textLabel(tr("Comport:"), 14, 500));
    unplugComport_CB = new MyQComboBox;
    unplugComport_CB->setMinimumWidth(200);
    row->addWidget(unplugComport_CB);
    unplugRefresh_Btn = flatIconButton(QStringLiteral("/refresh.png"), 24, 24);
    row->addWidget(unplugRefresh_Btn);
    row->addStretch();
    v->addLayout(row);
    auto *network = new QHBoxLayout;
    network->addStretch();
    network->addWidget(textLabel(tr("or network address:"), 14, 500));
    unplugAddress_LE = new QLineEdit;
    unplugAddress_LE->setObjectName(QStringLiteral("unplugAddress_LE"));
    unplugAddress_LE->setPlaceholderText(QStringLiteral("tcp://HOST:PORT"));
    unplugAddress_LE->setToolTip(tr("A gateway's address: tcp://HOST:PORT for Modbus TCP, "
                                    "rtu+tcp://HOST:PORT for a serial device server"));
    unplugAddress_LE->setMinimumWidth(230);
    network->addWidget(unplugAddress_LE);
    network->addStretch();
    v->addLayout(network);
    unplugClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    unplugManual_Btn = new button(tr("Manual Add"), QStringLiteral("green"));
    unplugConnect_Btn = new button(tr("Connect"), QStringLiteral("blue"));
    v->addWidget(buttons({unplugClose_Btn, unplugManual_Btn, unplugConnect_Btn}));
    return page;
}

// Lays the settings out as label and box, one to a row, with the network address beneath them.
// Typing an address switches off the boxes that describe a serial line.
QWidget *addInstrumentPopup::manualAddScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    v->addWidget(textLabel(tr("Input the comm settings and press connect."), 20, 500));
    auto *form = new QGridLayout;
    form->setHorizontalSpacing(15);
    form->setVerticalSpacing(8);
    manualComport_CB = new MyQComboBox;
    manualComport_CB->setMinimumWidth(200);
    manualBaudrate_CB = comboWith(baudrateList());
    manualParity_CB = comboWith({QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")});
    manualStopbits_CB = comboWith({QStringLiteral("1"), QStringLiteral("2")});
    QStringList nodes;
    // Node n stands at index n - 1, from "1" at index 0 to "99" at index 98.
    for (int n = 1; n <= 99; ++n)
        nodes << QString::number(n);
    manualNode_CB = comboWith(nodes);
    manualRefresh_Btn = flatIconButton(QStringLiteral("/refresh.png"), 24, 24);
    const QList<QPair<QString, QComboBox *>> rows{{tr("Comport:"), manualComport_CB},
                                                  {tr("Baudrate:"), manualBaudrate_CB},
                                                  {tr("Parity:"), manualParity_CB},
                                                  {tr("Stopbits:"), manualStopbits_CB},
                                                  {tr("Node:"), manualNode_CB}};
    // The list's order is the form's row order. Comport must stay first, because the refresh
    // button is placed in row 0 beside it; the address goes to row rows.size(), which is 5, just
    // under Node in row 4.
    for (int r = 0; r < rows.size(); ++r) {
        form->addWidget(textLabel(rows[r].first, 14, 500), r, 0, Qt::AlignRight);
        form->addWidget(rows[r].second, r, 1);
    }
    form->addWidget(manualRefresh_Btn, 0, 2);
    manualAddress_LE = new QLineEdit;
    manualAddress_LE->setObjectName(QStringLiteral("manualAddress_LE"));
    manualAddress_LE->setPlaceholderText(QStringLiteral("tcp://HOST:PORT"));
    manualAddress_LE->setToolTip(tr("A gateway's address: tcp://HOST:PORT for Modbus TCP, "
                                    "rtu+tcp://HOST:PORT for a serial device server"));
    form->addWidget(textLabel(tr("or address:"), 14, 500), int(rows.size()), 0, Qt::AlignRight);
    form->addWidget(manualAddress_LE, int(rows.size()), 1);
    // The gateway owns the serial line: its settings mean nothing here.
    connect(manualAddress_LE, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Trims as chosenPort does, so the boxes go off exactly when chosenPort would return the
        // typed address.
        const bool serial = text.trimmed().isEmpty();
        // The node box is not in this list and stays enabled, as a node number still picks out one
        // device behind a gateway.
        for (QComboBox *c : {static_cast<QComboBox *>(manualBaudrate_CB), static_cast<QComboBox *>(manualParity_CB),
                             static_cast<QComboBox *>(manualStopbits_CB), static_cast<QComboBox *>(manualComport_CB)}) {
            c->setEnabled(serial);
            // The empty string takes the hint away again once the address is erased.
            c->setToolTip(serial ? QString() : tr("Set on the gateway for a network address"));
        }
    });
    auto *centre = new QHBoxLayout;
    centre->addStretch();
    centre->addLayout(form);
    centre->addStretch();
    v->addLayout(centre);
    manualClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    manualAutodetect_Btn = new button(tr("Autodetect"), QStringLiteral("green"));
    manualConnect_Btn = new button(tr("Connect"), QStringLiteral("blue"));
    v->addWidget(buttons({manualClose_Btn, manualAutodetect_Btn, manualConnect_Btn}));
    return page;
}

// n runs from 1 to 4, and tile n lives in tiles[n - 1]; its object names and the number given to
// results_widget use n as well. The outer widget has no margins, so the inner frame, which carries
// the unselected look, covers it fully. resultsInnerFrame hands out that frame for restyling.
results_widget *addInstrumentPopup::makeTile(int n)
{
    ResultTile &t = tiles[std::size_t(n - 1)];
    t.tile = new results_widget(this, n);
    t.tile->setObjectName(QStringLiteral("inst%1_widget").arg(n));
    auto *outer = new QVBoxLayout(t.tile);
    outer->setContentsMargins(0, 0, 0, 0);
    t.inner = new QWidget;
    t.inner->setObjectName(QStringLiteral("inst%1_widget_inner").arg(n));
    t.inner->setAttribute(Qt::WA_StyledBackground);
    t.inner->setStyleSheet(QString::fromLatin1(kResultTileUnselectedStyle));
    outer->addWidget(t.inner);
    auto *grid = new QGridLayout(t.inner);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(4);
    t.imageLbl = imageLabel(QStringLiteral("/blank.png"));
    t.imageLbl->setMinimumSize(150, 150);
    grid->addWidget(t.imageLbl, 0, 0, 1, 2, Qt::AlignCenter);
    // Holds the addresses of the tile's label pointers, so the loop can create each label and
    // store it in its member for fill to use. The order must match captions, or values would stand
    // beside the wrong caption.
    QLabel **values[] = {&t.modelLbl, &t.serialLbl, &t.firmwareLbl, &t.comportLbl};
    const QStringList captions{tr("Model: "), tr("Serial #: "), tr("Firmware Version: "), tr("Comport: ")};
    for (int r = 0; r < 4; ++r) {
        // The picture takes row 0 across both columns, so the captions start one row down: "Serial
        // #: " with r = 1 lands in row 2.
        grid->addWidget(textLabel(captions[r], 14, 400), r + 1, 0);
        *values[r] = textLabel(QString(), 14, 400);
        grid->addWidget(*values[r], r + 1, 1);
    }
    t.tile->setMinimumWidth(320);
    return t.tile;
}

QWidget *addInstrumentPopup::resultsScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    v->addWidget(textLabel(tr("Select Instrument:"), 24, 600));
    leftArrow_Btn = flatIconButton(QStringLiteral("/arrowLeft_disabled.png"), 30, 30);
    rightArrow_Btn = flatIconButton(QStringLiteral("/arrowRight_disabled.png"), 30, 30);
    // The names are kept beside the icons, as a QIcon does not tell its file. From here on
    // setLeftArrowEnabled and setRightArrowEnabled change name, icon and enabled state together.
    leftArrowIcon = QStringLiteral("/arrowLeft_disabled.png");
    rightArrowIcon = QStringLiteral("/arrowRight_disabled.png");
    // Both arrows start off; showFilledTiles turns the right one on when there is a second page to
    // see.
    leftArrow_Btn->setEnabled(false);
    rightArrow_Btn->setEnabled(false);
    resultsPager = new autodetectResultsWidget;
    // Page p holds tiles 2p + 1 and 2p + 2: tiles 1 and 2 for p = 0, tiles 3 and 4 for p = 1.
    for (int p = 0; p < 2; ++p) {
        auto *pair = new QWidget;
        pair->setAttribute(Qt::WA_StyledBackground);
        pair->setStyleSheet(QStringLiteral("background-color: white;"));
        auto *h = new QHBoxLayout(pair);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(30);
        h->addWidget(makeTile(2 * p + 1));
        h->addWidget(makeTile(2 * p + 2));
        resultsPager->addWidget(pair);
    }
    auto *row = new QHBoxLayout;
    row->addWidget(leftArrow_Btn);
    row->addWidget(resultsPager, 1);
    row->addWidget(rightArrow_Btn);
    v->addLayout(row);
    connect(leftArrow_Btn, &QPushButton::clicked, this, &addInstrumentPopup::autodetect_scrollLeft);
    connect(rightArrow_Btn, &QPushButton::clicked, this, &addInstrumentPopup::autodetect_scrollRight);
    resultsClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    save_Btn = new button(tr("Save"), QStringLiteral("blue"));
    v->addWidget(buttons({resultsClose_Btn, save_Btn}));
    return page;
}

QWidget *addInstrumentPopup::noInstrumentsScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    v->addWidget(imageLabel(QStringLiteral("/autodetect.png")));
    QLabel *none = textLabel(tr("No Instruments were detected."), 18, 600, QStringLiteral("red"));
    none->setAlignment(Qt::AlignCenter);
    v->addWidget(none);
    noInstClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    noInstAutodetect_Btn = new button(tr("Autodetect"), QStringLiteral("green"));
    noInstManual_Btn = new button(tr("Manually Add"), QStringLiteral("blue"));
    v->addWidget(buttons({noInstClose_Btn, noInstAutodetect_Btn, noInstManual_Btn}));
    return page;
}

// Shows fixed text and a picture, with Close as its only button. Nothing here tracks the search,
// so moving on to the results or to the empty screen is the caller's part.
QWidget *addInstrumentPopup::detectingScreen()
{
    QVBoxLayout *v;
    QWidget *page = screenPage(v);
    v->addWidget(textLabel(tr("Searching For Instruments:"), 24, 600));
    v->addWidget(imageLabel(QStringLiteral("/autodetect.png")));
    QLabel *d = textLabel(tr("Detecting..."), 14, 600);
    d->setAlignment(Qt::AlignCenter);
    v->addWidget(d);
    detectingClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    v->addWidget(buttons({detectingClose_Btn}));
    return page;
}

// Save is enabled only for a tile whose result is supported. A number outside 1 to 4 is ignored
// and leaves the button as it was.
void addInstrumentPopup::resultsTileSelected(int instIndex)
{
    if (instIndex >= 1 && instIndex <= 4)
        save_Btn->setEnabled(tiles[std::size_t(instIndex - 1)].supported);
}

// Null for a number outside 1 to 4, the 0 that means no selection included, so the caller must
// check before restyling the frame.
QWidget *addInstrumentPopup::resultsInnerFrame(int instIndex) const
{
    if (instIndex < 1 || instIndex > 4)
        return nullptr;
    return tiles[std::size_t(instIndex - 1)].inner;
}

// Sets the stored name first, because the icon is loaded from it. Going through this method keeps
// the picture from showing an enabled arrow on a disabled button.
void addInstrumentPopup::setRightArrowEnabled(bool enabled)
{
    rightArrowIcon = enabled ? QStringLiteral("/arrowRight.png") : QStringLiteral("/arrowRight_disabled.png");
    rightArrow_Btn->setIcon(QIcon(imagePath(rightArrowIcon)));
    rightArrow_Btn->setEnabled(enabled);
}

void addInstrumentPopup::setLeftArrowEnabled(bool enabled)
{
    leftArrowIcon = enabled ? QStringLiteral("/arrowLeft.png") : QStringLiteral("/arrowLeft_disabled.png");
    leftArrow_Btn->setIcon(QIcon(imagePath(leftArrowIcon)));
    leftArrow_Btn->setEnabled(enabled);
}

// There are two pages, so each arrow leads to the other page and then gives way to its opposite.
// The right arrow comes on without a look at the tiles, which holds when the user came from page
// two.
void addInstrumentPopup::autodetect_scrollLeft()
{
    resultsPager->setScreen1();
    setRightArrowEnabled(true);
    setLeftArrowEnabled(false);
}

void addInstrumentPopup::autodetect_scrollRight()
{
    resultsPager->setScreen2();
    setRightArrowEnabled(false);
    setLeftArrowEnabled(true);
}

// Hides the empty tiles after a search. Tile 1 is not touched, and tile 3, the first of page two,
// decides the right arrow, so results must be filled in from tile 1 without holes. Two results
// hide tiles 3 and 4 and turn the arrow off; three hide only tile 4 and turn it on.
void addInstrumentPopup::showFilledTiles()
{
    tiles[1].tile->setVisible(!tiles[1].isEmpty());
    tiles[3].tile->setVisible(!tiles[3].isEmpty());
    tiles[2].tile->setVisible(!tiles[2].isEmpty());
    // autodetect_scrollLeft turns this arrow on regardless of the tiles, so a return to page one
    // for new results has to come before this call. The left arrow is not changed here.
    setRightArrowEnabled(!tiles[2].isEmpty());
}

// ---- removal and instrument limit ----------------------------------------

removeInstrumentPopupWindow::removeInstrumentPopupWindow(QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    // The cast depends on the QVBoxLayout handed to popupWindow just above.
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(40, 30, 40, 30);
    v->setSpacing(6);
    v->addWidget(textLabel(tr("Are you sure you want to remove this instrument?"), 24, 600));
    v->addSpacing(10);
    v->addWidget(textLabel(tr("This will delete this instrument's settings"), 14, 500));
    // The sentence is split over labels that are translated one by one; the leading space is part
    // of the text a translation is looked up by.
    v->addWidget(textLabel(tr(" and remove it from the menu."), 14, 500));
    v->addSpacing(10);
    v->addWidget(textLabel(tr("Do not choose this option if you are only"), 14, 500));
    v->addWidget(textLabel(tr("intending to disconnect the instrument temporarily."), 14, 500));
    v->addSpacing(20);
    RIPClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    RIPRemove_Btn = new button(tr("Remove"), QStringLiteral("red"));
    v->addWidget(buttons({RIPClose_Btn, RIPRemove_Btn}));
}

instrumentLimitPopupWindow::instrumentLimitPopupWindow(QWidget *parent)
    : popupWindow(new QVBoxLayout, true, parent)
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    v->setContentsMargins(40, 30, 40, 30);
    QLabel *heading = textLabel(tr("Add New Instrument"), 28, 600);
    heading->setFixedHeight(50);
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    // The two lines are translated apart and joined here; the last line break leaves an empty line
    // under the question.
    QLabel *question = textLabel(tr("Remove the current instrument") + QLatin1Char('\n')
                                     + tr("and connect to a new one?") + QLatin1Char('\n'),
                                 20, 600, QStringLiteral("#0081E3"));
    question->setAlignment(Qt::AlignCenter);
    v->addWidget(question);
    instLimitClose_Btn = new button(tr("Close"), QStringLiteral("white"));
    removeAndConnect_Btn = new QPushButton(tr("Remove and Connect"));
    removeAndConnect_Btn->setCursor(Qt::PointingHandCursor);
    // The 18 px radius is half the 36 px height, which rounds the ends fully. While pressed, the
    // text shrinks from 16 to 14 px as the only sign of the click.
    removeAndConnect_Btn->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background-color: #0081E3; border: none; border-radius: 18px; height: 36px; "
        "font-family: 'Open Sans', sans-serif; font-size: 16px; font-weight: 600; min-width: 200px; "
        "max-width: 300px; }"
        "QPushButton:pressed { font-size: 14px; }"));
    v->addWidget(buttons({instLimitClose_Btn, removeAndConnect_Btn}));
}

} // namespace veska
